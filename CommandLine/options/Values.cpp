#include "Values.h"

#include <charconv>

namespace pellux::cli {

long long parseInteger(const std::string& text, const std::string& option, long long min,
                       long long max) {
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < min || value > max) {
        throw UsageError(option + " " + text + ": give a whole number from " + std::to_string(min) +
                         " to " + std::to_string(max));
    }
    return value;
}

Size parseSize(const std::string& text, const std::string& option) {
    const auto x = text.find('x');
    if (x == std::string::npos) {
        throw UsageError(option + " " + text + ": give the size as WIDTHxHEIGHT, e.g. 1920x1080");
    }
    const std::string what = option + " " + text;
    Size size;
    size.width =
        static_cast<int>(parseInteger(text.substr(0, x), what + " (width)", 1, kMaxFrameSide));
    size.height =
        static_cast<int>(parseInteger(text.substr(x + 1), what + " (height)", 1, kMaxFrameSide));
    return size;
}

FrameRange parseFrames(const std::string& text) {
    const auto dash = text.find('-');
    if (dash == std::string::npos) {
        throw UsageError("--frames " + text + ": give the range as FIRST-LAST, e.g. 0-99 " +
                         "(frames counted from 0, both included)");
    }
    constexpr long long kMax = 1LL << 40;
    FrameRange range;
    range.first = parseInteger(text.substr(0, dash), "--frames (first frame)", 0, kMax);
    range.last = parseInteger(text.substr(dash + 1), "--frames (last frame)", 0, kMax);
    if (range.last < range.first) {
        throw UsageError("--frames " + text + ": the last frame comes before the first");
    }
    return range;
}

std::string sizeText(Size size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

std::string framesText(FrameRange range) {
    return std::to_string(range.first) + "-" + std::to_string(range.last);
}

}  // namespace pellux::cli
