/*
 * Turns the argument list into an Invocation in two passes. The first looks for --plugin alone,
 * because whether a control option takes a value depends on the module's controls; the second
 * reads the arguments in order and lets each option's table entry store its value. Afterwards the
 * layers are merged, preset below command line, then the frame and the default format are filled
 * in, and the result is checked as a whole. Help and version leave before any of this, and --help
 * met among the options returns at once.
 */
#include "Invocation.h"

#include "ArgumentReader.h"
#include "Checks.h"
#include "Commands.h"
#include "OptionTable.h"
#include "Presets.h"
#include "UsageError.h"

namespace pellux::cli {

namespace {

// The module that --plugin names, read ahead of the other options: how a
// control option reads depends on what the module declares. Control options
// are read here as if they took no value; a control value "--plugin" is
// refused anyway, so the module found is the one the full reading finds.
std::optional<std::filesystem::path> pluginOption(const std::vector<std::string>& args) {
    std::optional<std::filesystem::path> plugin;
    ArgumentReader reader(args);
    // An unknown name takes no value in this pass and raises no error; the full reading reports
    // it.
    while (const auto argument = reader.next([](const std::string& name) {
        const OptionSpec* optionSpec = findOption(name);
        return optionSpec != nullptr && optionSpec->control == nullptr && optionSpec->takesValue;
    })) {
        if (argument->option && argument->text == "--plugin" && argument->value) {
            // A repeated --plugin overwrites the earlier one, so the last counts.
            plugin = *argument->value;
        }
    }
    return plugin;
}

Invocation helpOrVersion(Command command, const std::vector<std::string>& args) {
    Invocation inv;
    inv.command = command;
    if (command == Command::Help && args.size() > 1) {
        inv.helpTopic = commandNamed(args[1]);
        // "help help" and "help --version" name known commands but have no bit, so they are
        // refused here.
        if (commandBit(*inv.helpTopic) == 0) {
            throw UsageError("help " + args[1] + ": give one of the commands " +
                             commandList(kAll, "or"));
        }
    }
    return inv;
}

}  // namespace

Invocation parseInvocation(const std::vector<std::string>& args,
                           const ControlsLoader& loadControls) {
    if (args.empty()) {
        throw UsageError("no command given; run pellux-stretch help for the commands");
    }
    const std::string& word = args[0];
    const Command command = commandNamed(word);
    if (command == Command::Help || command == Command::Version) {
        return helpOrVersion(command, args);
    }

    // Must come before Parsing is built, which is handed the path along with the loader.
    const std::optional<std::filesystem::path> plugin = pluginOption(args);
    Parsing parsing(loadControls, plugin);
    Invocation& inv = parsing.invocation;
    inv.command = command;
    const unsigned bit = commandBit(command);
    const auto takesValue = [&](const std::string& name) {
        const OptionSpec* optionSpec = findOption(name);
        // An option that is unknown or belongs to another command takes no value, so the argument
        // after it is not swallowed. The loop below then throws for the option itself, without
        // asking for the module's controls.
        if (optionSpec == nullptr || (optionSpec->commands & bit) == 0) return false;
        if (optionSpec->control == nullptr) return optionSpec->takesValue;
        return parsing.control(*optionSpec->control).kind != ControlKind::Switch;
    };
    ArgumentReader reader(args);
    while (const auto argument = reader.next(takesValue)) {
        const std::string& name = argument->text;
        if (!argument->option) {
            if ((bit & kTakesFiles) == 0) {
                throw UsageError("unexpected argument '" + name + "'; only " +
                                 commandList(kTakesFiles) + " take files");
            }
            inv.inputs.emplace_back(name);
            continue;
        }
        // Handled before the table lookup. What was read so far is dropped except for the plugin,
        // but an error in an earlier argument has already been thrown.
        if ((name == "--help" || name == "-h") && !argument->value) {
            Invocation help;
            help.command = Command::Help;
            help.helpTopic = command;
            help.plugin = plugin;
            return help;
        }
        const OptionSpec* optionSpec = findOption(name);
        if (optionSpec == nullptr) {
            throw UsageError("unknown option " + name + "; run pellux-stretch " + word +
                             " --help for its options");
        }
        if ((optionSpec->commands & bit) == 0) {
            throw UsageError("option " + name + " does not apply to " + word +
                             "; run pellux-stretch " + word + " --help for its options");
        }
        // The reader takes whatever follows as the value, even text starting with '-', so a value
        // is missing here only when the option came last.
        if (takesValue(name) && !argument->value) {
            throw UsageError("option " + name + " needs a value");
        }
        // Reached by the '=' form, such as a switch written "--name=1".
        if (!takesValue(name) && argument->value) {
            throw UsageError("option " + name + " takes no value");
        }
        optionSpec->apply(parsing, argument->value.value_or(std::string()));
    }

    ControlValues& controls = inv.settings.stretch.controls;
    // The preset replaces the whole set of controls and the command line's values are laid over
    // it, so an explicit option wins wherever the preset was named.
    if (parsing.preset) controls = readPreset(*parsing.preset, parsing.controls());
    for (const auto& [param, value] : parsing.given) controls[param] = value;
    // For map and plot, --size is the size of the input, so the frame is not fixed from it.
    if (command == Command::Render) fixFrame(inv, parsing.given);
    // After fixFrame, so that the Auto format set for --size, or a format from a preset, is kept;
    // the tool's default fills only a gap.
    if ((bit & kStretching) && !valueOf(controls, STRETCH_OUTPUT_FORMAT)) {
        controls[STRETCH_OUTPUT_FORMAT] = kToolFormat;
    }
    // Runs on the merged values, so a conflict between a preset and an option is found too.
    checkInvocation(inv);
    warnOfIdleColormap(parsing);
    return inv;
}

}  // namespace pellux::cli
