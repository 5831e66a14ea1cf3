// Presets: written and read back, refused with the file and key named, and
// overridden by the options given.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BuiltEffect.h"
#include "Harness.h"
#include "Presets.h"
#include "UsageError.h"

using namespace pellux::cli;
using namespace pellux::clitest;
namespace fs = std::filesystem;

// Turns control values, keyed by parameter index, into preset text and back, then feeds the parser
// malformed presets and looks for the file, key or expected form in the UsageError. The last test
// goes through the whole command line, where preset values and options meet in one set of
// controls.
TEST(Presets, RoundTripEveryKindOfControl) {
    const ControlValues values = {{STRETCH_OUTPUT_FORMAT, FORMAT_CUSTOM},
                                  {STRETCH_CUSTOM_ASPECT, 2.35},
                                  {STRETCH_PROTECTED_AREA, 25.5},
                                  {STRETCH_OVERLAY, 1},
                                  {STRETCH_VERTICAL_MODE, 4},
                                  {STRETCH_COLORMAP_ENABLE, 0},
                                  {STRETCH_COLORMAP_HUE, -90}};
    const std::string text = presetText(values, builtControls());
    EXPECT_NE(text.find("\"format\": \"custom\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"overlay\": true"), std::string::npos) << text;
    // Popup values count from 1, so the stored 4 is the fourth choice and is written as its word.
    EXPECT_NE(text.find("\"vertical\": \"exponential\""), std::string::npos) << text;
    // Compares the whole map, without tolerance: 2.35 and 25.5 must survive exactly, and controls
    // absent from the preset must not be filled in with defaults.
    EXPECT_EQ(parsePreset(text, "p.json", builtControls()), values);
}

TEST(Presets, BadPresetsNameFileAndKey) {
    struct Case {
        const char* text;
        const char* mention;
    };
    // The unclosed object is 15 characters long, so column 16 is just past its end, where the
    // parser still needs a comma or brace. 1e999 is well-formed JSON but exceeds the range of a
    // double.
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
    // --curvature stands before --preset, so the option's 5 must beat the preset's 2 whatever the
    // order of the arguments.
    const Invocation inv =
        parse({"map", "--size", "8x8", "--curvature", "5", "--preset", preset.string()});
    EXPECT_EQ(inv.settings.stretch.controls.at(STRETCH_OUTPUT_FORMAT), FORMAT_21_9);
    EXPECT_EQ(inv.settings.stretch.controls.at(STRETCH_CURVATURE), 5);
    EXPECT_EQ(inv.settings.stretch.controls.at(STRETCH_PROTECTED_AREA), 40);
}
