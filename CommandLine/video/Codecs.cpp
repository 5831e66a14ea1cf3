#include "Codecs.h"

#include <vector>

namespace pellux::cli {

namespace {

// x264's and x265's own scale: 0 is lossless, 51 the coarsest; 18 looks as
// the source does.
constexpr int kDefaultCrf = 18;

// The memory shares are measured peaks of renders at 1080 and 2160 rows
// with Debian's FFmpeg, x264 and x265, rounded up.
constexpr std::array<CodecInfo, static_cast<std::size_t>(Codec::Count)> kCodecs = {{
    {Codec::H264, "h264", "libx264", "h264", kDefaultCrf, false, true, {175, 13}},
    {Codec::H265, "h265", "libx265", "hevc", kDefaultCrf, false, true, {200, 12}},
    {Codec::ProRes, "prores", "prores_ks", "prores", std::nullopt, true, false, {30, 10}},
    {Codec::FFV1, "ffv1", "ffv1", "ffv1", std::nullopt, true, false, {190, 3}},
    // DNxHR, and DNxHD's sources, which take only a few fixed frame sizes.
    {Codec::DNxHR, "dnxhr", "dnxhd", "dnxhd", std::nullopt, false, false, {30, 10}},
}};

// Each row sits at its codec's place, and no codec lacks a row.
constexpr bool rowsInOrder() {
    for (std::size_t i = 0; i < kCodecs.size(); ++i) {
        if (kCodecs[i].codec != static_cast<Codec>(i) || kCodecs[i].word == nullptr) return false;
    }
    return true;
}
static_assert(rowsInOrder(), "the codec table needs one row per Codec, in the enum's order");

}  // namespace

const std::array<CodecInfo, static_cast<std::size_t>(Codec::Count)>& codecs() { return kCodecs; }

const CodecInfo& codecInfo(Codec codec) { return kCodecs[static_cast<std::size_t>(codec)]; }

const char* codecName(Codec codec) { return codecInfo(codec).word; }

std::string codecPhrase(const std::function<bool(const CodecInfo&)>& pick,
                        const std::string& prefix, const std::string& conjunction) {
    std::vector<const char*> words;
    for (const CodecInfo& codec : kCodecs) {
        if (pick(codec)) words.push_back(codec.word);
    }
    std::string phrase;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) phrase += i + 1 == words.size() ? " " + conjunction + " " : ", ";
        phrase += prefix + words[i];
    }
    return phrase;
}

}  // namespace pellux::cli
