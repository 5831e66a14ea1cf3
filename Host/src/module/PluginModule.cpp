/*
 * Turns a module file, or a function already in the process, into an object that holds an entry
 * point and its registration record. For a file, the record is read and checked before the code is
 * loaded, and then the entry point it names is looked up. The object owns the module handle,
 * passes it on when moved and unloads it when destroyed or overwritten.
 */
#include "pellux_host/PluginModule.h"

#include <utility>

#include "module/Loader.h"
#include "pellux_host/HostError.h"

namespace pellux::host {

void detail::requireModuleFile(const std::filesystem::path& modulePath) {
    // With an error code, exists does not throw for a file system error; a path that cannot be
    // examined is reported as missing.
    std::error_code error;
    if (!std::filesystem::exists(modulePath, error)) {
        throw HostError("plug-in module '" + modulePath.u8string() +
                        "' does not exist; check the path, or build the PelluxStretch target");
    }
}

PluginModule PluginModule::open(const std::filesystem::path& path) {
    RegistrationRecord record = readModuleRegistration(path);
    checkRegistrationRecord(record);
    // This refers into record, so record may be moved only after the last use of entryName.
    const std::string& entryName = record.codeEntries.at(thisPlatformCodeKey());
    void* handle = detail::loadModule(path);
    const PF_EntryPointFunc entry = detail::findEntryPoint(handle, entryName);
    if (entry == nullptr) {
        // No PluginModule owns the handle yet, so it must be released by hand before the throw.
        detail::unloadModule(handle);
        throw HostError("plug-in module '" + path.u8string() + "' does not export '" + entryName +
                        "', the entry point its registration record names; rebuild it so that "
                        "the entry point is exported under that unadorned name");
    }
    return PluginModule(path, std::move(record), handle, entry);
}

PluginModule PluginModule::inProcess(PF_EntryPointFunc entry, RegistrationRecord record) {
    if (entry == nullptr) {
        throw HostError("no entry point given for the in-process effect; pass its EntryPointFunc");
    }
    // Passing nullopt skips the test for a platform entry point, since the caller supplies the
    // function itself. The null handle below tells unload that there is nothing to release.
    checkRegistrationRecord(record, std::nullopt);
    return PluginModule({}, std::move(record), nullptr, entry);
}

PluginModule::PluginModule(std::filesystem::path path, RegistrationRecord record, void* handle,
                           PF_EntryPointFunc entry)
    : path_(std::move(path)), record_(std::move(record)), handle_(handle), entry_(entry) {}

PluginModule::PluginModule(PluginModule&& other) noexcept
    : path_(std::move(other.path_)),
      record_(std::move(other.record_)),
      handle_(std::exchange(other.handle_, nullptr)),
      entry_(std::exchange(other.entry_, nullptr)) {}

PluginModule& PluginModule::operator=(PluginModule&& other) noexcept {
    if (this != &other) {
        // The module held so far must go before its handle is overwritten, or it would stay
        // loaded.
        unload();
        path_ = std::move(other.path_);
        record_ = std::move(other.record_);
        handle_ = std::exchange(other.handle_, nullptr);
        entry_ = std::exchange(other.entry_, nullptr);
    }
    return *this;
}

PluginModule::~PluginModule() { unload(); }

// May run more than once, because the handle is cleared after its release. The entry point is
// cleared too, since it may lead into code that is no longer loaded.
void PluginModule::unload() noexcept {
    if (handle_ != nullptr) {
        detail::unloadModule(handle_);
        handle_ = nullptr;
    }
    entry_ = nullptr;
}

}  // namespace pellux::host
