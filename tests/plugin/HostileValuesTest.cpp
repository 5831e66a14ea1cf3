// Values that a damaged project, an expression or an unusual host can hand
// the effect, planted by an interposer between our host and the effect on
// every frame setup, render and controls' update. Each case must come back
// (the suite's ctest timeout fails a hang), keep its tables within the host's
// world size, and answer the same twice: the same frame, or the same error
// with a message. The sanitizer builds run the same table.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "ArrayAllocations.h"
#include "EffectUnderTest.h"
#include "StretchModel.h"
#include "pellux_host/EffectHost.h"
#include "pellux_host/HostError.h"
#include "pellux_host/Interposer.h"

namespace {

using pellux::host::CommandError;
using pellux::host::Depth;
using pellux::host::EffectHost;
using pellux::host::HostOptions;
using pellux::host::InterposedCall;
using pellux::host::Interposer;
using pellux::host::World;
using plugin_test::ArrayWatch;
using plugin_test::Binary;

// Runs the effect through a table of rewrites, each changing a call's parameters, in-data or
// output world on its way from the host to the effect. hostileCases() pairs each rewrite with the
// answer expected, and the first test switches it on once the host has started, calls attempt()
// twice on that host and compares the two Outcomes. The second test uses the same gradient() and
// attempt() to compare a layer stored bottom-up with its top-down twin. Rewrites capture by value,
// because they outlive the helper calls that build them.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The smallest positive double: it passes a test for > 0, yet 1 divided by it is infinite.
// std::to_string prints it as 0.000000, so its case names read the same as those of 0.0.
constexpr double kDenormal = std::numeric_limits<double>::denorm_min();

// A 4:3 layer in a 16:9 composition: the default (Auto) stretches 48
// columns to 64 through a temporary world.
constexpr A_long kLayerWidth = 48;
// 36 x 16/9 = 64, so the tests' 64 x 36 composition has the layer's own height and Auto changes
// only the width.
constexpr A_long kLayerHeight = 36;

// In float, red runs on beyond white and green starts below black.
World gradient(Depth depth) {
    // Red rises with x and green with y, so a column or row taken from the wrong place changes the
    // bytes. The slopes stay within each depth: at x = 47 and y = 35 the 8-bit values are 235 and
    // 245, the 16-bit ones 28200 and 28000 of 32768. In float, red reaches 2.35 and green starts
    // at -0.2.
    World picture(kLayerWidth, kLayerHeight, depth);
    for (A_long y = 0; y < kLayerHeight; ++y) {
        for (A_long x = 0; x < kLayerWidth; ++x) {
            switch (depth) {
                case Depth::Sixteen:
                    picture.pixel16(x, y) = PF_Pixel16{32768, static_cast<A_u_short>(600 * x),
                                                       static_cast<A_u_short>(800 * y), 9000};
                    break;
                case Depth::Float:
                    picture.pixelFloat(x, y) =
                        PF_PixelFloat{1.0f, 0.05f * float(x), 0.03f * float(y) - 0.2f, 0.3f};
                    break;
                case Depth::Eight:
                    picture.pixel8(x, y) = PF_Pixel{255, static_cast<A_u_char>(5 * x),
                                                    static_cast<A_u_char>(7 * y), 90};
                    break;
            }
        }
    }
    return picture;
}

using Rewrite = std::function<void(InterposedCall&)>;

// Selects the commands whose calls are rewritten; anything else, such as the setup commands,
// passes through untouched. The controls' update belongs here so that it meets the same values as
// the render after it.
bool frameCommand(PF_Cmd command) {
    return command == PF_Cmd_FRAME_SETUP || command == PF_Cmd_RENDER ||
           command == PF_Cmd_SMART_PRE_RENDER || command == PF_Cmd_SMART_RENDER ||
           command == PF_Cmd_UPDATE_PARAMS_UI;
}

// The size test lets the rewrite run on a command that carries fewer parameters, where it does
// nothing. The entry itself must not be null, so in a combination this has to come before a
// rewrite that clears the same entry.
Rewrite slider(StretchParam index, double value) {
    return [=](InterposedCall& call) {
        if (call.params.size() > static_cast<std::size_t>(index)) {
            call.params[index]->u.fs_d.value = value;
        }
    };
}

// Popup choices count from 1, so 0 is already outside the list. A valid value picks the path that
// a hostile value elsewhere is to reach.
Rewrite popup(StretchParam index, A_long value) {
    return [=](InterposedCall& call) {
        if (call.params.size() > static_cast<std::size_t>(index)) {
            call.params[index]->u.pd.value = value;
        }
    };
}

// Writes the raw integer, so a checkbox can hold something other than 0 or 1.
Rewrite checkbox(StretchParam index, A_long value) {
    return [=](InterposedCall& call) {
        if (call.params.size() > static_cast<std::size_t>(index)) {
            call.params[index]->u.bd.value = value;
        }
    };
}

// Reaches the in-data alone; the parameter list and the output world stay as the host sent them.
Rewrite inData(std::function<void(PF_InData&)> change) {
    return [=](InterposedCall& call) { change(call.inData); };
}

// Several rewrites in order: a stretching setting with a hostile value.
Rewrite all(std::vector<Rewrite> rewrites) {
    // Order matters: when two rewrites set the same field the later one wins. The slider cases
    // rely on this to replace the shared vertical mode 4 with their own.
    return [=](InterposedCall& call) {
        for (const Rewrite& r : rewrites) r(call);
    };
}

// The render goes into a world of another size than frame setup answered.
Rewrite outputOf(A_long width, A_long height) {
    // The effect writes through a pointer into this world, so it must outlive the rewrite's own
    // call; the shared pointer also lets the std::function be copied. It starts empty because the
    // depth is known only once a render arrives.
    auto world = std::make_shared<std::optional<World>>();
    return [=](InterposedCall& call) {
        // Frame setup passes through unchanged, so the effect still answers its own size and only
        // the render meets a different one.
        if ((call.command != PF_Cmd_RENDER && call.command != PF_Cmd_SMART_RENDER) ||
            call.output == nullptr) {
            return;
        }
        // This frees the world of the previous render, so a pointer from an earlier call is dead
        // from here on. Taking the call's depth keeps the pixel format the effect expects while
        // the size alone differs.
        world->emplace(width, height, call.outputDepth);
        call.output = &(*world)->raw();
    };
}

// Frame means no error and at least one byte of picture, not a particular picture. Error means any
// error code, as long as the effect's own message comes with it.
enum class Answer { Frame, Error };

// The rewrite runs again for each frame command of both attempts, so it must make the same change
// every time; one that drifted would make the two answers differ.
struct HostileCase {
    std::string what;
    Rewrite rewrite;
    Answer answer;
};

// The sliders alone give 8 x 9 x 3 = 216 cases. Each fixture instance runs the whole list, so one
// more slider adds 27 cases to every binary and depth.
std::vector<HostileCase> hostileCases() {
    std::vector<HostileCase> cases;
    const struct {
        StretchParam index;
        const char* name;
    } floats[] = {
        {STRETCH_CUSTOM_ASPECT, "custom ratio"},
        {STRETCH_PROTECTED_AREA, "protected area"},
        {STRETCH_PROTECTED_CENTER, "protected centre"},
        {STRETCH_CURVATURE, "curvature"},
        {STRETCH_VERTICAL_AMOUNT, "vertical amount"},
        {STRETCH_VERTICAL_CURVATURE, "vertical curvature"},
        {STRETCH_COLORMAP_SATURATION, "saturation"},
        {STRETCH_COLORMAP_LIGHTNESS, "lightness"},
    };
    // The large values fail at different widths: 3e9 is beyond a signed 32-bit integer
    // (2147483647) and 1e30 beyond a 64-bit one, though both fit a float. NaN makes every ordered
    // comparison false, so it slips through a range check written as two rejections.
    const double values[] = {kNaN, kInf, -kInf, 1e30, 3e9, -1e30, -1.0, kDenormal, 0.0};
    // Every curve, both directions of the vertical stretch and both aids, so
    // that each value reaches every path that reads it.
    const Rewrite stretching =
        all({popup(STRETCH_OUTPUT_FORMAT, FORMAT_CUSTOM), popup(STRETCH_VERTICAL_MODE, 4),
             checkbox(STRETCH_OVERLAY, 1), checkbox(STRETCH_COLORMAP_ENABLE, 1)});
    for (const auto& f : floats) {
        for (double v : values) {
            // Each curve is paired with one vertical mode, mode + 2: curve 1 with 3, 2 with 4 and
            // 3 with 5. The slider comes last, so no setting before it can overwrite the hostile
            // value.
            for (A_long mode : {1, 2, 3}) {
                cases.push_back({std::string(f.name) + " " + std::to_string(v) + ", curve " +
                                     std::to_string(mode),
                                 all({stretching, popup(STRETCH_INTERP_MODE, mode),
                                      popup(STRETCH_VERTICAL_MODE, mode + 2), slider(f.index, v)}),
                                 Answer::Frame});
            }
        }
    }
    // `past` is the first value above the popup's choices, so it must grow when a choice is added;
    // otherwise the case quietly tests a valid setting.
    const struct {
        StretchParam index;
        const char* name;
        A_long past;
    } popups[] = {
        {STRETCH_OUTPUT_FORMAT, "output format", 6},
        {STRETCH_INTERP_MODE, "interpolation", 4},
        {STRETCH_VERTICAL_MODE, "vertical mode", 6},
    };
    for (const auto& p : popups) {
        // The list needs a single element type, and A_long need not be int on every platform,
        // hence the explicit A_long around the constants.
        for (A_long v : {A_long{0}, A_long{-1}, p.past, A_long{INT_MIN}, A_long{INT_MAX}}) {
            cases.push_back({std::string(p.name) + " popup " + std::to_string(v),
                             all({stretching, popup(p.index, v)}), Answer::Frame});
        }
    }
    for (StretchParam box : {STRETCH_OVERLAY, STRETCH_COLORMAP_ENABLE}) {
        // None of these is 0 or 1. The low byte of 256 and of INT_MIN is 0, so code that narrows
        // the value to 8 bits would see "off" where a test against zero sees "on".
        for (A_long v : {2, 256, INT_MIN}) {
            cases.push_back({"checkbox " + std::to_string(box) + " at " + std::to_string(v),
                             checkbox(box, v), Answer::Frame});
        }
    }
    // The angle is 16.16 fixed point, so INT_MIN stands for -32768 degrees, and its negation does
    // not fit in 32 bits.
    cases.push_back({"hue INT_MIN",
                     all({stretching,
                          [](InterposedCall& call) {
                              if (call.params.size() > STRETCH_COLORMAP_HUE) {
                                  call.params[STRETCH_COLORMAP_HUE]->u.ad.value = INT_MIN;
                              }
                          }}),
                     Answer::Frame});
    // Width and height are spoiled one at a time, so a check on only one of them cannot pass both
    // cases.
    for (A_long size : {A_long{0}, A_long{-1}, A_long{INT_MIN}, A_long{INT_MAX}}) {
        cases.push_back({"in-data width " + std::to_string(size),
                         inData([=](PF_InData& in) { in.width = size; }), Answer::Error});
        cases.push_back({"in-data height " + std::to_string(size),
                         inData([=](PF_InData& in) { in.height = size; }), Answer::Error});
    }
    const struct {
        const char* what;
        PF_RationalScale scale;
        Answer answer;
    } scales[] = {
        {"downsample 0/1", {0, 1}, Answer::Error},     {"downsample 1/0", {1, 0}, Answer::Error},
        {"downsample 0/0", {0, 0}, Answer::Error},     {"downsample -1/2", {-1, 2}, Answer::Error},
        {"downsample 1/300", {1, 300}, Answer::Error},  // a 48 x 36 layer shrinks to nothing
        {"downsample 300/1", {300, 1}, Answer::Error},  // 14400 x 10800 stretches past 30000
    };
    for (const auto& s : scales) {
        cases.push_back(
            {s.what, inData([=](PF_InData& in) { in.downsample_x = s.scale; }), s.answer});
    }
    // 30000 / 300 leaves 100 pixels a side, so the factor that shrinks the small layer to nothing
    // must still give a frame here: the size after scaling decides, not the factor.
    cases.push_back({"downsample 1/300 of a large layer", inData([](PF_InData& in) {
                         in.width = 30000;
                         in.height = 30000;
                         in.downsample_x = {1, 300};
                         in.downsample_y = {1, 300};
                     }),
                     Answer::Frame});
    // Unlike a malformed downsample factor, a malformed pixel shape must still give a frame.
    cases.push_back({"pixel aspect 0/1", inData([](PF_InData& in) {
                         in.pixel_aspect_ratio = {0, 1};
                     }),
                     Answer::Frame});
    cases.push_back({"pixel aspect 1/0", inData([](PF_InData& in) {
                         in.pixel_aspect_ratio = {1, 0};
                     }),
                     Answer::Frame});
    // Right minus left is 4294967295 here, too much for a signed 32-bit width, so the hint has to
    // be clipped to the world before it is subtracted. The fixed ratio keeps Auto's temporary
    // world out of the path.
    cases.push_back({"output extent hint of the whole integer range",
                     all({popup(STRETCH_OUTPUT_FORMAT, FORMAT_16_9),
                          [](InterposedCall& call) {
                              if (call.command == PF_Cmd_RENDER && call.output != nullptr) {
                                  call.output->extent_hint = {INT_MIN, INT_MIN, INT_MAX, INT_MAX};
                              }
                          }}),
                     Answer::Frame});
    cases.push_back({"five parameters",
                     [](InterposedCall& call) {
                         // The guard keeps resize from lengthening a shorter list, which would add
                         // null entries and turn this into another case.
                         if (call.params.size() > 5) call.params.resize(5);
                         call.inData.num_params = 5;
                     },
                     Answer::Error});
    // The pointers past the fifth are all present here, so only the count says that the list is
    // short.
    cases.push_back({"num_params 5 with the whole list",
                     inData([](PF_InData& in) { in.num_params = 5; }), Answer::Error});
    cases.push_back({"a null parameter",
                     [](InterposedCall& call) {
                         // The count stays right and one entry in the middle is null, so checking
                         // the count alone does not catch it.
                         if (call.params.size() > STRETCH_CURVATURE) {
                             call.params[STRETCH_CURVATURE] = nullptr;
                         }
                     },
                     Answer::Error});
    cases.push_back({"output world smaller than frame setup's", outputOf(20, 10), Answer::Frame});
    cases.push_back({"output world larger than frame setup's", outputOf(300, 200), Answer::Frame});
    // The two cases above go through Auto's temporary world; a fixed ratio stretches into the
    // output itself, so the smaller size is met on that path too.
    cases.push_back({"16:9 into a smaller world",
                     all({popup(STRETCH_OUTPUT_FORMAT, FORMAT_16_9), outputOf(20, 10)}),
                     Answer::Frame});
    // Auto would stretch a 100 x 30000 layer to the composition's 16:9:
    // 53333 columns, more than a world holds.
    cases.push_back({"Auto for a 100 x 30000 layer",
                     [](InterposedCall& call) {
                         call.inData.width = 100;
                         call.inData.height = 30000;
                     },
                     Answer::Error});
    return cases;
}

// What one frame setup and render gave: the frame's bytes, or the error.
struct Outcome {
    // Kept apart from `error` because the render is tried even after the controls' update has
    // failed.
    PF_Err controlsError = PF_Err_NONE;  // the controls' update
    PF_Err error = PF_Err_NONE;
    std::string message;
    // Stays empty when the render fails, so an empty vector also marks a missing frame.
    std::vector<unsigned char> bytes;
};

// Turns a refused command into data the tests can compare. Only CommandError is caught; any other
// exception leaves the function and fails the test. The host is used as it stands, so a second
// call also meets whatever the first left behind.
Outcome attempt(EffectHost& host) {
    Outcome outcome;
    try {
        host.updateParamsUI();
    } catch (const CommandError& e) {
        outcome.controlsError = e.code();
    }
    try {
        const auto frame = host.render();
        const PF_EffectWorld& w = frame.picture.raw();
        // 16, 8 or 4 bytes a pixel. Float is asked first, so deep() only has to tell 16 bits from
        // 8.
        const std::size_t pixel = frame.picture.depth() == Depth::Float ? sizeof(PF_PixelFloat)
                                  : frame.picture.deep()                ? sizeof(PF_Pixel16)
                                                                        : sizeof(PF_Pixel);
        // Only the visible pixels are copied: rowbytes may include padding, whose bytes are not
        // picture and could differ between equal frames. A 64-pixel row in 8 bits gives 256 bytes.
        const std::size_t row = static_cast<std::size_t>(w.width) * pixel;
        for (A_long y = 0; y < w.height; ++y) {
            const auto* p = reinterpret_cast<const unsigned char*>(w.data) +
                            static_cast<std::ptrdiff_t>(y) * w.rowbytes;
            outcome.bytes.insert(outcome.bytes.end(), p, p + row);
        }
    } catch (const CommandError& e) {
        outcome.error = e.code();
        outcome.message = e.what();
    }
    return outcome;
}

// The tables of a render (linked-in binary only): none wider than the
// host's largest world.
constexpr std::size_t kLargestTable =
    std::max(sizeof(StretchColumn), sizeof(ColourShift)) * kMaxColumns;

// One instance for each pairing of binary and depth; each builds the full case table itself.
class HostileValues : public ::testing::TestWithParam<std::tuple<Binary, Depth>> {};

TEST_P(HostileValues, EveryCaseAnswersWithinBoundsAndAlike) {
    const Binary& binary = std::get<0>(GetParam());
    const Depth depth = std::get<1>(GetParam());
    // The loop keeps the returned vector alive to its end, so the interposer's lambda may hold `c`
    // by reference. Interposer and host are new for each case, and nothing carries over from the
    // one before.
    for (const HostileCase& c : hostileCases()) {
        // From after the start, as values changed in a project would be.
        bool started = false;
        Interposer interposer(binary.module(), [&c, &started](InterposedCall& call) {
            // Without `started` the rewrite could also hit frame commands sent while the host
            // starts up, before there is a valid state to damage.
            if (started && frameCommand(call.command)) c.rewrite(call);
        });
        HostOptions options;
        options.compWidth = 64;
        options.compHeight = 36;
        options.threads = 2;
        // Set up before the host and read after its block ends, so it covers the start, both
        // renders and the teardown.
        std::optional<ArrayWatch> watch;
        if (binary.linkedIn) watch.emplace(0);
        {
            EffectHost host(interposer.module(), options);
            host.start();
            started = true;
            host.setLayer(gradient(depth));
            const Outcome first = attempt(host);
            const Outcome second = attempt(host);
            if (c.answer == Answer::Frame) {
                EXPECT_EQ(first.error, PF_Err_NONE) << c.what << ": " << first.message;
                EXPECT_FALSE(first.bytes.empty()) << c.what;
            } else {
                // The code itself is left open; the quoted name shows that the effect refused,
                // rather than the host failing on its own.
                EXPECT_NE(first.error, PF_Err_NONE) << c.what;
                // The host shows the effect's own text in quotes.
                EXPECT_NE(first.message.find("\"Pellux Stretch"), std::string::npos)
                    << c.what << ": " << first.message;
            }
            EXPECT_EQ(first.error, second.error) << c.what;
            // The controls' update reads the same values: it fails only
            // where the parameters themselves cannot be read.
            EXPECT_EQ(first.controlsError, second.controlsError) << c.what;
            // Error cases promise nothing here: a bad in-data width need not disturb the controls,
            // while a null parameter may.
            if (c.answer == Answer::Frame) {
                EXPECT_EQ(first.controlsError, PF_Err_NONE) << c.what;
            }
            // Comparing inside EXPECT_TRUE keeps a failure from printing thousands of bytes. After
            // two errors both vectors are empty and so equal.
            EXPECT_TRUE(first.bytes == second.bytes) << c.what << ": two renders differ";
            // The Outcomes hold bytes, not worlds, so a world still alive here was left by a
            // render, most likely on an error path.
            EXPECT_EQ(host.liveWorlds(), 0u) << c.what;
            EXPECT_TRUE(host.suitesBalanced()) << c.what;
        }
        if (watch) {
            EXPECT_LE(watch->largest(), kLargestTable) << c.what;
        }
    }
}

// A bottom-up input layer (its rows run backwards in memory, a negative
// rowbytes) is the same picture as the top-down one: the frame of a layer
// handed upside down in memory that way equals the frame of the picture
// flipped, under the host's sampling and under the effect's own.
class BottomUpLayer : public ::testing::TestWithParam<std::tuple<Binary, bool>> {};

TEST_P(BottomUpLayer, RendersAsTheSamePictureTopDown) {
    const Binary& binary = std::get<0>(GetParam());
    const bool premiere = std::get<1>(GetParam());
    const World picture = gradient(Depth::Eight);
    World flipped(kLayerWidth, kLayerHeight, false);
    for (A_long y = 0; y < kLayerHeight; ++y) {
        for (A_long x = 0; x < kLayerWidth; ++x) {
            // Row 0 takes row 35 and row 35 takes row 0.
            flipped.pixel8(x, y) = picture.pixel8(x, kLayerHeight - 1 - y);
        }
    }
    HostOptions options;
    options.application = premiere ? pellux::host::HostApplication::Premiere
                                   : pellux::host::HostApplication::AfterEffects;
    options.compWidth = 64;
    options.compHeight = 36;

    std::vector<unsigned char> expected;
    {
        EffectHost host(binary.module(), options);
        host.start();
        host.setValue(STRETCH_OUTPUT_FORMAT, FORMAT_16_9);
        host.setLayer(flipped);
        expected = attempt(host).bytes;
    }
    // attempt() reports a failure as empty bytes, so without this stop two failed renders would
    // compare equal.
    ASSERT_FALSE(expected.empty());

    // The host's layer holds `picture`; the effect is shown its last row
    // first, rows running backwards: `flipped`, bottom-up in memory.
    Interposer interposer(binary.module(), [](InterposedCall& call) {
        // The rewrite toggles: applied twice to the same layer struct it restores the first state,
        // so each command has to arrive with the layer top-down.
        if (!frameCommand(call.command) || call.command == PF_Cmd_UPDATE_PARAMS_UI) return;
        PF_EffectWorld& layer = call.params[STRETCH_INPUT]->u.ld;
        // Moves to the start of the last row while rowbytes is still positive; negating first
        // would point before the buffer. With 192 bytes a row the shift is 35 x 192 = 6720, and
        // row y then lies at 6720 - 192y. The char pointer is needed because rowbytes counts
        // bytes, not pixels.
        layer.data = reinterpret_cast<PF_PixelPtr>(reinterpret_cast<char*>(layer.data) +
                                                   static_cast<std::ptrdiff_t>(layer.height - 1) *
                                                       layer.rowbytes);
        layer.rowbytes = -layer.rowbytes;
    });
    EffectHost host(interposer.module(), options);
    host.start();
    host.setValue(STRETCH_OUTPUT_FORMAT, FORMAT_16_9);
    host.setLayer(picture);
    const Outcome bottomUp = attempt(host);
    // Checked before the bytes, so a refused layer shows its message and not just a mismatch.
    EXPECT_EQ(bottomUp.error, PF_Err_NONE) << bottomUp.message;
    EXPECT_TRUE(bottomUp.bytes == expected);
}

INSTANTIATE_TEST_SUITE_P(BothBinariesAndHosts, BottomUpLayer,
                         ::testing::Combine(plugin_test::bothBinaries(), ::testing::Bool()),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique, so the binary's name has to obey that too.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Premiere" : "AfterEffects");
                         });

INSTANTIATE_TEST_SUITE_P(BothBinariesAndDepths, HostileValues,
                         ::testing::Combine(plugin_test::bothBinaries(),
                                            ::testing::Values(Depth::Eight, Depth::Sixteen,
                                                              Depth::Float)),
                         [](const auto& info) {
                             const Depth depth = std::get<1>(info.param);
                             // A new depth needs its own branch here: it would otherwise be named
                             // EightBit and clash with the existing instance.
                             return std::string(std::get<0>(info.param).name) +
                                    (depth == Depth::Float     ? "Float"
                                     : depth == Depth::Sixteen ? "Deep"
                                                               : "EightBit");
                         });

}  // namespace
