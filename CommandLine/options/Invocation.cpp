#include "Invocation.h"

#include <charconv>
#include <functional>
#include <set>

#include "MemoryBudget.h"
#include "Presets.h"
#include "UsageError.h"

namespace pellux::cli {

namespace {

// Which commands accept an option.
enum : unsigned {
    kRender = 1u << 0,
    kParams = 1u << 1,
    kMap = 1u << 2,
    kPlot = 1u << 3,
    kInfo = 1u << 4,
    kPreview = 1u << 5,
    kPlan = 1u << 6,
    kJoin = 1u << 7,
    kRendering = kRender | kPreview,
    kStretching = kRender | kMap | kPlot | kPreview,
    // the commands that load the effect
    kEffect = kRender | kParams | kMap | kPlot | kInfo | kPreview,
    kAll = kEffect | kPlan | kJoin,
    kTakesFiles = kRender | kPreview | kPlan | kJoin,
};

class Parsing {
public:
    Parsing(const ControlsLoader& loadControls, std::optional<std::filesystem::path> plugin)
        : loadControls_(loadControls), plugin_(std::move(plugin)) {}

    // The effect's controls, loaded the first time they are needed.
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

// What the help says of an option: its value's placeholder (empty for a
// switch), what it does, and its default or that it is required. A control
// option's default is the effect's, so the help asks the declarations.
struct OptionHelp {
    const char* value;
    const char* text;
    const char* dephault;
};

struct OptionSpec {
    std::string name;  // with the dashes
    bool takesValue;   // for a control option, the effect's declaration decides
    unsigned commands;
    std::function<void(Parsing&, const std::string& value)> apply;
    OptionHelp help;
    const ControlOption* control = nullptr;  // the control the option sets
    const char* alias = nullptr;             // a short name for the same option
};

// One argument after the command word.
struct Argument {
    bool option = false;  // an option, else an operand (an input)
    std::string text;     // the option's name, or the operand
    std::optional<std::string> value;
};

// Reads the arguments after the command word one at a time. An option takes
// the next argument as its value when it has none after '=' and
// `takesValue` says it takes one; it is asked as the option is met. After
// "--" every argument is an operand.
class ArgumentReader {
public:
    explicit ArgumentReader(const std::vector<std::string>& args) : args_(args) {}

    std::optional<Argument> next(const std::function<bool(const std::string& name)>& takesValue) {
        while (next_ < args_.size()) {
            const std::string& arg = args_[next_++];
            if (optionsEnded_ || arg.size() < 2 || arg[0] != '-') return Argument{false, arg, {}};
            if (arg == "--") {
                optionsEnded_ = true;
                continue;
            }
            Argument option{true, arg, {}};
            if (const auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
                option.text = arg.substr(0, eq);
                option.value = arg.substr(eq + 1);
            } else if (next_ < args_.size() && takesValue(arg)) {
                option.value = args_[next_++];
            }
            return option;
        }
        return std::nullopt;
    }

private:
    const std::vector<std::string>& args_;
    std::size_t next_ = 1;
    bool optionsEnded_ = false;
};

long long parseInteger(const std::string& text, const std::string& option, long long min,
                       long long max) {
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < min || value > max) {
        throw UsageError(option + " " + text + ": give a whole number from " + std::to_string(min) +
                         " to " + std::to_string(max));
    }
    return value;
}

Size parseSize(const std::string& text, const std::string& option) {
    const auto x = text.find('x');
    if (x == std::string::npos) {
        throw UsageError(option + " " + text + ": give the size as WIDTHxHEIGHT, e.g. 1920x1080");
    }
    const std::string what = option + " " + text;
    Size size;
    size.width =
        static_cast<int>(parseInteger(text.substr(0, x), what + " (width)", 1, kMaxFrameSide));
    size.height =
        static_cast<int>(parseInteger(text.substr(x + 1), what + " (height)", 1, kMaxFrameSide));
    return size;
}

FrameRange parseFrames(const std::string& text) {
    const auto dash = text.find('-');
    if (dash == std::string::npos) {
        throw UsageError("--frames " + text + ": give the range as FIRST-LAST, e.g. 0-99 " +
                         "(frames counted from 0, both included)");
    }
    constexpr long long kMax = 1LL << 40;
    FrameRange range;
    range.first = parseInteger(text.substr(0, dash), "--frames (first frame)", 0, kMax);
    range.last = parseInteger(text.substr(dash + 1), "--frames (last frame)", 0, kMax);
    if (range.last < range.first) {
        throw UsageError("--frames " + text + ": the last frame comes before the first");
    }
    return range;
}

// Bits a second, as a whole number with an optional k or M (thousands,
// millions): 8M, 2500k, 800000.
std::int64_t parseBitrate(const std::string& text) {
    std::string digits = text;
    long long scale = 1;
    if (!digits.empty() && (digits.back() == 'k' || digits.back() == 'M')) {
        scale = digits.back() == 'k' ? 1000 : 1000000;
        digits.pop_back();
    }
    constexpr long long kMaxBitrate = 10'000'000'000LL;
    long long value = 0;
    const char* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, value);
    if (digits.empty() || ec != std::errc() || ptr != end || value < 1 ||
        value > kMaxBitrate / scale) {
        throw UsageError("--bitrate " + text +
                         ": give bits a second as a whole number, with k or M for thousands or "
                         "millions, e.g. 8M or 2500k");
    }
    return value * scale;
}

template <class T>
T pickWord(const std::string& text, const std::string& option,
           const std::vector<std::pair<const char*, T>>& words) {
    std::string list;
    for (const auto& [word, value] : words) {
        if (text == word) return value;
        if (!list.empty()) list += '|';
        list += word;
    }
    throw UsageError(option + " " + text + ": use one of " + list);
}

// What the help says of each control option beside the effect's range and
// default; a choice's placeholder is its words.
OptionHelp controlHelp(const ControlOption& option) {
    static const std::pair<const char*, OptionHelp> texts[] = {
        {"format", {"", "the target ratio (21:9 is 64:27)", nullptr}},
        {"aspect", {"R", "the ratio of --format custom", nullptr}},
        {"protected-area", {"PCT", "the width kept undistorted, % of the input", nullptr}},
        {"protected-center", {"PCT", "its centre, % of the input width", nullptr}},
        {"overlay", {"", "tint the zones and draw the warped grid", nullptr}},
        {"interpolation", {"", "the curve of the horizontal stretch", nullptr}},
        {"curvature", {"C", "the shape of that curve", nullptr}},
        {"vertical", {"", "the curve of the vertical stretch (same: as --interpolation)", nullptr}},
        {"vertical-amount", {"PCT", "how much of the vertical stretch applies", nullptr}},
        {"vertical-curvature", {"C", "the shape of the vertical curve", nullptr}},
        {"colormap",
         {"",
          "colour the stretched pixels by displacement, as --hue, --saturation and "
          "--lightness say",
          nullptr}},
        {"hue", {"DEG", "colour map: the hue turn, degrees", nullptr}},
        {"saturation", {"V", "colour map: the saturation change", nullptr}},
        {"lightness", {"V", "colour map: the lightness change", nullptr}},
    };
    for (const auto& [key, help] : texts) {
        if (std::string_view(key) == option.key) return help;
    }
    return {"", "", nullptr};
}

// The help of the codec options, from the codec table.
struct CodecHelp {
    std::string words;  // "h264|h265|prores|ffv1"
    std::string crf;
    std::string crfDefault;
    std::string preset;
    std::string bitrate;

    CodecHelp() {
        const std::string quality = codecPhrase(&CodecInfo::takesQuality);
        for (const CodecInfo& codec : codecs()) {
            words += (words.empty() ? "" : "|") + std::string(codec.word);
        }
        crf = "the quality of " + quality + ", 0 (lossless) to 51";
        // "default 18", or where the codecs differ, "default 18 for h264, 28 for h265".
        std::set<int> defaults;
        std::string each;
        for (const CodecInfo& codec : codecs()) {
            if (!codec.takesQuality()) continue;
            defaults.insert(*codec.defaultQuality);
            each += (each.empty() ? "" : ", ") + std::to_string(*codec.defaultQuality) + " for " +
                    codec.word;
        }
        crfDefault = "default " + (defaults.size() == 1 ? std::to_string(*defaults.begin()) : each);
        preset = "the speed and quality preset of " + quality;
        bitrate = "the bit rate of " + quality + ", e.g. 8M or 2500k (instead of --crf)";
    }
};

std::vector<OptionSpec> optionTable() {
    static const CodecHelp codecHelp;
    std::vector<OptionSpec> table = {
        {"--output",
         true,
         kRendering | kPlot | kJoin,
         [](Parsing& p, const std::string& v) { p.invocation.output = v; },
         {"PATH",
          "the file to write (for preview, the one its render command names); for render, a "
          "folder takes several inputs",
          "required by render and plot; preview's default is the input's name with -stretched "
          "added"},
         nullptr,
         "-o"},
        {"--comp",
         true,
         kStretching,
         [](Parsing& p, const std::string& v) { p.invocation.comp = parseSize(v, "--comp"); },
         {"WxH", "the composition frame of --format auto", "default none; --format auto needs it"}},
        {"--size",
         true,
         kMap | kPlot | kRender,
         [](Parsing& p, const std::string& v) { p.invocation.size = parseSize(v, "--size"); },
         {"WxH",
          "map and plot: the size of the input to map; render: the exact output frame (the "
          "composition frame of the Auto format)",
          "required by map and plot; render's default is the format's own size"}},
        {"--width",
         true,
         kRender,
         [](Parsing& p, const std::string& v) {
             p.invocation.width = static_cast<int>(parseInteger(v, "--width", 1, kMaxFrameSide));
         },
         {"W", "the exact output width, the height kept", "default the format's own width"}},
        {"--resolution",
         true,
         kStretching,
         [](Parsing& p, const std::string& v) {
             p.invocation.downsample = pickWord<int>(
                 v, "--resolution", {{"full", 1}, {"half", 2}, {"third", 3}, {"quarter", 4}});
         },
         {"full|half|third|quarter", "render at that fraction of the size, as a preview does",
          "default full"}},
        {"--depth",
         true,
         kRendering,
         [](Parsing& p, const std::string& v) {
             p.invocation.depth = pickWord<int>(v, "--depth", {{"8", 8}, {"16", 16}});
         },
         {"8|16", "the bits a channel the effect renders with",
          "default the source's: 8 for 8-bit sources, else 16"}},
        {"--threads",
         true,
         kStretching,
         [](Parsing& p, const std::string& v) {
             p.invocation.threads = static_cast<int>(parseInteger(v, "--threads", 1, 1024));
         },
         {"N", "rendering threads, 1 to 1024", "default one per processor"}},
        {"--preset",
         true,
         kStretching,
         [](Parsing& p, const std::string& v) { p.preset = v; },
         {"FILE", "read the stretch controls from a JSON preset; options given override it",
          "default none"}},
        {"--save-preset",
         true,
         kRender,
         [](Parsing& p, const std::string& v) { p.invocation.savePreset = v; },
         {"FILE", "write the stretch controls to a JSON preset", "default none"}},
        {"--overwrite",
         false,
         kRendering | kPlot | kJoin,
         [](Parsing& p, const std::string&) { p.invocation.overwrite = true; },
         {"", "replace an existing output (an input never)", "default off"}},
        {"--allow-damaged",
         false,
         kRendering | kJoin,
         [](Parsing& p, const std::string&) { p.invocation.allowDamaged = true; },
         {"",
          "stretch what can be read of a truncated or damaged input, with a warning, "
          "instead of refusing it",
          "default off"}},
        {"--codec",
         true,
         kRendering,
         [](Parsing& p, const std::string& v) {
             std::vector<std::pair<const char*, Codec>> words;
             for (const CodecInfo& codec : codecs()) words.emplace_back(codec.word, codec.codec);
             p.invocation.codec = pickWord<Codec>(v, "--codec", words);
         },
         {codecHelp.words.c_str(), "the codec of a video output",
          "default the input\'s own codec family"}},
        {"--crf",
         true,
         kRendering,
         [](Parsing& p, const std::string& v) {
             p.invocation.crf = static_cast<int>(parseInteger(v, "--crf", 0, 51));
         },
         {"N", codecHelp.crf.c_str(), codecHelp.crfDefault.c_str()}},
        {"--encoder-preset",
         true,
         kRendering,
         [](Parsing& p, const std::string& v) {
             p.invocation.encoderPreset = pickWord<std::string>(v, "--encoder-preset",
                                                                {{"ultrafast", "ultrafast"},
                                                                 {"superfast", "superfast"},
                                                                 {"veryfast", "veryfast"},
                                                                 {"faster", "faster"},
                                                                 {"fast", "fast"},
                                                                 {"medium", "medium"},
                                                                 {"slow", "slow"},
                                                                 {"slower", "slower"},
                                                                 {"veryslow", "veryslow"},
                                                                 {"placebo", "placebo"}});
         },
         {"ultrafast|...|medium|...|placebo", codecHelp.preset.c_str(),
          "default the encoder's own (medium)"}},
        {"--bitrate",
         true,
         kRendering,
         [](Parsing& p, const std::string& v) { p.invocation.bitrate = parseBitrate(v); },
         {"RATE", codecHelp.bitrate.c_str(), "default none: the quality of --crf"}},
        {"--frames",
         true,
         kRendering,
         [](Parsing& p, const std::string& v) { p.invocation.frames = parseFrames(v); },
         {"FIRST-LAST",
          "only these frames of a video, counted from 0, both included, as a piece for join: "
          "they keep their times in the clip",
          "default all"}},
        {"--max-memory",
         true,
         kRender,
         [](Parsing& p, const std::string& v) {
             p.invocation.maxMemory = parseMemorySize(v, "--max-memory");
         },
         {"SIZE",
          "the memory a render may take, e.g. 512M or 8G; a job that would need more is refused "
          "before it starts",
          "default 4G"}},
        {"--port",
         true,
         kPreview,
         [](Parsing& p, const std::string& v) {
             p.invocation.port = static_cast<int>(parseInteger(v, "--port", 0, 65535));
         },
         {"P", "the port on 127.0.0.1 the page is served on", "default 0: a free one"}},
        {"--frame",
         true,
         kPreview,
         [](Parsing& p, const std::string& v) {
             p.invocation.frame = parseInteger(v, "--frame", 0, 1LL << 40);
         },
         {"N", "the frame of a video shown first, counted from 0", "default the first"}},
        {"--plugin",
         true,
         kEffect,
         [](Parsing& p, const std::string& v) { p.invocation.plugin = v; },
         {"PATH", "the effect module",
          "default $PELLUX_PLUGIN, else the module beside the program or installed with it"}},
        {"--pieces",
         true,
         kPlan,
         [](Parsing& p, const std::string& v) {
             p.invocation.pieces = parseInteger(v, "--pieces", 1, 1 << 20);
         },
         {"N", "cut into N spans of about equal length", "give it or --piece-frames"}},
        {"--piece-frames",
         true,
         kPlan,
         [](Parsing& p, const std::string& v) {
             p.invocation.pieceFrames = parseInteger(v, "--piece-frames", 1, 1LL << 40);
         },
         {"K", "cut into spans of about K frames", "give it or --pieces"}},
        {"--json",
         false,
         kPlan,
         [](Parsing& p, const std::string&) { p.invocation.json = true; },
         {"", "print the frame count and the spans as JSON", "default one FIRST-LAST a line"}},
    };
    for (const ControlOption& option : controlOptions()) {
        const std::string name = std::string("--") + option.key;
        table.push_back({name, true, kStretching,
                         [&option, name](Parsing& p, const std::string& v) {
                             const Control& control = p.control(option);
                             p.given[option.param] = control.kind == ControlKind::Switch
                                                         ? 1
                                                         : parseControlValue(control, v, name);
                         },
                         controlHelp(option), &option});
    }
    return table;
}

const std::vector<OptionSpec>& options() {
    static const std::vector<OptionSpec> table = optionTable();
    return table;
}

const OptionSpec* findOption(const std::vector<OptionSpec>& table, const std::string& name) {
    for (const OptionSpec& candidate : table) {
        if (candidate.name == name || (candidate.alias != nullptr && name == candidate.alias)) {
            return &candidate;
        }
    }
    return nullptr;
}

// The module that --plugin names, read ahead of the other options: how a
// control option reads depends on what the module declares. Control options
// are read here as if they took no value; a control value "--plugin" is
// refused anyway, so the module found is the one the full reading finds.
std::optional<std::filesystem::path> pluginOption(const std::vector<std::string>& args,
                                                  const std::vector<OptionSpec>& table) {
    std::optional<std::filesystem::path> plugin;
    ArgumentReader reader(args);
    while (const auto argument = reader.next([&](const std::string& name) {
        const OptionSpec* optionSpec = findOption(table, name);
        return optionSpec != nullptr && optionSpec->control == nullptr && optionSpec->takesValue;
    })) {
        if (argument->option && argument->text == "--plugin" && argument->value) {
            plugin = *argument->value;
        }
    }
    return plugin;
}

unsigned commandBit(Command command) {
    switch (command) {
        case Command::Render:
            return kRender;
        case Command::Params:
            return kParams;
        case Command::Map:
            return kMap;
        case Command::Plot:
            return kPlot;
        case Command::Info:
            return kInfo;
        case Command::Preview:
            return kPreview;
        case Command::Plan:
            return kPlan;
        case Command::Join:
            return kJoin;
        case Command::Help:
        case Command::Version:
            break;
    }
    return 0;
}

// A command as the help shows it.
struct CommandHelp {
    Command command;
    const char* word;
    const char* synopsis;  // after the program's name
    const char* text;
};

const CommandHelp kCommands[] = {
    {Command::Render, "render", "render INPUT... -o OUTPUT [options]",
     "stretch one picture, one video, or many inputs into the folder OUTPUT"},
    {Command::Preview, "preview", "preview INPUT [--port P] [--frame N] [options]",
     "a page on 127.0.0.1 that shows the stretch and its controls; render's options set its "
     "starting values; Ctrl-C stops it"},
    {Command::Params, "params", "params [--plugin PATH]",
     "the effect's controls, ranges and defaults"},
    {Command::Map, "map", "map --size WxH [options]",
     "CSV of the input position sampled per column"},
    {Command::Plot, "plot", "plot --size WxH [options] -o F.svg", "a picture of the mapping"},
    {Command::Info, "info", "info [--plugin PATH]", "the effect's registration and About text"},
    {Command::Plan, "plan", "plan INPUT --pieces N|--piece-frames K [--json]",
     "frame spans for render --frames, cut on keyframes where one is near"},
    {Command::Join, "join", "join PIECE... -o OUTPUT [--overwrite] [--allow-damaged]",
     "put pieces rendered with --frames back together, without encoding again"},
    {Command::Help, "help", "help [COMMAND]",
     "this help, or one command's options with their defaults (also COMMAND --help)"},
};

Command commandNamed(const std::string& word) {
    for (const CommandHelp& command : kCommands) {
        if (word == command.word) return command.command;
    }
    if (word == "--help" || word == "-h") return Command::Help;
    if (word == "--version") return Command::Version;
    throw UsageError("unknown command '" + word +
                     "'; the commands are render, preview, params, map, plot, info, plan and join");
}

// plan and join: what they read and write.
void checkPieceCommand(const Invocation& inv) {
    switch (inv.command) {
        case Command::Plan:
            if (inv.inputs.size() != 1) {
                throw UsageError("plan reads one video: pellux-stretch plan INPUT --pieces N");
            }
            if (inv.pieces.has_value() == inv.pieceFrames.has_value()) {
                throw UsageError(
                    "plan needs how to cut: give either --pieces N or --piece-frames K");
            }
            break;
        case Command::Join:
            if (inv.inputs.empty() || !inv.output) {
                throw UsageError(
                    "join needs the pieces and an output: pellux-stretch join PIECE... -o OUTPUT");
            }
            break;
        default:
            break;
    }
}

// --size and --width fix the output frame themselves: the composition frame
// in the Auto format, of the size given or of the width at each input's
// height. They leave no room for --format or --comp.
void fixFrame(Invocation& inv, const ControlValues& given) {
    const char* fixing = inv.size ? "--size" : inv.width ? "--width" : nullptr;
    if (fixing == nullptr) return;
    if (inv.size && inv.width) {
        throw UsageError("--size and --width both fix the output frame; give one of them");
    }
    if (given.count(STRETCH_OUTPUT_FORMAT) != 0 || inv.comp) {
        throw UsageError(std::string(fixing) +
                         " fixes the output frame itself; leave --format and --comp out");
    }
    if (inv.size) {
        inv.comp = inv.size;
        inv.controls[STRETCH_OUTPUT_FORMAT] = FORMAT_AUTO;
    }
}

void checkCombination(const Invocation& inv) {
    const auto format = valueOf(inv.controls, STRETCH_OUTPUT_FORMAT);
    const bool stretching = (commandBit(inv.command) & kStretching) != 0;
    if (!stretching) return;
    if (valueOf(inv.controls, STRETCH_CUSTOM_ASPECT) && format != double(FORMAT_CUSTOM)) {
        throw UsageError("--aspect sets the ratio of --format custom; add --format custom");
    }
    if (format == double(FORMAT_AUTO) && !inv.comp) {
        throw UsageError(
            "--format auto takes the ratio of the composition frame; give that frame with "
            "--comp WIDTHxHEIGHT");
    }
    if (inv.comp && format != double(FORMAT_AUTO)) {
        throw UsageError(
            "--comp gives the composition frame of --format auto; add --format auto "
            "or leave --comp out");
    }
    const bool quality = !inv.codec || codecInfo(*inv.codec).takesQuality();
    const std::string qualityCodecs = codecPhrase(&CodecInfo::takesQuality);
    if (inv.crf && !quality) {
        throw UsageError("--crf sets the quality of " + qualityCodecs + "; --codec " +
                         codecName(*inv.codec) + " has no CRF (leave --crf out)");
    }
    if (inv.bitrate && !quality) {
        throw UsageError("--bitrate sets the rate of " + qualityCodecs + "; --codec " +
                         codecName(*inv.codec) + " has none (leave --bitrate out)");
    }
    if (inv.encoderPreset && !quality) {
        throw UsageError("--encoder-preset sets the speed of " + qualityCodecs + "; --codec " +
                         codecName(*inv.codec) + " has none (leave --encoder-preset out)");
    }
    if (inv.crf && inv.bitrate) {
        throw UsageError("--crf and --bitrate both set the quality; give one of them");
    }
    switch (inv.command) {
        case Command::Render:
            if (inv.inputs.empty() && !inv.savePreset) {
                throw UsageError(
                    "render needs at least one input: pellux-stretch render INPUT... "
                    "-o OUTPUT");
            }
            if (!inv.inputs.empty() && !inv.output) {
                throw UsageError(
                    "render needs an output: add -o OUTPUT (a file, or a folder for "
                    "several inputs)");
            }
            break;
        case Command::Preview:
            if (inv.inputs.size() != 1) {
                throw UsageError("preview shows one input: pellux-stretch preview INPUT [options]");
            }
            break;
        case Command::Map:
        case Command::Plot:
            if (!inv.size) {
                throw UsageError("the mapping needs the input size: add --size WIDTHxHEIGHT");
            }
            if (inv.command == Command::Plot && !inv.output) {
                throw UsageError("plot writes an SVG picture: add -o FILE.svg");
            }
            break;
        default:
            break;
    }
}

// The colour map recolours by the hue, saturation and lightness it is given;
// with all three at 0 it leaves every pixel as it was. A colour map turned on
// was set by an option or a preset, so the effect's controls are loaded.
void warnOfIdleColormap(Parsing& parsing) {
    Invocation& inv = parsing.invocation;
    if (valueOf(inv.controls, STRETCH_COLORMAP_ENABLE).value_or(0) == 0) return;
    for (const char* key : {"hue", "saturation", "lightness"}) {
        const Control& control = *parsing.controls().find(key);
        if (valueOf(inv.controls, control.option->param).value_or(control.dephault) != 0) return;
    }
    inv.warnings.push_back(
        "--colormap changes nothing while --hue, --saturation and --lightness are all 0; give "
        "one of them to colour the stretched pixels");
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
        Invocation inv;
        inv.command = command;
        if (command == Command::Help && args.size() > 1) {
            inv.helpTopic = commandNamed(args[1]);
            if (commandBit(*inv.helpTopic) == 0) {
                throw UsageError("help " + args[1] +
                                 ": give one of the commands render, preview, params, map, plot, " +
                                 "info, plan or join");
            }
        }
        return inv;
    }

    const std::vector<OptionSpec>& table = options();
    const std::optional<std::filesystem::path> plugin = pluginOption(args, table);
    Parsing parsing(loadControls, plugin);
    Invocation& inv = parsing.invocation;
    inv.command = command;
    const unsigned bit = commandBit(command);
    const auto takesValue = [&](const std::string& name) {
        const OptionSpec* optionSpec = findOption(table, name);
        if (optionSpec == nullptr || (optionSpec->commands & bit) == 0) return false;
        if (optionSpec->control == nullptr) return optionSpec->takesValue;
        return parsing.control(*optionSpec->control).kind != ControlKind::Switch;
    };
    ArgumentReader reader(args);
    while (const auto argument = reader.next(takesValue)) {
        const std::string& name = argument->text;
        if (!argument->option) {
            if ((bit & kTakesFiles) == 0) {
                throw UsageError("unexpected argument '" + name +
                                 "'; only render, preview, plan and join take files");
            }
            inv.inputs.emplace_back(name);
            continue;
        }
        if ((name == "--help" || name == "-h") && !argument->value) {
            Invocation help;
            help.command = Command::Help;
            help.helpTopic = command;
            help.plugin = plugin;
            return help;
        }
        const OptionSpec* optionSpec = findOption(table, name);
        if (optionSpec == nullptr) {
            throw UsageError("unknown option " + name + "; run pellux-stretch " + word +
                             " --help for its options");
        }
        if ((optionSpec->commands & bit) == 0) {
            throw UsageError("option " + name + " does not apply to " + word +
                             "; run pellux-stretch " + word + " --help for its options");
        }
        if (takesValue(name) && !argument->value) {
            throw UsageError("option " + name + " needs a value");
        }
        if (!takesValue(name) && argument->value) {
            throw UsageError("option " + name + " takes no value");
        }
        optionSpec->apply(parsing, argument->value.value_or(std::string()));
    }

    if (parsing.preset) inv.controls = readPreset(*parsing.preset, parsing.controls());
    for (const auto& [param, value] : parsing.given) inv.controls[param] = value;
    if (command == Command::Render) fixFrame(inv, parsing.given);
    if ((bit & kStretching) && !valueOf(inv.controls, STRETCH_OUTPUT_FORMAT)) {
        inv.controls[STRETCH_OUTPUT_FORMAT] = kToolFormat;
    }
    checkPieceCommand(inv);
    checkCombination(inv);
    warnOfIdleColormap(parsing);
    return inv;
}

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

std::string commandList(unsigned commands) {
    std::vector<const char*> words;
    for (const CommandHelp& command : kCommands) {
        if (commands & commandBit(command.command)) words.push_back(command.word);
    }
    std::string list;
    for (std::size_t i = 0; i < words.size(); ++i) {
        list += i == 0 ? "" : (i + 1 == words.size() ? " and " : ", ");
        list += words[i];
    }
    return list;
}

// The option as the help's term shows it: its names and its value.
std::string optionTerm(const OptionSpec& option) {
    std::string term = option.alias != nullptr ? std::string(option.alias) + ", " : "";
    term += option.name;
    std::string value = option.help.value;
    if (option.control != nullptr && !option.control->words.empty()) {
        value.clear();
        for (const char* word : option.control->words) {
            value += (value.empty() ? "" : "|") + std::string(word);
        }
    }
    return value.empty() ? term : term + " " + value;
}

// What an option does and its default; a control's range and default are
// the effect's, from `controls` when the module could be loaded.
std::string optionDescription(const OptionSpec& option, const EffectControls* controls) {
    std::string description = option.help.text;
    if (option.control == nullptr) return description + "; " + option.help.dephault;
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

// The entries of the options that `commands` take, of the controls or of
// the others; the help of every command says which commands take each.
void addOptions(std::string& text, unsigned commands, bool controlsOnly,
                const EffectControls* controls) {
    for (const OptionSpec& option : options()) {
        if ((option.commands & commands) == 0 || (option.control != nullptr) != controlsOnly) {
            continue;
        }
        const std::string description = optionDescription(option, controls);
        addEntry(text, optionTerm(option),
                 commands == kAll && option.commands != kAll && !controlsOnly
                     ? commandList(option.commands) + ": " + description
                     : description);
    }
}

const char* const kSummary =
    "pellux-stretch: stretch pictures and video to another aspect ratio through the\n"
    "Pellux Stretch effect.\n";

}  // namespace

std::string formatDefault(const EffectControls* controls) {
    const std::string tool = findControlOption("format")->words[kToolFormat - 1];
    const Control* format = controls != nullptr ? controls->find("format") : nullptr;
    if (format == nullptr || format->dephault == kToolFormat) return tool;
    const std::string effect = formatControlValue(*format, format->dephault);
    return tool + " (the effect's own default is " + effect +
           (format->dephault == FORMAT_AUTO ? ", which needs --comp)" : ")");
}

std::string helpText(std::optional<Command> command, const EffectControls* controls,
                     const std::string& unloaded) {
    std::string text;
    const CommandHelp* topic = nullptr;
    for (const CommandHelp& candidate : kCommands) {
        if (command && candidate.command == *command) topic = &candidate;
    }
    const unsigned bit = topic != nullptr ? commandBit(topic->command) : kAll;
    if (bit == kAll) {
        text += kSummary;
        text += "\nCommands\n";
        for (const CommandHelp& entry : kCommands) addEntry(text, entry.synopsis, entry.text);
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
