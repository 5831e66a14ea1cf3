// What a piece of a video (a render with --frames) says about itself in its
// container's metadata, so that `join` can tell whether pieces belong
// together: the source file, the render settings, the span of frames it
// holds and the source's frame count.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "FfmpegSupport.h"
#include "Invocation.h"

namespace pellux::cli {

struct PieceLabel {
    std::string source;       // sourceIdentity of the source file
    std::string settings;     // renderSettings of the invocation
    FrameRange span;          // the frames the piece holds
    std::int64_t frames = 0;  // the source's frame count
};

// The file's size and a SHA-256 of its first and last mebibyte: the same
// for copies of one file wherever they lie and whatever their dates, and
// different for another file, without reading all of a long video. Throws
// JobError when the file cannot be read.
std::string sourceIdentity(const std::filesystem::path& path);

// Everything of the invocation that changes the frames a render makes: the
// stretch controls, the resolution, depth, codec and quality, and the tool's
// version. Inputs, outputs, frame ranges and thread counts are left out.
std::string renderSettings(const Invocation& invocation);

// Sets the label's tags in `metadata`.
void writePieceLabel(AVDictionary** metadata, const PieceLabel& label);
// The label that `metadata` holds; nothing when it has none of its tags.
// Throws JobError (naming `name`) for a label with tags missing or unreadable.
std::optional<PieceLabel> readPieceLabel(const AVDictionary* metadata, const std::string& name);
// Removes the label's tags from `metadata`.
void erasePieceLabel(AVDictionary** metadata);

}  // namespace pellux::cli
