#include "Help.h"

#include "Commands.h"
#include "OptionTable.h"

namespace pellux::cli {

namespace {

// Help entries: the term two spaces in, its description from column 39 (on
// the next line when the term reaches it), wrapped within 80 columns.
constexpr std::size_t kDescriptionColumn = 39;
constexpr std::size_t kHelpWidth = 80;

// Appends `words` to `line`, starting a new line with `indent` before a word
// that would pass the width, and ends the last line.
void addWrapped(std::string& text, std::string line, const std::string& words,
                const std::string& indent) {
    bool first = true;
    for (std::size_t start = 0; start < words.size();) {
        std::size_t end = words.find(' ', start);
        if (end == std::string::npos) end = words.size();
        const std::string word = words.substr(start, end - start);
        if (!first && line.size() + 1 + word.size() > kHelpWidth) {
            text += line + "\n";
            line = indent;
            first = true;
        }
        line += (first ? "" : " ") + word;
        first = false;
        start = end + 1;
    }
    text += line + "\n";
}

void addEntry(std::string& text, const std::string& term, const std::string& description) {
    const std::string indent(kDescriptionColumn, ' ');
    std::string line = "  " + term;
    if (description.empty()) {
        text += line + "\n";
        return;
    }
    if (line.size() + 2 > kDescriptionColumn) {
        text += line + "\n";
        line = indent;
    } else {
        line.resize(kDescriptionColumn, ' ');
    }
    addWrapped(text, line, description, indent);
}

// The option as the help's term shows it: its names and its value.
std::string optionTerm(const OptionSpec& option) {
    std::string term = option.alias != nullptr ? std::string(option.alias) + ", " : "";
    term += option.name;
    std::string value = option.value;
    if (option.control != nullptr && !option.control->words.empty()) {
        value.clear();
        for (const char* word : option.control->words) {
            value += (value.empty() ? "" : "|") + std::string(word);
        }
    }
    return value.empty() ? term : term + " " + value;
}

// What a control option does and its default: the control's range and
// default are the effect's, from `controls` when the module could be loaded.
std::string controlDescription(const OptionSpec& option, const EffectControls* controls) {
    std::string description = option.texts.front().text;
    // The format's default is the tool's.
    if (option.control->param == STRETCH_OUTPUT_FORMAT) {
        return description + "; default " + formatDefault(controls);
    }
    const Control* control = controls != nullptr ? controls->find(option.control->key) : nullptr;
    if (control == nullptr) return description + "; default: the effect's (see params)";
    description += "; ";
    if (control->kind == ControlKind::Number) description += acceptedValues(*control) + ", ";
    description += control->kind == ControlKind::Switch
                       ? std::string(control->dephault != 0 ? "default on" : "default off")
                       : "default " + formatControlValue(*control, control->dephault);
    return description;
}

// What an option does for `commands` (one command's bit, or kAll) and its
// default there. In the help of every command, each text is prefixed with
// the commands it is for, unless the option is every command's.
std::string optionDescription(const OptionSpec& option, unsigned commands,
                              const EffectControls* controls) {
    if (option.control != nullptr) return controlDescription(option, controls);
    std::string description;
    for (const OptionText& text : option.texts) {
        const unsigned speaksFor = text.commands & option.commands;
        if ((speaksFor & commands) == 0) continue;
        std::string part = std::string(text.text) + "; " + text.dephault;
        if (commands == kAll && option.commands != kAll) {
            part = commandList(speaksFor) + ": " + part;
        }
        description += (description.empty() ? "" : "; ") + part;
    }
    return description;
}

// The entries of the options that `commands` take, of the controls or of
// the others.
void addOptions(std::string& text, unsigned commands, bool controlsOnly,
                const EffectControls* controls) {
    for (const OptionSpec& option : options()) {
        if ((option.commands & commands) == 0 || (option.control != nullptr) != controlsOnly) {
            continue;
        }
        addEntry(text, optionTerm(option), optionDescription(option, commands, controls));
    }
}

const char* const kSummary =
    "pellux-stretch: stretch pictures and video to another aspect ratio through the\n"
    "Pellux Stretch effect.\n";

}  // namespace

std::string formatDefault(const EffectControls* controls) {
    const std::string tool = findControlOption("format")->words[kToolFormat - 1];
    const Control* format = controls != nullptr ? controls->find("format") : nullptr;
    if (format == nullptr || format->dephault == static_cast<double>(kToolFormat)) return tool;
    const std::string effect = formatControlValue(*format, format->dephault);
    return tool + " (the effect's own default is " + effect +
           (format->dephault == static_cast<double>(FORMAT_AUTO) ? ", which needs --comp)" : ")");
}

std::string helpText(std::optional<Command> command, const EffectControls* controls,
                     const std::string& unloaded) {
    std::string text;
    const CommandHelp* topic = nullptr;
    for (const CommandHelp& candidate : commandHelps()) {
        if (command && candidate.command == *command) topic = &candidate;
    }
    const unsigned bit = topic != nullptr ? commandBit(topic->command) : kAll;
    if (bit == kAll) {
        text += kSummary;
        text += "\nCommands\n";
        for (const CommandHelp& entry : commandHelps()) addEntry(text, entry.synopsis, entry.text);
    } else {
        addWrapped(text, {},
                   std::string("pellux-stretch ") + topic->word + ": " + topic->text + ".", {});
        text += "\nUsage\n";
        addEntry(text, std::string("pellux-stretch ") + topic->synopsis, "");
    }
    if (bit & kStretching) {
        // Within 80 columns: beside the list of commands, the note is shorter.
        text += "\nStretch controls (" +
                (bit == kAll ? commandList(kStretching) + "; unset, the effect's default)"
                             : std::string("unset ones keep the effect's defaults)")) +
                "\n";
        addOptions(text, bit, true, controls);
    }
    text += "\nOptions\n";
    addOptions(text, bit, false, controls);
    addEntry(text, "-h, --help", "this help");
    if (bit == kAll) addEntry(text, "--version", "the program's version");
    if (controls == nullptr) {
        text += "\n";
        addWrapped(text, {},
                   "The effect module could not be loaded (" + unloaded +
                       "), so the controls' ranges and defaults are not shown.",
                   {});
    }
    return text;
}

}  // namespace pellux::cli
