/*
 * Reads option values from text into checked numbers and writes them back in a form the same
 * parsers accept. parseInteger does the strict reading for sizes, frame ranges and fractional
 * rates, and each refusal leaves as a UsageError.
 */
#include "Values.h"

#include <charconv>
#include <cmath>
#include <numeric>

namespace pellux::cli {

long long parseInteger(const std::string& text, const std::string& option, long long min,
                       long long max) {
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The whole text must be used up: 12a stops early, and an overflow sets ec. Both bounds are
    // allowed.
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
    // The full text goes into the option's name, so 1920x0 is reported as a whole with the side at
    // fault.
    const std::string what = option + " " + text;
    Size size;
    size.width =
        static_cast<int>(parseInteger(text.substr(0, x), what + " (width)", 1, kMaxFrameSide));
    size.height =
        static_cast<int>(parseInteger(text.substr(x + 1), what + " (height)", 1, kMaxFrameSide));
    return size;
}

FrameRange parseFrames(const std::string& text) {
    // Splits at the first dash, so -5-10 has an empty first part and is refused. 7-7 is a single
    // frame.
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

FrameRate parseRate(const std::string& text) {
    const std::string refusal =
        "--rate " + text +
        ": give frames a second from 1 to 1000, e.g. 24, 25, 30000/1001 or 29.97";
    constexpr long long kMax = 1000 * 1001;
    FrameRate rate;
    if (const auto slash = text.find('/'); slash != std::string::npos) {
        try {
            rate.num = static_cast<int>(parseInteger(text.substr(0, slash), "--rate", 1, kMax));
            rate.den = static_cast<int>(parseInteger(text.substr(slash + 1), "--rate", 1, kMax));
        } catch (const UsageError&) {
            // Replaces parseInteger's message, which would speak only of whole numbers.
            throw UsageError(refusal);
        }
    } else {
        double value = 0;
        const char* end = text.data() + text.size();
        const auto [ptr, ec] = std::from_chars(text.data(), end, value);
        // Written as !(value > 0) so that NaN is refused too.
        if (text.empty() || ec != std::errc() || ptr != end || !(value > 0)) {
            throw UsageError(refusal);
        }
        const double ntsc = value * 1.001;
        // 29.97 * 1.001 = 29.99997 is near 30 and gives 30000/1001; 23.98 gives 24.00398, too far
        // off, and becomes 1199/50. Whole numbers are kept out, or 1 would turn into 1000/1001.
        if (std::round(value) != value && std::abs(ntsc - std::round(ntsc)) < 0.002) {
            rate = {static_cast<int>(std::round(ntsc)) * 1000, 1001};
        } else {
            // The limit keeps the product at 1e9, which fits an int; the range check below then
            // refuses it.
            rate = {static_cast<int>(std::round(std::min(value, 1e6) * 1000)), 1000};
        }
    }
    // The denominator is at least 1, so the divisor is never 0, even when a tiny rate rounds to 0.
    const int common = std::gcd(rate.num, rate.den);
    rate = {rate.num / common, rate.den / common};
    if (rate.num < rate.den || rate.num > 1000LL * rate.den) throw UsageError(refusal);
    return rate;
}

std::string rateText(FrameRate rate) {
    // Expects a reduced rate, as parseRate returns it: 24/1 is written as 24.
    return rate.den == 1 ? std::to_string(rate.num)
                         : std::to_string(rate.num) + "/" + std::to_string(rate.den);
}

std::string sizeText(Size size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

std::string framesText(FrameRange range) {
    return std::to_string(range.first) + "-" + std::to_string(range.last);
}

}  // namespace pellux::cli
