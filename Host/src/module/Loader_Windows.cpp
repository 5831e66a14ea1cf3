// Loading with LoadLibraryW, on Windows.
#include <windows.h>

#include "module/Loader.h"
#include "pellux_host/HostError.h"

namespace pellux::host::detail {

std::string systemErrorText(unsigned long code) {
    char* text = nullptr;
    // With the allocate flag the system creates the buffer and writes its address into text, hence
    // the cast; LocalFree must release it. Inserts are ignored because no arguments are passed for
    // placeholders in the message. A length of 0 leaves the text empty, and the result then holds
    // the number alone.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length != 0 ? std::string(text, length) : std::string();
    LocalFree(text);
    // System messages usually end in a full stop and a line break, which would split the sentence
    // the text is put into.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return "Windows error " + std::to_string(code) + (message.empty() ? "" : ": " + message);
}

void* loadModule(const std::filesystem::path& modulePath) {
    const HMODULE module = LoadLibraryW(modulePath.c_str());
    if (module == nullptr) {
        throw HostError("cannot load plug-in module '" + modulePath.u8string() + "' (" +
                        systemErrorText(GetLastError()) +
                        "); check that it is a 64-bit Windows module and that the DLLs it "
                        "needs are present");
    }
    return reinterpret_cast<void*>(module);
}

PF_EntryPointFunc findEntryPoint(void* handle, const std::string& name) {
    const FARPROC proc = GetProcAddress(static_cast<HMODULE>(handle), name.c_str());
    // A null result stays null through both casts, which is how PluginModule::open notices a
    // missing export.
    return reinterpret_cast<PF_EntryPointFunc>(reinterpret_cast<void (*)()>(proc));
}

void unloadModule(void* handle) noexcept { FreeLibrary(static_cast<HMODULE>(handle)); }

}  // namespace pellux::host::detail
