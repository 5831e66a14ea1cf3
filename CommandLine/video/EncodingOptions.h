// What the user chose of a video's encoding: the codec and its options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pellux::cli {

enum class Codec { H264, H265, ProRes, FFV1 };

const char* codecName(Codec codec);

struct EncodingOptions {
    std::optional<Codec> codec;         // by default the source's own family
    std::optional<int> crf;             // h264 and h265; 18 when neither it nor a bitrate is given
    std::optional<std::string> preset;  // the h264 and h265 encoders' speed preset
    std::optional<std::int64_t> bitrate;  // h264 and h265, bits a second
};

}  // namespace pellux::cli
