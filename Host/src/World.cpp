/*
 * Holds the pixel buffer of one picture and frees it exactly once, however the picture is moved
 * about. Construction checks the size, then allocates; a move hands the buffer over and leaves an
 * empty record behind. Pixel access goes through one check of state, depth and bounds before an
 * address is formed, so misuse ends in a HostError with a readable reason.
 */
#include "pellux_host/World.h"

#include <string>
#include <utility>

#include "pellux_host/HostError.h"
#include "pixels/Pixels.h"
#include "pixels/WorldOperations.h"

namespace pellux::host {

namespace {

void requireSize(A_long width, A_long height) {
    // Both limits are inclusive: 1 and maxSide pass, 0 and maxSide + 1 throw.
    if (width < 1 || height < 1 || width > World::maxSide || height > World::maxSide) {
        throw HostError("A picture of " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels cannot be made; each side must be from 1 to " +
                        std::to_string(World::maxSide) + " pixels.");
    }
}

}  // namespace

World::World(A_long width, A_long height, Depth depth) : depth_(depth) {
    requireSize(width, height);
    if (allocateWorld(width, height, depth, true, world_) != PF_Err_NONE) {
        throw HostError("Out of memory for a picture of " + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels.");
    }
}

World::~World() { freeWorld(world_); }

World::World(World&& other) noexcept
    : world_(std::exchange(other.world_, PF_EffectWorld{})), depth_(other.depth_) {}

World& World::operator=(World&& other) noexcept {
    // Without this test, a self-move would free the pixels and then keep the record pointing at
    // them.
    if (this != &other) {
        freeWorld(world_);
        world_ = std::exchange(other.world_, PF_EffectWorld{});
        depth_ = other.depth_;
    }
    return *this;
}

void World::checkPixel(A_long x, A_long y, Depth access) const {
    // Tested first because a moved-from picture keeps its depth_ and would otherwise pass the
    // depth test.
    if (world_.data == nullptr) throw HostError("The picture was moved away and has no pixels.");
    if (access != depth_) {
        // Indexed by the picture's own depth, so the order must follow the values of Depth; the
        // message names the accessor that would have worked.
        static constexpr const char* kAccessors[] = {"pixel8", "pixel16", "pixelFloat"};
        throw HostError(std::string("A ") + depthName(depth_) + " picture was read as " +
                        depthName(access) + "; use " + kAccessors[static_cast<int>(depth_)] + ".");
    }
    // In a 4 x 3 picture (3, 2) is the last valid pixel; (4, 0) throws.
    if (x < 0 || y < 0 || x >= width() || y >= height()) {
        throw HostError("Pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                        ") lies outside the " + std::to_string(width()) + " x " +
                        std::to_string(height()) + " picture.");
    }
}

PF_Pixel& World::pixel8(A_long x, A_long y) {
    checkPixel(x, y, Depth::Eight);
    return *pixelAt<PF_Pixel>(world_, x, y);
}

const PF_Pixel& World::pixel8(A_long x, A_long y) const {
    checkPixel(x, y, Depth::Eight);
    return *pixelAt<PF_Pixel>(world_, x, y);
}

PF_Pixel16& World::pixel16(A_long x, A_long y) {
    checkPixel(x, y, Depth::Sixteen);
    return *pixelAt<PF_Pixel16>(world_, x, y);
}

const PF_Pixel16& World::pixel16(A_long x, A_long y) const {
    checkPixel(x, y, Depth::Sixteen);
    return *pixelAt<PF_Pixel16>(world_, x, y);
}

PF_PixelFloat& World::pixelFloat(A_long x, A_long y) {
    checkPixel(x, y, Depth::Float);
    return *pixelAt<PF_PixelFloat>(world_, x, y);
}

const PF_PixelFloat& World::pixelFloat(A_long x, A_long y) const {
    checkPixel(x, y, Depth::Float);
    return *pixelAt<PF_PixelFloat>(world_, x, y);
}

World World::copy(A_long width, A_long height, Depth depth) const {
    World result(width, height, depth);
    // Zero means success; on an error the throw destroys result, which releases its new buffer.
    if (PF_Err err = copyWorld(world_, result.world_)) {
        throw HostError("The picture could not be copied (error " + std::to_string(err) +
                        "); it may have been moved away.");
    }
    return result;
}

}  // namespace pellux::host
