// Numbered picture sequences: a clip whose frames are files named by a
// pattern, shot.%04d.exr or shot.####.exr, the number in place of the
// placeholder. A name without a placeholder (shot.0001.exr) is one picture.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Frames.h"

namespace pellux::cli {

class SequencePattern {
public:
    // The pattern `path` names, when its file name holds a placeholder:
    // %d, %0Nd, or a run of N #, each standing for the frame number written
    // with at least N digits. Throws UsageError for a name with more than one
    // placeholder, or a % that is neither a placeholder nor %%.
    static std::optional<SequencePattern> of(const std::filesystem::path& path);

    // The pattern as it was given, for messages.
    const std::string& name() const { return given_; }
    // The file of frame `number`.
    std::filesystem::path frameFile(std::int64_t number) const;
    // The frame number of a file name that the pattern gives, or nothing.
    std::optional<std::int64_t> numberOf(const std::string& fileName) const;
    // The pattern with the folder `folder` in place of its own.
    SequencePattern inFolder(const std::filesystem::path& folder) const;
    const std::filesystem::path& folder() const { return folder_; }

private:
    std::string given_;
    std::filesystem::path folder_;
    std::string prefix_;  // the file name before the number, % undone
    std::string suffix_;  // and after it
    int digits_ = 1;
};

// A sequence found on disk: its pattern and the numbers of the frames that
// a render takes, in order, with no number missing between the first and
// the last.
struct Sequence {
    SequencePattern pattern;
    std::vector<std::int64_t> numbers;
};

// The numbers of the frames of `pattern` on disk, in order; none when its
// folder does not exist. Throws JobError naming the pattern when the folder
// cannot be read.
std::vector<std::int64_t> framesOnDisk(const SequencePattern& pattern);

// Refuses, with a JobError naming the pattern, to write frames of `pattern`
// within `frames` (all of them without) where files of them are there
// already, unless `overwrite`: a sequence is never written over another in
// part.
void checkSequenceTarget(const SequencePattern& pattern, const std::optional<FrameRange>& frames,
                         bool overwrite);

// The frames of `pattern` on disk, all of them or those numbered within
// `frames` (both ends included). Throws JobError naming the pattern when its
// folder cannot be read, when no frame is there (or none within `frames`),
// and, naming the missing numbers, when the frames taken have a gap.
Sequence findSequence(const SequencePattern& pattern, const std::optional<FrameRange>& frames);

}  // namespace pellux::cli
