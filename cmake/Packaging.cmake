# What users install, and the packages CPack makes of it. Each build lays out
# and packs its own platform's form:
# - Linux: pellux-stretch, the module it loads (found relative to the
#   installed program), its manual page and its notices; a Debian package.
# - Windows: PelluxStretch.aex, its debugging symbols in debug/, an install
#   note and the notices; a zip.
# - macOS: the PelluxStretch.plugin bundle, an install note and the notices;
#   a zip.
set(pellux_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(CPACK_PACKAGE_CONTACT "Pellux Stretch team")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "stretches pictures and video to another aspect ratio around a protected area")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "The Pellux Stretch effect widens or narrows a picture to another aspect ratio. "
  "A protected area around a chosen centre keeps its shape; towards the edges the "
  "stretch grows along a linear, exponential or gamma curve. pellux-stretch runs the "
  "effect's module on picture and video files from the command line.")

if(WIN32)
  # The plug-in as the build left it: stripped, with its symbols beside it.
  install(FILES $<TARGET_FILE:PelluxStretch> ${pellux_packaging}/windows/INSTALL.txt
                ${pellux_packaging}/windows/NOTICES.txt
          DESTINATION .)
  install(FILES $<TARGET_FILE:PelluxStretch>.debug DESTINATION debug)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME PelluxStretch-${PROJECT_VERSION}-windows-x64)
  include(CPack)
elseif(APPLE)
  # The bundle is copied file for file, so that its signature stays valid.
  install(DIRECTORY $<TARGET_BUNDLE_DIR:PelluxStretch> DESTINATION . USE_SOURCE_PERMISSIONS)
  install(FILES ${pellux_packaging}/macos/INSTALL.txt ${pellux_packaging}/macos/NOTICES.txt
          DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME PelluxStretch-${PROJECT_VERSION}-macos)
  include(CPack)
elseif(PELLUX_BUILD_TOOLS)
  # The manual page, written from the program's own --help and --version.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  find_program(PELLUX_GZIP gzip REQUIRED)
  set(pellux_manual ${PROJECT_BINARY_DIR}/pellux-stretch.1)
  add_custom_command(OUTPUT ${pellux_manual} ${pellux_manual}.gz
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/help-to-man.py
            $<TARGET_FILE:pellux-stretch> ${pellux_manual} ${PELLUX_INSTALLED_PLUGIN}
    COMMAND ${PELLUX_GZIP} -9 -n -k -f ${pellux_manual}
    DEPENDS pellux-stretch ${PROJECT_SOURCE_DIR}/cmake/help-to-man.py
    COMMENT "Writing the manual page of pellux-stretch from its --help"
    VERBATIM)
  add_custom_target(pellux-stretch-manual ALL DEPENDS ${pellux_manual} ${pellux_manual}.gz)

  install(TARGETS pellux-stretch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS PelluxStretch pellux-pictures LIBRARY DESTINATION ${PELLUX_INSTALL_PLUGINDIR})
  install(FILES ${pellux_manual}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${pellux_packaging}/linux/copyright
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/pellux-stretch)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_PACKAGE_NAME pellux-stretch)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  # The libraries it needs, as dpkg-shlibdeps reads them from the binaries.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  include(CPack)
endif()
