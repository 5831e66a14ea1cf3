/*
 * Keeps the parameters an effect declares, together with their current values, and hands copies of
 * them to the effect for each command. Declarations are checked and completed as they are added,
 * after a built-in input layer that takes index 0. Values then change either through a setter that
 * limits them to the declared range or by taking over what the effect wrote into its copy. Each
 * record is allocated separately and owns its text, so pointers into it hold while further
 * parameters are added, but not past a reset.
 */
#include "ParameterStore.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pellux_host/HostError.h"

namespace pellux::host {

namespace {

// Choices are separated by bars, so "A|B|C" has two bars and counts as three. A text without a bar
// is one choice.
std::size_t choiceCount(const char* choices) {
    return static_cast<std::size_t>(std::count(choices, choices + std::strlen(choices), '|')) + 1;
}

// Infinities are ruled out first because they could pass the range comparisons. The default must
// lie in the valid range; the slider range only has to be in order and is not compared with the
// valid one.
bool validFloatSlider(const PF_FloatSliderDef& fs) {
    const float values[] = {fs.valid_min, fs.valid_max, fs.slider_min, fs.slider_max, fs.dephault};
    for (float v : values) {
        if (!std::isfinite(v)) return false;
    }
    return fs.valid_min <= fs.valid_max && fs.slider_min <= fs.slider_max &&
           fs.dephault >= fs.valid_min && fs.dephault <= fs.valid_max;
}

// Converts to 16.16 fixed point, rounding halves away from zero: 1.5 degrees becomes 98304. The
// limit is applied before the cast, since converting a double that does not fit is undefined.
// 32768 degrees would be 2147483648, one too many, so it becomes 2147483647 and sets clamped.
PF_Fixed degreesToFixed(double degrees, bool& clamped) {
    const double fixed = degrees * 65536.0;
    const double rounded = fixed < 0 ? std::ceil(fixed - 0.5) : std::floor(fixed + 0.5);
    const double limited = std::clamp(rounded, -2147483648.0, 2147483647.0);
    clamped = limited != rounded;
    return static_cast<PF_Fixed>(limited);
}

}  // namespace

ParameterStore::ParameterStore() { reset(); }

// Leaves the store with one record, never empty, which deliver() relies on when it writes the
// layer into the first one. Pointers obtained from find() before the call are no longer valid.
void ParameterStore::reset() {
    params_.clear();
    auto layer = std::make_unique<Stored>();
    layer->def.param_type = PF_Param_LAYER;
    layer->def.uu.id = 0;
    std::strcpy(layer->def.name, "Input");
    params_.push_back(std::move(layer));
}

PF_Err ParameterStore::add(PF_ParamIndex index, const PF_ParamDef* def) {
    // Parameters can only be appended: the index is -1 or exactly the next free one. Just after a
    // reset that is 1, as the input layer holds 0.
    if (index != -1 && index != static_cast<PF_ParamIndex>(params_.size())) {
        return PF_Err_INVALID_INDEX;
    }
    if (def == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    // Ids must be unique, and the input layer already uses 0, so an effect's parameter with id 0
    // is refused.
    for (const auto& p : params_) {
        if (p->def.uu.id == def->uu.id) return PF_Err_BAD_CALLBACK_PARAM;
    }

    // Built aside and appended only at the end, so a refused declaration leaves the store as it
    // was.
    auto stored = std::make_unique<Stored>();
    stored->def = *def;
    // The name field need not be terminated by the effect; the host's copy is.
    stored->def.name[PF_MAX_EFFECT_PARAM_NAME_LEN] = '\0';
    PF_ParamDef& d = stored->def;

    switch (def->param_type) {
        case PF_Param_POPUP: {
            const PF_PopupDef& pd = def->u.pd;
            // The order matters: the count is known to be positive before it is cast to an
            // unsigned type, and the names are known to be non-null before they are read.
            // Positions start at 1, so a default of 0 is refused.
            if (pd.num_choices < 1 || pd.u.namesptr == nullptr ||
                choiceCount(pd.u.namesptr) != static_cast<std::size_t>(pd.num_choices) ||
                pd.dephault < 1 || pd.dephault > pd.num_choices) {
                return PF_Err_BAD_CALLBACK_PARAM;
            }
            // The record keeps its own copy of the names and points at that, so the effect may
            // release its text after the call.
            stored->text = pd.u.namesptr;
            d.u.pd.u.namesptr = stored->text.c_str();
            d.u.pd.value = pd.dephault;
            break;
        }
        case PF_Param_FLOAT_SLIDER:
            if (!validFloatSlider(def->u.fs_d)) return PF_Err_BAD_CALLBACK_PARAM;
            d.u.fs_d.value = def->u.fs_d.dephault;
            break;
        case PF_Param_CHECKBOX:
            // Without a label the pointer leads to an empty text, so readers of the record never
            // meet null here.
            if (def->u.bd.u.nameptr != nullptr) stored->text = def->u.bd.u.nameptr;
            d.u.bd.u.nameptr = stored->text.c_str();
            // Any non-zero default counts as checked and is stored as 1, the same form set() uses.
            d.u.bd.dephault = def->u.bd.dephault != 0 ? 1 : 0;
            d.u.bd.value = d.u.bd.dephault;
            break;
        case PF_Param_ANGLE:
            d.u.ad.value = def->u.ad.dephault;
            break;
        case PF_Param_GROUP_START:
            break;
        case PF_Param_GROUP_END: {
            // Counts the groups still open. After two starts and one end, one is open, so another
            // end is accepted; the one after that finds none and is refused.
            long open = 0;
            for (const auto& p : params_) {
                if (p->def.param_type == PF_Param_GROUP_START) ++open;
                if (p->def.param_type == PF_Param_GROUP_END) --open;
            }
            if (open <= 0) return PF_Err_BAD_CALLBACK_PARAM;
            break;
        }
        default:
            // Only the host's own input layer is a layer parameter here.
            return PF_Err_UNRECOGNIZED_PARAM_TYPE;
    }
    params_.push_back(std::move(stored));
    return PF_Err_NONE;
}

// Copies only the value, leaving the declared range, names and flags alone. The stored type, not
// the one in def, selects the union member to read. The value is taken without limiting it, and an
// index out of range throws from at().
void ParameterStore::takeDeclaredValue(PF_ParamIndex index, const PF_ParamDef& def) {
    PF_ParamDef& stored = params_.at(static_cast<std::size_t>(index))->def;
    switch (stored.param_type) {
        case PF_Param_POPUP:
            stored.u.pd.value = def.u.pd.value;
            break;
        case PF_Param_FLOAT_SLIDER:
            stored.u.fs_d.value = def.u.fs_d.value;
            break;
        case PF_Param_CHECKBOX:
            stored.u.bd.value = def.u.bd.value;
            break;
        case PF_Param_ANGLE:
            stored.u.ad.value = def.u.ad.value;
            break;
        default:
            break;
    }
}

// Only the UI flags are taken over; a value or range changed in def has no effect. The type must
// match the declared one.
PF_Err ParameterStore::updateUI(PF_ParamIndex index, const PF_ParamDef* def) {
    if (index < 0 || static_cast<std::size_t>(index) >= params_.size()) {
        return PF_Err_INVALID_INDEX;
    }
    PF_ParamDef& stored = params_[static_cast<std::size_t>(index)]->def;
    if (def == nullptr || def->param_type != stored.param_type) return PF_Err_BAD_CALLBACK_PARAM;
    stored.ui_flags = def->ui_flags;
    return PF_Err_NONE;
}

// The pointer stays good while parameters are added, because the records themselves do not move,
// and ends with the next reset().
const PF_ParamDef* ParameterStore::find(PF_ParamIndex index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= params_.size()) return nullptr;
    return &params_[static_cast<std::size_t>(index)]->def;
}

const ParameterStore::Stored& ParameterStore::checked(PF_ParamIndex index) const {
    if (find(index) == nullptr) {
        throw HostError("Parameter " + std::to_string(index) + " is not declared; the effect has " +
                        std::to_string(params_.size()) +
                        " parameters (run params setup first to declare them).");
    }
    return *params_[static_cast<std::size_t>(index)];
}

double ParameterStore::set(PF_ParamIndex index, double value, bool& clamped) {
    // The cast removes a const that only checked() adds; this method is itself non-const.
    PF_ParamDef& d = const_cast<Stored&>(checked(index)).def;
    // Tested before any limiting, because std::clamp lets NaN through and it would end up stored.
    if (std::isnan(value)) {
        throw HostError("Parameter " + std::to_string(index) + " (\"" + d.name +
                        "\") cannot take a value that is not a number.");
    }
    double stored = value;
    switch (d.param_type) {
        case PF_Param_POPUP: {
            // Positions are whole numbers; rounding is not a clamp.
            const double position = std::round(value);
            // With five choices, 2.6 is stored as 3 and not reported as clamped, while 9 becomes 5
            // and is.
            stored = std::clamp(position, 1.0, static_cast<double>(d.u.pd.num_choices));
            d.u.pd.value = static_cast<A_long>(stored);
            clamped = stored != position;
            return stored;
        }
        case PF_Param_FLOAT_SLIDER:
            stored = std::clamp(value, static_cast<double>(d.u.fs_d.valid_min),
                                static_cast<double>(d.u.fs_d.valid_max));
            d.u.fs_d.value = stored;
            break;
        case PF_Param_CHECKBOX:
            // Any value other than 0 and 1 is stored as 1 and reported as clamped by the
            // comparison at the end, so 0.5 gives 1 with clamped set.
            stored = value != 0 ? 1 : 0;
            d.u.bd.value = static_cast<A_long>(stored);
            break;
        case PF_Param_ANGLE: {
            double degrees = value;
            // An angle whose range is empty or inverted has no limits.
            if (d.u.ad.valid_min < d.u.ad.valid_max) {
                degrees =
                    std::clamp(degrees, d.u.ad.valid_min / 65536.0, d.u.ad.valid_max / 65536.0);
            }
            bool outOfFixed = false;
            d.u.ad.value = degreesToFixed(degrees, outOfFixed);
            // Rounding to 1/65536 degree is not a clamp.
            clamped = degrees != value || outOfFixed;
            // Returns what was really stored, which can differ slightly from the request: 0.1
            // degrees becomes 6554 / 65536, about 0.100006, with clamped still false.
            return d.u.ad.value / 65536.0;
        }
        default:
            throw HostError("Parameter " + std::to_string(index) + " (\"" + d.name +
                            "\") is a layer or a group and has no value to set.");
    }
    clamped = stored != value;
    return stored;
}

// Reads back in the units set() takes, so an angle comes out in degrees and a popup as its
// position from 1.
double ParameterStore::get(PF_ParamIndex index) const {
    const PF_ParamDef& d = checked(index).def;
    switch (d.param_type) {
        case PF_Param_POPUP:
            return d.u.pd.value;
        case PF_Param_FLOAT_SLIDER:
            return d.u.fs_d.value;
        case PF_Param_CHECKBOX:
            return d.u.bd.value;
        case PF_Param_ANGLE:
            return d.u.ad.value / 65536.0;
        default:
            throw HostError("Parameter " + std::to_string(index) + " (\"" + d.name +
                            "\") is a layer or a group and has no value.");
    }
}

// The effect gets copies, so what it writes there does not change the store by itself. The copies
// are shallow: popup names and checkbox labels still point into the store's text, so they must not
// be used after a reset. Reusing the same vector saves allocations.
void ParameterStore::deliver(const PF_EffectWorld& layer, std::vector<PF_ParamDef>& out) const {
    out.clear();
    out.reserve(params_.size());
    for (const auto& p : params_) out.push_back(p->def);
    // The stored input record has no pixels of its own; the frame's layer is filled in on each
    // delivery.
    out[0].u.ld = layer;
}

}  // namespace pellux::host
