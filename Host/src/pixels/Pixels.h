// Typed access to the pixels of a host world and the conversions between the
// two channel depths. A world holds 8-bit PF_Pixel values unless its
// world_flags carry PF_WorldFlag_DEEP, in which case it holds PF_Pixel16
// values whose channels run from 0 to PF_MAX_CHAN16 (32768).
#pragma once

#include <cstddef>

#include "HostEffect.h"

namespace pellux::host {

inline bool isDeep(const PF_EffectWorld& world) {
    return (world.world_flags & PF_WorldFlag_DEEP) != 0;
}

inline std::size_t pixelBytes(const PF_EffectWorld& world) {
    return isDeep(world) ? sizeof(PF_Pixel16) : sizeof(PF_Pixel);
}

// True when the world has pixel memory, a positive size and rows long enough
// for its width: the only worlds that the pixel services read or write.
inline bool hasPixels(const PF_EffectWorld& world) {
    return world.data != nullptr && world.width > 0 && world.height > 0 && world.rowbytes > 0 &&
           static_cast<std::size_t>(world.rowbytes) >=
               static_cast<std::size_t>(world.width) * pixelBytes(world);
}

// The pixel at column x, row y. The caller guarantees that (x, y) lies inside
// the world and that P matches the world's depth.
template <class P>
P* pixelAt(PF_EffectWorld& world, A_long x, A_long y) {
    return reinterpret_cast<P*>(reinterpret_cast<char*>(world.data) +
                                static_cast<std::ptrdiff_t>(y) * world.rowbytes) +
           x;
}

template <class P>
const P* pixelAt(const PF_EffectWorld& world, A_long x, A_long y) {
    return reinterpret_cast<const P*>(reinterpret_cast<const char*>(world.data) +
                                      static_cast<std::ptrdiff_t>(y) * world.rowbytes) +
           x;
}

// Channel depth conversions, rounded to nearest: 255 <-> 32768. 16-bit
// channels above 32768 are treated as 32768.
inline A_u_short channelTo16(A_u_char value) {
    return static_cast<A_u_short>((value * PF_MAX_CHAN16 + PF_MAX_CHAN8 / 2) / PF_MAX_CHAN8);
}

inline A_u_char channelTo8(A_u_short value) {
    const unsigned v = value > PF_MAX_CHAN16 ? PF_MAX_CHAN16 : value;
    return static_cast<A_u_char>((v * PF_MAX_CHAN8 + PF_MAX_CHAN16 / 2) / PF_MAX_CHAN16);
}

inline PF_Pixel16 pixelTo16(const PF_Pixel& p) {
    return {channelTo16(p.alpha), channelTo16(p.red), channelTo16(p.green), channelTo16(p.blue)};
}

inline PF_Pixel pixelTo8(const PF_Pixel16& p) {
    return {channelTo8(p.alpha), channelTo8(p.red), channelTo8(p.green), channelTo8(p.blue)};
}

}  // namespace pellux::host
