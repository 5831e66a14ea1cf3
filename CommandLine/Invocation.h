// What the user asked for: the command, its inputs and output, the stretch
// controls and the options of the host and of the encoders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Controls.h"

namespace pellux::cli {

enum class Command { Render, Params, Map, Plot, Info, Help, Version };

enum class Codec { H264, H265, ProRes, FFV1 };

struct Size {
    int width = 0;
    int height = 0;
};

// A range of frames, counted from 0 in presentation order, both ends included.
struct FrameRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
};

// The memory a render may take unless --max-memory says otherwise: 4 GiB.
inline constexpr std::uint64_t kDefaultMaxMemory = std::uint64_t(4) << 30;

struct Invocation {
    Command command = Command::Help;
    std::vector<std::filesystem::path> inputs;
    std::optional<std::filesystem::path> output;
    // The preset's values overlaid with the options given; the format is
    // always set (the tool's default is 16:9).
    ControlValues controls;
    std::optional<Size> comp;  // the composition frame for --format auto
    std::optional<Size> size;  // the input size for map and plot
    int downsample = 1;        // --resolution: 1 full, 2 half, 3 third, 4 quarter
    std::optional<int> depth;  // --depth 8|16; by default the source decides
    int threads = 0;           // 0: one per processor
    std::optional<std::filesystem::path> savePreset;
    bool overwrite = false;
    Codec codec = Codec::H264;
    std::optional<int> crf;
    std::optional<FrameRange> frames;
    std::optional<std::filesystem::path> plugin;
    std::uint64_t maxMemory = kDefaultMaxMemory;  // --max-memory, in bytes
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

// The usage text printed by `pellux-stretch help` and --help.
std::string usageText();

const char* codecName(Codec codec);

}  // namespace pellux::cli
