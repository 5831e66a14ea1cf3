// Presets: the stretch controls as a small JSON object whose keys are the
// option names without dashes, for instance
//   { "format": "21:9", "protected-area": 30, "interpolation": "gamma",
//     "curvature": 2.5, "overlay": true }
// Choices are the option words, switches true or false, numbers plain numbers.
// A preset holds only the controls that were set; the others keep the
// effect's defaults when the preset is used.
#pragma once

#include <filesystem>
#include <string>

#include "Controls.h"

namespace pellux::cli {

// Reads a preset of the effect's `controls`. Throws UsageError naming the
// file and the key for a file that cannot be read, is not a JSON object, has
// an unknown key, a value of the wrong type or a value out of range.
ControlValues readPreset(const std::filesystem::path& path, const EffectControls& controls);
ControlValues parsePreset(const std::string& text, const std::string& name,
                          const EffectControls& controls);

// The JSON text of a preset holding `values`.
std::string presetText(const ControlValues& values, const EffectControls& controls);

}  // namespace pellux::cli
