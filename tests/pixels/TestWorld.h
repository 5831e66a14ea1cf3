// A world owned by a test, released when the test ends.
#pragma once

#include <gtest/gtest.h>

#include "pixels/Pixels.h"
#include "pixels/WorldOperations.h"

namespace pellux::host::testing {

// The constructor allocates and the destructor frees, so the pixels live exactly as long as this
// object. Copying is deleted because two copies would hold the same world record and both pass it
// to freeWorld.
class TestWorld {
public:
    // EXPECT records a failed allocation but lets the test run on; gtest's ASSERT macros cannot be
    // used in a constructor.
    TestWorld(A_long width, A_long height, Depth depth) {
        EXPECT_EQ(allocateWorld(width, height, depth, true, world), PF_Err_NONE);
    }
    TestWorld(A_long width, A_long height, bool deep)
        : TestWorld(width, height, deep ? Depth::Sixteen : Depth::Eight) {}
    ~TestWorld() { freeWorld(world); }
    TestWorld(const TestWorld&) = delete;
    TestWorld& operator=(const TestWorld&) = delete;

    // The caller picks the accessor that fits the depth given at construction: p8 for Eight, p16
    // for Sixteen, pf for Float.
    PF_Pixel& p8(A_long x, A_long y) { return *pixelAt<PF_Pixel>(world, x, y); }
    PF_Pixel16& p16(A_long x, A_long y) { return *pixelAt<PF_Pixel16>(world, x, y); }
    PF_PixelFloat& pf(A_long x, A_long y) { return *pixelAt<PF_PixelFloat>(world, x, y); }

    PF_EffectWorld world{};
};

}  // namespace pellux::host::testing

// These operators stay in the global namespace, beside the pixel types, so that gtest's
// argument-dependent lookup finds them.
inline bool operator==(const PF_Pixel& a, const PF_Pixel& b) {
    return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}
inline bool operator==(const PF_Pixel16& a, const PF_Pixel16& b) {
    return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}
// Exact comparison without tolerance; a NaN channel never compares equal.
inline bool operator==(const PF_PixelFloat& a, const PF_PixelFloat& b) {
    return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}
inline std::ostream& operator<<(std::ostream& os, const PF_PixelFloat& p) {
    return os << "(a " << p.alpha << ", r " << p.red << ", g " << p.green << ", b " << p.blue
              << ")";
}
// Without the int casts the 8-bit channels would print as characters.
inline std::ostream& operator<<(std::ostream& os, const PF_Pixel& p) {
    return os << "(a " << int(p.alpha) << ", r " << int(p.red) << ", g " << int(p.green) << ", b "
              << int(p.blue) << ")";
}
inline std::ostream& operator<<(std::ostream& os, const PF_Pixel16& p) {
    return os << "(a " << p.alpha << ", r " << p.red << ", g " << p.green << ", b " << p.blue
              << ")";
}
