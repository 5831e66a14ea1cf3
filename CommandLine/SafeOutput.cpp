/*
 * Refuses unsuitable output paths first, then lets a writer fill a hidden temporary file in the
 * target's folder, which replaces the target in one rename. A PendingOutput is checked and created
 * in its constructor, filled by path, and ended by commit() or, without that, by a destructor that
 * deletes the file. writeTextFile runs the whole sequence for a string.
 */
#include "SafeOutput.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "UsageError.h"

namespace pellux::cli {

namespace fs = std::filesystem;

void checkOutputTarget(const fs::path& target, bool overwrite,
                       const std::vector<fs::path>& inputs) {
    std::error_code error;
    if (!fs::exists(target, error)) return;
    for (const fs::path& input : inputs) {
        // Compares the files themselves, not their spelling, so a link to an input matches too. It
        // comes before the overwrite test so that --overwrite cannot permit replacing an input.
        if (fs::equivalent(target, input, error)) {
            throw JobError("output " + target.string() + " is the input " + input.string() +
                           "; choose another output name (inputs are never overwritten)");
        }
    }
    if (fs::is_directory(target, error)) {
        throw JobError("output " + target.string() + " is a folder; give a file name");
    }
    if (!overwrite) {
        throw JobError("output " + target.string() +
                       " already exists; add --overwrite to replace it");
    }
}

PendingOutput::PendingOutput(fs::path target, bool overwrite, const std::vector<fs::path>& inputs)
    : target_(std::move(target)) {
    checkOutputTarget(target_, overwrite, inputs);
    fs::path folder = target_.parent_path();
    if (folder.empty()) folder = ".";
    const std::string extension = target_.extension().string();
    // For out/clip.mp4 the pattern is out/.clip.partial-XXXXXX.mp4; the suffix length 4 tells
    // mkstemps to fill in the X's before ".mp4".
    std::string pattern =
        (folder / ("." + target_.stem().string() + ".partial-XXXXXX")).string() + extension;
    const int fd = mkstemps(pattern.data(), static_cast<int>(extension.size()));
    if (fd < 0) {
        throw JobError("cannot write in " + folder.string() + " (" + std::strerror(errno) +
                       "); check that the folder exists and is writable");
    }
    // mkstemps creates the file 0600; outputs get the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    // With a umask of 022 this gives 0666 & ~022 = 0644.
    fchmod(fd, 0666 & ~mask);
    close(fd);
    temporary_ = pattern;
}

PendingOutput::~PendingOutput() {
    if (!committed_) {
        std::error_code ignored;
        fs::remove(temporary_, ignored);
    }
}

void PendingOutput::commit() {
    std::error_code error;
    fs::rename(temporary_, target_, error);
    if (error) {
        throw JobError("cannot move the finished output to " + target_.string() + " (" +
                       error.message() + ")");
    }
    // Set only after the rename succeeded, so a failed commit still leaves the temporary file for
    // the destructor to remove.
    committed_ = true;
}

void writeTextFile(const fs::path& target, const std::string& text, bool overwrite) {
    PendingOutput pending(target, overwrite, {});
    {
        // The inner scope closes the stream before commit() renames the file.
        std::ofstream file(pending.temporaryPath(), std::ios::binary | std::ios::trunc);
        file << text;
        file.flush();
        if (!file) throw JobError("cannot write " + target.string() + " (disk full?)");
    }
    pending.commit();
}

}  // namespace pellux::cli
