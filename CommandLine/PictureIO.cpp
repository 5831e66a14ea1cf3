// The program's side of the picture library: finds and loads it once, checks
// that it comes from the same build, and hands the picture jobs to it.
#include "PictureIO.h"

#include <dlfcn.h>

#include <string>
#include <system_error>

#include "PictureLibrary.h"
#include "UsageError.h"

namespace pellux::cli {

namespace fs = std::filesystem;

namespace {

constexpr char kLibraryFile[] = "pellux-pictures.so";

// Beside the program (the build tree, a program copied with its library),
// else at its installed place relative to the program. Never a path the
// environment or the working folder could choose.
fs::path libraryPath() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    const fs::path beside = program.parent_path() / kLibraryFile;
    if (fs::is_regular_file(beside, error)) return beside;
    return (program.parent_path() / PELLUX_INSTALLED_PICTURES).lexically_normal();
}

const PictureLibrary& loadLibrary() {
    const std::string path = libraryPath().string();
    const std::string broken =
        "pellux-stretch cannot read or write pictures: its picture library " + path;
    const std::string remedy = "; reinstall pellux-stretch";
    // Every symbol is bound now, so that one the program lacks fails here,
    // named, rather than in the middle of a job.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        throw JobError(withReason(broken + " does not load", reason ? reason : "") + remedy);
    }
    const auto entry = reinterpret_cast<PictureLibraryEntry>(dlsym(handle, kPictureLibraryEntry));
    const PictureLibrary* library = entry ? entry() : nullptr;
    if (library == nullptr || !(library->stamp == kPictureLibraryStamp)) {
        dlclose(handle);
        throw JobError(broken + " comes from another build of the program" + remedy);
    }
    // Kept loaded until the program ends: its code may run up to then.
    return *library;
}

}  // namespace

const PictureLibrary& pictureLibrary() {
    static const PictureLibrary& library = loadLibrary();
    return library;
}

Picture readPicture(const fs::path& input, const std::string& format,
                    const PictureSettings& settings) {
    return pictureLibrary().readPicture(input, format, settings);
}

std::vector<std::string> stretchPicture(const fs::path& input, const std::string& format,
                                        const fs::path& output, const PictureSettings& settings,
                                        HostStretcher& stretcher) {
    return pictureLibrary().stretchPicture(input, format, output, settings, stretcher);
}

}  // namespace pellux::cli
