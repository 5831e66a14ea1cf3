# Linux packaging: PelluxStretch.so exports EntryPointFunc alone and carries
# the registration record in the allocated, read-only section ".pipl", where
# our host reads it with libelf before loading the module. The record is the
# little-endian form with the code property 'lx64' naming the entry point.
enable_language(ASM)

set(pellux_pipl ${CMAKE_CURRENT_BINARY_DIR}/PelluxStretch.pipl)
pellux_registration_record(linux ${pellux_pipl})

set(pellux_pipl_asm ${CMAKE_CURRENT_SOURCE_DIR}/Linux/PelluxStretch_PiPL.S)
# The assembler finds the .incbin file through its include path.
set_source_files_properties(${pellux_pipl_asm} PROPERTIES
  OBJECT_DEPENDS ${pellux_pipl}
  COMPILE_OPTIONS "-Wa,-I${CMAKE_CURRENT_BINARY_DIR}")
set(pellux_exports ${CMAKE_CURRENT_SOURCE_DIR}/Linux/PelluxStretch.map)
target_sources(PelluxStretch PRIVATE ${pellux_pipl_asm})
# -z now: our host loads the module lazily; its own symbols are still bound at
# load, so that one no library has is refused there, with its name.
target_link_options(PelluxStretch PRIVATE -Wl,--version-script=${pellux_exports} -Wl,-z,now)
set_target_properties(PelluxStretch PROPERTIES LINK_DEPENDS ${pellux_exports})
