// What the user chose of a video's encoding: the codec and its options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Codecs.h"

namespace pellux::cli {

struct EncodingOptions {
    std::optional<Codec> codec;  // by default the source's own family
    // The quality settings of the codecs that take them; the codec's
    // default quality when neither a CRF nor a bitrate is given.
    std::optional<int> crf;
    std::optional<std::string> preset;    // the encoder's speed preset
    std::optional<std::int64_t> bitrate;  // bits a second
};

}  // namespace pellux::cli
