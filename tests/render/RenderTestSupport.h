// Shared by the whole-frame render tests: the effect module the build made,
// loaded once, and a host set up with the effect's controls.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "PelluxStretch_Params.h"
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

// Ramps across and down with an irregular texture in every channel, so that
// neighbouring samples differ and the colour map sees varied hues.
inline pellux::host::World texturedPicture(A_long width, A_long height, bool deep) {
    pellux::host::World picture(width, height, deep);
    const std::uint32_t max = deep ? PF_MAX_CHAN16 : PF_MAX_CHAN8;
    for (A_long y = 0; y < height; ++y) {
        for (A_long x = 0; x < width; ++x) {
            const std::uint32_t hash =
                (std::uint32_t(x) * 2654435761u) ^ (std::uint32_t(y) * 40503u);
            const std::uint32_t red =
                std::uint32_t(x) * max / std::uint32_t(width) / 2 + hash % (max / 2);
            const std::uint32_t green = std::uint32_t(y) * max / std::uint32_t(height);
            const std::uint32_t blue = (hash >> 8) % (max + 1);
            const std::uint32_t alpha = max - (hash >> 16) % (max / 8);
            if (deep) {
                picture.pixel16(x, y) = {A_u_short(alpha), A_u_short(red), A_u_short(green),
                                         A_u_short(blue)};
            } else {
                picture.pixel8(x, y) = {A_u_char(alpha), A_u_char(red), A_u_char(green),
                                        A_u_char(blue)};
            }
        }
    }
    return picture;
}

// The first pixel of row y, whatever the world's depth.
inline const void* rowOf(const pellux::host::World& w, A_long y) {
    switch (w.depth()) {
        case pellux::host::Depth::Sixteen:
            return &w.pixel16(0, y);
        case pellux::host::Depth::Float:
            return &w.pixelFloat(0, y);
        case pellux::host::Depth::Eight:
            break;
    }
    return &w.pixel8(0, y);
}

// True when both frames have the same size, depth and pixel bytes.
inline bool sameBytes(const pellux::host::World& a, const pellux::host::World& b) {
    if (a.width() != b.width() || a.height() != b.height() || a.depth() != b.depth()) return false;
    const std::size_t pixel = a.depth() == pellux::host::Depth::Float ? sizeof(PF_PixelFloat)
                              : a.deep()                              ? sizeof(PF_Pixel16)
                                                                      : sizeof(PF_Pixel);
    const std::size_t rowBytes = static_cast<std::size_t>(a.width()) * pixel;
    for (A_long y = 0; y < a.height(); ++y) {
        if (std::memcmp(rowOf(a, y), rowOf(b, y), rowBytes) != 0) return false;
    }
    return true;
}

// The textured picture in float: the 16-bit one (exact in float) spread
// over -0.25 .. 2.25 in red and blue, so that colours lie beyond black and
// white, with alpha as it was.
inline pellux::host::World texturedFloatPicture(A_long width, A_long height) {
    const pellux::host::World deep = texturedPicture(width, height, true);
    pellux::host::World picture = deep.copy(width, height, pellux::host::Depth::Float);
    for (A_long y = 0; y < height; ++y) {
        for (A_long x = 0; x < width; ++x) {
            PF_PixelFloat& p = picture.pixelFloat(x, y);
            p.red = p.red * 2.5f - 0.25f;
            p.blue = p.blue * 2.5f - 0.25f;
        }
    }
    return picture;
}

// The textured picture of a depth.
inline pellux::host::World texturedPicture(A_long width, A_long height, pellux::host::Depth depth) {
    return depth == pellux::host::Depth::Float
               ? texturedFloatPicture(width, height)
               : texturedPicture(width, height, depth == pellux::host::Depth::Sixteen);
}

inline std::string depthSuffix(pellux::host::Depth depth) {
    return depth == pellux::host::Depth::Float     ? "_32bit"
           : depth == pellux::host::Depth::Sixteen ? "_16bit"
                                                   : "_8bit";
}

}  // namespace render_test
