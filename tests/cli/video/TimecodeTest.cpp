// Timecodes between FFmpeg's text and the binary-coded form of OpenEXR and
// DPX: hours, minutes, seconds and frames in BCD from the highest byte
// down, bit 6 the drop-frame flag.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "Timecode.h"

using namespace pellux::cli;

namespace {

struct FrameCase {
    const char* start;
    AVRational rate;
    std::int64_t frame;
    std::uint32_t coded;
};

// Worked by hand: at 24 frames a second, 23 frames and then 2 more roll
// over the second and the minute; at 29.97 drop-frame the labels ;00 and
// ;01 are skipped at each minute but the tenth, so the frame 1800 frames
// after 01:00:00;00 is labelled 01:01:00;02, and 17982 frames (ten
// minutes) after it 01:10:00;00; at 25 a day's clock wraps past 23:59:59:24.
TEST(FrameTimecodes, CountOnFromTheFirstFrame) {
    const FrameCase cases[] = {
        {"01:00:59:23", {24, 1}, 0, 0x01005923},
        {"01:00:59:23", {24, 1}, 2, 0x01010001},
        {"01:00:00;00", {30000, 1001}, 1800, 0x01010042},
        {"01:00:00;00", {30000, 1001}, 17982, 0x01100040},
        {"23:59:59:24", {25, 1}, 1, 0x00000000},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " + " + std::to_string(c.frame));
        const std::optional<FrameTimecodes> timecodes = FrameTimecodes::of(c.start, c.rate);
        ASSERT_TRUE(timecodes);
        EXPECT_EQ(timecodes->at(c.frame), c.coded);
    }
}

// Not a timecode, or a rate whose frame numbers the coded form cannot hold.
TEST(FrameTimecodes, RefuseWhatTheyCannotCount) {
    EXPECT_FALSE(FrameTimecodes::of("reel 4", {24, 1}));
    EXPECT_FALSE(FrameTimecodes::of("01:00:00:00", {50, 1}));
    EXPECT_FALSE(FrameTimecodes::of("01:00:00:00", {0, 1}));
}

TEST(TimecodeText, ReadsTheCodedForm) {
    EXPECT_EQ(timecodeText(0x10203004), std::optional<std::string>("10:20:30:04"));
    EXPECT_EQ(timecodeText(0x01010042), std::optional<std::string>("01:01:00;02"));
    // A units digit of 10 is no digit.
    EXPECT_EQ(timecodeText(0x0000000a), std::nullopt);
}

}  // namespace
