// Typed access to the pixels of a host world and the conversions between the
// channel depths. A world holds 8-bit PF_Pixel values unless its
// world_flags carry PF_WorldFlag_DEEP, in which case it holds PF_Pixel16
// values whose channels run from 0 to PF_MAX_CHAN16 (32768), or it is one of
// the host's float worlds, which hold PF_PixelFloat values.
#pragma once

#include <cstddef>

#include "HostEffect.h"
#include "pellux_host/Depth.h"

namespace pellux::host {

// The record has no float flag (the effect learns the depth from the render
// call or the world suite), so the host marks its float worlds with their
// pixel format in a field the effect leaves alone; views and copies of the
// record keep it.
inline void markFloat(PF_EffectWorld& world) { world.reserved_long3 = PF_PixelFormat_ARGB128; }

inline Depth depthOf(const PF_EffectWorld& world) {
    if (world.reserved_long3 == PF_PixelFormat_ARGB128) return Depth::Float;
    return (world.world_flags & PF_WorldFlag_DEEP) != 0 ? Depth::Sixteen : Depth::Eight;
}

inline bool isDeep(const PF_EffectWorld& world) { return depthOf(world) == Depth::Sixteen; }
inline bool isFloat(const PF_EffectWorld& world) { return depthOf(world) == Depth::Float; }

inline std::size_t pixelBytes(Depth depth) {
    switch (depth) {
        case Depth::Sixteen:
            return sizeof(PF_Pixel16);
        case Depth::Float:
            return sizeof(PF_PixelFloat);
        case Depth::Eight:
            break;
    }
    return sizeof(PF_Pixel);
}

inline std::size_t pixelBytes(const PF_EffectWorld& world) { return pixelBytes(depthOf(world)); }

inline PF_PixelFormat pixelFormat(Depth depth) {
    switch (depth) {
        case Depth::Sixteen:
            return PF_PixelFormat_ARGB64;
        case Depth::Float:
            return PF_PixelFormat_ARGB128;
        case Depth::Eight:
            break;
    }
    return PF_PixelFormat_ARGB32;
}

// The depth a pixel type belongs to.
template <class P>
constexpr Depth kDepthOf = sizeof(P) == sizeof(PF_PixelFloat) ? Depth::Float
                           : sizeof(P) == sizeof(PF_Pixel16)  ? Depth::Sixteen
                                                              : Depth::Eight;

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

// Float to and from the integer depths: white 1.0 is 255 or 32768. Towards
// an integer depth the value is limited to 0..1 and rounded to nearest (NaN
// gives 0); towards float every code value divided by its white, which is
// exact for 16 bits (a power of two) and the nearest float for 8.
inline float channelToFloat(unsigned value, unsigned white) {
    const unsigned v = value > white ? white : value;
    return static_cast<float>(static_cast<double>(v) / white);
}

inline unsigned channelFromFloat(float value, unsigned white) {
    if (!(value > 0.0f)) return 0;
    if (value >= 1.0f) return white;
    return static_cast<unsigned>(static_cast<double>(value) * white + 0.5);
}

template <class P>
PF_PixelFloat pixelToFloat(const P& p) {
    constexpr unsigned white = kDepthOf<P> == Depth::Sixteen ? PF_MAX_CHAN16 : PF_MAX_CHAN8;
    const auto c = [](unsigned v) { return channelToFloat(v, white); };
    return {c(p.alpha), c(p.red), c(p.green), c(p.blue)};
}

template <class P>
P pixelFromFloat(const PF_PixelFloat& p) {
    constexpr unsigned white = kDepthOf<P> == Depth::Sixteen ? PF_MAX_CHAN16 : PF_MAX_CHAN8;
    using Channel = decltype(P{}.alpha);
    const auto c = [](float v) { return static_cast<Channel>(channelFromFloat(v, white)); };
    return {c(p.alpha), c(p.red), c(p.green), c(p.blue)};
}

}  // namespace pellux::host
