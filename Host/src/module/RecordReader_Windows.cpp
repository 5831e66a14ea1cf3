// Windows: the registration record is resource "PIPL" 16000 (English, United
// States), read with the module mapped as a data file so that none of its
// code runs.
#include <windows.h>

#include "module/Loader.h"
#include "pellux_host/HostError.h"
#include "pellux_host/Registration.h"

namespace pellux::host {
namespace {

// Unmaps the module when the reader returns or throws. It is built after the null check, so it
// holds only a handle that was really obtained.
struct LibraryFreer {
    HMODULE module;
    ~LibraryFreer() { FreeLibrary(module); }
};

}  // namespace

RegistrationRecord readModuleRegistration(const std::filesystem::path& modulePath) {
    detail::requireModuleFile(modulePath);
    const std::string name = modulePath.u8string();
    // The wide call takes the path in its native form, so names outside the current code page work
    // too.
    const HMODULE module = LoadLibraryExW(
        modulePath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) {
        throw HostError("'" + name + "' is not a plug-in module Windows can read (" +
                        detail::systemErrorText(GetLastError()) +
                        "); pass the PelluxStretch.aex built for 64-bit Windows");
    }
    // The resource bytes found below lie inside the mapping, so they may be used only while this
    // object lives. The parse in the return statement finishes before its destructor runs.
    const LibraryFreer freer{module};
    // MAKEINTRESOURCEA passes the number itself in place of a name, so the lookup goes by integer
    // id and not by text.
    const HRSRC resource = FindResourceExA(module, registration::kWindowsResourceType,
                                           MAKEINTRESOURCEA(registration::kResourceId),
                                           MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (resource == nullptr) {
        throw HostError("'" + name +
                        "' carries no registration record (no resource PIPL 16000 in English, "
                        "United States); it is not an effect module, or it was linked without "
                        "PelluxStretch.rc");
    }
    const HGLOBAL loaded = LoadResource(module, resource);
    // Skipping the lock when loading failed brings both failures to the single null check below.
    // Neither handle nor pointer needs a release of its own.
    const auto* bytes = static_cast<const std::uint8_t*>(loaded ? LockResource(loaded) : nullptr);
    if (bytes == nullptr) {
        throw HostError("cannot read the registration record of '" + name + "' (" +
                        detail::systemErrorText(GetLastError()) +
                        "); the file may be damaged, rebuild it");
    }
    // The locked pointer carries no length, so the size is asked for separately.
    return parseRegistrationRecord(bytes, SizeofResource(module, resource),
                                   RecordForm::WindowsAndLinux);
}

}  // namespace pellux::host
