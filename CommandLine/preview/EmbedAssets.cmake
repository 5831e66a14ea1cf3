# Writes OUTPUT, a C++ source that holds the files ASSETS (names in
# SOURCE_DIR) as byte arrays, for previewAssets() in PreviewAssets.h.
# Run with cmake -DSOURCE_DIR=... -DOUTPUT=... -DASSETS="a;b" -P EmbedAssets.cmake
set(arrays "")
set(entries "")
set(index 0)
foreach(asset IN LISTS ASSETS)
  file(READ "${SOURCE_DIR}/${asset}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    "
         bytes "${bytes}")
  get_filename_component(extension "${asset}" LAST_EXT)
  if(extension STREQUAL ".html")
    set(type "text/html; charset=utf-8")
  elseif(extension STREQUAL ".css")
    set(type "text/css; charset=utf-8")
  elseif(extension STREQUAL ".js")
    set(type "text/javascript; charset=utf-8")
  elseif(extension STREQUAL ".svg")
    set(type "image/svg+xml")
  else()
    message(FATAL_ERROR "no content type for the page file ${asset}")
  endif()
  string(APPEND arrays "const unsigned char kAsset${index}[] = {\n    ${bytes}\n};\n")
  string(APPEND entries
    "        {\"/${asset}\", \"${type}\", {reinterpret_cast<const char*>(kAsset${index}), sizeof kAsset${index}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.new" "// Made at build time by CommandLine/preview/EmbedAssets.cmake.
#include \"PreviewAssets.h\"

namespace pellux::cli {

namespace {

${arrays}
}  // namespace

const std::vector<PreviewAsset>& previewAssets() {
    static const std::vector<PreviewAsset> assets = {
${entries}    };
    return assets;
}

}  // namespace pellux::cli
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
