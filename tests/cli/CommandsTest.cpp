// `params`, `info`, `plot` and presets, end to end.
#include <gtest/gtest.h>

#include <algorithm>

#include "Harness.h"

using namespace pellux::clitest;

TEST(Commands, ParamsListsTheDeclaredControls) {
    const RunResult result = runTool({"params"});
    ASSERT_EQ(result.status, 0) << result.err;
    // Adjacent literals join, so the split --format and --vertical entries each form one expected
    // line. A comma between their halves would turn one check into two weaker ones.
    const char* lines[] = {
        "--format             \"Output format\"        popup        4:3|16:9|21:9 (true "
        "64:27)|Auto|Custom Auto",
        "--protected-area     \"Protected Area\"       float slider 1 to 100 %",
        "--protected-center   \"Protected Center\"     float slider 0 to 100 %",
        "--curvature          \"Curvature\"            float slider 1 to 10",
        "--vertical           \"Interpolation Mode\"   popup        "
        "None|Same|Linear|Exponential|Gamma     Same",
        "--saturation         \"Saturation\"           float slider -100 to 100",
        "--hue                \"Hue\"                  angle",
    };
    for (const char* line : lines)
        EXPECT_TRUE(mentions(result.out, line)) << line << "\n" << result.out;
}

// The strings pick out parts of the record, not the whole listing. In the version entry, 0x80001
// has bits 19 and 0 set, which the command must show as 1.0.0 with build 1.
TEST(Commands, InfoShowsTheRegistrationAndAbout) {
    const RunResult result = runTool({"info"});
    ASSERT_EQ(result.status, 0) << result.err;
    for (const char* part :
         {"Module: ", "Registration record: 12 properties",
          "name  Name                         \"Pellux Stretch\"",
          "catg  Category                     \"Brenmoor\"",
          "eMNA  AE_Effect_Match_Name         \"Pellux Stretch\"",
          "eVER  AE_Effect_Version            0x80001 (1.0.0 stage 0 build 1)",
          "eGLO  AE_Effect_Global_OutFlags    0x6000600",
          "lx64  CodeLinuxX64                 \"EntryPointFunc\"", "About:\nPellux Stretch v1.0"}) {
        EXPECT_TRUE(mentions(result.out, part)) << part << "\n" << result.out;
    }
}

TEST(Commands, PlotDrawsTheMappingAndTheProtectedArea) {
    TempDir dir;
    const auto svg = dir / "map.svg";
    // Without --format this run comes out 16:9: 480 * 16 / 9 = 853.3, so 853 columns. Centring the
    // 640 input columns shifts them by (853 - 640) / 2 = 106.5, which takes the protected edges
    // 287.5 and 351.5 to columns 394 and 458. The wider pair accepted below leaves one column of
    // rounding at either edge.
    const RunResult result =
        runTool({"plot", "--size", "640x480", "--interpolation", "linear", "-o", svg.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string text = readFile(svg);
    EXPECT_EQ(text.rfind("<svg", 0), 0u);
    EXPECT_TRUE(mentions(text, "</svg>"));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n') > 5, true);
    // Two curves, each with a point per output column.
    std::size_t curves = 0;
    // Searching on from at + 1 steps past the match just handled; from at itself the loop would
    // never end.
    for (std::size_t at = text.find("<polyline"); at != std::string::npos;
         at = text.find("<polyline", at + 1)) {
        // The 8 is the length of the attribute's name, equals sign and opening quote, so this
        // finds the closing quote. With one comma per point, counting commas counts points.
        const std::size_t end = text.find('"', text.find("points=\"", at) + 8);
        const std::string points = text.substr(at, end - at);
        EXPECT_EQ(std::count(points.begin(), points.end(), ','), 853);
        ++curves;
    }
    EXPECT_EQ(curves, 2u);
    // Output columns 394 to 458 sample the protected area [287.5, 351.5].
    EXPECT_TRUE(mentions(text, "protected area (columns 393 to 459)") ||
                mentions(text, "protected area (columns 394 to 458)"))
        << text.substr(0, 2000);
    EXPECT_TRUE(mentions(text, "interpolation linear"));
    // The plot refuses to replace a file without --overwrite.
    const RunResult again = runTool({"plot", "--size", "64x48", "-o", svg.string()});
    EXPECT_EQ(again.status, 1);
}

TEST(Commands, PlotShadesTheColumnsThatShowTheInputUnstretched) {
    struct Case {
        std::vector<std::string> options;
        const char* band;
    };
    // In the first case the centre is 80 % of the last pixel index, 0.8 * 999 = 799.2, and 5 % of
    // 1000 pixels puts 25 on either side: 774.2 to 824.2. The output is 500 * 3 = 1500 wide, so
    // 500 columns are added. Adding E gives 1182.1 to 1232.1, whose whole columns are 1183 to
    // 1232.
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
        // The cases share one output file, so from the second case on the plot would be refused
        // without --overwrite.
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
    const std::vector<std::string> settings = {
        "--format",    "21:9", "--protected-area", "25",         "--interpolation", "gamma",
        "--curvature", "2.5",  "--vertical",       "exponential"};
    // No input picture is given: this run only has to write the preset from the settings.
    std::vector<std::string> save = {"render", "--save-preset", preset.string()};
    save.insert(save.end(), settings.begin(), settings.end());
    RunResult result = runTool(save);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(mentions(readFile(preset), "\"interpolation\": \"gamma\""));

    std::vector<std::string> direct = {"map", "--size", "320x180"};
    direct.insert(direct.end(), settings.begin(), settings.end());
    const RunResult expected = runTool(direct);
    const RunResult fromPreset = runTool({"map", "--size", "320x180", "--preset", preset.string()});
    ASSERT_EQ(fromPreset.status, 0) << fromPreset.err;
    EXPECT_EQ(fromPreset.out, expected.out);
    // Guards the comparison above: if the settings were ignored both directly and through the
    // preset, those two outputs would still match, but they would also equal the defaults.
    const RunResult defaults = runTool({"map", "--size", "320x180"});
    EXPECT_NE(defaults.out, expected.out);
}
