// Pellux Stretch's controls as the host stores them: parameter indices
// (which are also the ids saved in projects), the output format choices and
// their ratios, and the curve ids. Read by the effect, the command-line
// tool, the benchmark and the tests.
#pragma once

#include <cstdint>

// Parameter indices; each index is also the parameter's id, which saved
// projects key their values by. Never renumber.
enum StretchParam {
    STRETCH_INPUT = 0,
    STRETCH_OUTPUT_FORMAT,
    STRETCH_CUSTOM_ASPECT,
    STRETCH_PROTECTED_AREA,
    STRETCH_PROTECTED_CENTER,
    STRETCH_OVERLAY,
    STRETCH_INTERP_MODE,
    STRETCH_CURVATURE,
    STRETCH_VERTICAL_GROUP,
    STRETCH_VERTICAL_MODE,
    STRETCH_VERTICAL_AMOUNT,
    STRETCH_VERTICAL_CURVATURE,
    STRETCH_VERTICAL_GROUP_END,
    STRETCH_COLORMAP_GROUP,
    STRETCH_COLORMAP_ENABLE,
    STRETCH_COLORMAP_HUE,
    STRETCH_COLORMAP_SATURATION,
    STRETCH_COLORMAP_LIGHTNESS,
    STRETCH_COLORMAP_GROUP_END,
    // Added after the others, the only place a new id can go: projects saved
    // before it find their ids unchanged and read it as off.
    STRETCH_USE_PIXEL_ASPECT,
    STRETCH_NUM_PARAMS
};

// Output format popup positions, counted from 1 as the host delivers them.
enum OutputFormatChoice {
    FORMAT_4_3 = 1,
    FORMAT_16_9 = 2,
    FORMAT_21_9 = 3,
    FORMAT_AUTO = 4,
    FORMAT_CUSTOM = 5
};

// Target ratio (width / height) per output format choice minus 1. The Auto
// entry is never read; the Custom entry is the custom slider's default.
extern const float FORMAT_ASPECTS[5];

// Interpolation curves. The horizontal popup yields its position minus 1,
// the vertical popup its position minus 3, so both share 0 to 2.
enum INTERP : int32_t {
    INTERP_NONE = -2,
    INTERP_SAME = -1,
    INTERP_LINEAR = 0,
    INTERP_EXPONENTIAL = 1,
    INTERP_GAMMA = 2
};
