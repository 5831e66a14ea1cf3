// Outputs are written to a temporary file beside the target and renamed over
// it only when complete, so the target path never holds a half-written file.
#pragma once

#include <filesystem>
#include <vector>

namespace pellux::cli {

// Throws JobError when `target` is one of `inputs` (the same file, however
// it is spelt or linked) or exists and `overwrite` is off.
void checkOutputTarget(const std::filesystem::path& target, bool overwrite,
                       const std::vector<std::filesystem::path>& inputs);

class PendingOutput {
public:
    // Checks the target as checkOutputTarget does and creates an empty
    // temporary file in the target's folder, with the target's extension so
    // that writers choose the format from it. Throws JobError if the folder
    // cannot be written.
    PendingOutput(std::filesystem::path target, bool overwrite,
                  const std::vector<std::filesystem::path>& inputs);
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;
    // Removes the temporary file unless commit() succeeded.
    ~PendingOutput();

    const std::filesystem::path& temporaryPath() const { return temporary_; }
    const std::filesystem::path& target() const { return target_; }

    // Renames the finished temporary file to the target (atomically on one
    // file system). Throws JobError if the rename fails.
    void commit();

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    bool committed_ = false;
};

// Writes `text` to `target` through a PendingOutput.
void writeTextFile(const std::filesystem::path& target, const std::string& text, bool overwrite);

}  // namespace pellux::cli
