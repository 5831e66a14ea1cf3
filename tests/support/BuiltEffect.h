// The built effect's module and the controls it declares, for the tool's
// unit tests, and the option parser reading against them.
#pragma once

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Controls.h"
#include "Invocation.h"
#include "UsageError.h"
#include "pellux_host/EffectHost.h"
#include "pellux_host/PluginModule.h"

namespace pellux::clitest {

// The built effect, started once.
struct BuiltEffect {
    host::PluginModule module = host::PluginModule::open(PELLUX_STRETCH_MODULE);
    host::EffectHost host{module};
    BuiltEffect() { host.start(); }
};

inline const BuiltEffect& builtEffect() {
    static const BuiltEffect effect;
    return effect;
}

inline std::vector<PF_ParamDef> builtDeclarations() {
    return cli::declarations(builtEffect().host);
}

inline const cli::EffectControls& builtControls() {
    static const cli::EffectControls controls(builtDeclarations());
    return controls;
}

inline const cli::ControlsLoader loadBuiltControls =
    [](const std::optional<std::filesystem::path>&) -> const cli::EffectControls& {
    return builtControls();
};

inline cli::Invocation parse(std::vector<std::string> args) {
    return cli::parseInvocation(args, loadBuiltControls);
}

template <class Call>
std::string usageErrorOf(Call call) {
    try {
        call();
    } catch (const cli::UsageError& error) {
        return error.what();
    }
    return "(accepted)";
}

inline std::string usageError(std::vector<std::string> args) {
    return usageErrorOf([&] { parse(args); });
}

// The built effect's declarations with curvature taking 2 to 4, the
// horizontal popup offering its first two curves, the hue limited to a half
// turn each way, and other names for the protected area and the vertical
// group.
inline std::vector<PF_ParamDef> alteredDeclarations() {
    std::vector<PF_ParamDef> declared = builtDeclarations();
    declared[STRETCH_CURVATURE].u.fs_d.valid_min = 2;
    declared[STRETCH_CURVATURE].u.fs_d.valid_max = 4;
    declared[STRETCH_INTERP_MODE].u.pd.num_choices = 2;
    declared[STRETCH_COLORMAP_HUE].u.ad.valid_min = -180 * 65536;
    declared[STRETCH_COLORMAP_HUE].u.ad.valid_max = 180 * 65536;
    std::strcpy(declared[STRETCH_PROTECTED_AREA].name, "Kept Width");
    std::strcpy(declared[STRETCH_VERTICAL_GROUP].name, "Upright");
    return declared;
}

}  // namespace pellux::clitest
