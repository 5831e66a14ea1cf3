// An owning block of pixels in the host's own layout: what callers fill as
// the input layer and read back as the rendered frame.
#pragma once

#include "HostEffect.h"
#include "pellux_host/Depth.h"

namespace pellux::host {

class World {
public:
    // A cleared (fully transparent) world. Throws HostError for a side that
    // is not positive or above maxSide, and when memory runs out.
    World(A_long width, A_long height, Depth depth);
    // 16 bits per channel when `deep`, 8 otherwise.
    World(A_long width, A_long height, bool deep)
        : World(width, height, deep ? Depth::Sixteen : Depth::Eight) {}
    ~World();
    World(World&& other) noexcept;
    World& operator=(World&& other) noexcept;
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Largest side a world may have, in pixels; the host's buffer limit.
    static constexpr A_long maxSide = 30000;

    A_long width() const { return world_.width; }
    A_long height() const { return world_.height; }
    Depth depth() const { return depth_; }
    // 16 bits per channel (0 to 32768).
    bool deep() const { return depth_ == Depth::Sixteen; }

    // The pixel at column x, row y. Throws HostError outside the world or for
    // the other depth.
    PF_Pixel& pixel8(A_long x, A_long y);
    const PF_Pixel& pixel8(A_long x, A_long y) const;
    PF_Pixel16& pixel16(A_long x, A_long y);
    const PF_Pixel16& pixel16(A_long x, A_long y) const;
    PF_PixelFloat& pixelFloat(A_long x, A_long y);
    const PF_PixelFloat& pixelFloat(A_long x, A_long y) const;

    // An independent copy, resampled when width and height differ from this
    // world's, and converted when the depth differs.
    World copy(A_long width, A_long height, Depth depth) const;
    World copy() const { return copy(width(), height(), depth()); }

    // The record handed to the effect.
    PF_EffectWorld& raw() { return world_; }
    const PF_EffectWorld& raw() const { return world_; }

private:
    void checkPixel(A_long x, A_long y, Depth access) const;

    PF_EffectWorld world_{};
    Depth depth_ = Depth::Eight;
};

}  // namespace pellux::host
