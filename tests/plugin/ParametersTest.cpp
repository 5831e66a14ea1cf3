// The effect's parameter declarations as the host stores them, and the
// enabled state that the UI update gives the dependent controls, in both
// binaries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "EffectUnderTest.h"
#include "ExpectedControls.h"
#include "HostTestSupport.h"
#include "pellux_host/EffectHost.h"

namespace {

using pellux::host::CallFault;
using pellux::host::EffectHost;
using pellux::host::HostCall;
using pellux::host::HostOptions;
using plugin_test::EachBinary;
using test_support::kExpectedControls;
using test_support::kParameterCount;
using test_support::patternedOutData;

class Parameters : public EachBinary {};

// Every declaration field by field, the values at their defaults, and the
// count that parameter setup reports, which is all it writes to the record.
TEST_P(Parameters, DeclaresTheControlsOfTheParameterTable) {
    EffectHost host(module());
    host.globalSetup();
    PF_OutData out = patternedOutData();
    PF_OutData expectedOut = out;
    expectedOut.num_params = kParameterCount;
    ASSERT_EQ(host.send(PF_Cmd_PARAMS_SETUP, out), PF_Err_NONE);
    EXPECT_EQ(out.num_params, kParameterCount);
    EXPECT_EQ(std::memcmp(&out, &expectedOut, sizeof out), 0);

    ASSERT_EQ(host.paramCount(), static_cast<std::size_t>(kParameterCount));
    for (const auto& e : kExpectedControls) {
        const PF_ParamDef& d = host.param(e.id);
        SCOPED_TRACE("parameter " + std::to_string(e.id));
        EXPECT_EQ(d.uu.id, e.id);
        EXPECT_EQ(d.param_type, e.type);
        if (e.name != nullptr) {
            EXPECT_STREQ(d.name, e.name);
        }
        EXPECT_EQ(d.flags, e.flags);
        EXPECT_EQ(d.ui_flags, 0);
        switch (e.type) {
            case PF_Param_POPUP:
                EXPECT_EQ(d.u.pd.num_choices, e.choices);
                EXPECT_EQ(d.u.pd.dephault, e.dephault);
                EXPECT_EQ(d.u.pd.value, e.dephault);
                ASSERT_NE(d.u.pd.u.namesptr, nullptr);
                EXPECT_STREQ(d.u.pd.u.namesptr, e.text);
                break;
            case PF_Param_FLOAT_SLIDER:
                EXPECT_EQ(d.u.fs_d.valid_min, e.min);
                EXPECT_EQ(d.u.fs_d.slider_min, e.min);
                EXPECT_EQ(d.u.fs_d.valid_max, e.max);
                EXPECT_EQ(d.u.fs_d.slider_max, e.max);
                EXPECT_EQ(d.u.fs_d.dephault, e.dephault);
                EXPECT_EQ(d.u.fs_d.value, e.dephault);
                EXPECT_EQ(d.u.fs_d.precision, e.precision);
                EXPECT_EQ(d.u.fs_d.display_flags, e.display);
                EXPECT_EQ(d.u.fs_d.curve_tolerance, test_support::kCurveTolerance);
                EXPECT_EQ(d.u.fs_d.fs_flags, 0);
                break;
            case PF_Param_CHECKBOX:
                EXPECT_EQ(d.u.bd.dephault, e.dephault);
                EXPECT_EQ(d.u.bd.value, e.dephault);
                ASSERT_NE(d.u.bd.u.nameptr, nullptr);
                EXPECT_STREQ(d.u.bd.u.nameptr, e.text);
                break;
            case PF_Param_ANGLE:
                EXPECT_EQ(d.u.ad.dephault, 0);
                EXPECT_EQ(d.u.ad.value, 0);
                break;
            default:
                break;
        }
    }
}

// The checkboxes and the angle are declared over the previous record, but
// nothing of the previous control's own fields may survive: in the host's
// layout the checkbox label pointer lies where the angle keeps its valid
// range, and a stale range would clamp every hue.
TEST_P(Parameters, CheckboxesAndHueKeepNothingOfThePreviousControl) {
    EffectHost host(module());
    host.start();
    for (const StretchParam box : {STRETCH_OVERLAY, STRETCH_COLORMAP_ENABLE}) {
        EXPECT_EQ(host.param(box).u.bd.reserved, 0) << box;
        EXPECT_EQ(host.param(box).u.bd.reserved1, 0) << box;
    }
    const PF_AngleDef& hue = host.param(STRETCH_COLORMAP_HUE).u.ad;
    EXPECT_EQ(hue.valid_min, 0);
    EXPECT_EQ(hue.valid_max, 0);
    EXPECT_FALSE(host.setValue(STRETCH_COLORMAP_HUE, 120).clamped);
    EXPECT_EQ(host.param(STRETCH_COLORMAP_HUE).u.ad.value, 120 * 65536);
}

TEST_P(Parameters, SlidersAcceptExactlyTheirRanges) {
    EffectHost host(module());
    host.start();
    EXPECT_FALSE(host.setValue(STRETCH_COLORMAP_SATURATION, -100).clamped);
    EXPECT_FALSE(host.setValue(STRETCH_COLORMAP_LIGHTNESS, -100).clamped);
    EXPECT_FALSE(host.setValue(STRETCH_PROTECTED_CENTER, 0).clamped);
    const auto area = host.setValue(STRETCH_PROTECTED_AREA, 0.5);
    EXPECT_TRUE(area.clamped);
    EXPECT_EQ(area.value, 1.0);
}

// The host refuses the seventh declaration: the six before it stay declared,
// the host gets its own error back, and the count is not written.
TEST_P(Parameters, RefusedDeclarationEndsSetupWithTheHostsError) {
    HostOptions options;
    options.faults.calls = {CallFault{HostCall::AddParam, 7, PF_Err_INTERNAL_STRUCT_DAMAGED}};
    EffectHost host(module(), options);
    PF_OutData out = patternedOutData();
    const PF_OutData before = out;
    EXPECT_EQ(host.send(PF_Cmd_PARAMS_SETUP, out), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(host.calls(HostCall::AddParam), 7u);
    ASSERT_EQ(host.paramCount(), 1u + 6u);
    for (PF_ParamIndex i = 1; i <= 6; ++i) {
        EXPECT_STREQ(host.param(i).name, kExpectedControls[i].name) << i;
    }
    EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
}

// ---------------------------------------------------------------------------
// UI state

enum : PF_ParamIndex {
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

bool disabled(const EffectHost& host, PF_ParamIndex index) {
    return (host.param(index).ui_flags & PF_PUI_DISABLED) != 0;
}

// Every combination of the three popups and the checkbox: only the disabled
// bit of the seven dependent controls changes, no other control is touched
// and the host's record is not written.
TEST_P(Parameters, UpdateUiGreysOutWhatTheChoicesMakeMeaningless) {
    EffectHost host(module());
    host.start();
    // Bits of the host's own panel must survive every update.
    constexpr PF_ParamUIFlags kOther = 0x8 | 0x400;
    const PF_ParamIndex updated[] = {H_CURVATURE, V_CURVATURE, AMOUNT, HUE,
                                     SATURATION,  LIGHTNESS,   CUSTOM};
    for (PF_ParamIndex i : updated) host.setUIFlags(i, kOther);
    // Controls that no rule names are never touched, whatever they hold.
    const PF_ParamIndex untouched[] = {FORMAT, 3, 4, 5, H_MODE, 8, V_MODE, 12, 13, COLORMAP, 18};
    for (PF_ParamIndex i : untouched) host.setUIFlags(i, PF_PUI_DISABLED | kOther);
    const unsigned updatesBefore = host.calls(HostCall::UpdateParamUI);

    unsigned rounds = 0;
    for (int format = 1; format <= 5; ++format) {
        for (int hMode = 1; hMode <= 3; ++hMode) {
            for (int vMode = 1; vMode <= 5; ++vMode) {
                for (int colormap = 0; colormap <= 1; ++colormap) {
                    host.setValue(FORMAT, format);
                    host.setValue(H_MODE, hMode);
                    host.setValue(V_MODE, vMode);
                    host.setValue(COLORMAP, colormap);
                    PF_OutData out = patternedOutData();
                    const PF_OutData before = out;
                    ASSERT_EQ(host.send(PF_Cmd_UPDATE_PARAMS_UI, out), PF_Err_NONE);
                    ++rounds;
                    SCOPED_TRACE(::testing::Message() << "format " << format << " h " << hMode
                                                      << " v " << vMode << " map " << colormap);
                    EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
                    for (PF_ParamIndex i : updated) {
                        EXPECT_EQ(host.param(i).ui_flags & ~PF_PUI_DISABLED, kOther) << i;
                    }
                    EXPECT_EQ(disabled(host, H_CURVATURE), hMode == 1);
                    EXPECT_EQ(disabled(host, V_CURVATURE), vMode <= 3);
                    EXPECT_EQ(disabled(host, AMOUNT), vMode == 1);
                    EXPECT_EQ(disabled(host, HUE), colormap == 0);
                    EXPECT_EQ(disabled(host, SATURATION), colormap == 0);
                    EXPECT_EQ(disabled(host, LIGHTNESS), colormap == 0);
                    EXPECT_EQ(disabled(host, CUSTOM), format != 5);
                    for (PF_ParamIndex i : untouched) {
                        EXPECT_EQ(host.param(i).ui_flags, PF_PUI_DISABLED | kOther) << i;
                    }
                }
            }
        }
    }
    EXPECT_EQ(host.calls(HostCall::UpdateParamUI) - updatesBefore, 7 * rounds);
    EXPECT_TRUE(host.suitesBalanced());
}

// The third update is the vertical Amount (after both curvatures); its
// failure stops the four later ones and is the command's result.
TEST_P(Parameters, FirstFailedUpdateStopsTheRest) {
    HostOptions options;
    options.faults.calls = {CallFault{HostCall::UpdateParamUI, 3, PF_Interrupt_CANCEL}};
    EffectHost host(module(), options);
    host.globalSetup();
    host.paramsSetup();
    host.setValue(V_MODE, 1);  // None: Amount would be disabled

    PF_OutData out = patternedOutData();
    EXPECT_EQ(host.send(PF_Cmd_UPDATE_PARAMS_UI, out), PF_Interrupt_CANCEL);
    EXPECT_EQ(host.calls(HostCall::UpdateParamUI), 3u);
    EXPECT_TRUE(disabled(host, V_CURVATURE));  // updated before the failure
    EXPECT_FALSE(disabled(host, AMOUNT));
    // With the colour map off and format Auto these would all be disabled.
    for (PF_ParamIndex i : {HUE, SATURATION, LIGHTNESS, CUSTOM}) {
        EXPECT_FALSE(disabled(host, i)) << i;
    }
    EXPECT_TRUE(host.suitesBalanced());
}

INSTANTIATE_TEST_SUITE_P(BothBinaries, Parameters, plugin_test::bothBinaries(),
                         plugin_test::binaryName);

}  // namespace
