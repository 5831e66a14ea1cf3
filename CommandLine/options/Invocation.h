// What the user asked for: the command, its inputs and output, the stretch
// controls and the options of the host and of the encoders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Codecs.h"
#include "Controls.h"
#include "Frames.h"

namespace pellux::cli {

enum class Command { Render, Params, Map, Plot, Info, Plan, Join, Help, Version, Preview };

// The memory a render may take unless --max-memory says otherwise: 4 GiB.
inline constexpr std::uint64_t kDefaultMaxMemory = std::uint64_t(4) << 30;

// The output format the tool renders when none is given. The effect's own
// default, Auto, needs the composition frame, which a file does not have.
constexpr OutputFormatChoice kToolFormat = FORMAT_16_9;

struct Invocation {
    Command command = Command::Help;
    std::optional<Command> helpTopic;  // help: the command whose options to show, else all
    std::vector<std::filesystem::path> inputs;
    std::optional<std::filesystem::path> output;
    // The preset's values overlaid with the options given; the format is
    // always set (the tool's default is 16:9).
    ControlValues controls;
    std::optional<Size> comp;  // the composition frame for --format auto (or --size)
    std::optional<Size> size;  // map and plot: the input size; render: the output frame
    std::optional<int> width;  // the output width at the input's height (--width)
    int downsample = 1;        // --resolution: 1 full, 2 half, 3 third, 4 quarter
    std::optional<int> depth;  // --depth 8|16; by default the source decides
    int threads = 0;           // 0: one per processor
    std::optional<std::filesystem::path> savePreset;
    bool overwrite = false;
    bool allowDamaged = false;   // a damaged input is stretched as far as it reads, with a warning
    std::optional<Codec> codec;  // by default a video keeps its own codec
    std::optional<int> crf;
    std::optional<std::string> encoderPreset;
    std::optional<std::int64_t> bitrate;  // bits a second
    std::optional<FrameRange> frames;
    std::optional<std::filesystem::path> plugin;
    std::uint64_t maxMemory = kDefaultMaxMemory;  // --max-memory, in bytes
    std::vector<std::string> warnings;            // settings that are valid but do nothing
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

// The help printed by `pellux-stretch help` and --help, or for one command
// by `help COMMAND` and `COMMAND --help`: the commands, and every option (of
// that command) with its values and its default. A control's range and
// default are the effect's, from `controls`; without them (null) a closing
// line gives `unloaded`, why the module could not be loaded.
std::string helpText(std::optional<Command> command, const EffectControls* controls,
                     const std::string& unloaded);

// The tool's default format, and the effect's own where `controls` show it
// differs: "16:9 (the effect's own default is auto, which needs --comp)".
std::string formatDefault(const EffectControls* controls);

}  // namespace pellux::cli
