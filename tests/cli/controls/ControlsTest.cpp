// The tool's controls as the effect's declarations make them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BuiltEffect.h"
#include "Controls.h"
#include "UsageError.h"

using namespace pellux::cli;
using namespace pellux::clitest;
namespace fs = std::filesystem;

// Checks controls built from an array of parameter declarations, in which a control's option holds
// the index of its declaration. Some tests use the built effect's array as it stands, others a
// changed copy, so a result that follows the change shows that names, limits and defaults are read
// from the declarations. Bad values are judged by the text of the refusal, unusable declarations
// by the HostError thrown during construction.
TEST(Controls, EveryChoiceTheEffectDeclaresHasAWord) {
    const std::vector<PF_ParamDef> declared = builtDeclarations();
    for (const Control& control : builtControls().all()) {
        const PF_ParamDef& def = declared[control.option->param];
        if (def.param_type != PF_Param_POPUP) continue;
        // The count comes from the declaration, so a choice added to the effect without a matching
        // word fails here, with the option's key in the output.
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
        // The lambda below dereferences control, so an unknown key has to end the test here.
        ASSERT_NE(control, nullptr) << c.key;
        const std::string message =
            usageErrorOf([&] { parseControlValue(*control, c.text, std::string("--") + c.key); });
        // With no mentions the loop below checks nothing, so acceptance needs its own test;
        // otherwise a wrongly refused "4" would pass unnoticed.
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
        EXPECT_EQ(builtControls().find(key)->dephault, value) << key;
    }
    std::vector<PF_ParamDef> declared = builtDeclarations();
    // Angle defaults are 16.16 fixed point: 90 * 65536 is stored and must read back as 90 degrees.
    declared[STRETCH_COLORMAP_HUE].u.ad.dephault = 90 * 65536;
    declared[STRETCH_OVERLAY].u.bd.dephault = 1;
    const EffectControls altered(declared);
    EXPECT_EQ(altered.find("hue")->dephault, 90);
    EXPECT_EQ(altered.find("overlay")->dephault, 1);
}

TEST(Controls, AParameterNoOptionCanSetIsRefusedNamingTheOption) {
    std::vector<PF_ParamDef> undeclared = builtDeclarations();
    // Keeps indices 0 to STRETCH_CURVATURE - 1, so the curvature option points one past the end
    // and must be refused, not read.
    undeclared.resize(STRETCH_CURVATURE);
    std::vector<PF_ParamDef> layer = builtDeclarations();
    // Here the entry exists, but a layer parameter has no number or choice for the option to set.
    layer[STRETCH_CURVATURE].param_type = PF_Param_LAYER;
    for (const std::vector<PF_ParamDef>& declared : {undeclared, layer}) {
        try {
            EffectControls controls(declared);
            ADD_FAILURE() << "accepted " << declared.size() << " declarations";
        } catch (const pellux::host::HostError& error) {
            EXPECT_NE(std::string(error.what()).find("--curvature"), std::string::npos)
                << error.what();
        }
    }
}
