# macOS packaging: PelluxStretch.plugin, a bundle with the module in
# Contents/MacOS, built for Intel and Apple silicon in one binary, Info.plist
# and PkgInfo naming it an effect ("eFKT", host signature "FXTC"), and the
# registration record as resource 'PiPL' 16000 of
# Contents/Resources/PelluxStretch.rsrc. Ad-hoc signed, as hosts on current
# macOS refuse to load unsigned plug-ins.
if(APPLE)
  # The record names the entry point for both architectures ('mi64' and
  # 'ma64'), so the module carries code for both. It is linked from the two
  # object libraries, which are therefore compiled for both as well; the
  # static forms for tests archive the same objects, and a test program links
  # the part for its own architecture.
  set_target_properties(PelluxStretch pellux_stretch_model pellux_stretch_glue PROPERTIES
    OSX_ARCHITECTURES "arm64;x86_64")
  set(pellux_rsrc ${CMAKE_CURRENT_BINARY_DIR}/PelluxStretch.rsrc)
  pellux_registration_record(macos ${pellux_rsrc})
  set(pellux_pkginfo ${CMAKE_CURRENT_SOURCE_DIR}/Mac/PkgInfo)
  set_source_files_properties(${pellux_rsrc} PROPERTIES MACOSX_PACKAGE_LOCATION Resources)
  set_source_files_properties(${pellux_pkginfo} PROPERTIES MACOSX_PACKAGE_LOCATION .)
  target_sources(PelluxStretch PRIVATE ${pellux_rsrc} ${pellux_pkginfo})
  set_target_properties(PelluxStretch PROPERTIES
    BUNDLE ON
    BUNDLE_EXTENSION plugin
    MACOSX_BUNDLE_INFO_PLIST ${CMAKE_CURRENT_SOURCE_DIR}/Mac/Info.plist.in
    MACOSX_BUNDLE_BUNDLE_VERSION ${PROJECT_VERSION}
    MACOSX_BUNDLE_SHORT_VERSION_STRING ${PROJECT_VERSION})
  target_link_options(PelluxStretch PRIVATE -Wl,-exported_symbol,_EntryPointFunc)
  # The signature covers the whole bundle, so it is made after linking.
  add_custom_command(TARGET PelluxStretch POST_BUILD
    COMMAND codesign --force --sign - $<TARGET_BUNDLE_DIR:PelluxStretch>
    COMMENT "Signing PelluxStretch.plugin ad hoc"
    VERBATIM)
endif()
