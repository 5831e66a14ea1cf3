#include "CodecOptions.h"

#include <charconv>

#include "Commands.h"
#include "UsageError.h"
#include "Values.h"

namespace pellux::cli {

namespace {

// Bits a second, as a whole number with an optional k or M (thousands,
// millions): 8M, 2500k, 800000.
std::int64_t parseBitrate(const std::string& text) {
    std::string digits = text;
    long long scale = 1;
    if (!digits.empty() && (digits.back() == 'k' || digits.back() == 'M')) {
        scale = digits.back() == 'k' ? 1000 : 1000000;
        digits.pop_back();
    }
    constexpr long long kMaxBitrate = 10'000'000'000LL;
    long long value = 0;
    const char* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, value);
    if (digits.empty() || ec != std::errc() || ptr != end || value < 1 ||
        value > kMaxBitrate / scale) {
        throw UsageError("--bitrate " + text +
                         ": give bits a second as a whole number, with k or M for thousands or "
                         "millions, e.g. 8M or 2500k");
    }
    return value * scale;
}

const EncodingOptions& encodingOf(const Invocation& invocation) {
    return invocation.settings.encoding;
}

}  // namespace

std::vector<OptionSpec> codecOptionSpecs() {
    return {
        {"--codec",
         nullptr,
         kRendering,
         true,
         Bearing::Frames,
         "h264|h265|prores|ffv1",
         {{kAll, "the codec of a video output", "default the input\'s own codec family"}},
         [](Parsing& p, const std::string& v) {
             p.invocation.settings.encoding.codec = pickWord<Codec>(v, "--codec",
                                                                    {{"h264", Codec::H264},
                                                                     {"h265", Codec::H265},
                                                                     {"prores", Codec::ProRes},
                                                                     {"ffv1", Codec::FFV1}});
         },
         [](const Invocation& i, const EffectControls&) {
             const auto& codec = encodingOf(i).codec;
             return codec ? Arguments{"--codec", codecName(*codec)} : Arguments{};
         }},
        {"--crf",
         nullptr,
         kRendering,
         true,
         Bearing::Frames,
         "N",
         {{kAll, "the quality of h264 and h265, 0 (lossless) to 51", "default 18"}},
         [](Parsing& p, const std::string& v) {
             p.invocation.settings.encoding.crf = static_cast<int>(parseInteger(v, "--crf", 0, 51));
         },
         [](const Invocation& i, const EffectControls&) {
             const auto& crf = encodingOf(i).crf;
             return crf ? Arguments{"--crf", std::to_string(*crf)} : Arguments{};
         }},
        {"--encoder-preset",
         nullptr,
         kRendering,
         true,
         Bearing::Frames,
         "ultrafast|...|medium|...|placebo",
         {{kAll, "the speed and quality preset of h264 and h265",
           "default the encoder's own (medium)"}},
         [](Parsing& p, const std::string& v) {
             p.invocation.settings.encoding.preset =
                 pickWord<std::string>(v, "--encoder-preset",
                                       {{"ultrafast", "ultrafast"},
                                        {"superfast", "superfast"},
                                        {"veryfast", "veryfast"},
                                        {"faster", "faster"},
                                        {"fast", "fast"},
                                        {"medium", "medium"},
                                        {"slow", "slow"},
                                        {"slower", "slower"},
                                        {"veryslow", "veryslow"},
                                        {"placebo", "placebo"}});
         },
         [](const Invocation& i, const EffectControls&) {
             const auto& preset = encodingOf(i).preset;
             return preset ? Arguments{"--encoder-preset", *preset} : Arguments{};
         }},
        {"--bitrate",
         nullptr,
         kRendering,
         true,
         Bearing::Frames,
         "RATE",
         {{kAll, "the bit rate of h264 and h265, e.g. 8M or 2500k (instead of --crf)",
           "default none: the quality of --crf"}},
         [](Parsing& p, const std::string& v) {
             p.invocation.settings.encoding.bitrate = parseBitrate(v);
         },
         [](const Invocation& i, const EffectControls&) {
             const auto& bitrate = encodingOf(i).bitrate;
             return bitrate ? Arguments{"--bitrate", std::to_string(*bitrate)} : Arguments{};
         }},
    };
}

void checkEncodingOptions(const EncodingOptions& encoding) {
    const bool quality =
        !encoding.codec || *encoding.codec == Codec::H264 || *encoding.codec == Codec::H265;
    if (encoding.crf && !quality) {
        throw UsageError(std::string("--crf sets the quality of h264 and h265; --codec ") +
                         codecName(*encoding.codec) + " has no CRF (leave --crf out)");
    }
    if (encoding.bitrate && !quality) {
        throw UsageError(std::string("--bitrate sets the rate of h264 and h265; --codec ") +
                         codecName(*encoding.codec) + " has none (leave --bitrate out)");
    }
    if (encoding.preset && !quality) {
        throw UsageError(std::string("--encoder-preset sets the speed of h264 and h265; --codec ") +
                         codecName(*encoding.codec) + " has none (leave --encoder-preset out)");
    }
    if (encoding.crf && encoding.bitrate) {
        throw UsageError("--crf and --bitrate both set the quality; give one of them");
    }
}

}  // namespace pellux::cli
