// The option values that are not controls: whole numbers, sizes, frame
// ranges and words, read and written back the way they are read.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Frames.h"
#include "UsageError.h"

namespace pellux::cli {

// Each throws UsageError naming `option` and what it accepts.
long long parseInteger(const std::string& text, const std::string& option, long long min,
                       long long max);
// WIDTHxHEIGHT, each side from 1 to kMaxFrameSide.
Size parseSize(const std::string& text, const std::string& option);
// --frames FIRST-LAST.
FrameRange parseFrames(const std::string& text);

std::string sizeText(Size size);           // "1920x1080"
std::string framesText(FrameRange range);  // "0-99"

// --rate FPS: a whole number, a fraction (30000/1001) or a decimal; the
// decimals of the 1000/1001 rates (23.976, 29.97, 59.94) are taken as those.
FrameRate parseRate(const std::string& text);
std::string rateText(FrameRate rate);  // "24", "30000/1001"

template <class T>
T pickWord(const std::string& text, const std::string& option,
           const std::vector<std::pair<const char*, T>>& words) {
    std::string list;
    for (const auto& [word, value] : words) {
        if (text == word) return value;
        if (!list.empty()) list += '|';
        list += word;
    }
    throw UsageError(option + " " + text + ": use one of " + list);
}

}  // namespace pellux::cli
