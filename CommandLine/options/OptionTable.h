// The option table: for every option its names, the commands that take it,
// how it reads its value into the invocation, how it gives that value back
// as arguments, whether it changes the frames a render makes, and its help.
// The parser, the help, the preview's equivalent command and the pieces'
// fingerprint all read this one table.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Controls.h"
#include "Invocation.h"

namespace pellux::cli {

// An invocation being read, with the effect's controls loaded the first
// time a control option or preset needs them.
class Parsing {
public:
    Parsing(const ControlsLoader& loadControls, std::optional<std::filesystem::path> plugin)
        : loadControls_(loadControls), plugin_(std::move(plugin)) {}

    const EffectControls& controls() {
        if (controls_ == nullptr) controls_ = &loadControls_(plugin_);
        return *controls_;
    }
    const Control& control(const ControlOption& option) { return *controls().find(option.key); }

    Invocation invocation;
    ControlValues given;  // controls set on the command line, overlaid on the preset
    std::optional<std::filesystem::path> preset;

private:
    const ControlsLoader& loadControls_;
    std::optional<std::filesystem::path> plugin_;  // the module --plugin names
    const EffectControls* controls_ = nullptr;
};

using Arguments = std::vector<std::string>;

// What the help says of an option for some of the commands that take it.
struct OptionText {
    unsigned commands;     // those it speaks for; kAll: every command that takes the option
    const char* text;      // what the option does there
    const char* dephault;  // its default there, or that it is required
};

// Whether an option changes the frames a render makes (so that pieces
// rendered with different values cannot be joined).
enum class Bearing { Frames, Other };

struct OptionSpec {
    std::string name;   // with the dashes
    const char* alias;  // a short name for the same option, or nullptr
    unsigned commands;  // see Commands.h
    bool takesValue;    // for a control option, the effect's declaration decides
    Bearing bearing;
    std::string value;              // the help's placeholder for the value; empty for a switch
    std::vector<OptionText> texts;  // a control's default is the effect's (dephault nullptr)
    std::function<void(Parsing&, const std::string& value)> apply;
    // The arguments that give the invocation's value of this option; none
    // where the option was not given or its value is the default.
    std::function<Arguments(const Invocation&, const EffectControls&)> arguments;
    const ControlOption* control = nullptr;  // the control the option sets
};

// Every option, in the help's order: the others first, then the controls
// in parameter order.
const std::vector<OptionSpec>& options();
const OptionSpec* findOption(const std::string& name);

// The arguments of every option of `commands` that `invocation` sets, in
// the table's order; with `bearing` Frames, of those options only that
// change the frames. Read by the same parser, they give the same settings.
Arguments optionArguments(const Invocation& invocation, const EffectControls& controls,
                          unsigned commands, std::optional<Bearing> bearing = std::nullopt);

// The render command for `invocation` (a render): the command word, the
// inputs and every option it sets.
Arguments renderArguments(const Invocation& invocation, const EffectControls& controls);

// Everything of a render that changes its frames, as the options that set
// it, after the tool's version: what a piece records so that join refuses
// pieces rendered differently. Inputs, outputs, frame ranges, threads and
// the memory cap are left out.
std::string renderFingerprint(const Invocation& invocation, const EffectControls& controls);

}  // namespace pellux::cli
