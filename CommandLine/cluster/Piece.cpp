/*
 * Ties a rendered piece to its place in the source and carries that through the container's
 * metadata. PieceSpan reads the frame index once, clips the asked range to it and answers from it
 * where to seek, where audio ends and what the label says. writePieceLabel turns the label into
 * four text tags, readPieceLabel parses and checks them, and copyWithoutPieceLabel leaves them
 * out. The options from setPieceMuxing belong with the tags, since MP4 and QuickTime would
 * otherwise drop them.
 */
#include "Piece.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <memory>
#include <numeric>
#include <vector>

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/sha.h>
}

#include "UsageError.h"

namespace pellux::cli {

namespace {

// These names are stored in the pieces themselves. If one changes, pieces written earlier are
// refused as incomplete; if all four change, they look like files with no label.
constexpr const char* kSourceTag = "PELLUX_PIECE_SOURCE";
constexpr const char* kSettingsTag = "PELLUX_PIECE_SETTINGS";
constexpr const char* kFramesTag = "PELLUX_PIECE_FRAMES";  // "FIRST-LAST/COUNT"
constexpr const char* kStartTag = "PELLUX_PIECE_START";    // "TIME NUM/DEN"

// Memory from av_sha_alloc must go back through av_free, also when a failed read throws.
struct ShaFree {
    void operator()(AVSHA* sha) const { av_free(sha); }
};

}  // namespace

std::string sourceIdentity(const std::filesystem::path& path) {
    constexpr std::uintmax_t kPart = 1 << 20;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    std::ifstream file(path, std::ios::binary);
    if (error || !file) throw JobError("cannot read " + path.string());
    const std::unique_ptr<AVSHA, ShaFree> sha(av_sha_alloc());
    if (!sha) throw JobError("out of memory");
    av_sha_init(sha.get(), 256);
    std::vector<char> buffer(kPart);
    // The head, then the tail where it does not overlap the head.
    const std::uintmax_t tail = size > 2 * kPart ? size - kPart : std::min(size, kPart);
    for (const std::uintmax_t start : {std::uintmax_t(0), tail}) {
        // A file of 1.5 MiB gives 1 MiB from 0, then 0.5 MiB from 1 MiB. One of 0.5 MiB has its
        // tail start at its end, so the second length is 0 and adds nothing to the hash.
        const std::uintmax_t length = std::min(kPart, size - start);
        file.seekg(static_cast<std::streamoff>(start));
        file.read(buffer.data(), static_cast<std::streamsize>(length));
        // A short read, as when the file shrinks after its size was taken, fails here instead of
        // hashing stale buffer contents.
        if (!file) throw JobError("cannot read " + path.string());
        av_sha_update(sha.get(), reinterpret_cast<const std::uint8_t*>(buffer.data()),
                      static_cast<unsigned>(length));
    }
    std::uint8_t digest[32];
    av_sha_final(sha.get(), digest);
    std::string text = std::to_string(size) + " bytes, sha256 of the first and last MiB ";
    for (const std::uint8_t byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

// `numbers` must be in ascending order, as only its two ends are used. A sequence of one frame
// names and hashes that file twice.
std::string sequenceIdentity(const SequencePattern& pattern,
                             const std::vector<std::int64_t>& numbers) {
    if (numbers.empty()) throw JobError(pattern.name() + " has no frames");
    const std::int64_t first = numbers.front();
    const std::int64_t last = numbers.back();
    return "sequence " + std::filesystem::path(pattern.name()).filename().string() + " " +
           std::to_string(first) + "-" + std::to_string(last) + ": " +
           sourceIdentity(pattern.frameFile(first)) + "; " +
           sourceIdentity(pattern.frameFile(last));
}

// Of a source with 100 frames, 90-200 becomes 90-99, while a range starting at 100 throws. The
// other methods rely on frames_ lying within the index.
PieceSpan::PieceSpan(const std::filesystem::path& source, FrameRange asked, std::string settings)
    : source_(source), index_(FrameIndex::read(source)), settings_(std::move(settings)) {
    if (asked.first >= index_.frames()) {
        throw JobError(source.string() + " has only " + std::to_string(index_.frames()) +
                       " frames; --frames starts at " + std::to_string(asked.first));
    }
    frames_ = {asked.first, std::min(asked.last, index_.frames() - 1)};
}

std::optional<std::int64_t> PieceSpan::seekTime() const {
    const std::int64_t start = index_.startFor(frames_.first);
    if (start == 0) return std::nullopt;
    return index_.time(start);
}

// The limit is exclusive. With 100 frames, 0-49 ends at the time of frame 50, the same value that
// label() records as the start of a piece beginning there; 50-99 has no limit.
std::optional<std::int64_t> PieceSpan::end() const {
    if (frames_.last + 1 >= index_.frames()) return std::nullopt;
    return index_.time(frames_.last + 1);
}

// The values follow the field order of PieceLabel, so reordering that struct breaks this list.
// Each call reads the source file again for its identity and may throw.
PieceLabel PieceSpan::label() const {
    return {sourceIdentity(source_),    settings_,        frames_, index_.frames(),
            index_.time(frames_.first), index_.timeBase()};
}

// Builds the least common multiple of the streams' time base denominators and sample rates. A
// video at 1/30000 with audio at 44100 gives 30000 / 300 * 44100 = 4410000.
void setPieceMuxing(AVDictionary** options, const AVFormatContext& output) {
    av_dict_set(options, "movflags", "use_metadata_tags", 0);
    std::int64_t scale = 1;
    for (unsigned i = 0; i < output.nb_streams; ++i) {
        const AVStream& stream = *output.streams[i];
        for (const std::int64_t den :
             {std::int64_t(stream.time_base.den), std::int64_t(stream.codecpar->sample_rate)}) {
            // A sample rate of 0, as video streams have, is skipped. Dividing first, and leaving
            // once the scale passes INT32_MAX, keeps the product within 64 bits.
            if (den > 0) scale = scale / std::gcd(scale, den) * den;
            if (scale > INT32_MAX) return;  // the muxer's own scale then
        }
    }
    av_dict_set_int(options, "movie_timescale", scale, 0);
}

// Frames 100-199 of 1000 are written as "100-199/1000", and a start of 100100 in 1/30000 as
// "100100 1/30000". readPieceLabel parses exactly these forms, so both must change together.
// av_dict_set copies the strings, so the local ones may go.
void writePieceLabel(AVDictionary** metadata, const PieceLabel& label) {
    av_dict_set(metadata, kSourceTag, label.source.c_str(), 0);
    av_dict_set(metadata, kSettingsTag, label.settings.c_str(), 0);
    const std::string frames = std::to_string(label.span.first) + "-" +
                               std::to_string(label.span.last) + "/" + std::to_string(label.frames);
    av_dict_set(metadata, kFramesTag, frames.c_str(), 0);
    const std::string start = std::to_string(label.start) + " " + std::to_string(label.base.num) +
                              "/" + std::to_string(label.base.den);
    av_dict_set(metadata, kStartTag, start.c_str(), 0);
}

std::optional<PieceLabel> readPieceLabel(const AVDictionary* metadata, const std::string& name) {
    const AVDictionaryEntry* source = av_dict_get(metadata, kSourceTag, nullptr, 0);
    const AVDictionaryEntry* settings = av_dict_get(metadata, kSettingsTag, nullptr, 0);
    const AVDictionaryEntry* frames = av_dict_get(metadata, kFramesTag, nullptr, 0);
    const AVDictionaryEntry* start = av_dict_get(metadata, kStartTag, nullptr, 0);
    if (source == nullptr && settings == nullptr && frames == nullptr && start == nullptr) {
        return std::nullopt;
    }
    PieceLabel label;
    char end = 0;
    // The null checks come first because sscanf reads the values. The closing %c catches trailing
    // text: "0-49/100x" converts four items, not three, and is refused. The start may be negative,
    // since a source's times can begin before 0.
    if (source == nullptr || settings == nullptr || frames == nullptr || start == nullptr ||
        std::sscanf(frames->value, "%" SCNd64 "-%" SCNd64 "/%" SCNd64 "%c", &label.span.first,
                    &label.span.last, &label.frames, &end) != 3 ||
        std::sscanf(start->value, "%" SCNd64 " %d/%d%c", &label.start, &label.base.num,
                    &label.base.den, &end) != 3 ||
        label.span.first < 0 || label.span.last < label.span.first ||
        label.span.last >= label.frames || label.base.num <= 0 || label.base.den <= 0) {
        throw JobError(name + ": its piece tags are incomplete or damaged");
    }
    label.source = source->value;
    label.settings = settings->value;
    return label;
}

void copyWithoutPieceLabel(AVDictionary** to, const AVDictionary* from) {
    const AVDictionaryEntry* entry = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the last one back
    // moves on to the next. `to` must be a different dictionary, as adding entries can move those
    // being walked.
    while ((entry = av_dict_get(from, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
        bool label = false;
        for (const char* tag : {kSourceTag, kSettingsTag, kFramesTag, kStartTag}) {
            // Case is ignored here as in readPieceLabel's lookups, so a tag found there is also
            // dropped here.
            label = label || av_strcasecmp(entry->key, tag) == 0;
        }
        if (!label) av_dict_set(to, entry->key, entry->value, 0);
    }
}

}  // namespace pellux::cli
