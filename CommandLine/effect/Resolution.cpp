#include "Resolution.h"

namespace pellux::cli {

int downsampleOf(std::string_view word) {
    for (const Resolution& resolution : kResolutions) {
        if (word == resolution.word) return resolution.downsample;
    }
    return 0;
}

const char* resolutionWord(int downsample) {
    for (const Resolution& resolution : kResolutions) {
        if (downsample == resolution.downsample) return resolution.word;
    }
    return kResolutions[0].word;
}

std::string resolutionWords(const std::string& separator) {
    std::string words;
    for (const Resolution& resolution : kResolutions) {
        words += (words.empty() ? "" : separator) + resolution.word;
    }
    return words;
}

}  // namespace pellux::cli
