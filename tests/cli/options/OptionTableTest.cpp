// The option table turning settings back into options: the pieces'
// fingerprint and the preview's render command are made from it, and each
// command's help reads its own texts from it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "BuiltEffect.h"
#include "Commands.h"
#include "Harness.h"
#include "Help.h"
#include "OptionTable.h"

using namespace pellux::cli;
using namespace pellux::clitest;

namespace {

const std::vector<std::string> kRenderCommand = {"render", "in.mov", "-o", "out.mov"};

Invocation renderWith(const std::vector<std::string>& options) {
    std::vector<std::string> args = kRenderCommand;
    args.insert(args.end(), options.begin(), options.end());
    return parse(args);
}

// A change of one option against the render it is compared with, and
// whether a render with it makes other frames.
struct Change {
    std::vector<std::string> base;     // options of both renders
    std::vector<std::string> changed;  // the option as given to the other
    bool changesFrames;
};

// A value of a control other than its declared default, and what it needs
// to take effect on the command line.
Change controlChange(const Control& control) {
    const std::string option = std::string("--") + control.option->key;
    switch (control.kind) {
        case ControlKind::Switch:
            return {{}, {option}, true};
        case ControlKind::Choice: {
            // Auto needs a composition frame; any other word will do.
            for (std::size_t i = 0; i < control.choices.size(); ++i) {
                const std::string word = control.choices[i];
                if (static_cast<double>(i + 1) != control.dephault && word != "auto") {
                    return {{}, {option, word}, true};
                }
            }
            break;
        }
        case ControlKind::Number:
        case ControlKind::Angle:
            break;
    }
    const double value = control.dephault != control.max ? control.max : control.min;
    std::vector<std::string> base;
    if (control.option->param == STRETCH_CUSTOM_ASPECT) base = {"--format", "custom"};
    std::vector<std::string> changed = base;
    changed.insert(changed.end(), {option, formatControlValue(control, value)});
    return {base, changed, true};
}

}  // namespace

// Every option render takes, the controls among them, is either part of the
// fingerprint, so that pieces rendered with different frames are never
// joined, or leaves it as it is; an option added to the table without a case
// here fails until it has one.
TEST(OptionTable, EveryOptionThatChangesTheFramesChangesTheFingerprint) {
    TempDir dir;
    const std::string preset = (dir / "preset.json").string();
    writeFile(preset, R"({"curvature": 5})");
    const std::map<std::string, Change> changes = {
        {"--output", {{}, {"-o", "elsewhere.mov"}, false}},
        {"--comp",
         {{"--format", "auto", "--comp", "1920x1080"},
          {"--format", "auto", "--comp", "1920x800"},
          true}},
        {"--size", {{}, {"--size", "1920x800"}, true}},
        {"--width", {{}, {"--width", "2048"}, true}},
        {"--resolution", {{}, {"--resolution", "half"}, true}},
        {"--depth", {{}, {"--depth", "16"}, true}},
        // Pictures only: no piece is a picture.
        {"--quality", {{}, {"--quality", "80"}, false}},
        {"--threads", {{}, {"--threads", "3"}, false}},
        {"--preset", {{}, {"--preset", preset}, true}},
        {"--save-preset", {{}, {"--save-preset", (dir / "saved.json").string()}, false}},
        {"--overwrite", {{}, {"--overwrite"}, false}},
        {"--allow-damaged", {{}, {"--allow-damaged"}, true}},
        {"--codec", {{}, {"--codec", "ffv1"}, true}},
        {"--crf", {{}, {"--crf", "23"}, true}},
        {"--encoder-preset", {{}, {"--encoder-preset", "slow"}, true}},
        {"--bitrate", {{}, {"--bitrate", "8M"}, true}},
        // The pieces of one render differ by their frames alone.
        {"--frames", {{}, {"--frames", "10-19"}, false}},
        // The frames' times of a sequence made into a video in pieces.
        {"--rate", {{}, {"--rate", "25"}, true}},
        {"--max-memory", {{}, {"--max-memory", "1G"}, false}},
        // The same effect wherever its module lies.
        {"--plugin", {{}, {"--plugin", "elsewhere.so"}, false}},
    };
    for (const OptionSpec& option : options()) {
        if ((option.commands & kRender) == 0) continue;
        SCOPED_TRACE(option.name);
        const auto known = changes.find(option.name);
        const Change change = option.control != nullptr
                                  ? controlChange(*builtControls().find(option.control->key))
                              : known != changes.end() ? known->second
                                                       : Change{};
        if (option.control == nullptr && known == changes.end()) {
            ADD_FAILURE() << "no case for " << option.name << "; add one";
            continue;
        }
        const Invocation base = renderWith(change.base);
        const Invocation changed = renderWith(change.changed);
        const std::string before = renderFingerprint(base, builtControls());
        const std::string after = renderFingerprint(changed, builtControls());
        EXPECT_EQ(before != after, change.changesFrames) << before << "\n" << after;
        // The arguments the table gives back read as the same settings.
        const Arguments args = renderArguments(changed, builtControls());
        EXPECT_EQ(renderArguments(parse(args), builtControls()), args);
        EXPECT_EQ(renderFingerprint(parse(args), builtControls()), after);
    }
}

TEST(OptionTable, TheFingerprintIsTheSameHoweverTheSettingsAreSpelled) {
    TempDir dir;
    const std::string preset = (dir / "preset.json").string();
    writeFile(preset, R"({"format": "21:9", "protected-area": 30})");
    const std::string spelled = renderFingerprint(
        renderWith({"--format", "21:9", "--protected-area", "30", "--bitrate", "8M"}),
        builtControls());
    EXPECT_EQ(
        renderFingerprint(renderWith({"--preset", preset, "--bitrate", "8000k"}), builtControls()),
        spelled);
    EXPECT_EQ(renderFingerprint(renderWith({"--bitrate=8000000", "--protected-area=30",
                                            "--format=21:9", "--threads", "2"}),
                                builtControls()),
              spelled);
}

// Each command's help gives each option's text for that command only; the
// help of every command names the commands each text is for, once.
TEST(OptionTable, EachCommandsHelpShowsItsOwnTexts) {
    const std::vector<std::string> words = {"render", "preview", "params", "map",
                                            "plot",   "info",    "plan",   "join"};
    for (const CommandHelp& command : commandHelps()) {
        if (commandBit(command.command) == 0) continue;
        SCOPED_TRACE(command.word);
        const std::string help = helpText(command.command, &builtControls(), "");
        const std::string options = help.substr(help.find("\nOptions\n"));
        for (const std::string& word : words) {
            EXPECT_EQ(options.find(word + ":"), std::string::npos) << options;
            EXPECT_EQ(options.find("for " + word), std::string::npos) << options;
        }
    }
    const std::string join = helpText(Command::Join, &builtControls(), "");
    EXPECT_EQ(join.find("folder"), std::string::npos) << join;
    // One space between words, wherever the help wrapped them.
    std::string all;
    for (const char c : helpText(std::nullopt, &builtControls(), "")) {
        const char blank = c == '\n' ? ' ' : c;
        if (blank != ' ' || (!all.empty() && all.back() != ' ')) all += blank;
    }
    for (const std::string& word : words) {
        for (const std::string& next : words) {
            // A list of commands after a list of commands.
            for (const char* after : {":", ",", " and"}) {
                EXPECT_EQ(all.find(word + ": " + next + after), std::string::npos) << all;
            }
        }
    }
    EXPECT_NE(all.find("map and plot: the size of the input to map; required; render: the exact"),
              std::string::npos)
        << all;
}
