// The whole-frame render cases: formats, curves and vertical modes, each
// with the frame sizes it is rendered at and the controls it sets.
#pragma once

#include <cmath>
#include <iterator>
#include <ostream>
#include <utility>
#include <vector>

#include "PelluxStretch_Params.h"
#include "pellux_host/HostOptions.h"

namespace render_test {

struct Settings {
    const char* name;
    int format;            // "Output format" position
    double ratio;          // target width / height; for Custom the slider value
    A_long width, height;  // the 16-bit picture; 8-bit pictures are 2/5 of it
    double area, center;   // percent
    int interp;            // 1 Linear, 2 Exponential, 3 Gamma
    double curvature;
    int vertical;  // 1 None, 2 Same, 3 Linear, 4 Exponential, 5 Gamma
    double amount, verticalCurvature;
    A_long compWidth = 0, compHeight = 0;  // Auto only, with the 16-bit picture
};

// Test names and failure messages show the case by its name.
inline void PrintTo(const Settings& s, std::ostream* out) { *out << s.name; }

// The frame sizes of one case at one depth: 8-bit pictures are 2/5 of the
// 16-bit ones, so that their positions fit in 8-bit channels.
struct Sizes {
    A_long width, height, compWidth, compHeight, outputWidth;
};

inline Sizes sizesFor(const Settings& s, bool deep) {
    const auto scaled = [deep](A_long v) { return deep ? v : v * 2 / 5; };
    Sizes z{scaled(s.width), scaled(s.height), scaled(s.compWidth), scaled(s.compHeight), 0};
    const double ratio = s.format == FORMAT_AUTO ? double(z.compWidth) / z.compHeight : s.ratio;
    // No case lies near a half, so single against double precision and the
    // rounding rule play no part here.
    z.outputWidth = static_cast<A_long>(std::floor(z.height * ratio + 0.5));
    return z;
}

inline std::vector<std::pair<StretchParam, double>> controls(const Settings& s) {
    std::vector<std::pair<StretchParam, double>> c = {
        {STRETCH_OUTPUT_FORMAT, s.format},    {STRETCH_PROTECTED_AREA, s.area},
        {STRETCH_PROTECTED_CENTER, s.center}, {STRETCH_INTERP_MODE, s.interp},
        {STRETCH_CURVATURE, s.curvature},     {STRETCH_VERTICAL_MODE, s.vertical},
        {STRETCH_VERTICAL_AMOUNT, s.amount},  {STRETCH_VERTICAL_CURVATURE, s.verticalCurvature}};
    if (s.format == FORMAT_CUSTOM) c.emplace_back(STRETCH_CUSTOM_ASPECT, s.ratio);
    return c;
}

inline pellux::host::HostOptions optionsFor(const Sizes& z) {
    pellux::host::HostOptions options;
    options.compWidth = z.compWidth;
    options.compHeight = z.compHeight;
    return options;
}

// The default controls are the protected area 10 % at the centre 50 %, the
// linear curve with curvature 3, and the vertical mode Same with amount 50.
inline const Settings kSettings[] = {
    {"Widescreen_LinearSame", FORMAT_16_9, 16.0 / 9.0, 640, 480, 10, 50, 1, 3, 2, 50, 3},
    {"FourThirdsFromSquare_ExponentialLeftOfCentre", FORMAT_4_3, 4.0 / 3.0, 480, 480, 10, 30, 2, 3,
     1, 50, 3},
    {"TrueCinema_GammaWithVerticalGamma", FORMAT_21_9, 64.0 / 27.0, 640, 480, 10, 50, 3, 2.5, 5,
     100, 3},
    {"Custom_ExponentialWideAreaWithVerticalExponential", FORMAT_CUSTOM, 2.5, 640, 480, 20, 70, 2,
     5, 4, 80, 2},
    {"NoLeftSide_LinearWithVerticalLinear", FORMAT_16_9, 16.0 / 9.0, 640, 480, 10, 0, 1, 3, 3, 60,
     3},
    {"NarrowerTarget_Crops", FORMAT_4_3, 4.0 / 3.0, 640, 360, 10, 25, 1, 3, 2, 50, 3},
    {"Auto_CompositionLargerThanLayer", FORMAT_AUTO, 0, 640, 480, 10, 50, 2, 3, 2, 50, 3, 1280,
     720},
};

}  // namespace render_test
