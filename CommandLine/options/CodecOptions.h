// The options of a video's encoding (--codec, --crf, --encoder-preset,
// --bitrate): their entries in the option table and the checks of how they
// combine.
#pragma once

#include <vector>

#include "EncodingOptions.h"
#include "OptionTable.h"

namespace pellux::cli {

std::vector<OptionSpec> codecOptionSpecs();

// Throws UsageError for a quality option the codec has not, or for both
// --crf and --bitrate.
void checkEncodingOptions(const EncodingOptions& encoding);

}  // namespace pellux::cli
