/*
 * Starts from the link /proc/self/exe and prefers a regular file beside the program to one at the
 * installed place.
 */
#include "ProgramFiles.h"

#include <system_error>

namespace pellux::cli {

namespace fs = std::filesystem;

ProgramFile findProgramFile(const std::string& name, const fs::path& installedRelative) {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    // A link that cannot be read gives an empty path.
    if (program.empty()) return {};
    const fs::path folder = program.parent_path();
    // From /opt/bin, ../lib/x becomes /opt/lib/x, by text alone.
    ProgramFile file{std::nullopt, (folder / installedRelative).lexically_normal()};
    if (const fs::path beside = folder / name; fs::is_regular_file(beside, error)) {
        file.found = beside;
    } else if (fs::is_regular_file(file.installed, error)) {
        file.found = file.installed;
    }
    return file;
}

}  // namespace pellux::cli
