# Module loading and registration records of our host. The record is read
# from the module file before any of its code runs: libelf on Linux, the
# resource API on Windows, the bundle's resource file on macOS.
#
# Files: RecordParser reads a record's bytes, RecordReader_<kind> finds the
# record in one kind of module file (the bundle reader is built everywhere,
# as it only reads files), Loader_<system> loads the code, and PluginModule
# puts the two together.
set(pellux_module_dir ${CMAKE_CURRENT_LIST_DIR})
set(PELLUX_HOST_MODULE_SOURCES
  ${pellux_module_dir}/RecordParser.cpp
  ${pellux_module_dir}/RecordReader_Bundle.cpp
  ${pellux_module_dir}/PluginModule.cpp)
if(WIN32)
  list(APPEND PELLUX_HOST_MODULE_SOURCES
    ${pellux_module_dir}/RecordReader_Windows.cpp
    ${pellux_module_dir}/Loader_Windows.cpp)
  set(PELLUX_HOST_MODULE_LIBRARIES "")
elseif(APPLE)
  list(APPEND PELLUX_HOST_MODULE_SOURCES ${pellux_module_dir}/Loader_Posix.cpp)
  set(PELLUX_HOST_MODULE_LIBRARIES ${CMAKE_DL_LIBS})
else()
  list(APPEND PELLUX_HOST_MODULE_SOURCES
    ${pellux_module_dir}/RecordReader_Elf.cpp
    ${pellux_module_dir}/Loader_Posix.cpp)
  set(PELLUX_HOST_MODULE_LIBRARIES elf ${CMAKE_DL_LIBS})
endif()
