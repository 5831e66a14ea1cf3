/*
 * Supplies the option table with the entries for a video's encoding and checks the values they
 * leave behind. Each entry has one function that reads the option's text into the invocation's
 * encoding settings and another that turns the stored setting back into arguments, so the two must
 * agree on the spelling. The help texts and the accepted codec words are built from the codec
 * table, which keeps them in step with it. checkEncodingOptions works on the finished settings,
 * since whether a quality option fits depends on a codec that may be named after it.
 */
#include "CodecOptions.h"

#include <charconv>
#include <set>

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
    // The suffix is case-sensitive: an 'm' or 'K' stays in the digits and is refused below as
    // trailing text.
    if (!digits.empty() && (digits.back() == 'k' || digits.back() == 'M')) {
        scale = digits.back() == 'k' ? 1000 : 1000000;
        digits.pop_back();
    }
    constexpr long long kMaxBitrate = 10'000'000'000LL;
    long long value = 0;
    const char* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, value);
    // The whole text has to be consumed, so "1.5M" fails at the point, and "-5" parses but falls
    // below 1. Dividing the limit by the scale, before anything is multiplied, keeps the product
    // in range: with M the limit is 10000, so 10000M passes and 10001M does not.
    if (digits.empty() || ec != std::errc() || ptr != end || value < 1 ||
        value > kMaxBitrate / scale) {
        throw UsageError("--bitrate " + text +
                         ": give bits a second as a whole number, with k or M for thousands or "
                         "millions, e.g. 8M or 2500k");
    }
    return value * scale;
}

// The help of the codec options, from the codec table.
struct CodecHelp {
    // The entries below point into these strings, so they must not change or go away once the
    // constructor has filled them.
    std::string words;  // "h264|h265|prores|ffv1"
    std::string crf;
    std::string crfDefault;
    std::string preset;
    std::string bitrate;

    CodecHelp() {
        const std::string quality = codecPhrase(&CodecInfo::takesQuality);
        for (const CodecInfo& codec : codecs()) {
            words += (words.empty() ? "" : "|") + std::string(codec.word);
        }
        crf = "the quality of " + quality + ", 0 (lossless) to 51";
        // "default 18", or where the codecs differ, "default 18 for h264, 28 for h265".
        std::set<int> defaults;
        std::string each;
        for (const CodecInfo& codec : codecs()) {
            // Skipped before the default is read: the dereferences below count on a codec that
            // takes a quality having a default one.
            if (!codec.takesQuality()) continue;
            defaults.insert(*codec.defaultQuality);
            each += (each.empty() ? "" : ", ") + std::to_string(*codec.defaultQuality) + " for " +
                    codec.word;
        }
        // The set drops repeated defaults, so a size of 1 means that the codecs agree and one
        // number speaks for them all. Otherwise the list naming each codec is used.
        crfDefault = "default " + (defaults.size() == 1 ? std::to_string(*defaults.begin()) : each);
        preset = "the speed and quality preset of " + quality;
        bitrate = "the bit rate of " + quality + ", e.g. 8M or 2500k (instead of --crf)";
    }
};

const EncodingOptions& encodingOf(const Invocation& invocation) {
    return invocation.settings.encoding;
}

}  // namespace

std::vector<OptionSpec> codecOptionSpecs() {
    // Static, because the entries are given c_str() pointers into its strings; a local object
    // would leave them dangling once the function returns. It is built once, on the first call.
    static const CodecHelp codecHelp;
    return {
        {"--codec",
         nullptr,
         kRendering,
         true,
         Bearing::Frames,
         codecHelp.words.c_str(),
         {{kAll, "the codec of a video output", "default the input\'s own codec family"}},
         [](Parsing& p, const std::string& v) {
             // The accepted words come from the codec table, the same source as the help's list,
             // so a codec added there is both read and shown without a change here.
             std::vector<std::pair<const char*, Codec>> words;
             for (const CodecInfo& codec : codecs()) words.emplace_back(codec.word, codec.codec);
             p.invocation.settings.encoding.codec = pickWord<Codec>(v, "--codec", words);
         },
         [](const Invocation& i, const EffectControls&) {
             // An unset codec yields no arguments, which keeps "not given" distinct from a choice;
             // the other three options do the same.
             const auto& codec = encodingOf(i).codec;
             return codec ? Arguments{"--codec", codecName(*codec)} : Arguments{};
         }},
        {"--crf",
         nullptr,
         kRendering,
         true,
         Bearing::Frames,
         "N",
         {{kAll, codecHelp.crf.c_str(), codecHelp.crfDefault.c_str()}},
         [](Parsing& p, const std::string& v) {
             // The bounds repeat those in the help text built by CodecHelp; change both together.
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
         {{kAll, codecHelp.preset.c_str(), "default the encoder's own (medium)"}},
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
         {{kAll, codecHelp.bitrate.c_str(), "default none: the quality of --crf"}},
         [](Parsing& p, const std::string& v) {
             p.invocation.settings.encoding.bitrate = parseBitrate(v);
         },
         [](const Invocation& i, const EffectControls&) {
             const auto& bitrate = encodingOf(i).bitrate;
             // Written back as plain bits a second, without the suffix: 8M returns as 8000000,
             // which parseBitrate reads to the same value.
             return bitrate ? Arguments{"--bitrate", std::to_string(*bitrate)} : Arguments{};
         }},
    };
}

void checkEncodingOptions(const EncodingOptions& encoding) {
    // With no codec named, the quality options are let through. It also follows that where
    // `quality` is false a codec is set, which the dereferences in the messages below depend on.
    const bool quality = !encoding.codec || codecInfo(*encoding.codec).takesQuality();
    const std::string qualityCodecs = codecPhrase(&CodecInfo::takesQuality);
    if (encoding.crf && !quality) {
        throw UsageError("--crf sets the quality of " + qualityCodecs + "; --codec " +
                         codecName(*encoding.codec) + " has no CRF (leave --crf out)");
    }
    if (encoding.bitrate && !quality) {
        throw UsageError("--bitrate sets the rate of " + qualityCodecs + "; --codec " +
                         codecName(*encoding.codec) + " has none (leave --bitrate out)");
    }
    if (encoding.preset && !quality) {
        throw UsageError("--encoder-preset sets the speed of " + qualityCodecs + "; --codec " +
                         codecName(*encoding.codec) + " has none (leave --encoder-preset out)");
    }
    // Reached with both set only when the codec takes a quality or none was named; for other
    // codecs the --crf message above comes first.
    if (encoding.crf && encoding.bitrate) {
        throw UsageError("--crf and --bitrate both set the quality; give one of them");
    }
}

}  // namespace pellux::cli
