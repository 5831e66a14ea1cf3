// A request's settings, read from the page's JSON and checked.
#include <algorithm>
#include <regex>
#include <set>
#include <vector>

#include "Presets.h"
#include "PreviewJson.h"
#include "PreviewSession.h"
#include "Resolution.h"

namespace pellux::cli {

namespace {

// parseRequest refuses a field whose name is not in this list, so a new field has to be added here
// as well as read there.
constexpr const char* kRequestFields[] = {"settings", "frame", "resolution", "draft", "comp"};

// "1920x1080", each side from 1 to the host's largest.
Size parseComp(const std::string& text) {
    // At most five digits a side keep std::stoi within int. A side of 0, as in "0x1080", still
    // fits the pattern and is left to the range check.
    static const std::regex pattern("([0-9]{1,5})x([0-9]{1,5})");
    std::smatch match;
    if (std::regex_match(text, match, pattern)) {
        const Size size{std::stoi(match[1]), std::stoi(match[2])};
        if (size.width >= 1 && size.height >= 1 && size.width <= kMaxFrameSide &&
            size.height <= kMaxFrameSide) {
            return size;
        }
    }
    throw RequestError("comp '" + text + "' is not a composition frame; give WIDTHxHEIGHT with " +
                       "each side from 1 to " + std::to_string(kMaxFrameSide));
}

// A key as messages name it: at most 40 bytes, cut where a character starts.
std::string shownKey(const std::string& key) {
    constexpr std::size_t kLongest = 40;
    if (key.size() <= kLongest) return key;
    // A UTF-8 continuation byte has 10 as its top bits. With a two-byte character in bytes 39 and
    // 40, key[40] is such a byte, so the end steps back to 39 and the whole character is left out.
    std::size_t end = kLongest;
    while (end > 0 && (static_cast<unsigned char>(key[end]) & 0xC0) == 0x80) --end;
    return key.substr(0, end) + "...";
}

// The request's JSON, with a key given twice in any object refused as a
// preset refuses it: only one of its values would count. The objects are
// named as the messages about their values name them: "settings" for the
// controls, "the request" for the request itself.
Json parseOnce(const std::string& body) {
    struct Open {
        std::string name;
        std::set<std::string> keys;
    };
    // Each open object has its own set of keys, so a key inside "settings" does not clash with the
    // same key in the request around it.
    std::vector<Open> objects;  // the objects being read, innermost last
    std::string lastKey;
    const auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
                // A nested object takes the name of the key read just before it; the outermost has
                // no key.
                objects.push_back({objects.empty() ? "the request" : lastKey, {}});
                break;
            case Json::parse_event_t::object_end:
                objects.pop_back();
                break;
            case Json::parse_event_t::key:
                lastKey = parsed.get<std::string>();
                // insert gives false for a key this object already had. RequestError is not a
                // Json::exception, so it passes through parseRequest's catch with its own message.
                if (!objects.back().keys.insert(lastKey).second) {
                    throw RequestError(objects.back().name + ": " + shownKey(lastKey) +
                                       " is given twice; keep one of its values");
                }
                break;
            default:
                break;
        }
        // True keeps the value in the document; the callback only watches.
        return true;
    };
    return Json::parse(body, watch);
}

std::string resolutionField(const Json& value, const char* field) {
    // A downsample of 0 marks a word that is no resolution. The type is tested first, as
    // get<std::string> throws on a value that is not a string.
    if (value.is_string() && downsampleOf(value.get<std::string>()) != 0) {
        return value.get<std::string>();
    }
    throw RequestError(std::string(field) + " " + value.dump() +
                       " is not a resolution; use one of \"" + resolutionWords("\", \"") + "\"");
}

}  // namespace

// Checks the request's shape before any value, then fills the fields left out from the preview's
// own starting invocation.
PreviewRequest PreviewSession::parseRequest(const std::string& body) const {
    Json document;
    try {
        document = parseOnce(body);
    } catch (const Json::exception& error) {
        throw RequestError(std::string("the request is not valid JSON (") + error.what() + ")");
    }
    if (!document.is_object() || !document.contains("settings")) {
        throw RequestError(
            "the request must be a JSON object with the settings, e.g. "
            "{\"settings\": {\"format\": \"16:9\"}, \"frame\": 0}");
    }
    for (const auto& [field, value] : document.items()) {
        if (std::find(std::begin(kRequestFields), std::end(kRequestFields), field) ==
            std::end(kRequestFields)) {
            throw RequestError("unknown field '" + field +
                               "'; a request has settings, frame, resolution, draft and comp");
        }
    }
    const Json& settings = document["settings"];
    if (!settings.is_object()) {
        throw RequestError("settings must be a JSON object of controls, as in a preset");
    }
    PreviewRequest request;
    // The controls go back to text so that parsePreset checks them against controls_ as it would a
    // preset. Repeated keys must be caught before this, as the parsed object no longer shows them.
    request.values = parsePreset(settings.dump(), "settings", controls_);
    // The constructor fills start_.frame when the invocation names none, so there is a value to
    // read here.
    request.frame = *start_.frame;
    if (document.contains("frame")) {
        const Json& frame = document["frame"];
        // A fraction such as 3.0 is refused too, as is_number_integer looks at how the number is
        // stored. The type test comes first so that get reads only whole numbers.
        if (!frame.is_number_integer() || frame.get<std::int64_t>() < firstFrame_ ||
            frame.get<std::int64_t>() > lastFrame_) {
            throw RequestError("frame " + frame.dump() + " is not shown; give a whole number " +
                               "from " + std::to_string(firstFrame_) + " to " +
                               std::to_string(lastFrame_));
        }
        request.frame = frame.get<std::int64_t>();
    }
    request.resolution = document.contains("resolution")
                             ? resolutionField(document["resolution"], "resolution")
                             : resolutionWord(start_.settings.stretch.downsample);
    // With "resolution" full and "draft" quarter, renderAt is quarter and request.resolution stays
    // full; without a draft both are the same.
    request.renderAt = document.contains("draft") ? resolutionField(document["draft"], "draft")
                                                  : request.resolution;
    // A null comp counts as one left out, and request.comp stays empty.
    if (document.contains("comp") && !document["comp"].is_null()) {
        if (!document["comp"].is_string()) {
            throw RequestError("comp must be a string such as \"1920x1080\", or null");
        }
        request.comp = parseComp(document["comp"].get<std::string>());
    }
    return request;
}

}  // namespace pellux::cli
