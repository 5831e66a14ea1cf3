// The effect module and the controls it declares, each read once: by the
// option parsing when a value needs checking, or by the command itself.
#pragma once

#include <filesystem>
#include <optional>

#include "Controls.h"
#include "pellux_host/PluginModule.h"

namespace pellux::cli {

class LoadedEffect {
public:
    // The module --plugin names, else the one the tool finds (locatePlugin).
    const host::PluginModule& module(const std::optional<std::filesystem::path>& plugin);
    const EffectControls& controls(const std::optional<std::filesystem::path>& plugin);

private:
    std::optional<host::PluginModule> module_;
    std::optional<EffectControls> controls_;
};

}  // namespace pellux::cli
