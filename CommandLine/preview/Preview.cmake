# pellux-stretch preview: the page server (cpp-httplib) and the page itself,
# whose files are embedded in the program at build time.
# Global: the preview's tests use it too.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)

set(pellux_preview_assets index.html preview.css preview.js)
set(pellux_preview_asset_paths ${pellux_preview_assets})
list(TRANSFORM pellux_preview_asset_paths PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
set(pellux_preview_generated ${CMAKE_CURRENT_BINARY_DIR}/PreviewAssets.cpp)
add_custom_command(
  OUTPUT ${pellux_preview_generated}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_CURRENT_LIST_DIR}
          -DOUTPUT=${pellux_preview_generated} "-DASSETS=${pellux_preview_assets}"
          -P ${CMAKE_CURRENT_LIST_DIR}/EmbedAssets.cmake
  DEPENDS ${pellux_preview_asset_paths} ${CMAKE_CURRENT_LIST_DIR}/EmbedAssets.cmake
  COMMENT "Embedding the preview page"
  VERBATIM)

pellux_cli_part(preview
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EquivalentCommand.cpp
          ${CMAKE_CURRENT_LIST_DIR}/GuardedServer.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LatestWins.cpp
          ${CMAKE_CURRENT_LIST_DIR}/PageState.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Preview.cpp
          ${CMAKE_CURRENT_LIST_DIR}/PreviewAccess.cpp
          ${CMAKE_CURRENT_LIST_DIR}/PreviewMedia.cpp
          ${CMAKE_CURRENT_LIST_DIR}/PreviewRequest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/PreviewSession.cpp
          ${pellux_preview_generated}
  PARTS options
  LIBRARIES nlohmann_json::nlohmann_json)
target_link_libraries(pellux_cli_preview PRIVATE PkgConfig::HTTPLIB)
