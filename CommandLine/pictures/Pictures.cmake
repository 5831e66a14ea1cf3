# The picture library, pellux-pictures.so: everything of pellux-stretch that
# needs OpenImageIO, loaded by the program only when a job reads or writes a
# picture. Built beside the program, where the program in the build tree
# finds it. Only its table's entry is exported; its calls into the program
# (the host, the interrupt flag, the safe output) are bound to the program's
# symbols when it is loaded.
add_library(pellux-pictures MODULE
  ${CMAKE_CURRENT_LIST_DIR}/ChannelLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ChannelPasses.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FramePictures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JpegQuality.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OiioPictures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PictureLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PictureParts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PictureTags.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PictureWriting.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PngPalette.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WrittenCheck.cpp)
set_target_properties(pellux-pictures PROPERTIES
  PREFIX ""
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
# The program's headers only: the code behind them is the program's.
target_include_directories(pellux-pictures PRIVATE
  $<TARGET_PROPERTY:pellux_cli_pictures,INCLUDE_DIRECTORIES>)
# zlib packs the indices of a palette PNG, which OpenImageIO does not write.
find_package(ZLIB REQUIRED)
target_link_libraries(pellux-pictures PRIVATE PkgConfig::OIIO ZLIB::ZLIB)
target_compile_options(pellux-pictures PRIVATE ${PELLUX_STRICT_WARNINGS})
# Its own symbols are bound when it is loaded (the program loads it lazily),
# so that a missing one is refused at load with its name.
target_link_options(pellux-pictures PRIVATE -Wl,-z,now)
