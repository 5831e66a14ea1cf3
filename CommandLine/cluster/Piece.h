// Pieces of a video: renders with --frames that `join` puts back together
// without encoding again. A piece says about itself in its container's
// metadata what join checks: the source file, the render settings, the span
// of frames it holds, the source's frame count and the time of the piece's
// first frame. Its frames and audio keep the times they have in the source,
// and each audio packet goes to the piece in which it starts, so that the
// pieces' packets follow one another as a render of the whole video would
// write them.
//
// A muxer may move a file's timestamps as a whole: one that cannot store a
// time before 0 (Matroska) moves them all later in the first piece when its
// audio or its decoding starts before 0, as it does in a render of the whole
// video. The first frame's time tells join how far each piece was moved.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "FfmpegSupport.h"
#include "FrameIndex.h"
#include "Frames.h"
#include "Sequence.h"

namespace pellux::cli {

struct PieceLabel {
    std::string source;       // sourceIdentity of the source file
    std::string settings;     // the render settings that shape the frames (see Fingerprint.h)
    FrameRange span;          // the frames the piece holds
    std::int64_t frames = 0;  // the source's frame count
    std::int64_t start = 0;   // the first frame's time in the source, in `base`
    AVRational base{1, 1};
};

// The file's size and a SHA-256 of its first and last mebibyte: the same
// for copies of one file wherever they lie and whatever their dates, and
// telling another video apart by its size, its headers or its end, without
// reading all of a long one. Throws JobError when the file cannot be read.
std::string sourceIdentity(const std::filesystem::path& path);

// sourceIdentity of a picture sequence, whose frames on disk are numbered
// `numbers` (in order): its pattern's file name, its first and last numbers
// and the identities of those two files, the same for every piece rendered
// from it wherever the sequence lies. Throws JobError when a file cannot be
// read.
std::string sequenceIdentity(const SequencePattern& pattern,
                             const std::vector<std::int64_t>& numbers);

// How a render with --frames reads the source for its span.
class PieceSpan {
public:
    // Indexes the source's frames. `asked` may run past the last frame; the
    // span then ends there. Throws JobError when it starts past the end.
    PieceSpan(const std::filesystem::path& source, FrameRange asked, std::string settings);

    const FrameRange& frames() const { return frames_; }
    // The video time to seek to before reading, so that decoding starts on
    // a keyframe and no audio packet of the span is passed over; nothing
    // when reading starts at the beginning of the file.
    std::optional<std::int64_t> seekTime() const;
    // The number of the frame presented at `time`, -1 for none.
    std::int64_t frameAt(std::int64_t time) const { return index_.frameAt(time); }
    // Audio that starts before the first frame belongs to the piece before;
    // the first piece takes it, as a render of the whole video does.
    bool dropsEarlierAudio() const { return frames_.first > 0; }
    // Where the span's audio ends: at the start of the first frame after
    // the span. Nothing for the last piece, which takes the rest of the
    // audio as a render of the whole video does.
    std::optional<std::int64_t> end() const;
    // What the piece records about itself.
    PieceLabel label() const;

private:
    std::filesystem::path source_;
    FrameIndex index_;
    FrameRange frames_;
    std::string settings_;
};

// The muxer options a piece is written with, for `output` whose streams are
// set up: QuickTime and MP4 files keep tags of their own names only as
// metadata keys, and their edit lists give where each stream starts in the
// movie's time scale, which here every stream's time base divides so that
// those starts stay exact. Other muxers ignore these options.
void setPieceMuxing(AVDictionary** options, const AVFormatContext& output);

// Sets the label's tags in `metadata`.
void writePieceLabel(AVDictionary** metadata, const PieceLabel& label);
// The label that `metadata` holds; nothing when it has none of its tags.
// Throws JobError (naming `name`) for a label with tags missing or unreadable.
std::optional<PieceLabel> readPieceLabel(const AVDictionary* metadata, const std::string& name);
// Copies the entries of `from` into `to` in their order, less the label's.
void copyWithoutPieceLabel(AVDictionary** to, const AVDictionary* from);

}  // namespace pellux::cli
