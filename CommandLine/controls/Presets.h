// Presets: the stretch controls as a small JSON object whose keys are the
// option names without dashes, for instance
//   { "format": "21:9", "protected-area": 30, "interpolation": "gamma",
//     "curvature": 2.5, "overlay": true }
// Choices are the option words, switches true or false, numbers plain numbers.
// A preset holds only the controls that were set; the others keep the
// effect's defaults when the preset is used.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "Controls.h"

namespace pellux::cli {

// The largest preset file read: 1 MiB, thousands of times a preset's size.
inline constexpr std::size_t kMaxPresetBytes = std::size_t(1) << 20;

// Reads a preset of the effect's `controls` from a file of at most
// kMaxPresetBytes, as parsePreset does. Throws UsageError naming the file
// when it cannot be read or is larger.
ControlValues readPreset(const std::filesystem::path& path, const EffectControls& controls);
// Reads the preset `text`, called `name` in messages. Throws UsageError
// naming it and, where there is one, the key: for text that is not JSON
// (with its line and column), not a JSON object, a key given twice or that
// is not a control, a value of the wrong type, out of range, or a number
// beyond any double.
ControlValues parsePreset(const std::string& text, const std::string& name,
                          const EffectControls& controls);

// The JSON text of a preset holding `values`.
std::string presetText(const ControlValues& values, const EffectControls& controls);

}  // namespace pellux::cli
