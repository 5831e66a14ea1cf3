// The effect's parameter declarations as the host stores them, and the
// enabled state that the UI update gives the dependent controls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "EffectUnderTest.h"
#include "pellux_host/EffectHost.h"

namespace {

using pellux::host::CallFault;
using pellux::host::EffectHost;
using pellux::host::HostCall;
using pellux::host::HostOptions;
using plugin_test::effectModule;

constexpr PF_ParamFlags kFixed = PF_ParamFlag_CANNOT_TIME_VARY;

struct Declaration {
    StretchParam index;
    PF_ParamType type;
    const char* name;
    PF_ParamFlags flags;
};

// Every control in index order with the flags the host must end up with:
// popups and checkboxes cannot be animated, and neither can Hue, which
// follows the "Stretch Colormapping" checkbox.
const Declaration kDeclarations[] = {
    {STRETCH_OUTPUT_FORMAT, PF_Param_POPUP, "Output format", kFixed},
    {STRETCH_CUSTOM_ASPECT, PF_Param_FLOAT_SLIDER, "Custom Aspect Ratio", 0},
    {STRETCH_PROTECTED_AREA, PF_Param_FLOAT_SLIDER, "Protected Area", 0},
    {STRETCH_PROTECTED_CENTER, PF_Param_FLOAT_SLIDER, "Protected Center", 0},
    {STRETCH_OVERLAY, PF_Param_CHECKBOX, "Stretching Overlay", kFixed},
    {STRETCH_INTERP_MODE, PF_Param_POPUP, "Interpolation Mode", kFixed},
    {STRETCH_CURVATURE, PF_Param_FLOAT_SLIDER, "Curvature", 0},
    {STRETCH_VERTICAL_GROUP, PF_Param_GROUP_START, "Vertical Stretch", 0},
    {STRETCH_VERTICAL_MODE, PF_Param_POPUP, "Interpolation Mode", kFixed},
    {STRETCH_VERTICAL_AMOUNT, PF_Param_FLOAT_SLIDER, "Amount", 0},
    {STRETCH_VERTICAL_CURVATURE, PF_Param_FLOAT_SLIDER, "Curvature", 0},
    {STRETCH_VERTICAL_GROUP_END, PF_Param_GROUP_END, nullptr, 0},
    {STRETCH_COLORMAP_GROUP, PF_Param_GROUP_START, "Colormapping", 0},
    {STRETCH_COLORMAP_ENABLE, PF_Param_CHECKBOX, "Stretch Colormapping", kFixed},
    {STRETCH_COLORMAP_HUE, PF_Param_ANGLE, "Hue", kFixed},
    {STRETCH_COLORMAP_SATURATION, PF_Param_FLOAT_SLIDER, "Saturation", 0},
    {STRETCH_COLORMAP_LIGHTNESS, PF_Param_FLOAT_SLIDER, "Lightness", 0},
    {STRETCH_COLORMAP_GROUP_END, PF_Param_GROUP_END, nullptr, 0},
};

struct Slider {
    StretchParam index;
    float min, max, dephault;
    A_short precision;
    PF_ValueDisplayFlags display;
};

const Slider kSliders[] = {
    {STRETCH_CUSTOM_ASPECT, 1, 5, 2, 2, PF_ValueDisplayFlag_NONE},
    {STRETCH_PROTECTED_AREA, 1, 100, 10, 0, PF_ValueDisplayFlag_PERCENT},
    {STRETCH_PROTECTED_CENTER, 0, 100, 50, 2, PF_ValueDisplayFlag_PERCENT},
    {STRETCH_CURVATURE, 1, 10, 3, 1, PF_ValueDisplayFlag_NONE},
    {STRETCH_VERTICAL_AMOUNT, 0, 100, 50, 1, PF_ValueDisplayFlag_PERCENT},
    {STRETCH_VERTICAL_CURVATURE, 1, 10, 3, 1, PF_ValueDisplayFlag_NONE},
    {STRETCH_COLORMAP_SATURATION, -100, 100, 0, 1, PF_ValueDisplayFlag_NONE},
    {STRETCH_COLORMAP_LIGHTNESS, -100, 100, 0, 1, PF_ValueDisplayFlag_NONE},
};

struct Popup {
    StretchParam index;
    A_short choices;
    A_short dephault;
    const char* names;
};

const Popup kPopups[] = {
    {STRETCH_OUTPUT_FORMAT, 5, 4, "4:3|16:9|21:9 (true 64:27)|Auto|Custom"},
    {STRETCH_INTERP_MODE, 3, 2, "Linear|Exponential|Gamma"},
    {STRETCH_VERTICAL_MODE, 5, 2, "None|Same|Linear|Exponential|Gamma"},
};

class DeclaredEffect : public ::testing::Test {
protected:
    DeclaredEffect() : host(effectModule()) {
        host.globalSetup();
        host.paramsSetup();
    }
    EffectHost host;
};

TEST_F(DeclaredEffect, NineteenParametersWithIdsTypesNamesAndFlags) {
    ASSERT_EQ(host.paramCount(), static_cast<std::size_t>(STRETCH_NUM_PARAMS));
    int expectedIndex = STRETCH_OUTPUT_FORMAT;
    for (const auto& d : kDeclarations) {
        ASSERT_EQ(d.index, expectedIndex++);
        const PF_ParamDef& def = host.param(d.index);
        EXPECT_EQ(def.uu.id, d.index) << d.index;
        EXPECT_EQ(def.param_type, d.type) << d.index;
        EXPECT_EQ(def.flags, d.flags) << d.index;
        EXPECT_EQ(def.ui_flags, 0) << d.index;
        if (d.name != nullptr) {
            EXPECT_STREQ(def.name, d.name) << d.index;
        }
    }
}

TEST_F(DeclaredEffect, SlidersHaveTheirRangesDefaultsAndDisplay) {
    for (const auto& s : kSliders) {
        const PF_FloatSliderDef& fs = host.param(s.index).u.fs_d;
        EXPECT_EQ(fs.valid_min, s.min) << s.index;
        EXPECT_EQ(fs.slider_min, s.min) << s.index;
        EXPECT_EQ(fs.valid_max, s.max) << s.index;
        EXPECT_EQ(fs.slider_max, s.max) << s.index;
        EXPECT_EQ(fs.dephault, s.dephault) << s.index;
        EXPECT_EQ(fs.value, s.dephault) << s.index;
        EXPECT_EQ(fs.precision, s.precision) << s.index;
        EXPECT_EQ(fs.display_flags, s.display) << s.index;
        EXPECT_FLOAT_EQ(fs.curve_tolerance, 0.05f) << s.index;
        EXPECT_EQ(fs.fs_flags, 0) << s.index;
    }
}

TEST_F(DeclaredEffect, PopupsHaveTheirChoicesAndDefaults) {
    for (const auto& p : kPopups) {
        const PF_PopupDef& pd = host.param(p.index).u.pd;
        EXPECT_EQ(pd.num_choices, p.choices) << p.index;
        EXPECT_EQ(pd.dephault, p.dephault) << p.index;
        EXPECT_EQ(pd.value, p.dephault) << p.index;
        ASSERT_NE(pd.u.namesptr, nullptr);
        EXPECT_STREQ(pd.u.namesptr, p.names) << p.index;
    }
}

// The checkboxes and the angle are declared over the previous record, but
// nothing of the previous control's own fields may survive: in the host's
// layout the checkbox label pointer lies where the angle keeps its valid
// range, and a stale range would clamp every hue.
TEST_F(DeclaredEffect, CheckboxesAndHueStartOffAndAtZeroWithNothingLeftOver) {
    const PF_CheckBoxDef& overlay = host.param(STRETCH_OVERLAY).u.bd;
    const PF_CheckBoxDef& colormap = host.param(STRETCH_COLORMAP_ENABLE).u.bd;
    EXPECT_EQ(overlay.value, 0);
    EXPECT_EQ(overlay.dephault, 0);
    EXPECT_STREQ(overlay.u.nameptr, "Show");
    EXPECT_EQ(colormap.value, 0);
    EXPECT_EQ(colormap.dephault, 0);
    EXPECT_STREQ(colormap.u.nameptr, "Enable");
    for (const PF_CheckBoxDef* box : {&overlay, &colormap}) {
        EXPECT_EQ(box->reserved, 0);
        EXPECT_EQ(box->reserved1, 0);
    }
    const PF_AngleDef& hue = host.param(STRETCH_COLORMAP_HUE).u.ad;
    EXPECT_EQ(hue.value, 0);
    EXPECT_EQ(hue.dephault, 0);
    EXPECT_EQ(hue.valid_min, 0);
    EXPECT_EQ(hue.valid_max, 0);
    EXPECT_FALSE(host.setValue(STRETCH_COLORMAP_HUE, 120).clamped);
    EXPECT_EQ(host.param(STRETCH_COLORMAP_HUE).u.ad.value, 120 * 65536);
}

TEST_F(DeclaredEffect, SlidersAcceptExactlyTheirRanges) {
    EXPECT_FALSE(host.setValue(STRETCH_COLORMAP_SATURATION, -100).clamped);
    EXPECT_FALSE(host.setValue(STRETCH_COLORMAP_LIGHTNESS, -100).clamped);
    EXPECT_FALSE(host.setValue(STRETCH_PROTECTED_CENTER, 0).clamped);
    const auto area = host.setValue(STRETCH_PROTECTED_AREA, 0.5);
    EXPECT_TRUE(area.clamped);
    EXPECT_EQ(area.value, 1.0);
}

TEST(ParamsSetup, RefusedDeclarationEndsSetupWithTheHostsError) {
    HostOptions options;
    options.faults.calls = {CallFault{HostCall::AddParam, 7, PF_Err_INTERNAL_STRUCT_DAMAGED}};
    EffectHost host(effectModule(), options);
    PF_OutData out;
    std::memset(&out, 0, sizeof out);
    out.num_params = -7;
    EXPECT_EQ(host.send(PF_Cmd_PARAMS_SETUP, out), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(host.calls(HostCall::AddParam), 7u);
    EXPECT_EQ(host.paramCount(), 1u + 6u);
    EXPECT_EQ(out.num_params, -7);
}

// ---------------------------------------------------------------------------
// UI state

struct UiCase {
    int horizontal, vertical, colormap, format;
    bool curvature, verticalCurvature, amount, colour, custom;  // disabled?
};

// Positions counted from 1: horizontal Linear|Exponential|Gamma, vertical
// None|Same|Linear|Exponential|Gamma, format 4:3|16:9|21:9|Auto|Custom.
// Consecutive cases flip each control both ways.
const UiCase kUiCases[] = {
    {2, 2, 0, 4, false, true, false, true, true},  // the defaults
    {1, 1, 1, 5, true, true, true, false, false},  {3, 4, 0, 1, false, false, false, true, true},
    {1, 3, 1, 5, true, true, false, false, false}, {2, 5, 0, 2, false, false, false, true, true},
    {3, 2, 1, 3, false, true, false, false, true}, {1, 1, 0, 5, true, true, true, true, false},
};

bool disabled(const EffectHost& host, StretchParam index) {
    return (host.param(index).ui_flags & PF_PUI_DISABLED) != 0;
}

TEST(UpdateUI, ControlsFollowTheChoicesThatGiveThemMeaning) {
    EffectHost host(effectModule());
    host.start();
    for (const auto& c : kUiCases) {
        host.setValue(STRETCH_INTERP_MODE, c.horizontal);
        host.setValue(STRETCH_VERTICAL_MODE, c.vertical);
        host.setValue(STRETCH_COLORMAP_ENABLE, c.colormap);
        host.setValue(STRETCH_OUTPUT_FORMAT, c.format);
        host.updateParamsUI();
        const std::string where = "case h" + std::to_string(c.horizontal) + " v" +
                                  std::to_string(c.vertical) + " c" + std::to_string(c.colormap) +
                                  " f" + std::to_string(c.format);
        EXPECT_EQ(disabled(host, STRETCH_CURVATURE), c.curvature) << where;
        EXPECT_EQ(disabled(host, STRETCH_VERTICAL_CURVATURE), c.verticalCurvature) << where;
        EXPECT_EQ(disabled(host, STRETCH_VERTICAL_AMOUNT), c.amount) << where;
        EXPECT_EQ(disabled(host, STRETCH_COLORMAP_HUE), c.colour) << where;
        EXPECT_EQ(disabled(host, STRETCH_COLORMAP_SATURATION), c.colour) << where;
        EXPECT_EQ(disabled(host, STRETCH_COLORMAP_LIGHTNESS), c.colour) << where;
        EXPECT_EQ(disabled(host, STRETCH_CUSTOM_ASPECT), c.custom) << where;
        // Values are never changed, and no other control is touched.
        EXPECT_EQ(host.value(STRETCH_INTERP_MODE), c.horizontal) << where;
        EXPECT_EQ(host.value(STRETCH_OUTPUT_FORMAT), c.format) << where;
        for (StretchParam untouched :
             {STRETCH_OUTPUT_FORMAT, STRETCH_PROTECTED_AREA, STRETCH_PROTECTED_CENTER,
              STRETCH_OVERLAY, STRETCH_INTERP_MODE, STRETCH_VERTICAL_MODE,
              STRETCH_COLORMAP_ENABLE}) {
            EXPECT_EQ(host.param(untouched).ui_flags, 0) << where << " index " << untouched;
        }
    }
    EXPECT_TRUE(host.suitesBalanced());
}

TEST(UpdateUI, FirstFailedUpdateStopsTheRest) {
    // The third update is the vertical Amount (after both curvatures).
    HostOptions options;
    options.faults.calls = {CallFault{HostCall::UpdateParamUI, 3, PF_Interrupt_CANCEL}};
    EffectHost host(effectModule(), options);
    host.globalSetup();
    host.paramsSetup();
    host.setValue(STRETCH_VERTICAL_MODE, 1);  // None: Amount would be disabled

    PF_OutData out;
    std::memset(&out, 0, sizeof out);
    EXPECT_EQ(host.send(PF_Cmd_UPDATE_PARAMS_UI, out), PF_Interrupt_CANCEL);
    EXPECT_EQ(host.calls(HostCall::UpdateParamUI), 3u);
    EXPECT_TRUE(disabled(host, STRETCH_VERTICAL_CURVATURE));  // updated before the failure
    EXPECT_FALSE(disabled(host, STRETCH_VERTICAL_AMOUNT));
    // With the colour map off and format Auto these would all be disabled.
    EXPECT_FALSE(disabled(host, STRETCH_COLORMAP_HUE));
    EXPECT_FALSE(disabled(host, STRETCH_COLORMAP_LIGHTNESS));
    EXPECT_FALSE(disabled(host, STRETCH_CUSTOM_ASPECT));
    EXPECT_TRUE(host.suitesBalanced());
}

}  // namespace
