// Outputs are written to a temporary file beside the target and published
// under the target's name only when complete and on the disk, so the target
// path never holds a half-written file. Without --overwrite, publishing never
// replaces a file, not even one that appeared while the output was made.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "UsageError.h"

namespace pellux::cli {

// Throws JobError when `target` is one of `inputs` (the same file, however
// it is spelt or linked), a folder, a symbolic link (dangling or not), a
// FIFO, socket or device, or a regular file and `overwrite` is off.
void checkOutputTarget(const std::filesystem::path& target, bool overwrite,
                       const std::vector<std::filesystem::path>& inputs);

// Why a write failed, as the messages say it: "the disk is full" for
// ENOSPC, "the disk quota is used up" for EDQUOT, else the system's text for
// the error number.
std::string writeFailure(int error);

// Writes `size` bytes as the whole content of the file `path`, which exists
// already, checking every write and the close. Throws WriteError.
void writeWholeFile(const std::filesystem::path& path, const void* data, std::size_t size);

// Whether `name` has the form of the temporary files PendingOutput creates.
bool isTemporaryName(const std::string& name);

// Removes the temporary files in `folder` that a killed run left behind:
// regular files of this user whose names have PendingOutput's form and that
// no run holds. A run holds a lock on its temporary file from its creation
// until the file is published or removed, and the system releases it when
// the run ends however it ends, so a run killed a moment ago leaves a file
// the next attempt removes, while a run in progress on any machine that
// shares the folder keeps its own. Where the file system takes no locks, a
// file counts as left behind once unchanged for a day: a run in progress
// writes its picture within minutes, and a video as its frames come.
void removeStaleTemporaries(const std::filesystem::path& folder);

class PendingOutput {
public:
    // Checks the target as checkOutputTarget does, takes the permissions of
    // the regular file it replaces (else 0666 less the umask), removes stale temporary
    // files beside it (once per folder and run), and creates an empty
    // temporary file in the target's folder, named
    // .<target's stem>.pellux.partial-<process id>-<6 random characters><extension>,
    // or without the stem when that name would be longer than the folder's
    // file system allows, and holds its lock. The extension stays so that
    // writers choose the format from it. Throws JobError if the target's name is too long for
    // its file system or the folder cannot be written.
    PendingOutput(std::filesystem::path target, bool overwrite,
                  std::vector<std::filesystem::path> inputs);
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;
    // Removes the temporary file unless commit() succeeded, then lets go of
    // its lock.
    ~PendingOutput();

    const std::filesystem::path& temporaryPath() const { return temporary_; }
    const std::filesystem::path& target() const { return target_; }

    // The error to report for a failed write of this output: its reason,
    // with the target's name.
    JobError failure(const WriteError& error) const;

    // Flushes the finished temporary file to the disk and gives it the
    // target's name, atomically. An existing file is replaced only with
    // `overwrite` (and never an input); without it, a file that appeared at
    // the target in the meantime is kept. Throws JobError naming the target.
    void commit();

private:
    void publish();

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    bool overwrite_;
    std::vector<std::filesystem::path> inputs_;
    int interruptSlot_ = -1;
    // The temporary file's descriptor that carries the lock, or -1.
    int lock_ = -1;
    bool committed_ = false;
};

// Writes `text` to `target` through a PendingOutput.
void writeTextFile(const std::filesystem::path& target, const std::string& text, bool overwrite);

}  // namespace pellux::cli
