// What the user asked for: the command, its inputs and output, the render
// settings and the options of the other commands.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Controls.h"
#include "RenderSettings.h"

namespace pellux::cli {

enum class Command { Render, Params, Map, Plot, Info, Plan, Join, Help, Version, Preview };

// The output format the tool renders when none is given. The effect's own
// default, Auto, needs the composition frame, which a file does not have.
constexpr OutputFormatChoice kToolFormat = FORMAT_16_9;

struct Invocation {
    Command command = Command::Help;
    std::optional<Command> helpTopic;  // help: the command whose options to show, else all
    std::vector<std::filesystem::path> inputs;
    std::optional<std::filesystem::path> output;
    RenderSettings settings;
    std::optional<std::filesystem::path> savePreset;
    bool overwrite = false;
    std::optional<std::filesystem::path> plugin;
    std::vector<std::string> warnings;  // settings that are valid but do nothing
    // preview: the port to serve on (0 picks a free one) and the frame shown first.
    int port = 0;
    std::optional<std::int64_t> frame;
    // plan: cut into this many spans, or into spans of this many frames;
    // --json prints them as JSON.
    std::optional<std::int64_t> pieces;
    std::optional<std::int64_t> pieceFrames;
    bool json = false;
};

// Loads the effect module that --plugin names (or, without it, the one the
// tool finds by itself) and returns the controls it declares.
using ControlsLoader =
    std::function<const EffectControls&(const std::optional<std::filesystem::path>& plugin)>;

// Parses argv (without the program name). Throws UsageError naming the
// option and what it accepts; a preset named with --preset is read here.
// The first control option or preset has the effect's controls loaded
// through `loadControls`: their values are checked against what the effect
// declares.
Invocation parseInvocation(const std::vector<std::string>& args,
                           const ControlsLoader& loadControls);

}  // namespace pellux::cli
