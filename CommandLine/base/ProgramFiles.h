// The files installed with pellux-stretch (the effect module, the picture
// library), found from where the running program lies: never from the
// working folder or the environment.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace pellux::cli {

struct ProgramFile {
    // Beside the program, else at its installed place; nothing when neither
    // exists.
    std::optional<std::filesystem::path> found;
    // The installed place; empty when the program cannot tell where it lies.
    std::filesystem::path installed;
};

// `name` beside the program or at `installedRelative` from the program's
// folder.
ProgramFile findProgramFile(const std::string& name,
                            const std::filesystem::path& installedRelative);

}  // namespace pellux::cli
