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
