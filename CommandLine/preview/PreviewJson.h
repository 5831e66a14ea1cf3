// The JSON the preview's session writes and reads.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace pellux::cli {

using Json = nlohmann::ordered_json;

// A file name need not be UTF-8; its stray bytes are replaced.
inline std::string textOf(const Json& document) {
    return document.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace pellux::cli
