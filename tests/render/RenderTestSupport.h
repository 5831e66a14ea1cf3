// Shared by the whole-frame render tests: the effect module the build made,
// loaded once, and a host set up with the effect's controls.
#pragma once

#include <cstring>
#include <utility>
#include <vector>

#include "PelluxStretch.h"
#include "pellux_host/EffectHost.h"
#include "pellux_host/HostOptions.h"
#include "pellux_host/PluginModule.h"
#include "pellux_host/World.h"

namespace render_test {

inline const pellux::host::PluginModule& stretchModule() {
    static const pellux::host::PluginModule module =
        pellux::host::PluginModule::open(PELLUX_STRETCH_MODULE);
    return module;
}

// A started host with the given controls (index, value in delivery units).
inline pellux::host::EffectHost startedHost(
    const pellux::host::HostOptions& options,
    const std::vector<std::pair<StretchParam, double>>& controls) {
    pellux::host::EffectHost host(stretchModule(), options);
    host.start();
    for (const auto& [index, value] : controls) host.setValue(index, value);
    return host;
}

// True when both frames have the same size, depth and pixel bytes.
inline bool sameBytes(const pellux::host::World& a, const pellux::host::World& b) {
    if (a.width() != b.width() || a.height() != b.height() || a.deep() != b.deep()) return false;
    const std::size_t rowBytes =
        static_cast<std::size_t>(a.width()) * (a.deep() ? sizeof(PF_Pixel16) : sizeof(PF_Pixel));
    for (A_long y = 0; y < a.height(); ++y) {
        const void* rowA = a.deep() ? static_cast<const void*>(&a.pixel16(0, y))
                                    : static_cast<const void*>(&a.pixel8(0, y));
        const void* rowB = b.deep() ? static_cast<const void*>(&b.pixel16(0, y))
                                    : static_cast<const void*>(&b.pixel8(0, y));
        if (std::memcmp(rowA, rowB, rowBytes) != 0) return false;
    }
    return true;
}

}  // namespace render_test
