// The names of picture sequences: which name is a sequence, the file each
// frame has, and which files belong to it.
#include <gtest/gtest.h>

#include <string>

#include "Sequence.h"
#include "UsageError.h"

using namespace pellux::cli;

namespace {

struct NameCase {
    const char* pattern;
    const char* frame7;    // the file of frame 7
    const char* frame123;  // the file of frame 123
};

TEST(SequencePattern, GivesEachFrameItsFile) {
    for (const NameCase& c : {
             NameCase{"shot.%04d.exr", "shot.0007.exr", "shot.0123.exr"},
             NameCase{"shot.####.exr", "shot.0007.exr", "shot.0123.exr"},
             NameCase{"dir/a_#.dpx", "dir/a_7.dpx", "dir/a_123.dpx"},
             NameCase{"%d.png", "7.png", "123.png"},
             NameCase{"f%02d.tif", "f07.tif", "f123.tif"},
             NameCase{"100%%_%03d.png", "100%_007.png", "100%_123.png"},
         }) {
        const auto pattern = SequencePattern::of(c.pattern);
        ASSERT_TRUE(pattern) << c.pattern;
        EXPECT_EQ(pattern->frameFile(7).string(), c.frame7) << c.pattern;
        EXPECT_EQ(pattern->frameFile(123).string(), c.frame123) << c.pattern;
    }
}

TEST(SequencePattern, FindsTheNumberInItsOwnSpellingOnly) {
    const auto pattern = SequencePattern::of("shot.####.exr");
    ASSERT_TRUE(pattern);
    struct Case {
        const char* file;
        long long number;  // -1: not a frame of it
    };
    for (const Case& c :
         {Case{"shot.0007.exr", 7}, Case{"shot.12345.exr", 12345}, Case{"shot.007.exr", -1},
          Case{"shot.00007.exr", -1}, Case{"shot.0007.exr.bak", -1}, Case{"shot.00a7.exr", -1},
          Case{"shot..exr", -1}, Case{"take.0007.exr", -1}}) {
        const auto number = pattern->numberOf(c.file);
        EXPECT_EQ(number.value_or(-1), c.number) << c.file;
    }
}

TEST(SequencePattern, NamesWithoutOnePlaceholder) {
    // One picture, not its sequence; the folder's name does not count.
    for (const char* single : {"shot.0001.exr", "dir#2/shot.exr", "100%%.png"}) {
        EXPECT_FALSE(SequencePattern::of(single)) << single;
    }
    for (const char* refused :
         {"a.%04d.%04d.png", "a.##.#.png", "a.%4d.png", "a%.png", "a.%04x.png"}) {
        EXPECT_THROW(SequencePattern::of(refused), UsageError) << refused;
    }
}

}  // namespace
