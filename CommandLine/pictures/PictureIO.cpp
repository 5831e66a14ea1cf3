// The program's side of the picture library: finds and loads it once, checks
// that it comes from the same build, and hands the picture jobs to it.
#include "PictureIO.h"

#include <dlfcn.h>

#include <string>

#include "PictureLibrary.h"
#include "ProgramFiles.h"
#include "UsageError.h"

namespace pellux::cli {

namespace {

constexpr char kLibraryFile[] = "pellux-pictures.so";

const PictureLibrary& loadLibrary() {
    // Beside the program (the build tree, a program copied with its library),
    // else at its installed place.
    const ProgramFile file = findProgramFile(kLibraryFile, PELLUX_INSTALLED_PICTURES);
    const std::string cannot = "pellux-stretch cannot read or write pictures: ";
    const std::string remedy = "; reinstall pellux-stretch";
    if (file.installed.empty()) {
        throw JobError(cannot + "it cannot tell where it lies to find its picture library" +
                       remedy);
    }
    const std::string path = file.found.value_or(file.installed).string();
    const std::string broken = cannot + "its picture library " + path;
    // The library is linked with -z now: its own symbols are bound here, so
    // that one the program or OpenImageIO lacks fails here, named, rather than
    // in the middle of a job. The functions of the libraries it brings are
    // bound when first called (RTLD_LAZY), where their packages allow it.
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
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

Picture readPicture(const std::filesystem::path& input, const std::string& format,
                    const PictureSettings& settings) {
    return pictureLibrary().readPicture(input, format, settings);
}

std::vector<std::string> stretchPicture(const std::filesystem::path& input,
                                        const std::string& format,
                                        const std::filesystem::path& output,
                                        const PictureSettings& settings, HostStretcher& stretcher) {
    return pictureLibrary().stretchPicture(input, format, output, settings, stretcher);
}

}  // namespace pellux::cli
