// The tool's parts on their own: channel conversion, options, presets, safe
// output writing, and its controls as the effect's declarations make them.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>

#include "Controls.h"
#include "Harness.h"
#include "Invocation.h"
#include "MediaKind.h"
#include "MemoryBudget.h"
#include "PixelPacking.h"
#include "Presets.h"
#include "SafeOutput.h"
#include "UsageError.h"
#include "pellux_host/EffectHost.h"
#include "pellux_host/PluginModule.h"

using namespace pellux::cli;
using pellux::clitest::readFile;
using pellux::clitest::TempDir;
using pellux::clitest::writeFile;
namespace fs = std::filesystem;

namespace {

// The built effect, started once.
struct BuiltEffect {
    // Must stay declared before host: members are built in declaration order, so host gets an
    // opened module, and destroyed in reverse, so host goes before the module it was built from.
    pellux::host::PluginModule module = pellux::host::PluginModule::open(PELLUX_STRETCH_MODULE);
    pellux::host::EffectHost host{module};
    BuiltEffect() { host.start(); }
};

// The static keeps one started effect for the whole test process, however many tests ask. The
// vector comes back by value, so a caller may alter its own copy without touching what other tests
// see.
std::vector<PF_ParamDef> builtDeclarations() {
    static const BuiltEffect effect;
    return declarations(effect.host);
}

// Lives until the process ends, which lets loadBuiltControls hand out a reference to it.
const EffectControls& builtControls() {
    static const EffectControls controls(builtDeclarations());
    return controls;
}

// Ignores the module path, so everything parsed through parse() is checked against the built
// effect even when --plugin names another file. The explicit return type keeps the result a
// reference; without it the lambda would return a copy.
const ControlsLoader loadBuiltControls =
    [](const std::optional<fs::path>&) -> const EffectControls& { return builtControls(); };

Invocation parse(std::vector<std::string> args) { return parseInvocation(args, loadBuiltControls); }

// Turns the outcome of a call into text a test can search: the refusal's message, or "(accepted)"
// when nothing was thrown. Only UsageError is caught; another exception escapes and fails the test
// that made the call.
template <class Call>
std::string usageErrorOf(Call call) {
    try {
        call();
    } catch (const UsageError& error) {
        return error.what();
    }
    return "(accepted)";
}

std::string usageError(std::vector<std::string> args) {
    return usageErrorOf([&] { parse(args); });
}

// The built effect's declarations with curvature taking 2 to 4, the
// horizontal popup offering its first two curves, the hue limited to a half
// turn each way, and other names for the protected area and the vertical
// group.
std::vector<PF_ParamDef> alteredDeclarations() {
    // A private copy, so the changes below do not reach builtControls().
    std::vector<PF_ParamDef> declared = builtDeclarations();
    declared[STRETCH_CURVATURE].u.fs_d.valid_min = 2;
    declared[STRETCH_CURVATURE].u.fs_d.valid_max = 4;
    // Leaves linear and exponential; gamma, the third choice, is then refused although the built
    // effect takes it.
    declared[STRETCH_INTERP_MODE].u.pd.num_choices = 2;
    // Angles are declared in 16.16 fixed point, so one degree is 65536 and the limit of 180 is
    // 11796480. The curvature bounds above are plain floating-point numbers and need no scaling.
    declared[STRETCH_COLORMAP_HUE].u.ad.valid_min = -180 * 65536;
    declared[STRETCH_COLORMAP_HUE].u.ad.valid_max = 180 * 65536;
    // Refusals quote declared names, so a range error for protected-area must now say "Kept Width
    // takes 1 to 100".
    std::strcpy(declared[STRETCH_PROTECTED_AREA].name, "Kept Width");
    // The group's name shows up in the refusal of vertical-curvature, as "Curvature in Upright".
    std::strcpy(declared[STRETCH_VERTICAL_GROUP].name, "Upright");
    return declared;
}

}  // namespace

TEST(ChannelConversion, EveryFileValueComesBackWithinOneStep) {
    // The counter is wider than the 16-bit values it runs through: a 16-bit one would wrap from
    // 65535 to 0 and the loop would not end.
    for (std::uint32_t v = 0; v <= 65535; ++v) {
        const std::uint16_t host = fileToHost16(static_cast<std::uint16_t>(v));
        // ASSERT rather than EXPECT, so a broken conversion stops at its first bad value instead
        // of reporting thousands.
        ASSERT_LE(host, 32768u) << v;
        // 65536 file values share 32769 host values, so some must come back changed; one step is
        // the most allowed. The int lets the difference below go negative before std::abs.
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
        // The reverse trip can be exact because the file side is finer: neighbouring host values
        // lie about two file values apart (65535 / 32768), so rounding need not merge them.
        ASSERT_EQ(fileToHost16(hostToFile16(static_cast<std::uint16_t>(h))), h);
    }
}

TEST(Options, ToolDefaultFormatIs16By9AndOtherControlsStayUnset) {
    const Invocation inv = parse({"render", "in.png", "-o", "out.png"});
    // The map holds just the format; a control the user did not give is absent rather than filled
    // with the effect's default. Asserted, because at() below would throw on a missing key.
    ASSERT_EQ(inv.controls.size(), 1u);
    // Set by the tool itself: the effect declares FORMAT_AUTO as its default, as
    // DefaultsAreTheDeclaredOnes checks.
    EXPECT_EQ(inv.controls.at(STRETCH_OUTPUT_FORMAT), FORMAT_16_9);
}

TEST(Options, ControlsTakeTheEffectsUnits) {
    // Mixes both spellings, "--name value" and "--name=value", and gives --hue a value that starts
    // with a dash, which must be read as the number -45 and not as another option.
    const Invocation inv = parse({"map", "--size", "640x480", "--format", "21:9",
                                  "--protected-area", "30", "--interpolation=gamma", "--vertical",
                                  "none", "--overlay", "--hue", "-45", "--resolution", "half"});
    EXPECT_EQ(inv.controls.at(STRETCH_OUTPUT_FORMAT), FORMAT_21_9);
    EXPECT_EQ(inv.controls.at(STRETCH_PROTECTED_AREA), 30);
    EXPECT_EQ(inv.controls.at(STRETCH_INTERP_MODE), 3);    // Gamma, counted from 1
    EXPECT_EQ(inv.controls.at(STRETCH_VERTICAL_MODE), 1);  // None
    // A switch has no value on the command line and is stored as 1.
    EXPECT_EQ(inv.controls.at(STRETCH_OVERLAY), 1);
    EXPECT_EQ(inv.controls.at(STRETCH_COLORMAP_HUE), -45);
    // The word becomes a divisor: half resolution is 2.
    EXPECT_EQ(inv.downsample, 2);
    EXPECT_EQ(inv.size->width, 640);
    EXPECT_EQ(inv.size->height, 480);
}

TEST(Options, VideoOptionsAreRead) {
    struct Case {
        std::vector<std::string> args;
        std::function<void(const Invocation&)> check;
    };
    // Suffixes are decimal, so 2500k is 2500 * 1000 and 8M is 8 * 1000000, unlike the sizes
    // parseMemorySize reads, where 1024K equals 1M. The case without options checks that the codec
    // stays unset.
    const Case cases[] = {
        {{"--bitrate", "2500k"}, [](const Invocation& inv) { EXPECT_EQ(*inv.bitrate, 2500000); }},
        {{"--bitrate", "8M"}, [](const Invocation& inv) { EXPECT_EQ(*inv.bitrate, 8000000); }},
        {{"--bitrate", "640000"}, [](const Invocation& inv) { EXPECT_EQ(*inv.bitrate, 640000); }},
        {{"--encoder-preset", "veryslow"},
         [](const Invocation& inv) { EXPECT_EQ(*inv.encoderPreset, "veryslow"); }},
        {{"--allow-damaged"}, [](const Invocation& inv) { EXPECT_TRUE(inv.allowDamaged); }},
        {{}, [](const Invocation& inv) { EXPECT_FALSE(inv.codec); }},
        {{"--width", "2048"},
         [](const Invocation& inv) {
             EXPECT_EQ(*inv.width, 2048);
             // A width alone sets no composition frame; only --size does so in the next case.
             EXPECT_FALSE(inv.comp);
         }},
        // The composition frame in the Auto format.
        {{"--size", "1920x800"},
         [](const Invocation& inv) {
             EXPECT_EQ(inv.comp->width, 1920);
             EXPECT_EQ(inv.comp->height, 800);
             // For render, --size also replaces the tool's 16:9 default with Auto, without
             // --format being given.
             EXPECT_EQ(inv.controls.at(STRETCH_OUTPUT_FORMAT), FORMAT_AUTO);
         }},
    };
    for (const Case& c : cases) {
        // The empty case needs its own label, since front() on an empty vector is undefined.
        SCOPED_TRACE(c.args.empty() ? "no options" : c.args.front());
        std::vector<std::string> args = {"render", "in.mov", "-o", "out.mov"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        c.check(parse(args));
    }
}

TEST(Options, RangeEndsAreAccepted) {
    // Each value sits exactly on an end of its range, so the limits are inclusive. Acceptance
    // itself is the check for lightness and curvature: a refusal would throw out of parse() and
    // fail the test.
    const Invocation inv =
        parse({"map", "--size", "8x8", "--protected-area", "1", "--protected-center", "0",
               "--saturation", "-100", "--lightness", "100", "--curvature", "10"});
    EXPECT_EQ(inv.controls.at(STRETCH_PROTECTED_AREA), 1);
    EXPECT_EQ(inv.controls.at(STRETCH_PROTECTED_CENTER), 0);
    EXPECT_EQ(inv.controls.at(STRETCH_COLORMAP_SATURATION), -100);
}

TEST(Options, BadValuesAreRefusedNamingOptionAndRange) {
    struct Case {
        std::vector<std::string> args;
        // Fragments that must all occur in the message; the wording around them is free to change.
        std::vector<std::string> mentions;
    };
    // Most numbers lie just outside a range. "nan" is neither below nor above a bound, so a check
    // that only looks for values beyond the ends would let it through. The out-of-range --aspect
    // cases also pass --format custom, and the oversized --comp passes --format auto, because
    // without these the option is refused for a different reason and the range would go untested.
    const std::vector<Case> cases = {
        {{"--protected-area", "0"}, {"--protected-area", "1 to 100"}},
        {{"--protected-area", "100.5"}, {"--protected-area", "1 to 100"}},
        {{"--protected-center", "-1"}, {"--protected-center", "0 to 100"}},
        {{"--curvature", "0.99"}, {"--curvature", "1 to 10"}},
        {{"--vertical-curvature", "11"}, {"--vertical-curvature", "1 to 10"}},
        {{"--vertical-amount", "101"}, {"--vertical-amount", "0 to 100"}},
        {{"--saturation", "-100.1"}, {"--saturation", "-100 to 100"}},
        {{"--lightness", "nan"}, {"--lightness"}},
        {{"--format", "custom", "--aspect", "5.5"}, {"--aspect", "1 to 5"}},
        {{"--format", "custom", "--aspect", "0.5"}, {"--aspect", "1 to 5"}},
        {{"--curvature", "3x"}, {"--curvature", "not a number"}},
        {{"--format", "2:1"}, {"--format", "4:3|16:9|21:9|auto|custom"}},
        {{"--interpolation", "cubic"}, {"--interpolation", "linear|exponential|gamma"}},
        {{"--vertical", "Same"}, {"--vertical", "none|same|linear|exponential|gamma"}},
        {{"--resolution", "double"}, {"--resolution", "full|half|third|quarter"}},
        {{"--depth", "10"}, {"--depth", "8|16"}},
        {{"--threads", "0"}, {"--threads", "1 to 1024"}},
        {{"--crf", "52"}, {"--crf", "0 to 51"}},
        {{"--codec", "vp9"}, {"--codec", "h264|h265|prores|ffv1"}},
        {{"--frames", "9-3"}, {"--frames", "before the first"}},
        {{"--frames", "3"}, {"--frames", "FIRST-LAST"}},
        {{"--comp", "1920"}, {"--comp", "WIDTHxHEIGHT"}},
        {{"--format", "auto", "--comp", "30001x100"}, {"--comp", "1 to 30000"}},
        {{"--hue", "40000"}, {"--hue", "-32767 to 32767"}},
        {{"--aspect", "2"}, {"--aspect", "--format custom"}},
        {{"--format", "auto"}, {"--format auto", "--comp"}},
        {{"--comp", "100x100"}, {"--comp", "--format auto"}},
        {{"--codec", "prores", "--crf", "20"}, {"--crf", "prores"}},
        {{"--codec", "ffv1", "--bitrate", "8M"}, {"--bitrate", "ffv1"}},
        {{"--codec", "prores", "--encoder-preset", "fast"}, {"--encoder-preset", "prores"}},
        {{"--crf", "20", "--bitrate", "8M"}, {"--crf", "--bitrate", "one of them"}},
        {{"--bitrate", "8G"}, {"--bitrate", "2500k"}},
        {{"--bitrate", "0"}, {"--bitrate", "whole number"}},
        {{"--encoder-preset", "quick"}, {"--encoder-preset", "ultrafast|"}},
        {{"--width", "0"}, {"--width", "1 to 30000"}},
        {{"--size", "1920"}, {"--size", "WIDTHxHEIGHT"}},
        {{"--width", "900", "--format", "4:3"}, {"--width", "leave --format"}},
        {{"--size", "1280x720", "--width", "900"}, {"--size", "--width", "one of them"}},
        {{"--size", "1280x720", "--format", "auto", "--comp", "10x10"}, {"--size", "--comp"}},
        {{"--curvature"}, {"--curvature", "needs a value"}},
        {{"--overlay=yes"}, {"--overlay", "takes no value"}},
        {{"--strech"}, {"unknown option --strech"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render", "in.png", "-o", "out.png"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // If the options were wrongly accepted this is "(accepted)", which contains none of the
        // mentions, so the case still fails and shows what happened.
        const std::string message = usageError(args);
        for (const std::string& mention : c.mentions) {
            EXPECT_NE(message.find(mention), std::string::npos)
                << "args " << c.args.front() << ": message '" << message << "' lacks '" << mention
                << "'";
        }
    }
}

TEST(Options, CommandsRefuseOptionsAndArgumentsThatDoNotApply) {
    // Each command line here has one thing wrong, so the text searched for can come only from
    // that. A bare map is refused for its missing --size and not for an output, while plot with a
    // size still needs its -o.
    EXPECT_NE(usageError({"params", "--curvature", "2"}).find("does not apply"), std::string::npos);
    EXPECT_NE(usageError({"map", "in.png", "--size", "8x8"}).find("unexpected"), std::string::npos);
    EXPECT_NE(usageError({"map"}).find("--size"), std::string::npos);
    EXPECT_NE(usageError({"plot", "--size", "8x8"}).find("-o FILE.svg"), std::string::npos);
    EXPECT_NE(usageError({"render", "in.png"}).find("-o OUTPUT"), std::string::npos);
    EXPECT_NE(usageError({"stretch"}).find("unknown command"), std::string::npos);
}

TEST(Presets, RoundTripEveryKindOfControl) {
    // Covers popups, fractional and whole numbers, an angle, and a switch both on and off. The
    // vertical mode 4 is exponential: none, same, linear, exponential, counted from 1.
    const ControlValues values = {{STRETCH_OUTPUT_FORMAT, FORMAT_CUSTOM},
                                  {STRETCH_CUSTOM_ASPECT, 2.35},
                                  {STRETCH_PROTECTED_AREA, 25.5},
                                  {STRETCH_OVERLAY, 1},
                                  {STRETCH_VERTICAL_MODE, 4},
                                  {STRETCH_COLORMAP_ENABLE, 0},
                                  {STRETCH_COLORMAP_HUE, -90}};
    const std::string text = presetText(values, builtControls());
    // Popups are written as their words and switches as true or false, so the file does not depend
    // on the numbers the effect uses for them.
    EXPECT_NE(text.find("\"format\": \"custom\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"overlay\": true"), std::string::npos) << text;
    EXPECT_NE(text.find("\"vertical\": \"exponential\""), std::string::npos) << text;
    // Compares exactly, so 2.35 and 25.5 must be written with enough digits to read back as the
    // same number. Controls missing from the values must not appear after reading either.
    EXPECT_EQ(parsePreset(text, "p.json", builtControls()), values);
}

TEST(Presets, BadPresetsNameFileAndKey) {
    struct Case {
        const char* text;
        const char* mention;
    };
    // The unfinished text has 15 characters, so the error is placed at column 16, where the
    // closing brace was expected. 1e999 is valid JSON but exceeds the largest double, about
    // 1.8e308. A repeated key is refused rather than letting one of the two values win.
    const Case cases[] = {
        {"{\"curvature\": 12}", "p.json: curvature"},
        {"{\"curvature\": \"3\"}", "must be a number"},
        {"{\"overlay\": 1}", "true or false"},
        {"{\"format\": 2}", "in quotes"},
        {"{\"format\": \"wide\"}", "4:3|16:9|21:9|auto|custom"},
        {"{\"curvatur\": 3}", "curvatur is not a control"},
        {"[1, 2]", "JSON object"},
        {"{\"curvature\": 3",
         "p.json is not valid JSON at line 1, column 16 (after the key curvature)"},
        {"{\"curvature\": 1e999}", "p.json: curvature holds a number too large"},
        {"{\"curvature\": 3, \"curvature\": 4}", "p.json: curvature is given twice"},
    };
    for (const Case& c : cases) {
        try {
            parsePreset(c.text, "p.json", builtControls());
            // Reached only when nothing was thrown. It records the failure and the loop goes on to
            // the remaining cases.
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const UsageError& error) {
            EXPECT_NE(std::string(error.what()).find(c.mention), std::string::npos)
                << c.text << ": " << error.what();
        }
    }
}

TEST(Presets, CommandLineOptionsOverridePresetValues) {
    TempDir folder;
    const fs::path preset = folder.path() / "p.json";
    writeFile(preset, R"({"format": "21:9", "curvature": 2, "protected-area": 40})");
    // --curvature stands before --preset, so the 5 wins because it was typed, not because it came
    // last. The preset's 21:9 in turn beats the tool's 16:9 default.
    const Invocation inv =
        parse({"map", "--size", "8x8", "--curvature", "5", "--preset", preset.string()});
    EXPECT_EQ(inv.controls.at(STRETCH_OUTPUT_FORMAT), FORMAT_21_9);
    EXPECT_EQ(inv.controls.at(STRETCH_CURVATURE), 5);
    EXPECT_EQ(inv.controls.at(STRETCH_PROTECTED_AREA), 40);
}

TEST(SafeOutput, UncommittedOutputLeavesNothingBehind) {
    TempDir folder;
    const fs::path target = folder.path() / "out.png";
    {
        // Overwriting is off and there are no inputs to protect. The inner scope ends without
        // commit(), so the destructor has to clean up.
        PendingOutput pending(target, false, {});
        // In the target's own folder, the finished file can be moved into place without crossing
        // to another file system.
        EXPECT_EQ(pending.temporaryPath().parent_path(), folder.path());
        // The extension is kept because image and video writers commonly choose their format by
        // it.
        EXPECT_EQ(pending.temporaryPath().extension(), ".png");
        writeFile(pending.temporaryPath(), "half");
    }
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST(SafeOutput, CommitReplacesTargetOnlyWhenAllowed) {
    TempDir folder;
    const fs::path target = folder.path() / "out.txt";
    writeFile(target, "old");
    // Refused on construction, before any work is spent on an output that could not be put in
    // place.
    EXPECT_THROW(PendingOutput(target, false, {}), JobError);
    {
        PendingOutput pending(target, true, {});
        writeFile(pending.temporaryPath(), "new");
        EXPECT_EQ(readFile(target), "old");  // untouched until the commit
        pending.commit();
    }
    EXPECT_EQ(readFile(target), "new");
    // One entry left means the temporary is gone as well as the old content.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(SafeOutput, AnInputIsNeverOverwrittenWhateverItsName) {
    TempDir folder;
    const fs::path input = folder.path() / "in.png";
    writeFile(input, "picture");
    fs::create_symlink(input, folder.path() / "link.png");
    // A hard link is a second name for the same file with no path leading back to the first, so
    // comparing resolved paths cannot reveal it; the files themselves must be compared.
    fs::create_hard_link(input, folder.path() / "hard.png");
    // Has to exist, or "sub/.." in the third target would not resolve to the folder.
    fs::create_directory(folder.path() / "sub");
    for (const fs::path& target : {folder.path() / "link.png", folder.path() / "hard.png",
                                   folder.path() / "sub" / ".." / "in.png"}) {
        try {
            // Overwriting is allowed here, so the refusal can only come from the target being an
            // input, not from its already existing.
            PendingOutput pending(target, true, {input});
            ADD_FAILURE() << target << " was accepted";
        } catch (const JobError& error) {
            EXPECT_NE(std::string(error.what()).find("is the input"), std::string::npos);
        }
    }
    EXPECT_EQ(readFile(input), "picture");
}

TEST(Controls, EveryChoiceTheEffectDeclaresHasAWord) {
    // Indexed by each control's param, which is its position among the effect's declarations.
    const std::vector<PF_ParamDef> declared = builtDeclarations();
    for (const Control& control : builtControls().all()) {
        const PF_ParamDef& def = declared[control.option->param];
        if (def.param_type != PF_Param_POPUP) continue;
        // A choice added to the effect's popup without a word for it in the tool makes the counts
        // differ and fails here. The cast matches the signed type of num_choices.
        EXPECT_EQ(static_cast<A_long>(control.choices.size()), def.u.pd.num_choices)
            << control.option->key;
    }
}

TEST(Controls, NamesRangesAndChoicesAreTheDeclaredOnes) {
    const EffectControls controls(alteredDeclarations());
    struct Case {
        const char* key;
        const char* text;
        std::vector<const char*> mentions;  // of the refusal; none: accepted
    };
    // Curvature 5 and the gamma curve are valid for the built effect, so their refusal shows that
    // limits come from the declarations passed in and not from constants in the tool. Vertical
    // curvature was not altered and keeps 1 to 10.
    const Case cases[] = {
        {"curvature", "5", {"--curvature", "Curvature takes 2 to 4"}},
        {"curvature", "1.5", {"Curvature takes 2 to 4"}},
        {"curvature", "4", {}},
        {"vertical-curvature", "0.5", {"Curvature in Upright takes 1 to 10"}},
        {"vertical-amount", "101", {"Amount takes 0 to 100"}},
        {"protected-area", "0", {"Kept Width takes 1 to 100"}},
        {"interpolation", "gamma", {"use one of linear|exponential"}},
        {"interpolation", "exponential", {}},
        {"hue", "181", {"Hue takes -180 to 180"}},
        {"hue", "-180", {}},
    };
    for (const Case& c : cases) {
        const Control* control = controls.find(c.key);
        ASSERT_NE(control, nullptr) << c.key;
        // The last argument is the name the refusal gives the user for the control, here the
        // option's spelling such as --curvature.
        const std::string message =
            usageErrorOf([&] { parseControlValue(*control, c.text, std::string("--") + c.key); });
        if (c.mentions.empty()) {
            EXPECT_EQ(message, "(accepted)") << c.key << " " << c.text;
        }
        for (const char* part : c.mentions) {
            EXPECT_NE(message.find(part), std::string::npos)
                << c.key << " " << c.text << ": '" << message << "' lacks '" << part << "'";
        }
    }
}

TEST(Controls, DefaultsAreTheDeclaredOnes) {
    // The built effect declares these defaults; popups count from 1.
    const std::pair<const char*, double> defaults[] = {
        {"format", FORMAT_AUTO},  {"protected-area", 10},
        {"protected-center", 50}, {"overlay", 0},
        {"interpolation", 2},     {"curvature", 3},
        {"vertical", 2},          {"vertical-amount", 50},
        {"colormap", 0},          {"hue", 0},
        {"saturation", 0},        {"lightness", 0},
    };
    for (const auto& [key, value] : defaults) {
        // By position, interpolation 2 is exponential and vertical 2 is same. The member is
        // spelled as in the effect SDK, default being a C++ keyword.
        EXPECT_EQ(builtControls().find(key)->dephault, value) << key;
    }
    // Defaults fixed in the tool would also pass the loop above; changing two declarations shows
    // that they are really read. The hue is fixed point again: 90 * 65536 must come out as 90.
    std::vector<PF_ParamDef> declared = builtDeclarations();
    declared[STRETCH_COLORMAP_HUE].u.ad.dephault = 90 * 65536;
    declared[STRETCH_OVERLAY].u.bd.dephault = 1;
    const EffectControls altered(declared);
    EXPECT_EQ(altered.find("hue")->dephault, 90);
    EXPECT_EQ(altered.find("overlay")->dephault, 1);
}

TEST(Options, HelpNamesTheCommandWhoseOptionsItShows) {
    EXPECT_EQ(parse({"help"}).helpTopic, std::nullopt);
    EXPECT_EQ(parse({"--help"}).helpTopic, std::nullopt);
    for (const auto& [word, command] :
         std::vector<std::pair<std::string, Command>>{{"render", Command::Render},
                                                      {"preview", Command::Preview},
                                                      {"params", Command::Params},
                                                      {"map", Command::Map},
                                                      {"plot", Command::Plot},
                                                      {"info", Command::Info},
                                                      {"plan", Command::Plan},
                                                      {"join", Command::Join}}) {
        // Both ways of asking give the Help command with the asked one as its topic. "render -h"
        // is accepted without input or output, so help comes before the check for required
        // arguments.
        const Invocation asked = parse({"help", word});
        EXPECT_EQ(asked.command, Command::Help) << word;
        EXPECT_EQ(asked.helpTopic, command) << word;
        const Invocation given = parse({word, "-h"});
        EXPECT_EQ(given.command, Command::Help) << word;
        EXPECT_EQ(given.helpTopic, command) << word;
    }
    // Options after --help are still read, so help can be about another module's controls.
    EXPECT_EQ(parse({"render", "--help", "--plugin", "other.so"}).plugin, fs::path("other.so"));
    // help is not a topic of its own; the refusal lists the eight that are.
    EXPECT_NE(
        usageError({"help", "help"}).find("render, preview, params, map, plot, info, plan or join"),
        std::string::npos);
}

TEST(Controls, AParameterNoOptionCanSetIsRefusedNamingTheOption) {
    std::vector<PF_ParamDef> undeclared = builtDeclarations();
    // Cuts the list just before curvature, so its index no longer exists.
    undeclared.resize(STRETCH_CURVATURE);
    std::vector<PF_ParamDef> layer = builtDeclarations();
    // Here the index exists but holds a kind of parameter that no command-line value can set.
    layer[STRETCH_CURVATURE].param_type = PF_Param_LAYER;
    for (const std::vector<PF_ParamDef>& declared : {undeclared, layer}) {
        try {
            EffectControls controls(declared);
            // The count tells the two cases apart, since only the first list was shortened.
            ADD_FAILURE() << "accepted " << declared.size() << " declarations";
        } catch (const pellux::host::HostError& error) {
            // The error is a HostError, not a UsageError: the module is at fault, not what the
            // user typed.
            EXPECT_NE(std::string(error.what()).find("--curvature"), std::string::npos)
                << error.what();
        }
    }
}

TEST(Options, ValuesAreCheckedAgainstTheControlsOfTheModuleNamed) {
    const EffectControls altered(alteredDeclarations());
    std::vector<std::optional<fs::path>> loads;
    // Stands in for loading a module: it notes which path was asked for and returns the altered
    // controls, which outlive every parse in this test.
    const ControlsLoader load =
        [&](const std::optional<fs::path>& plugin) -> const EffectControls& {
        loads.push_back(plugin);
        return altered;
    };
    // 5 is within the built effect's 1 to 10 but outside the 2 to 4 of the controls this loader
    // returns.
    EXPECT_NE(usageErrorOf([&] {
                  parseInvocation({"render", "in.png", "-o", "out.png", "--curvature", "5"}, load);
              }).find("2 to 4"),
              std::string::npos);
    // --plugin after the control options still names the module whose
    // declarations read them; the switch takes no value.
    loads.clear();
    const Invocation inv = parseInvocation(
        {"map", "--size", "8x8", "--overlay", "--curvature", "3", "--plugin", "other.so"}, load);
    // Exactly one load, of the named module: two control options do not load it twice, and no
    // other module is loaded before --plugin is reached.
    EXPECT_EQ(loads, (std::vector<std::optional<fs::path>>{fs::path("other.so")}));
    EXPECT_EQ(inv.controls.at(STRETCH_OVERLAY), 1);
    EXPECT_EQ(inv.controls.at(STRETCH_CURVATURE), 3);
    // Command lines without a control value to check need no module.
    loads.clear();
    // The second line has a control value, but asking for help leaves it unchecked.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"render", "in.png", "-o", "out.png"},
          std::vector<std::string>{"render", "--help", "--curvature", "5"},
          std::vector<std::string>{"params"}, std::vector<std::string>{"help"}}) {
        parseInvocation(args, load);
    }
    EXPECT_TRUE(loads.empty());
}

// A name skips the image library only where the library would not read the
// file as a picture anyway: no extension that one of its picture formats
// claims counts as a video container's. Its FFmpeg reader's extensions may
// (it opens those files as movies, which are left to FFmpeg).
TEST(MediaKind, NamesLeftToFfmpegAreNoneThatTheImageLibraryReadsAsPictures) {
    // "format:extension,extension;format:..."
    std::istringstream formats(OIIO::get_string_attribute("extension_list"));
    std::string entry;
    int pictureExtensions = 0;
    while (std::getline(formats, entry, ';')) {
        // Splits an entry such as "format:ext,ext" into its name and its list; without a colon
        // there would be nothing to check.
        const std::size_t colon = entry.find(':');
        ASSERT_NE(colon, std::string::npos) << entry;
        const std::string format = entry.substr(0, colon);
        if (format == "ffmpeg") continue;
        std::istringstream extensions(entry.substr(colon + 1));
        std::string extension;
        while (std::getline(extensions, extension, ',')) {
            EXPECT_FALSE(namedAsVideo("picture." + extension)) << format << ": " << extension;
            ++pictureExtensions;
        }
    }
    // Guards the loop above, which would pass without checking anything if the list came back
    // empty.
    EXPECT_GT(pictureExtensions, 10) << "the image library listed no picture formats";

    // Case does not matter, only the last extension counts, and a dot in a folder's name is not
    // taken for the file's.
    for (const char* name : {"clip.mkv", "CLIP.MOV", "take.2.mp4", "dir.png/clip.webm"}) {
        EXPECT_TRUE(namedAsVideo(name)) << name;
    }
    // "mkv" has no dot, and the dot of ".mp4" starts a hidden file's name rather than an
    // extension.
    for (const char* name : {"mkv", "clip.mkv.png", ".mp4", "clip"}) {
        EXPECT_FALSE(namedAsVideo(name)) << name;
    }
}

// Sizes in messages: whole numbers from 100 up, tenths below, and a value
// that rounds to 1024 of a unit said in the next one.
TEST(MemoryText, UnitsChangeWhereTheRoundedValueReaches1024) {
    // 64-bit, since 1024 * GiB is 2 to the power 40.
    constexpr std::uint64_t KiB = 1024, MiB = KiB * 1024, GiB = MiB * 1024;
    // MiB - 1 is 1023.999 KiB, which would round to 1024 KiB and so becomes "1 MiB". 100 MiB less
    // a fortieth is 99.975, which rounds to 100.0 and loses its tenth; 1.975 GiB likewise becomes
    // "2 GiB". GiB - MiB is exactly 1023 MiB and keeps its unit.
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
    // 1023 * 1024 is 1047552 bytes, 1024 short of the minimum; half a mebibyte is 524288.
    EXPECT_THROW(parseMemorySize("1023K", "--max-memory"), UsageError);
    EXPECT_THROW(parseMemorySize("0.5M", "--max-memory"), UsageError);
}
