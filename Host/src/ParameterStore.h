// The host's parameters of one effect instance: the definitions the effect
// declared (copied, with the host's own copies of the strings they point
// to), their current values and their user-interface flags.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "HostEffect.h"

namespace pellux::host {

class ParameterStore {
public:
    // Starts with the input layer alone, as parameter 0 with id 0.
    ParameterStore();

    // Drops every declaration but the input layer.
    void reset();

    // What inter.add_param does: index -1 (or the current count) appends a
    // copy of def with its value set to its default. Refuses definitions no
    // host could show with PF_Err_BAD_CALLBACK_PARAM, types it cannot hold
    // with PF_Err_UNRECOGNIZED_PARAM_TYPE and other indices with
    // PF_Err_INVALID_INDEX; a refused definition is not stored.
    PF_Err add(PF_ParamIndex index, const PF_ParamDef* def);

    // The value def was declared with becomes the parameter's value, as for
    // a parameter that a saved project lacks.
    void takeDeclaredValue(PF_ParamIndex index, const PF_ParamDef& def);

    // What PF_UpdateParamUI does: adopts def's ui_flags for the parameter.
    PF_Err updateUI(PF_ParamIndex index, const PF_ParamDef* def);

    std::size_t count() const { return params_.size(); }
    // nullptr for an index that was not declared.
    const PF_ParamDef* find(PF_ParamIndex index) const;

    // Value in delivery units (popup position, slider value, checkbox 0/1,
    // angle in degrees); sets clamped when it had to be limited. Throw
    // HostError for parameters without a value and for NaN.
    double set(PF_ParamIndex index, double value, bool& clamped);
    double get(PF_ParamIndex index) const;

    // Fresh copies of every definition for one command, the layer given the
    // input world.
    void deliver(const PF_EffectWorld& layer, std::vector<PF_ParamDef>& out) const;

private:
    struct Stored {
        PF_ParamDef def;
        std::string text;  // choice string of a popup, label of a checkbox
    };

    const Stored& checked(PF_ParamIndex index) const;

    std::vector<std::unique_ptr<Stored>> params_;
};

}  // namespace pellux::host
