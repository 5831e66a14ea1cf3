// The option parser: the values it reads, what it refuses, and the help it
// points to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BuiltEffect.h"
#include "Harness.h"
#include "Invocation.h"
#include "UsageError.h"

using namespace pellux::cli;
using namespace pellux::clitest;
namespace fs = std::filesystem;

// Command lines are parsed and the resulting Invocation is inspected, or, for lines that must be
// refused, the error text is searched for the fragments a user needs. Control values are looked up
// by their STRETCH_ ids in one map, while sizes, encoding and rate have fields of their own that
// may be unset. Most tests go through the harness's parse and usageError; the last one calls
// parseInvocation with its own loader, to see when the effect's declarations are asked for and
// which module they come from.
TEST(Options, ToolDefaultFormatIs16By9AndOtherControlsStayUnset) {
    const Invocation inv = parse({"render", "in.png", "-o", "out.png"});
    // Exactly one entry: a control that was not given is absent from the map, not stored with its
    // default. The assertion stops the test before at() can throw on an empty map.
    ASSERT_EQ(inv.settings.stretch.controls.size(), 1u);
    EXPECT_EQ(inv.settings.stretch.controls.at(STRETCH_OUTPUT_FORMAT), FORMAT_16_9);
}

TEST(Options, ControlsTakeTheEffectsUnits) {
    // The line mixes both spellings, a value after a space and one after an equals sign. The -45
    // after --hue has to be read as its value although it starts with a dash.
    const Invocation inv = parse({"map", "--size", "640x480", "--format", "21:9",
                                  "--protected-area", "30", "--interpolation=gamma", "--vertical",
                                  "none", "--overlay", "--hue", "-45", "--resolution", "half"});
    EXPECT_EQ(inv.settings.stretch.controls.at(STRETCH_OUTPUT_FORMAT), FORMAT_21_9);
    EXPECT_EQ(inv.settings.stretch.controls.at(STRETCH_PROTECTED_AREA), 30);
    // Choices are stored as the position of the word in its list: of linear, exponential and
    // gamma, gamma is the third.
    EXPECT_EQ(inv.settings.stretch.controls.at(STRETCH_INTERP_MODE), 3);    // Gamma, counted from 1
    EXPECT_EQ(inv.settings.stretch.controls.at(STRETCH_VERTICAL_MODE), 1);  // None
    // A switch takes no value on the command line and is stored as 1.
    EXPECT_EQ(inv.settings.stretch.controls.at(STRETCH_OVERLAY), 1);
    EXPECT_EQ(inv.settings.stretch.controls.at(STRETCH_COLORMAP_HUE), -45);
    EXPECT_EQ(inv.settings.stretch.downsample, 2);
    // For map, --size fills size; for render the same option fills comp instead, as the next test
    // shows.
    EXPECT_EQ(inv.settings.stretch.size->width, 640);
    EXPECT_EQ(inv.settings.stretch.size->height, 480);
}

TEST(Options, VideoOptionsAreRead) {
    struct Case {
        std::vector<std::string> args;
        std::function<void(const Invocation&)> check;
    };
    // The suffixes are decimal: 2500k is 2500 * 1000 and 8M is 8 * 1000000, not powers of 1024.
    // The case without options checks that the codec stays unset when nobody chose one.
    const Case cases[] = {
        {{"--bitrate", "2500k"},
         [](const Invocation& inv) { EXPECT_EQ(*inv.settings.encoding.bitrate, 2500000); }},
        {{"--bitrate", "8M"},
         [](const Invocation& inv) { EXPECT_EQ(*inv.settings.encoding.bitrate, 8000000); }},
        {{"--bitrate", "640000"},
         [](const Invocation& inv) { EXPECT_EQ(*inv.settings.encoding.bitrate, 640000); }},
        {{"--encoder-preset", "veryslow"},
         [](const Invocation& inv) { EXPECT_EQ(*inv.settings.encoding.preset, "veryslow"); }},
        {{"--allow-damaged"},
         [](const Invocation& inv) { EXPECT_TRUE(inv.settings.allowDamaged); }},
        {{}, [](const Invocation& inv) { EXPECT_FALSE(inv.settings.encoding.codec); }},
        {{"--width", "2048"},
         [](const Invocation& inv) {
             // An exact width leaves the composition frame unset, unlike --size below, which sets
             // the frame and switches the format to Auto.
             EXPECT_EQ(*inv.settings.stretch.width, 2048);
             EXPECT_FALSE(inv.settings.stretch.comp);
         }},
        // The composition frame in the Auto format.
        {{"--size", "1920x800"},
         [](const Invocation& inv) {
             EXPECT_EQ(inv.settings.stretch.comp->width, 1920);
             EXPECT_EQ(inv.settings.stretch.comp->height, 800);
             EXPECT_EQ(inv.settings.stretch.controls.at(STRETCH_OUTPUT_FORMAT), FORMAT_AUTO);
         }},
    };
    for (const Case& c : cases) {
        // The case without options has no first element, and front() on an empty vector is
        // undefined, hence the separate label.
        SCOPED_TRACE(c.args.empty() ? "no options" : c.args.front());
        std::vector<std::string> args = {"render", "in.mov", "-o", "out.mov"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The parsed Invocation is a temporary that lives until check returns, so the checks may
        // take it by reference but must not keep it.
        c.check(parse(args));
    }
}

// A rate is kept as the fraction it stands for; the decimals of the
// 1000/1001 rates stand for those.
TEST(Options, RatesAreReadAsFractions) {
    struct Case {
        const char* text;
        int num;
        int den;
    };
    // Fractions are reduced: 48/2 becomes 24/1, and 12.5 is 125/10, so 25/2. Read digit by digit,
    // 29.97 would be 2997/100; the expected 30000/1001 shows that it is recognised as the
    // broadcast rate.
    for (const Case& c :
         {Case{"25", 25, 1}, Case{"30000/1001", 30000, 1001}, Case{"29.97", 30000, 1001},
          Case{"23.976", 24000, 1001}, Case{"12.5", 25, 2}, Case{"48/2", 24, 1}}) {
        const Invocation inv = parse({"render", "in.%04d.png", "-o", "out.mov", "--rate", c.text});
        // The rate is optional, so it must be known to be set before it is dereferenced below.
        ASSERT_TRUE(inv.settings.rate) << c.text;
        EXPECT_EQ(inv.settings.rate->num, c.num) << c.text;
        EXPECT_EQ(inv.settings.rate->den, c.den) << c.text;
    }
}

TEST(Options, RangeEndsAreAccepted) {
    // Both ends of a range belong to it; the next test refuses values just past several of them,
    // such as 100.5 and -100.1. Lightness 100 and curvature 10 are covered by the line being
    // accepted at all.
    const Invocation inv =
        parse({"map", "--size", "8x8", "--protected-area", "1", "--protected-center", "0",
               "--saturation", "-100", "--lightness", "100", "--curvature", "10"});
    EXPECT_EQ(inv.settings.stretch.controls.at(STRETCH_PROTECTED_AREA), 1);
    EXPECT_EQ(inv.settings.stretch.controls.at(STRETCH_PROTECTED_CENTER), 0);
    EXPECT_EQ(inv.settings.stretch.controls.at(STRETCH_COLORMAP_SATURATION), -100);
}

TEST(Options, BadValuesAreRefusedNamingOptionAndRange) {
    struct Case {
        std::vector<std::string> args;
        // Every fragment must occur in the message. The wording around them is free to change, but
        // the option's name and the range or words it allows are not.
        std::vector<std::string> mentions;
    };
    // Some values are refused for less obvious reasons. nan compares false with both limits, so a
    // check for "below the least or above the greatest" alone would let it pass. 3x starts with a
    // number but has text after it, and Same differs from same by its capital. --aspect 2 is
    // within 1 to 5 but needs --format custom, while the format here is the default 16:9. The rate
    // 1/2 is well formed, yet 0.5 lies below 1.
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
        {{"--depth", "10"}, {"--depth", "8|16|32"}},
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
        {{"--rate", "0"}, {"--rate", "1 to 1000"}},
        {{"--rate", "24fps"}, {"--rate", "30000/1001"}},
        {{"--rate", "1/2"}, {"--rate", "1 to 1000"}},
    };
    for (const Case& c : cases) {
        // This line is accepted as it stands, as the first test shows, so a refusal comes from the
        // options added to it.
        std::vector<std::string> args = {"render", "in.png", "-o", "out.png"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const std::string message = usageError(args);
        for (const std::string& mention : c.mentions) {
            EXPECT_NE(message.find(mention), std::string::npos)
                << "args " << c.args.front() << ": message '" << message << "' lacks '" << mention
                << "'";
        }
    }
}

TEST(Options, CommandsRefuseOptionsAndArgumentsThatDoNotApply) {
    // 2 is a valid curvature, so the refusal is about the command and not about the value.
    EXPECT_NE(usageError({"params", "--curvature", "2"}).find("does not apply"), std::string::npos);
    // The size is valid and map takes no input file, which leaves in.png as the one thing to
    // object to.
    EXPECT_NE(usageError({"map", "in.png", "--size", "8x8"}).find("unexpected"), std::string::npos);
    EXPECT_NE(usageError({"map"}).find("--size"), std::string::npos);
    // With its size given, plot still lacks an output file, and the message has to say that it is
    // an SVG.
    EXPECT_NE(usageError({"plot", "--size", "8x8"}).find("-o FILE.svg"), std::string::npos);
    EXPECT_NE(usageError({"render", "in.png"}).find("-o OUTPUT"), std::string::npos);
    EXPECT_NE(usageError({"stretch"}).find("unknown command"), std::string::npos);
}

TEST(Options, HelpNamesTheCommandWhoseOptionsItShows) {
    // An empty topic stands for the general help, which belongs to no single command.
    EXPECT_EQ(parse({"help"}).helpTopic, std::nullopt);
    EXPECT_EQ(parse({"--help"}).helpTopic, std::nullopt);
    // Both ways of asking, help before the word and -h after it, must give the same result. The
    // command becomes Help either way, so helpTopic alone tells which command was meant. A command
    // added to the tool needs a line here, and its word in the list expected at the end of this
    // test.
    for (const auto& [word, command] :
         std::vector<std::pair<std::string, Command>>{{"render", Command::Render},
                                                      {"preview", Command::Preview},
                                                      {"params", Command::Params},
                                                      {"map", Command::Map},
                                                      {"plot", Command::Plot},
                                                      {"info", Command::Info},
                                                      {"plan", Command::Plan},
                                                      {"join", Command::Join}}) {
        const Invocation asked = parse({"help", word});
        EXPECT_EQ(asked.command, Command::Help) << word;
        EXPECT_EQ(asked.helpTopic, command) << word;
        const Invocation given = parse({word, "-h"});
        EXPECT_EQ(given.command, Command::Help) << word;
        EXPECT_EQ(given.helpTopic, command) << word;
    }
    // Options after --help are still read, so the module named there reaches the Invocation.
    EXPECT_EQ(parse({"render", "--help", "--plugin", "other.so"}).plugin, fs::path("other.so"));
    // help is not a topic itself; the refusal lists the words that are.
    EXPECT_NE(
        usageError({"help", "help"}).find("render, preview, params, map, plot, info, plan or join"),
        std::string::npos);
}

TEST(Options, ValuesAreCheckedAgainstTheControlsOfTheModuleNamed) {
    // The loader below hands this object out by reference, so it has to outlive every parse that
    // uses the loader.
    const EffectControls altered(alteredDeclarations());
    std::vector<std::optional<fs::path>> loads;
    const ControlsLoader load =
        [&](const std::optional<fs::path>& plugin) -> const EffectControls& {
        // Each call is recorded with the module asked for, an empty value where none was named, so
        // the tests can check how often the parser loads and what.
        loads.push_back(plugin);
        return altered;
    };
    // 5 is inside the built effect's range of 1 to 10 but outside the 2 to 4 declared here, so the
    // message proves that the loaded declarations were used.
    EXPECT_NE(usageErrorOf([&] {
                  parseInvocation({"render", "in.png", "-o", "out.png", "--curvature", "5"}, load);
              }).find("2 to 4"),
              std::string::npos);
    // --plugin after the control options still names the module whose
    // declarations read them; the switch takes no value.
    loads.clear();
    const Invocation inv = parseInvocation(
        {"map", "--size", "8x8", "--overlay", "--curvature", "3", "--plugin", "other.so"}, load);
    // One entry, although two controls were given. A parser that loaded at the first control it
    // met would have recorded an empty value, before it had seen --plugin.
    EXPECT_EQ(loads, (std::vector<std::optional<fs::path>>{fs::path("other.so")}));
    EXPECT_EQ(inv.settings.stretch.controls.at(STRETCH_OVERLAY), 1);
    EXPECT_EQ(inv.settings.stretch.controls.at(STRETCH_CURVATURE), 3);
    // Command lines without a control value to check need no module.
    loads.clear();
    // The first line still gets its default 16:9 format, without a load. In the second, --help
    // leaves the 5 unchecked, although these declarations would refuse it.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"render", "in.png", "-o", "out.png"},
          std::vector<std::string>{"render", "--help", "--curvature", "5"},
          std::vector<std::string>{"params"}, std::vector<std::string>{"help"}}) {
        parseInvocation(args, load);
    }
    // The record runs on over all four lines, so a load by any one of them would fail this check.
    EXPECT_TRUE(loads.empty());
}
