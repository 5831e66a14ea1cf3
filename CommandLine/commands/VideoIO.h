// Video through FFmpeg's libraries: every frame of the picture stream goes
// through the effect and is encoded again; the other streams the output's
// container holds (audio, subtitles, data, attachments) are copied packet for
// packet, and the chapters too; timestamps, frame rate and metadata are kept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "HostStretcher.h"
#include "RenderSettings.h"
#include "Sequence.h"

namespace pellux::cli {

// What the user should know of a video that was written.
struct VideoOutcome {
    std::vector<std::string> warnings;
};

// Stretches `input` into `output`, a file whose extension names the container
// (.mp4, .mov, .mkv, ...). The frames are stretched as they are seen: turned
// upright by the stream's display matrix and resampled to square pixels by
// its pixel shape, and written so, with no rotation and square pixels.
// Sources deeper than 8 bits take the 16-bit path. Y'CbCr is stretched in
// its own code values when both formats carry them and neither the overlay
// nor the colour map is drawn (CodeValues.h), otherwise in RGB. Interlaced
// frames are stretched field by field and written interlaced in their field
// order (VideoWriter.cpp says when). The video is written in
// the source's codec family and pixel format (see chooseEncoding) unless
// the settings choose a codec; where the format halves the chroma's width,
// the effect's width is taken to the nearest even one, and a frame whose
// sides the format still cannot hold is written with full chroma. Decoding,
// the conversion into the effect's pixels, stretching, the conversion out of
// them and encoding overlap, a few frames apart, each on a thread of its own
// (the codecs' and conversions' own threads besides); frames and audio are
// written in their order. FFV1 is written in up to 16 slices, which its
// encoder codes at once, as many as the frame's size alone allows (see
// Encoding.cpp). A file that ends
// early or whose decoder reports damage is refused unless damage is allowed,
// when the outcome counts it. With a frame range the result is a piece
// that join puts together with the others (see Piece.h), labelled with
// `pieceSettings` (see renderFingerprint). Throws JobError naming the file;
// Interrupted on Ctrl-C.
VideoOutcome stretchVideo(const std::filesystem::path& input, const std::filesystem::path& output,
                          const RenderSettings& settings, const std::string& pieceSettings,
                          HostStretcher& stretcher);

// Stretches the pictures of `sequence`, in their order, into the video
// `output` at the settings' rate (24 frames a second by default). Each is
// read by the picture library as a single picture is (its display window,
// pixel shape, orientation, alpha) and rendered at 16 bits when the first
// is deeper than 8, else at 8, unless the settings' depth says; float
// values are clipped to 0..1 and taken as code values, counted in a
// warning. Written in H.264 unless the settings choose a codec, tagged as
// BT.709, with the first picture's timecode where it has one. Every picture
// must have the first's size, else the job fails naming the first that
// differs. With a frame range (`sequence` holds its frames) the result is a
// piece of the whole sequence on disk that join puts together with the
// others, its frames at the times of their places in the sequence, labelled
// with `pieceSettings`. Throws JobError naming the file; Interrupted on
// Ctrl-C.
VideoOutcome stretchSequenceToVideo(const Sequence& sequence, const std::filesystem::path& output,
                                    const RenderSettings& settings,
                                    const std::string& pieceSettings, HostStretcher& stretcher);

// Stretches the frames of the video `input` (those of the settings' span,
// counted from 0) into the picture files of `output`, of any format the
// picture library writes, each numbered as its frame is counted, at the
// depth it was rendered (16 bits a channel for a deep video), with alpha
// where it has one, and in OpenEXR and DPX with the video's frame rate and
// the frame's timecode where the video has one. Each file is read back and
// published whole as it is done (see PendingOutput); a frame file of the
// span that is there already is refused before any is written, unless
// `overwrite`. Audio is not written. Throws JobError naming the file;
// Interrupted on Ctrl-C.
VideoOutcome stretchVideoToSequence(const std::filesystem::path& input,
                                    const SequencePattern& output, const RenderSettings& settings,
                                    bool overwrite, HostStretcher& stretcher);

}  // namespace pellux::cli
