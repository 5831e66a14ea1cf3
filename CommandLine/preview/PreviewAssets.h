// The preview page's files (HTML, CSS, JavaScript), embedded in the program
// at build time from CommandLine/preview/.
#pragma once

#include <string_view>
#include <vector>

namespace pellux::cli {

struct PreviewAsset {
    std::string_view path;  // as requested, e.g. "/preview.js"
    std::string_view type;  // the Content-Type it is served with
    std::string_view bytes;
};

const std::vector<PreviewAsset>& previewAssets();

}  // namespace pellux::cli
