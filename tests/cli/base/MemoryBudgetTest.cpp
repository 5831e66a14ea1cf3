// Memory sizes: as the messages say them, and as --max-memory reads them.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "MemoryBudget.h"
#include "UsageError.h"

using namespace pellux::cli;

// Sizes in messages: whole numbers from 100 up, tenths below, and a value
// that rounds to 1024 of a unit said in the next one.
TEST(MemoryText, UnitsChangeWhereTheRoundedValueReaches1024) {
    constexpr std::uint64_t KiB = 1024, MiB = KiB * 1024, GiB = MiB * 1024;
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 bytes"},
        {1023, "1023 bytes"},
        {KiB, "1 KiB"},
        {MiB - 1, "1 MiB"},
        {MiB, "1 MiB"},
        {MiB + MiB / 2, "1.5 MiB"},
        {100 * MiB - MiB / 40, "100 MiB"},
        {1023 * MiB, "1023 MiB"},
        {GiB - 1, "1 GiB"},
        {GiB - MiB, "1023 MiB"},
        {GiB, "1 GiB"},
        {2 * GiB - GiB / 40, "2 GiB"},
        {4 * GiB + 4 * GiB / 10, "4.4 GiB"},
        {1024 * GiB, "1 TiB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(memoryText(bytes), text) << bytes;
}

TEST(MemoryText, MaxMemoryTakesOneMebibyteAndNoLess) {
    EXPECT_EQ(parseMemorySize("1M", "--max-memory"), 1u << 20);
    EXPECT_EQ(parseMemorySize("1024K", "--max-memory"), 1u << 20);
    EXPECT_THROW(parseMemorySize("1023K", "--max-memory"), UsageError);
    EXPECT_THROW(parseMemorySize("0.5M", "--max-memory"), UsageError);
}

// A host pixel holds four channels: of a byte, two bytes or a 4-byte float.
TEST(WorldBytes, FloatWorldsTakeSixteenBytesAPixel) {
    constexpr Size fullHd{1920, 1080};  // 2 073 600 pixels
    EXPECT_EQ(worldBytes(fullHd, pellux::host::Depth::Eight), 8'294'400u);
    EXPECT_EQ(worldBytes(fullHd, pellux::host::Depth::Sixteen), 16'588'800u);
    EXPECT_EQ(worldBytes(fullHd, pellux::host::Depth::Float), 33'177'600u);
    // The largest world, beyond 32 bits.
    EXPECT_EQ(worldBytes({30000, 30000}, pellux::host::Depth::Float), 14'400'000'000u);
}
