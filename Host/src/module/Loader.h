// The operating-system side of module loading, one implementation per
// system (Loader_<system>.cpp).
#pragma once

#include <filesystem>
#include <string>

#include "HostEffect.h"

namespace pellux::host::detail {

// Throws HostError unless `modulePath` names an existing file or bundle.
void requireModuleFile(const std::filesystem::path& modulePath);

// Loads the module's code; throws HostError with the system's reason.
void* loadModule(const std::filesystem::path& modulePath);

// The exported function `name`, or null if the module has none.
PF_EntryPointFunc findEntryPoint(void* handle, const std::string& name);

void unloadModule(void* handle) noexcept;

#if defined(_WIN32)
// "Windows error N: <the system's text>", for messages.
std::string systemErrorText(unsigned long code);
#endif

}  // namespace pellux::host::detail
