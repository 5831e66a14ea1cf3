// A loaded effect module: its registration record and its entry point.
#pragma once

#include <filesystem>

#include "HostEffect.h"
#include "pellux_host/Registration.h"

namespace pellux::host {

class PluginModule {
public:
    // Reads and checks the module's registration record without running its
    // code, then loads the module and looks up the entry point the record
    // names for this platform. Throws HostError if the file is missing, is
    // not a module, has no or a bad record, or lacks the entry point.
    static PluginModule open(const std::filesystem::path& path);

    // An effect linked into the running program (tests). The record is
    // checked like a module's, except that no code property is needed since
    // the entry point is given. path() is empty.
    static PluginModule inProcess(PF_EntryPointFunc entry, RegistrationRecord record);

    PluginModule(PluginModule&& other) noexcept;
    PluginModule& operator=(PluginModule&& other) noexcept;
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;
    // Unloads the module; the entry point must not be called afterwards.
    ~PluginModule();

    const RegistrationRecord& record() const { return record_; }
    PF_EntryPointFunc entryPoint() const { return entry_; }
    const std::filesystem::path& path() const { return path_; }

private:
    PluginModule(std::filesystem::path path, RegistrationRecord record, void* handle,
                 PF_EntryPointFunc entry);
    void unload() noexcept;

    std::filesystem::path path_;
    RegistrationRecord record_;
    void* handle_ = nullptr;  // dlopen handle or HMODULE; null in process
    PF_EntryPointFunc entry_ = nullptr;
};

}  // namespace pellux::host
