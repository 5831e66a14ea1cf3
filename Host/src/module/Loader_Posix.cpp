// Loading with dlopen, on Linux and macOS.
#include <dlfcn.h>

#include "module/Loader.h"
#include "pellux_host/HostError.h"

namespace pellux::host::detail {
namespace {

// A macOS bundle's code is Contents/MacOS/<bundle name without extension>.
std::filesystem::path codeFile(const std::filesystem::path& modulePath) {
#if defined(__APPLE__)
    if (std::filesystem::is_directory(modulePath)) {
        return modulePath / "Contents" / "MacOS" / modulePath.stem();
    }
#endif
    return modulePath;
}

}  // namespace

void* loadModule(const std::filesystem::path& modulePath) {
    // RTLD_LOCAL keeps the module's symbols from resolving those of other
    // modules. RTLD_LAZY leaves the functions of the libraries it brings
    // unbound until first called; our Linux module is linked with -z now, so a
    // function it calls and no library has is refused here, named, rather
    // than ending the program in the middle of a render.
    void* handle = dlopen(codeFile(modulePath).c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        throw HostError("cannot load plug-in module '" + modulePath.u8string() +
                        "': " + (reason != nullptr ? reason : "unknown reason") +
                        "; check that it was built for this system and that its libraries are "
                        "installed");
    }
    return handle;
}

PF_EntryPointFunc findEntryPoint(void* handle, const std::string& name) {
    return reinterpret_cast<PF_EntryPointFunc>(dlsym(handle, name.c_str()));
}

void unloadModule(void* handle) noexcept { dlclose(handle); }

}  // namespace pellux::host::detail
