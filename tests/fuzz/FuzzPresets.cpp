// libFuzzer target: the preset reader on any text, against the controls of a
// fixed declarations table, built once, of the kinds and ranges the effect
// declares. Malformed input must end in UsageError and nothing else, and a
// preset that is read writes back to text that reads as the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Controls.h"
#include "Presets.h"
#include "UsageError.h"

namespace {

using namespace pellux::cli;

PF_ParamDef declared(PF_ParamType type, const char* name) {
    PF_ParamDef def{};
    def.param_type = type;
    std::strncpy(def.name, name, sizeof def.name - 1);
    return def;
}

PF_ParamDef popup(const char* name, A_short choices) {
    PF_ParamDef def = declared(PF_Param_POPUP, name);
    def.u.pd.num_choices = choices;
    return def;
}

PF_ParamDef slider(const char* name, float min, float max) {
    PF_ParamDef def = declared(PF_Param_FLOAT_SLIDER, name);
    def.u.fs_d.valid_min = min;
    def.u.fs_d.valid_max = max;
    return def;
}

const EffectControls& controls() {
    static const EffectControls built(std::vector<PF_ParamDef>{
        declared(PF_Param_LAYER, "Input"),
        popup("Output format", 5),
        slider("Custom Aspect Ratio", 1, 5),
        slider("Protected Area", 1, 100),
        slider("Protected Center", 0, 100),
        declared(PF_Param_CHECKBOX, "Stretching Overlay"),
        popup("Interpolation Mode", 3),
        slider("Curvature", 1, 10),
        declared(PF_Param_GROUP_START, "Vertical Stretch"),
        popup("Interpolation Mode", 5),
        slider("Amount", 0, 100),
        slider("Curvature", 1, 10),
        declared(PF_Param_GROUP_END, ""),
        declared(PF_Param_GROUP_START, "Colormapping"),
        declared(PF_Param_CHECKBOX, "Stretch Colormapping"),
        declared(PF_Param_ANGLE, "Hue"),
        slider("Saturation", -100, 100),
        slider("Lightness", -100, 100),
        declared(PF_Param_GROUP_END, ""),
    });
    return built;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ControlValues values;
    try {
        values = parsePreset(text, "fuzz.json", controls());
    } catch (const UsageError&) {
        return 0;
    }
    if (parsePreset(presetText(values, controls()), "again.json", controls()) != values) {
        std::abort();
    }
    return 0;
}
