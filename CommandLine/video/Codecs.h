// The codecs a video can be written in, each described once: the parser,
// the help, the encoder's set-up, the messages and the memory a video job
// budgets read this table. A codec is added by a value here and a row in
// Codecs.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace pellux::cli {

// The rows of the table, in its order; Count is the number of codecs.
enum class Codec { H264, H265, ProRes, FFV1, DNxHR, Count };

// What the encoder holds, in bytes per pixel of the output frame at 8 bits
// (deeper frames take twice as much): a fixed share (its look-ahead and
// reference frames) and one for each of its threads; and `besides`, bytes
// whatever the frame's size (the allocator's arenas of its threads).
struct CodecMemory {
    double fixed;
    double perThread;
    double besides;
};

struct CodecInfo {
    Codec codec;
    const char* word;     // the word of --codec, and the codec's name in messages
    const char* encoder;  // FFmpeg's encoder
    // FFmpeg's name of the codec of a source that this codec keeps when no
    // --codec is given (see chooseEncoding).
    const char* family;
    // The CRF used when neither --crf nor --bitrate is given; none for a
    // codec that takes no quality setting (--crf, --bitrate or
    // --encoder-preset).
    std::optional<int> defaultQuality;
    // Whether the encoder has pixel formats with opacity, so that a source's
    // alpha is kept. Which formats it keeps otherwise is the encoder's own
    // list in the FFmpeg the tool runs with.
    bool keepsAlpha;
    // Whether --crf 0 asks the encoder for a lossless encoding; a codec that
    // takes a quality setting but has no lossless mode refuses --crf 0.
    bool lossless;
    CodecMemory memory;

    bool takesQuality() const { return defaultQuality.has_value(); }
};

const std::array<CodecInfo, static_cast<std::size_t>(Codec::Count)>& codecs();

const CodecInfo& codecInfo(Codec codec);

// The codec's word: "h264".
const char* codecName(Codec codec);

// The words of the codecs that `pick` chooses, each after `prefix`, as a
// phrase: "h264 and h265", or with conjunction "or" and prefix "--codec ",
// "--codec prores or --codec ffv1".
std::string codecPhrase(const std::function<bool(const CodecInfo&)>& pick,
                        const std::string& prefix = "", const std::string& conjunction = "and");

}  // namespace pellux::cli
