// `params`, `info`, `plot` and presets, end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "Harness.h"

using namespace pellux::clitest;

TEST(Commands, ParamsListsTheDeclaredControls) {
    const RunResult result = runTool({"params"});
    ASSERT_EQ(result.status, 0) << result.err;
    // These rows sample the list, covering popup, percent slider, plain slider and angle. Controls
    // such as --aspect, --overlay and --colormap have no row here, so a change to theirs does not
    // fail this test.
    const char* lines[] = {
        "--format             \"Output format\"          popup        4:3|16:9|21:9 (true "
        "64:27)|Auto|Custom Auto",
        "--protected-area     \"Protected Area\"         float slider 1 to 100 %",
        "--protected-center   \"Protected Center\"       float slider 0 to 100 %",
        "--curvature          \"Curvature\"              float slider 1 to 10",
        "--vertical           \"Interpolation Mode\"     popup        "
        "None|Same|Linear|Exponential|Gamma     Same",
        "--saturation         \"Saturation\"             float slider -100 to 100",
        "--hue                \"Hue\"                    angle",
    };
    // EXPECT rather than ASSERT, so one run reports every row that differs, each with the whole
    // output beside it.
    for (const char* line : lines)
        EXPECT_TRUE(mentions(result.out, line)) << line << "\n" << result.out;
}

TEST(Commands, InfoShowsTheRegistrationAndAbout) {
    const RunResult result = runTool({"info"});
    ASSERT_EQ(result.status, 0) << result.err;
    // Each part is looked for on its own, so the order of the properties is not checked. The
    // version row ties the raw number to its reading: 0x80001 is bit 19 plus bit 0, shown as 1.0.0
    // build 1.
    for (const char* part :
         {"Module: ", "Registration record: 12 properties",
          "name  Name                         \"Pellux Stretch\"",
          "catg  Category                     \"Brenmoor\"",
          "eMNA  AE_Effect_Match_Name         \"Pellux Stretch\"",
          "eVER  AE_Effect_Version            0x80001 (1.0.0 stage 0 build 1)",
          "eGLO  AE_Effect_Global_OutFlags    0x6000200",
          "lx64  CodeLinuxX64                 \"EntryPointFunc\"", "About:\nPellux Stretch v1.0"}) {
        EXPECT_TRUE(mentions(result.out, part)) << part << "\n" << result.out;
    }
}

TEST(Commands, PlotDrawsTheMappingAndTheProtectedArea) {
    TempDir dir;
    const auto svg = dir / "map.svg";
    // No --format is given, so the tool's 16:9 default sets the output width: 480 * 16 / 9 =
    // 853.3, which gives the 853 columns counted below.
    const RunResult result =
        runTool({"plot", "--size", "640x480", "--interpolation", "linear", "-o", svg.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string text = readFile(svg);
    // A reverse search limited to position 0 can match only at the very start, so this is a
    // "starts with" test: nothing may come before the svg element.
    EXPECT_EQ(text.rfind("<svg", 0), 0u);
    EXPECT_TRUE(mentions(text, "</svg>"));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n') > 5, true);
    // Two curves, each with a point per output column.
    std::size_t curves = 0;
    // The search resumes one character past each match, so the loop visits every polyline once and
    // ends when find returns npos.
    for (std::size_t at = text.find("<polyline"); at != std::string::npos;
         at = text.find("<polyline", at + 1)) {
        // The 8 is the length of points=" and moves the search past the opening quote, so the
        // quote found is the one that closes the list.
        const std::size_t end = text.find('"', text.find("points=\"", at) + 8);
        const std::string points = text.substr(at, end - at);
        // Each point is written as x,y, so commas count points. The substring begins at the tag
        // itself, so a comma in an attribute placed before points would be counted too and break
        // the total.
        EXPECT_EQ(std::count(points.begin(), points.end(), ','), 853);
        ++curves;
    }
    EXPECT_EQ(curves, 2u);
    // Output columns 394 to 458 sample the protected area [287.5, 351.5].
    EXPECT_TRUE(mentions(text, "protected area (columns 393 to 459)") ||
                mentions(text, "protected area (columns 394 to 458)"))
        << text.substr(0, 2000);
    // The protected area is 10 % of 640 = 64 pixels around 319.5, and the output centre is 426.
    // Columns 426 - 32 = 394 and 426 + 32 = 458 therefore fall exactly on its edges, which is why
    // the check above accepts two ranges.
    EXPECT_TRUE(mentions(text, "interpolation linear"));
    // The plot refuses to replace a file without --overwrite.
    const RunResult again = runTool({"plot", "--size", "64x48", "-o", svg.string()});
    EXPECT_EQ(again.status, 1);
}

// Checks the column range in the plot's label against ranges worked out by hand, for a stretched,
// a cropped and a fully protected picture. A change to the rounding at the band's edges shows up
// here first.
TEST(Commands, PlotShadesTheColumnsThatShowTheInputUnstretched) {
    struct Case {
        std::vector<std::string> options;
        const char* band;
    };
    // In the first case column 1183 samples 1183 - 407.9 = 775.1, inside [774.2, 824.2], while
    // 1182 gives 774.1 and is out; 1232 gives 824.1 and 1233 is out. In the second, 1080 * 4 / 3 =
    // 1440 columns. In the third the shift is 10.5, so column 11 samples 0.5 and 73 samples 62.5,
    // while 74 would sample 63.5, past the last pixel centre at 63.
    const Case cases[] = {
        // L = 774.2, R = 824.2, S = L, A = 500 / (L + 174.8), E = A L = 407.90:
        // the columns whose i - E lies in [L, R].
        {{"--size", "1000x500", "--format", "custom", "--aspect", "3", "--protected-area", "5",
          "--protected-center", "80", "--interpolation", "linear"},
         "protected area (columns 1183 to 1232)"},
        // A narrower target is cropped without squeezing: nothing is stretched.
        {{"--size", "1920x1080", "--format", "4:3"}, "protected area (columns 0 to 1439)"},
        // The whole width protected: shifted by (85 - 64) / 2, the columns
        // showing input pixels 0 to 63 are 11 to 73; the sides are transparent.
        {{"--size", "64x48", "--protected-area", "100"}, "protected area (columns 11 to 73)"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        // All cases write the same band.svg, so --overwrite is needed from the second one on:
        // without it plot exits with status 1.
        std::vector<std::string> args = {"plot", "-o", (dir / "band.svg").string(), "--overwrite"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult result = runTool(args);
        ASSERT_EQ(result.status, 0) << result.err;
        const std::string text = readFile(dir / "band.svg");
        EXPECT_TRUE(mentions(text, c.band)) << c.band << "\n" << text.substr(0, 800);
    }
}

TEST(Commands, SavedPresetReproducesTheSettings) {
    TempDir dir;
    const auto preset = dir / "wide.json";
    // Every value differs from the tool's default (16:9, 10, exponential, 3 and same). A setting
    // given its default value would compare equal below even if the preset had dropped it.
    const std::vector<std::string> settings = {
        "--format",    "21:9", "--protected-area", "25",         "--interpolation", "gamma",
        "--curvature", "2.5",  "--vertical",       "exponential"};
    // render is given no input or output here: with --save-preset alone it writes the preset and
    // still succeeds.
    std::vector<std::string> save = {"render", "--save-preset", preset.string()};
    save.insert(save.end(), settings.begin(), settings.end());
    RunResult result = runTool(save);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(mentions(readFile(preset), "\"interpolation\": \"gamma\""));

    // map prints its result to standard output, so the settings given directly and those read from
    // the preset can be compared as text without rendering a picture.
    std::vector<std::string> direct = {"map", "--size", "320x180"};
    direct.insert(direct.end(), settings.begin(), settings.end());
    const RunResult expected = runTool(direct);
    const RunResult fromPreset = runTool({"map", "--size", "320x180", "--preset", preset.string()});
    ASSERT_EQ(fromPreset.status, 0) << fromPreset.err;
    EXPECT_EQ(fromPreset.out, expected.out);
    // Guards the comparison above: if map ignored its settings, both outputs would be equal and
    // prove nothing, so the plain run has to differ.
    const RunResult defaults = runTool({"map", "--size", "320x180"});
    EXPECT_NE(defaults.out, expected.out);
}

namespace {

// The entry of `option` in a help text: the line whose term (two spaces in,
// up to the next gap of two spaces) names it, and the deeper-indented lines
// that continue it, joined by spaces. Empty when the help has none.
std::string helpEntry(const std::string& help, const std::string& option) {
    std::istringstream lines(help);
    std::string line;
    std::string entry;
    bool inEntry = false;
    while (std::getline(lines, line)) {
        // Exactly two leading spaces mark a term; a third means the line continues the entry
        // before it.
        const bool term = line.rfind("  ", 0) == 0 && line.size() > 2 && line[2] != ' ';
        if (inEntry && !term && line.rfind("   ", 0) == 0) {
            entry += " " + line.substr(line.find_first_not_of(' '));
            continue;
        }
        // Any line that is not a continuation, such as a blank one or the next term, ends the
        // entry, so the first match in the text wins.
        if (inEntry) break;
        if (!term) continue;
        // When the term stands alone on its line, find returns npos; the count is then still huge
        // and substr takes the rest of the line.
        const std::string name = line.substr(2, line.find("  ", 2) - 2);
        // The name must be the whole term or be followed by a space or comma, so "--frame" does
        // not match a term starting "--frames" and "--vertical" does not match
        // "--vertical-amount". The last form finds a long name behind a short one, as in "-o,
        // --output".
        if (name == option || name.rfind(option + " ", 0) == 0 ||
            name.rfind(option + ",", 0) == 0 || mentions(name, ", " + option)) {
            inEntry = true;
            entry = line.substr(2);
        }
    }
    // One space between words, wherever the entry was wrapped.
    std::string joined;
    for (char c : entry) {
        // Drops leading spaces and all but the first of each run, so the gap between term and
        // description also shrinks to one space and expected texts need not know the layout.
        if (c != ' ' || (!joined.empty() && joined.back() != ' ')) joined += c;
    }
    return joined;
}

// Expected in the help of every case whose controls flag is true, so a control added here must be
// listed by render, preview, map and plot alike.
const std::vector<std::string> kControlOptions = {"--format",          "--aspect",
                                                  "--protected-area",  "--protected-center",
                                                  "--overlay",         "--interpolation",
                                                  "--curvature",       "--vertical",
                                                  "--vertical-amount", "--vertical-curvature",
                                                  "--colormap",        "--hue",
                                                  "--saturation",      "--lightness"};

}  // namespace

TEST(Commands, EachCommandsHelpListsItsOptionsWithTheirDefaults) {
    struct Case {
        const char* command;
        std::vector<std::string> options;  // besides the controls, when it takes them
        bool controls;
        std::vector<std::string> absent;
    };
    // render and preview differ on --frame: render has only --frames, preview has both. That pair
    // relies on helpEntry telling the two names apart.
    const Case cases[] = {
        {"render",
         {"--output", "--comp", "--size", "--width", "--resolution", "--depth", "--threads",
          "--preset", "--save-preset", "--overwrite", "--allow-damaged", "--codec", "--crf",
          "--bitrate", "--encoder-preset", "--frames", "--plugin"},
         true,
         {"--port", "--frame"}},
        {"preview",
         {"--output", "--comp", "--resolution", "--depth", "--threads", "--preset", "--overwrite",
          "--allow-damaged", "--codec", "--crf", "--frames", "--port", "--frame", "--plugin"},
         true,
         {"--size", "--save-preset"}},
        {"map",
         {"--comp", "--size", "--resolution", "--threads", "--preset", "--plugin"},
         true,
         {"--output", "--overwrite", "--codec", "--allow-damaged"}},
        {"plot",
         {"--output", "--comp", "--size", "--resolution", "--threads", "--preset", "--overwrite",
          "--plugin"},
         true,
         {"--codec", "--depth"}},
        {"params", {"--plugin"}, false, {"--output", "--format", "--size"}},
        {"info", {"--plugin"}, false, {"--output", "--format", "--size"}},
    };
    for (const Case& c : cases) {
        // Both ways of asking for help, "render --help" and "help render", must pass the same
        // checks; the trace names the one that failed.
        for (const std::vector<std::string>& args : {std::vector<std::string>{c.command, "--help"},
                                                     std::vector<std::string>{"help", c.command}}) {
            SCOPED_TRACE(args[0] + " " + args[1]);
            const RunResult result = runTool(args);
            ASSERT_EQ(result.status, 0) << result.err;
            EXPECT_TRUE(mentions(result.out, std::string("pellux-stretch ") + c.command))
                << result.out;
            std::vector<std::string> listed = c.options;
            if (c.controls)
                listed.insert(listed.end(), kControlOptions.begin(), kControlOptions.end());
            for (const std::string& option : listed) {
                const std::string entry = helpEntry(result.out, option);
                // An option that is not listed gives an empty entry, which holds neither word, so
                // this one check covers both a missing option and a missing default.
                EXPECT_TRUE(mentions(entry, "default") || mentions(entry, "required"))
                    << option << ": '" << entry << "'\n"
                    << result.out;
            }
            for (const std::string& option : c.absent) {
                // Only an entry of its own counts as listed; a mention of the option inside
                // another entry's description does not fail this.
                EXPECT_EQ(helpEntry(result.out, option), "") << option << "\n" << result.out;
            }
        }
    }
}

// Pins the actual default values, where the test above only asks that each entry states one. A
// changed default in the effect or the tool has to be changed here too.
TEST(Commands, HelpGivesTheDefaultsTheEffectAndTheToolUse) {
    const RunResult result = runTool({"render", "--help"});
    ASSERT_EQ(result.status, 0) << result.err;
    // The effect's declared defaults, and the tool's own for the rest.
    const std::pair<const char*, const char*> defaults[] = {
        {"--protected-area", "1 to 100, default 10"},
        {"--protected-center", "default 50"},
        {"--curvature", "default 3"},
        {"--interpolation", "default exponential"},
        {"--vertical", "default same"},
        {"--overlay", "default off"},
        {"--resolution", "default full"},
        {"--codec", "default the input's own codec family"},
        {"--crf", "default 18"},
        {"--overwrite", "default off"},
        {"--allow-damaged", "default off"},
    };
    for (const auto& [option, text] : defaults) {
        EXPECT_TRUE(mentions(helpEntry(result.out, option), text))
            << option << ": '" << helpEntry(result.out, option) << "'";
    }
    // The short name has to lead to the same entry as the long one.
    EXPECT_TRUE(mentions(helpEntry(result.out, "-o"), "--output"));
}

TEST(Commands, ParamsAndHelpAgreeOnTheFormatDefault) {
    // The tool renders 16:9 by default where the effect's own default is Auto.
    const RunResult help = runTool({"help", "render"});
    ASSERT_EQ(help.status, 0) << help.err;
    const std::string entry = helpEntry(help.out, "--format");
    EXPECT_TRUE(mentions(entry, "default 16:9 (the effect's own default is auto")) << entry;
    const RunResult general = runTool({"--help"});
    // The general help must carry the very same entry as render's, so the two texts cannot drift
    // apart.
    EXPECT_EQ(helpEntry(general.out, "--format"), entry);
    const RunResult params = runTool({"params"});
    ASSERT_EQ(params.status, 0) << params.err;
    // The format row: its choices, then the effect's default.
    EXPECT_TRUE(mentions(params.out, "Auto|Custom Auto ")) << params.out;
    EXPECT_TRUE(mentions(params.out,
                         "Without --format, pellux-stretch renders 16:9 (the effect's "
                         "own default is auto"))
        << params.out;
}

TEST(Commands, HelpWithoutTheModuleStillListsTheOptions) {
    TempDir dir;
    // The variable names a file in a fresh, empty directory, so the module cannot be found, yet
    // help still has to succeed and say which path failed.
    const RunResult result =
        runTool({"render", "--help"}, {{"PELLUX_PLUGIN", (dir / "gone.so").string()}});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(mentions(result.out, "could not be loaded")) << result.out;
    EXPECT_TRUE(mentions(result.out, "gone.so")) << result.out;
    // Only the presence of a default is asked for here, not the value 3 that the help shows when
    // the module loads.
    EXPECT_TRUE(mentions(helpEntry(result.out, "--curvature"), "default")) << result.out;
    EXPECT_TRUE(mentions(helpEntry(result.out, "--format"), "default 16:9")) << result.out;
}

TEST(Commands, AColourMapThatChangesNothingIsWarnedOf) {
    TempDir dir;
    writeUniformImage(dir / "in.png", 32, 18, {0.5f, 0.25f, 0.125f}, "uint8");
    // --colormap is switched on with hue, saturation and lightness all left alone. That earns a
    // warning but not a failure: the status stays 0.
    RunResult result = runTool(
        {"render", (dir / "in.png").string(), "-o", (dir / "plain.png").string(), "--colormap"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(mentions(result.err, "--colormap changes nothing")) << result.err;
    // Each setting is tried alone, since any one of them is enough to make the colour map do
    // something. The runs share tinted.png, hence --overwrite.
    for (const char* setting : {"--hue", "--saturation", "--lightness"}) {
        result = runTool({"render", (dir / "in.png").string(), "-o", (dir / "tinted.png").string(),
                          "--overwrite", "--colormap", setting, "40"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_FALSE(mentions(result.err, "warning")) << setting << ": " << result.err;
    }
}
