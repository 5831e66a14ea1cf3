// The resolutions a render may take (--resolution, the preview's choice):
// each a word and the factor every side is divided by.
#pragma once

#include <string>
#include <string_view>

namespace pellux::cli {

struct Resolution {
    const char* word;
    int downsample;
};

inline constexpr Resolution kResolutions[] = {
    {"full", 1}, {"half", 2}, {"third", 3}, {"quarter", 4}};

// The factor of a resolution word; 0 for a word that names none.
int downsampleOf(std::string_view word);
// The word of a factor; "full" for one no word names.
const char* resolutionWord(int downsample);
// Every word, in order, between `separator`s: "full|half|third|quarter".
std::string resolutionWords(const std::string& separator);

}  // namespace pellux::cli
