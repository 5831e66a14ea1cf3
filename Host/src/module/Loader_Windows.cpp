// Windows: the registration record is resource "PIPL" 16000 (English, United
// States), read with the module mapped as a data file so that none of its
// code runs; loading proper goes through LoadLibraryW.
#include <windows.h>

#include "module/Loader.h"
#include "pellux_host/HostError.h"
#include "pellux_host/Registration.h"

namespace pellux::host {
namespace {

std::string systemMessage(DWORD code) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length != 0 ? std::string(text, length) : std::string();
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return "Windows error " + std::to_string(code) + (message.empty() ? "" : ": " + message);
}

struct LibraryFreer {
    HMODULE module;
    ~LibraryFreer() { FreeLibrary(module); }
};

}  // namespace

RegistrationRecord readModuleRegistration(const std::filesystem::path& modulePath) {
    detail::requireModuleFile(modulePath);
    const std::string name = modulePath.u8string();
    const HMODULE module = LoadLibraryExW(
        modulePath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) {
        throw HostError("'" + name + "' is not a plug-in module Windows can read (" +
                        systemMessage(GetLastError()) +
                        "); pass the PelluxStretch.aex built for 64-bit Windows");
    }
    const LibraryFreer freer{module};
    const HRSRC resource = FindResourceExW(module, L"PIPL", MAKEINTRESOURCEW(16000),
                                           MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (resource == nullptr) {
        throw HostError("'" + name +
                        "' carries no registration record (no resource PIPL 16000 in English, "
                        "United States); it is not an effect module, or it was linked without "
                        "PelluxStretch.rc");
    }
    const HGLOBAL loaded = LoadResource(module, resource);
    const auto* bytes = static_cast<const std::uint8_t*>(loaded ? LockResource(loaded) : nullptr);
    if (bytes == nullptr) {
        throw HostError("cannot read the registration record of '" + name + "' (" +
                        systemMessage(GetLastError()) + "); the file may be damaged, rebuild it");
    }
    return parseRegistrationRecord(bytes, SizeofResource(module, resource),
                                   RecordForm::WindowsAndLinux);
}

namespace detail {

void* loadModule(const std::filesystem::path& modulePath) {
    const HMODULE module = LoadLibraryW(modulePath.c_str());
    if (module == nullptr) {
        throw HostError("cannot load plug-in module '" + modulePath.u8string() + "' (" +
                        systemMessage(GetLastError()) +
                        "); check that it is a 64-bit Windows module and that the DLLs it "
                        "needs are present");
    }
    return reinterpret_cast<void*>(module);
}

PF_EntryPointFunc findEntryPoint(void* handle, const std::string& name) {
    const FARPROC proc = GetProcAddress(static_cast<HMODULE>(handle), name.c_str());
    return reinterpret_cast<PF_EntryPointFunc>(reinterpret_cast<void (*)()>(proc));
}

void unloadModule(void* handle) noexcept { FreeLibrary(static_cast<HMODULE>(handle)); }

}  // namespace detail
}  // namespace pellux::host
