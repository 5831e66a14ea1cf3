// The 16-bit channels between a file's range and the host's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "PixelPacking.h"

using namespace pellux::cli;
namespace fs = std::filesystem;

TEST(ChannelConversion, EveryFileValueComesBackWithinOneStep) {
    for (std::uint32_t v = 0; v <= 65535; ++v) {
        const std::uint16_t host = fileToHost16(static_cast<std::uint16_t>(v));
        ASSERT_LE(host, 32768u) << v;
        const int back = hostToFile16(host);
        ASSERT_LE(std::abs(back - static_cast<int>(v)), 1) << v;
    }
}

TEST(ChannelConversion, EndsAndMiddleMapExactly) {
    EXPECT_EQ(fileToHost16(0), 0);
    EXPECT_EQ(fileToHost16(65535), 32768);
    EXPECT_EQ(hostToFile16(0), 0);
    EXPECT_EQ(hostToFile16(32768), 65535);
    // 32768 * 65535 / 32768 / 2: the one half step, rounded up.
    EXPECT_EQ(hostToFile16(16384), 32768);
    // Every host value survives the trip to the file and back unchanged.
    for (std::uint32_t h = 0; h <= 32768; ++h) {
        ASSERT_EQ(fileToHost16(hostToFile16(static_cast<std::uint16_t>(h))), h);
    }
}
