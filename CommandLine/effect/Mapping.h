// The stretch's mapping as the effect itself draws it: which input position
// it asks our host to sample for each output column, observed through the
// host's sample observer while it renders a frame of the given size.
#pragma once

#include <string>
#include <vector>

#include "Controls.h"
#include "StretchSettings.h"
#include "pellux_host/PluginModule.h"

namespace pellux::cli {

struct ColumnSample {
    double sourceX = 0;        // on the top row, input pixels
    double sourceYTop = 0;     // row sampled for the top output row
    double sourceYBottom = 0;  // row sampled for the bottom output row
    // The column shows the input unstretched: its sample lies one input
    // pixel from a neighbour's, between the input's first and last pixels.
    bool unstretched = false;
};

struct Mapping {
    int inputWidth = 0;  // at the render's resolution
    int inputHeight = 0;
    std::vector<ColumnSample> columns;  // one per column of the stretched picture
    ControlValues settings;             // every control as the effect rendered it
};

// Renders one frame of settings.size with the settings' controls and
// records the effect's samples. Positions are in input pixels without the
// input's origin offset. Throws UsageError or host::HostError.
Mapping observeMapping(const host::PluginModule& module, const StretchSettings& settings);

// "column,source_x,source_y_top,source_y_bottom" and one row per column,
// six decimals.
std::string mappingCsv(const Mapping& mapping);

// The controls that shaped the mapping, as the options that set them:
// "--format 16:9 --protected-area 10 ...". The visual aids are left out, and
// the ratio of --format custom with any other format. The plot and the
// preview both print it.
std::string mappingSubtitle(const Mapping& mapping, const EffectControls& controls);

// An SVG picture: source position against output column, the local
// horizontal magnification, and the unstretched columns (the protected
// area) shaded, under a title naming `input`, the size the mapping was
// observed on, and the mapping's subtitle.
std::string mappingSvg(const Mapping& mapping, Size input, const EffectControls& controls);

}  // namespace pellux::cli
