// The effect's shell run through our host, with the module file the build
// produced loaded as a host loads it: registration record, About,
// GlobalSetup, the dispatch table, the nineteen declarations, the UI rules
// and the suites each command needs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "HostEffect.h"
#include "HostSuites.h"
#include "HostTestSupport.h"
#include "pellux_host/EffectHost.h"
#include "pellux_host/PluginModule.h"

using namespace pellux::host;
using test_support::commandError;
using test_support::patternedOutData;

namespace {

// The static local opens the module on the first call, and each later call returns the same
// object, so the tests share one loaded module while each builds its own EffectHost on it. If
// open() throws, the static stays uninitialised and the next call tries again.
const PluginModule& stretchModule() {
    static const PluginModule module = PluginModule::open(PELLUX_STRETCH_MODULE);
    return module;
}

// The record is read without building an EffectHost or sending a command, so what it holds comes
// from loading alone.
TEST(Shell, ModuleRegistersItselfBeforeAnyCodeRuns) {
    const RegistrationRecord& r = stretchModule().record();
    EXPECT_EQ(r.properties.size(), 12u);
    EXPECT_EQ(r.kind, kKindEffect);
    EXPECT_EQ(r.name, "Pellux Stretch");
    EXPECT_EQ(r.category, "Brenmoor");
    EXPECT_EQ(r.matchName, "Pellux Stretch");
    // This is PF_VERSION(1, 0, 0, 0, 1): major 1 shifted by 19 gives 0x80000, and build 1 adds the
    // last bit. GlobalSetup must report the same number, so a version change touches both tests.
    EXPECT_EQ(r.effectVersion, 0x80001u);
    EXPECT_EQ(r.outFlags, 0x6000600);
    EXPECT_EQ(r.outFlags2, 0);
    // at() throws when the record has no entry for the platform the test runs on, which fails the
    // test instead of comparing an empty string.
    EXPECT_EQ(r.codeEntries.at(thisPlatformCodeKey()), "EntryPointFunc");
}

TEST(Shell, AboutTextFitsTheMessageField) {
    EffectHost host(stretchModule());
    const std::string about = host.about();
    // rfind with start position 0 can match only at the very beginning, so a result of 0 means
    // "starts with this heading". A heading found further on gives npos.
    EXPECT_EQ(about.rfind("Pellux Stretch v1.0\r", 0), 0u) << about;
    EXPECT_GT(about.size(), std::strlen("Pellux Stretch v1.0\r"));
    // The message field holds 256 bytes including the terminating zero, so 255 characters is the
    // longest text that fits.
    EXPECT_LT(about.size(), 256u);
    EXPECT_EQ(host.calls(HostCall::Sprintf), 1u);
}

// Both records start from the same pattern and only the three expected members are changed in one
// of them. Comparing all bytes then exposes a write to any other member, which a check member by
// member would miss.
TEST(Shell, GlobalSetupWritesExactlyVersionAndFlags) {
    EffectHost host(stretchModule());
    PF_OutData out = patternedOutData();
    PF_OutData expected = patternedOutData();
    expected.my_version = 0x80001;
    expected.out_flags = 0x6000600;
    expected.out_flags2 = 0;
    EXPECT_EQ(host.send(PF_Cmd_GLOBAL_SETUP, out), PF_Err_NONE);
    EXPECT_EQ(std::memcmp(&out, &expected, sizeof out), 0);
    // start() checks the reply against the registration record.
    EffectHost started(stretchModule());
    EXPECT_NO_THROW(started.start());
}

TEST(Shell, UnlistedSelectorsSucceedAndLeaveOutDataAlone) {
    EffectHost host(stretchModule());
    host.start();
    // Plain auto makes a copy here, so the counts stay as they were after start() while the loop
    // sends more commands.
    const auto suitesBefore = host.suiteUses();
    // The low numbers are gaps between selectors the effect handles, and 1000 lies far above them.
    // Each must be answered with PF_Err_NONE and leave the patterned record byte for byte as it
    // was.
    for (PF_Cmd cmd : {2, 3, 5, 6, 7, 8, 9, 12, 13, 15, 1000}) {
        PF_OutData out = patternedOutData();
        const PF_OutData before = out;
        EXPECT_EQ(host.send(cmd, out), PF_Err_NONE) << "selector " << cmd;
        EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0) << "selector " << cmd;
    }
    const auto suitesAfter = host.suiteUses();
    // Equal sizes rule out a suite acquired for the first time in the loop; the counts below rule
    // out another acquisition of a suite already in use.
    EXPECT_EQ(suitesAfter.size(), suitesBefore.size());
    for (const auto& [name, use] : suitesBefore) {
        EXPECT_EQ(suitesAfter.at(name).acquired, use.acquired) << name;
    }
}

// --- The nineteen parameters

struct Declared {
    // A null name means that the name is not compared, which is the case for the two group ends.
    const char* name;
    PF_ParamType type;
    A_long flags;
    // popups: choices, default, names; sliders: min, max, default, precision,
    // display; checkboxes: label.
    double min, max, dephault;
    A_short precision;
    A_long display;
    const char* text;
};

constexpr A_long kFixed = PF_ParamFlag_CANNOT_TIME_VARY;
constexpr A_long kPercent = PF_ValueDisplayFlag_PERCENT;

// A row's position is its parameter index, so the order matters as much as the contents. The fixed
// size rejects a twentieth row at compile time, but a removed row would only leave a zeroed one at
// the end.
const Declared kDeclared[19] = {
    {"Input", PF_Param_LAYER, 0, 0, 0, 0, 0, 0, nullptr},
    {"Output format", PF_Param_POPUP, kFixed, 1, 5, 4, 0, 0,
     "4:3|16:9|21:9 (true 64:27)|Auto|Custom"},
    {"Custom Aspect Ratio", PF_Param_FLOAT_SLIDER, 0, 1, 5, 2, 2, 0, nullptr},
    {"Protected Area", PF_Param_FLOAT_SLIDER, 0, 1, 100, 10, 0, kPercent, nullptr},
    {"Protected Center", PF_Param_FLOAT_SLIDER, 0, 0, 100, 50, 2, kPercent, nullptr},
    {"Stretching Overlay", PF_Param_CHECKBOX, kFixed, 0, 0, 0, 0, 0, "Show"},
    {"Interpolation Mode", PF_Param_POPUP, kFixed, 1, 3, 2, 0, 0, "Linear|Exponential|Gamma"},
    {"Curvature", PF_Param_FLOAT_SLIDER, 0, 1, 10, 3, 1, 0, nullptr},
    {"Vertical Stretch", PF_Param_GROUP_START, 0, 0, 0, 0, 0, 0, nullptr},
    {"Interpolation Mode", PF_Param_POPUP, kFixed, 1, 5, 2, 0, 0,
     "None|Same|Linear|Exponential|Gamma"},
    {"Amount", PF_Param_FLOAT_SLIDER, 0, 0, 100, 50, 1, kPercent, nullptr},
    {"Curvature", PF_Param_FLOAT_SLIDER, 0, 1, 10, 3, 1, 0, nullptr},
    {nullptr, PF_Param_GROUP_END, 0, 0, 0, 0, 0, 0, nullptr},
    {"Colormapping", PF_Param_GROUP_START, 0, 0, 0, 0, 0, 0, nullptr},
    {"Stretch Colormapping", PF_Param_CHECKBOX, kFixed, 0, 0, 0, 0, 0, "Enable"},
    {"Hue", PF_Param_ANGLE, kFixed, 0, 0, 0, 0, 0, nullptr},
    {"Saturation", PF_Param_FLOAT_SLIDER, 0, -100, 100, 0, 1, 0, nullptr},
    {"Lightness", PF_Param_FLOAT_SLIDER, 0, -100, 100, 0, 1, 0, nullptr},
    {nullptr, PF_Param_GROUP_END, 0, 0, 0, 0, 0, 0, nullptr},
};

TEST(Shell, DeclaresTheNineteenParametersFieldByField) {
    EffectHost host(stretchModule());
    host.paramsSetup();
    // A fatal check, because the loop below reads indices 0 to 18 and must not run when fewer
    // parameters exist.
    ASSERT_EQ(host.paramCount(), 19u);
    for (PF_ParamIndex i = 0; i < 19; ++i) {
        const Declared& e = kDeclared[i];
        const PF_ParamDef& d = host.param(i);
        SCOPED_TRACE("parameter " + std::to_string(i));
        // Each id equals the parameter's index, so inserting a control renumbers all that follow
        // it.
        EXPECT_EQ(d.uu.id, i);
        EXPECT_EQ(d.param_type, e.type);
        if (e.name != nullptr) {
            EXPECT_STREQ(d.name, e.name);
        }
        EXPECT_EQ(d.flags, e.flags);
        EXPECT_EQ(d.ui_flags, 0);
        // The definitions share one union, so only the member that belongs to the declared type
        // may be read.
        switch (e.type) {
            case PF_Param_POPUP:
                // For a popup the table's max is the number of choices. "Output format" has 5 and
                // starts on 4, counted from 1, which is "Auto".
                EXPECT_EQ(d.u.pd.num_choices, e.max);
                EXPECT_EQ(d.u.pd.dephault, e.dephault);
                EXPECT_EQ(d.u.pd.value, e.dephault);
                EXPECT_STREQ(d.u.pd.u.namesptr, e.text);
                break;
            case PF_Param_FLOAT_SLIDER:
                // The typed range and the slider's range must be the same. The table's doubles
                // compare exactly with the record's floats because every bound and default is a
                // whole number.
                EXPECT_EQ(d.u.fs_d.valid_min, e.min);
                EXPECT_EQ(d.u.fs_d.slider_min, e.min);
                EXPECT_EQ(d.u.fs_d.valid_max, e.max);
                EXPECT_EQ(d.u.fs_d.slider_max, e.max);
                EXPECT_EQ(d.u.fs_d.dephault, e.dephault);
                EXPECT_EQ(d.u.fs_d.value, e.dephault);
                EXPECT_EQ(d.u.fs_d.precision, e.precision);
                EXPECT_EQ(d.u.fs_d.display_flags, e.display);
                // The f suffix is needed: 0.05 as a double differs from the nearest float, so the
                // comparison would fail without it.
                EXPECT_EQ(d.u.fs_d.curve_tolerance, 0.05f);
                EXPECT_EQ(d.u.fs_d.fs_flags, 0);
                break;
            case PF_Param_CHECKBOX:
                EXPECT_EQ(d.u.bd.dephault, 0);
                EXPECT_EQ(d.u.bd.value, 0);
                EXPECT_STREQ(d.u.bd.u.nameptr, e.text);
                break;
            case PF_Param_ANGLE:
                EXPECT_EQ(d.u.ad.dephault, 0);
                EXPECT_EQ(d.u.ad.value, 0);
                break;
            // The input layer and the group starts and ends have no value or default to compare.
            default:
                break;
        }
    }
}

TEST(Shell, ARefusedSeventhDeclarationLeavesSixControls) {
    HostOptions options;
    // The entry makes the seventh AddParam call return 1717, an arbitrary number that can be
    // recognised when it comes back from the command.
    options.faults.calls.push_back({HostCall::AddParam, 7, 1717});
    EffectHost host(stretchModule(), options);
    PF_OutData out{};
    // The marker -1 shows whether the count is written. It must survive, so the effect may report
    // num_params only after the last declaration has succeeded.
    out.num_params = -1;
    EXPECT_EQ(host.send(PF_Cmd_PARAMS_SETUP, out), 1717);
    EXPECT_EQ(host.paramCount(), 7u);  // the input layer and six controls
    // The refused call is counted too. A total of 7 therefore also proves that no eighth
    // declaration was tried.
    EXPECT_EQ(host.calls(HostCall::AddParam), 7u);
    EXPECT_EQ(out.num_params, -1);
}

// --- The UI rules

enum : PF_ParamIndex {
    // These are positions in kDeclared. Index 0 is the input layer, so the first control is 1; the
    // names alone would not do, since two popups are called "Interpolation Mode" and two sliders
    // "Curvature".
    FORMAT = 1,
    CUSTOM = 2,
    H_MODE = 6,
    H_CURVATURE = 7,
    V_MODE = 9,
    AMOUNT = 10,
    V_CURVATURE = 11,
    COLORMAP = 14,
    HUE = 15,
    SATURATION = 16,
    LIGHTNESS = 17
};

TEST(Shell, UpdateUiGreysOutWhatTheChoicesMakeMeaningless) {
    EffectHost host(stretchModule());
    host.paramsSetup();
    // Bits of the host's own panel must survive every update.
    constexpr PF_ParamUIFlags kOther = 0x8 | 0x400;
    const PF_ParamIndex updated[] = {H_CURVATURE, V_CURVATURE, AMOUNT, HUE,
                                     SATURATION,  LIGHTNESS,   CUSTOM};
    // The seven governed controls start enabled and the other eleven start disabled, so a wrong
    // touch in either group shows. Together the lists cover indices 1 to 18.
    for (PF_ParamIndex i : updated) host.setUIFlags(i, kOther);
    // Controls that no rule names are never touched, whatever they hold.
    const PF_ParamIndex untouched[] = {FORMAT, 3, 4, 5, H_MODE, 8, V_MODE, 12, 13, COLORMAP, 18};
    for (PF_ParamIndex i : untouched) host.setUIFlags(i, PF_PUI_DISABLED | kOther);

    unsigned rounds = 0;
    // The loops run 5 * 3 * 5 * 2 = 150 combinations on one host. Flags carry over from round to
    // round, so a rule must also enable again what an earlier round disabled.
    for (int format = 1; format <= 5; ++format) {
        for (int hMode = 1; hMode <= 3; ++hMode) {
            for (int vMode = 1; vMode <= 5; ++vMode) {
                for (int colormap = 0; colormap <= 1; ++colormap) {
                    host.setValue(FORMAT, format);
                    host.setValue(H_MODE, hMode);
                    host.setValue(V_MODE, vMode);
                    host.setValue(COLORMAP, colormap);
                    host.updateParamsUI();
                    ++rounds;
                    SCOPED_TRACE(::testing::Message() << "format " << format << " h " << hMode
                                                      << " v " << vMode << " map " << colormap);
                    // Besides returning the disabled bit, this checks that all the other bits
                    // still equal kOther, so each rule below also tests that its control's flags
                    // were merged and not overwritten.
                    auto disabled = [&](PF_ParamIndex i) {
                        EXPECT_EQ(host.param(i).ui_flags & ~PF_PUI_DISABLED, kOther) << i;
                        return (host.param(i).ui_flags & PF_PUI_DISABLED) != 0;
                    };
                    EXPECT_EQ(disabled(H_CURVATURE), hMode == 1);
                    // Choices 1 to 3 are None, Same and Linear, which leave the vertical curvature
                    // without use; Exponential and Gamma need it. Amount, below, is greyed out for
                    // None only.
                    EXPECT_EQ(disabled(V_CURVATURE), vMode <= 3);
                    EXPECT_EQ(disabled(AMOUNT), vMode == 1);
                    EXPECT_EQ(disabled(HUE), colormap == 0);
                    EXPECT_EQ(disabled(SATURATION), colormap == 0);
                    EXPECT_EQ(disabled(LIGHTNESS), colormap == 0);
                    EXPECT_EQ(disabled(CUSTOM), format != 5);
                    for (PF_ParamIndex i : untouched) {
                        EXPECT_EQ(host.param(i).ui_flags, PF_PUI_DISABLED | kOther) << i;
                    }
                }
            }
        }
    }
    // Each round updates all seven controls, even those whose state did not change: 7 * 150 = 1050
    // calls.
    EXPECT_EQ(host.calls(HostCall::UpdateParamUI), 7 * rounds);
    EXPECT_TRUE(host.suitesBalanced());
}

TEST(Shell, AFailedUpdateOfAmountStopsTheLaterUpdates) {
    HostOptions options;
    // The first round makes 7 updates; the third of the second is index 10.
    options.faults.calls.push_back({HostCall::UpdateParamUI, 7 + 3, 606});
    EffectHost host(stretchModule(), options);
    host.paramsSetup();
    host.updateParamsUI();  // defaults: 15, 16, 17 and 2 disabled
    // Each new choice would flip a control: the map enables 15 to 17, format 5 enables 2, and
    // vertical mode 1 disables Amount. Whatever keeps its old state was therefore not updated.
    host.setValue(COLORMAP, 1);
    host.setValue(FORMAT, 5);
    host.setValue(V_MODE, 1);
    EXPECT_EQ(commandError([&] { host.updateParamsUI(); }), 606);
    // Seven calls from the first round and three from the second; the failing call is the last one
    // made.
    EXPECT_EQ(host.calls(HostCall::UpdateParamUI), 10u);
    for (PF_ParamIndex i : {HUE, SATURATION, LIGHTNESS, CUSTOM}) {
        EXPECT_NE(host.param(i).ui_flags & PF_PUI_DISABLED, 0) << i;
    }
    EXPECT_NE(host.param(V_CURVATURE).ui_flags & PF_PUI_DISABLED, 0);  // updated before
    EXPECT_EQ(host.param(AMOUNT).ui_flags & PF_PUI_DISABLED, 0);       // its update failed
    EXPECT_TRUE(host.suitesBalanced());
}

// --- Missing suites

TEST(Shell, MissingParamUtilsSuiteMakesTheUiUpdateReturn13) {
    HostOptions options;
    options.faults.missingSuites = {kPFParamUtilsSuite};
    EffectHost host(stretchModule(), options);
    host.paramsSetup();
    PF_OutData out{};
    EXPECT_EQ(host.send(PF_Cmd_UPDATE_PARAMS_UI, out), A_Err_MISSING_SUITE);
    EXPECT_EQ(host.calls(HostCall::UpdateParamUI), 0u);
    // The failure is reported through the return value alone, with no output flag raised.
    EXPECT_EQ(out.out_flags, 0);
}

TEST(Shell, MissingItemSuiteMakesFrameSetupReturn516ForEveryFormat) {
    // Format 1 is a fixed ratio and 4 is Auto. Both must fail, so the item suite is needed even
    // when the ratio does not depend on the composition.
    for (int format : {1, 4}) {
        HostOptions options;
        options.faults.missingSuites = {kAEGPItemSuite};
        EffectHost host(stretchModule(), options);
        host.paramsSetup();
        host.setValue(FORMAT, format);
        // Here the missing suite comes back as 516, not as the 13 that the UI update returns for
        // its own.
        EXPECT_EQ(commandError([&] { host.frameSetup(); }), PF_Err_BAD_CALLBACK_PARAM)
            << "format " << format;
        EXPECT_TRUE(host.suitesBalanced());
        // The composition suite was acquired before the failure, and the balance check above shows
        // that it was released on the way out.
        EXPECT_EQ(host.suiteUse(kAEGPCompSuite).acquired, 1u);
    }
}

// --- One frame end to end

TEST(Shell, AutoFrameFillsTheCompositionAndLeavesNothingBehind) {
    HostOptions options;
    options.compWidth = 1920;
    options.compHeight = 1080;
    options.threads = 2;
    EffectHost host(stretchModule(), options);
    host.start();
    World picture(1280, 720, false);
    for (A_long y = 0; y < 720; ++y) {
        // The pixel's members are in the order alpha, red, green, blue, so red is 200. A uniform
        // picture keeps its colour wherever the stretch samples it.
        for (A_long x = 0; x < 1280; ++x) picture.pixel8(x, y) = {255, 200, 100, 50};
    }
    const Frame frame = host.render(picture);
    EXPECT_EQ(frame.layout.width, 1920);
    EXPECT_EQ(frame.layout.height, 1080);
    // The input is centred in the frame: (1920 - 1280) / 2 = 320 across and (1080 - 720) / 2 = 180
    // down.
    EXPECT_EQ(frame.layout.origin.h, 320);
    EXPECT_EQ(frame.layout.origin.v, 180);
    // The stretched picture covers the whole frame; its middle is the input.
    EXPECT_EQ(frame.picture.pixel8(960, 540).red, 200);
    EXPECT_EQ(frame.picture.pixel8(960, 540).alpha, 255);
    EXPECT_EQ(host.liveWorlds(), 0u);
    // One frame uses one temporary world, one copy and one pass over the pixels; the dispose count
    // must match this one.
    EXPECT_EQ(host.calls(HostCall::NewWorld), 1u);
    EXPECT_EQ(host.calls(HostCall::Copy), 1u);
    EXPECT_EQ(host.calls(HostCall::DisposeWorld), 1u);
    EXPECT_EQ(host.calls(HostCall::Iterate8), 1u);
    EXPECT_TRUE(host.suitesBalanced());
}

TEST(Shell, DeepRenderWithoutIterate16SuiteReturns13AndFreesItsWorld) {
    HostOptions options;
    options.layerWidth = 64;
    options.layerHeight = 36;
    options.faults.missingSuites = {kPFIterate16Suite};
    EffectHost host(stretchModule(), options);
    host.start();
    // The last argument of World asks for 16-bit pixels, which is what makes the effect need the
    // missing suite. start() has already succeeded without it, so the lack shows only in the
    // render.
    EXPECT_EQ(commandError([&] { host.render(World(64, 36, true)); }), A_Err_MISSING_SUITE);
    // The error path must give back any world it created, not just the suites.
    EXPECT_EQ(host.liveWorlds(), 0u);
    EXPECT_TRUE(host.suitesBalanced());
}

}  // namespace
