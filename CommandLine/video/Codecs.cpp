#include "Codecs.h"

#include <vector>

namespace pellux::cli {

namespace {

// x264's and x265's own scale: 0 is lossless, 51 the coarsest; 18 looks as
// the source does.
constexpr int kDefaultCrf = 18;

// The memory shares are fitted to the measured peaks of the data size of
// renders (benchmarks/measure-memory.sh) at 1080 and 2160 rows, 16:9 and
// 21:9, with Debian's FFmpeg, x264 and x265 on 15 threads, less what a render
// of a tiny frame takes (which the data limit's room covers), with a tenth
// to spare. x264's peak grows by 116 bytes a pixel over a part that does not
// grow with the frame; DNxHR's encoder holds whole frames on each thread.
constexpr std::array<CodecInfo, static_cast<std::size_t>(Codec::Count)> kCodecs = {{
    {Codec::H264, "h264", "libx264", "h264", kDefaultCrf, false, true, {305, 13, 512 << 20}},
    {Codec::H265, "h265", "libx265", "hevc", kDefaultCrf, false, true, {200, 12, 0}},
    {Codec::ProRes, "prores", "prores_ks", "prores", std::nullopt, true, false, {30, 10, 0}},
    {Codec::FFV1, "ffv1", "ffv1", "ffv1", std::nullopt, true, false, {190, 3, 0}},
    // DNxHR, and DNxHD's sources, which take only a few fixed frame sizes.
    {Codec::DNxHR, "dnxhr", "dnxhd", "dnxhd", std::nullopt, false, false, {30, 39, 0}},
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
