// The effect's parameters as the host must hold them after parameter setup,
// written from the effect's description of its parameter set: the input
// layer that the host adds, then the nineteen declared controls in index
// order, each with its id (equal to its index), type, name, flags and, by
// type, choices, label, range, default, precision and display flags.
//
// One definition record is reused for every declaration, and only popups,
// sliders and group starts clear it, which has consequences the table shows:
// both checkboxes end with the flags value 2 alone, the Hue angle keeps the
// 2 left by the "Stretch Colormapping" checkbox, and each group end still
// carries the name of the control declared before it. The last control came
// after projects had been saved with the others: on for new instances, its
// declared value (off) for projects that lack it.
#pragma once

#include "HostEffect.h"

namespace test_support {

struct ExpectedControl {
    PF_ParamIndex id;
    PF_ParamType type;
    const char* name;  // null for the input layer, which the host names
    PF_ParamFlags flags;
    // Popups: the number of choices and the choice string; checkboxes: the
    // label beside the box.
    A_short choices;
    const char* text;
    // Popups: the default position counted from 1; sliders and checkboxes:
    // the default value; the angle: 0.
    double dephault;
    // Sliders: the valid range, which is also the slider range.
    double min, max;
    A_short precision;
    PF_ValueDisplayFlags display;
};

// Parameters, the input layer included.
constexpr PF_ParamIndex kParameterCount = 20;

// Every float slider's curve tolerance.
constexpr float kCurveTolerance = 0.05f;

namespace expected_detail {

constexpr PF_ParamFlags kFixed = PF_ParamFlag_CANNOT_TIME_VARY;  // the value 2
constexpr PF_ParamFlags kFixedNew = kFixed | PF_ParamFlag_USE_VALUE_FOR_OLD_PROJECTS;  // 130
constexpr PF_ValueDisplayFlags kPercent = PF_ValueDisplayFlag_PERCENT;
constexpr PF_ValueDisplayFlags kPlain = PF_ValueDisplayFlag_NONE;

}  // namespace expected_detail

// Indexed by parameter index; entry 0 is the host's input layer.
inline constexpr ExpectedControl kExpectedControls[kParameterCount] = {
    {0, PF_Param_LAYER, nullptr, 0, 0, nullptr, 0, 0, 0, 0, expected_detail::kPlain},
    {1, PF_Param_POPUP, "Output format", expected_detail::kFixed, 5,
     "4:3|16:9|21:9 (true 64:27)|Auto|Custom", 4, 0, 0, 0, expected_detail::kPlain},
    {2, PF_Param_FLOAT_SLIDER, "Custom Aspect Ratio", 0, 0, nullptr, 2, 1, 5, 2,
     expected_detail::kPlain},
    {3, PF_Param_FLOAT_SLIDER, "Protected Area", 0, 0, nullptr, 10, 1, 100, 0,
     expected_detail::kPercent},
    {4, PF_Param_FLOAT_SLIDER, "Protected Center", 0, 0, nullptr, 50, 0, 100, 2,
     expected_detail::kPercent},
    {5, PF_Param_CHECKBOX, "Stretching Overlay", expected_detail::kFixed, 0, "Show", 0, 0, 0, 0,
     expected_detail::kPlain},
    {6, PF_Param_POPUP, "Interpolation Mode", expected_detail::kFixed, 3,
     "Linear|Exponential|Gamma", 2, 0, 0, 0, expected_detail::kPlain},
    {7, PF_Param_FLOAT_SLIDER, "Curvature", 0, 0, nullptr, 3, 1, 10, 1, expected_detail::kPlain},
    {8, PF_Param_GROUP_START, "Vertical Stretch", 0, 0, nullptr, 0, 0, 0, 0,
     expected_detail::kPlain},
    {9, PF_Param_POPUP, "Interpolation Mode", expected_detail::kFixed, 5,
     "None|Same|Linear|Exponential|Gamma", 2, 0, 0, 0, expected_detail::kPlain},
    {10, PF_Param_FLOAT_SLIDER, "Amount", 0, 0, nullptr, 50, 0, 100, 1, expected_detail::kPercent},
    {11, PF_Param_FLOAT_SLIDER, "Curvature", 0, 0, nullptr, 3, 1, 10, 1, expected_detail::kPlain},
    {12, PF_Param_GROUP_END, "Curvature", 0, 0, nullptr, 0, 0, 0, 0, expected_detail::kPlain},
    {13, PF_Param_GROUP_START, "Colormapping", 0, 0, nullptr, 0, 0, 0, 0, expected_detail::kPlain},
    {14, PF_Param_CHECKBOX, "Stretch Colormapping", expected_detail::kFixed, 0, "Enable", 0, 0, 0,
     0, expected_detail::kPlain},
    {15, PF_Param_ANGLE, "Hue", expected_detail::kFixed, 0, nullptr, 0, 0, 0, 0,
     expected_detail::kPlain},
    {16, PF_Param_FLOAT_SLIDER, "Saturation", 0, 0, nullptr, 0, -100, 100, 1,
     expected_detail::kPlain},
    {17, PF_Param_FLOAT_SLIDER, "Lightness", 0, 0, nullptr, 0, -100, 100, 1,
     expected_detail::kPlain},
    {18, PF_Param_GROUP_END, "Lightness", 0, 0, nullptr, 0, 0, 0, 0, expected_detail::kPlain},
    {19, PF_Param_CHECKBOX, "Use Pixel Aspect Ratio", expected_detail::kFixedNew, 0, "On", 1, 0, 0,
     0, expected_detail::kPlain},
};

}  // namespace test_support
