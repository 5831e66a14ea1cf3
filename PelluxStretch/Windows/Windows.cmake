# Windows packaging: PelluxStretch.aex, exporting EntryPointFunc alone
# (PelluxStretch.def), with the registration record as resource "PIPL" 16000
# (PelluxStretch.rc), and the C++ runtime linked in so that the host needs no
# libstdc++, libgcc or winpthread DLL.
set(pellux_pipl ${CMAKE_CURRENT_BINARY_DIR}/PelluxStretch.pipl)
pellux_registration_record(windows ${pellux_pipl})

set(pellux_rc ${CMAKE_CURRENT_SOURCE_DIR}/Windows/PelluxStretch.rc)
# windres looks for the record file in its include directories.
set_source_files_properties(${pellux_rc} PROPERTIES
  OBJECT_DEPENDS ${pellux_pipl}
  INCLUDE_DIRECTORIES ${CMAKE_CURRENT_BINARY_DIR})
target_sources(PelluxStretch PRIVATE ${pellux_rc} ${CMAKE_CURRENT_SOURCE_DIR}/Windows/PelluxStretch.def)
target_link_options(PelluxStretch PRIVATE -static -static-libgcc -static-libstdc++)
set_target_properties(PelluxStretch PROPERTIES SUFFIX ".aex")

# The shipped module carries no debug information: after linking, the debug
# sections and the symbol table are copied to PelluxStretch.aex.debug beside
# it and removed from the module (which makes it about 4 times smaller; the
# exports are untouched), and the module records the debug file's name and
# checksum in a .gnu_debuglink section, so that a debugger finds it.
if(NOT CMAKE_OBJCOPY)
  message(FATAL_ERROR "objcopy of the mingw-w64 toolchain not found; install binutils-mingw-w64-x86-64")
endif()
set(pellux_aex $<TARGET_FILE:PelluxStretch>)
add_custom_command(TARGET PelluxStretch POST_BUILD
  COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${pellux_aex} ${pellux_aex}.debug
  COMMAND ${CMAKE_OBJCOPY} --strip-all ${pellux_aex}
  COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=${pellux_aex}.debug ${pellux_aex}
  # The module is written to this folder, as no output directory is set.
  BYPRODUCTS ${CMAKE_CURRENT_BINARY_DIR}/PelluxStretch.aex.debug
  COMMENT "Moving the debug information of PelluxStretch.aex to PelluxStretch.aex.debug"
  VERBATIM)
