/*
 * Turns the argument list into an Invocation and refuses bad input with a UsageError that says
 * what to change. The arguments are read twice: first for --plugin alone, because the module
 * decides how control options read, then in full, with each option's table entry changing a shared
 * Parsing object. After the loop the preset, the controls from the command line and the default
 * format are merged in that order, and checkCombination judges the merged result. The controls are
 * loaded only when a control option or a preset calls for them.
 */
#include "Invocation.h"

#include <charconv>
#include <functional>

#include "MemoryBudget.h"
#include "Presets.h"
#include "UsageError.h"

namespace pellux::cli {

namespace {

// The largest frame our host renders, in either direction.
constexpr int kMaxFrameSide = 30000;

// Which commands accept an option.
enum : unsigned {
    // One bit per command, so that an option can list several and a single AND tells whether it
    // applies.
    kRender = 1u << 0,
    kParams = 1u << 1,
    kMap = 1u << 2,
    kPlot = 1u << 3,
    kInfo = 1u << 4,
    kStretching = kRender | kMap | kPlot,
    kAll = kRender | kParams | kMap | kPlot | kInfo,
};

// What the option handlers write to during the full reading. The preset's path and the given
// controls wait here until the loop ends, so --preset may stand before or after the controls that
// override it.
class Parsing {
public:
    Parsing(const ControlsLoader& loadControls, std::optional<std::filesystem::path> plugin)
        : loadControls_(loadControls), plugin_(std::move(plugin)) {}

    // The effect's controls, loaded the first time they are needed.
    const EffectControls& controls() {
        // The address of the loader's result is kept, so the loader runs once and what it returns
        // must outlive this object. If it throws, the pointer stays null.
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

// One accepted spelling of an option; -o and --output are two entries with the same handler.
struct OptionSpec {
    std::string name;  // with the dashes
    bool takesValue;   // for a control option, the effect's declaration decides
    unsigned commands;
    // Runs after the checks on command and value. An option without a value gets an empty string.
    std::function<void(Parsing&, const std::string& value)> apply;
    const ControlOption* control = nullptr;  // the control the option sets
};

// One argument after the command word.
struct Argument {
    bool option = false;  // an option, else an operand (an input)
    std::string text;     // the option's name, or the operand
    // Unset means that no value was given, while "--comp=" gives an empty string, which does count
    // as a value.
    std::optional<std::string> value;
};

// Reads the arguments after the command word one at a time. An option takes
// the next argument as its value when it has none after '=' and
// `takesValue` says it takes one; it is asked as the option is met. After
// "--" every argument is an operand.
class ArgumentReader {
public:
    // Keeps a reference, so the argument list must outlive the reader.
    explicit ArgumentReader(const std::vector<std::string>& args) : args_(args) {}

    std::optional<Argument> next(const std::function<bool(const std::string& name)>& takesValue) {
        while (next_ < args_.size()) {
            const std::string& arg = args_[next_++];
            // A lone "-" has fewer than two characters and so is an operand.
            if (optionsEnded_ || arg.size() < 2 || arg[0] != '-') return Argument{false, arg, {}};
            if (arg == "--") {
                optionsEnded_ = true;
                continue;
            }
            Argument option{true, arg, {}};
            // Only names with two dashes are split, and at the first '=': "--output=a=b" has the
            // value "a=b", while "-o=a" stays whole as a name.
            if (const auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
                option.text = arg.substr(0, eq);
                option.value = arg.substr(eq + 1);
            } else if (next_ < args_.size() && takesValue(arg)) {
                // The next argument is taken even if it starts with a dash, which lets "--hue -30"
                // work. When nothing follows, the value stays unset and the caller reports it.
                option.value = args_[next_++];
            }
            return option;
        }
        return std::nullopt;
    }

private:
    const std::vector<std::string>& args_;
    // Starts at 1 because index 0 is the command word.
    std::size_t next_ = 1;
    bool optionsEnded_ = false;
};

long long parseInteger(const std::string& text, const std::string& option, long long min,
                       long long max) {
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Overflow shows up in ec, and ptr != end refuses trailing characters such as the "k" of
    // "12k". The values min and max themselves pass.
    if (text.empty() || ec != std::errc() || ptr != end || value < min || value > max) {
        throw UsageError(option + " " + text + ": give a whole number from " + std::to_string(min) +
                         " to " + std::to_string(max));
    }
    return value;
}

Size parseSize(const std::string& text, const std::string& option) {
    // Splits at the first 'x'. In "10x20x30" the rest, "20x30", goes to parseInteger as the height
    // and is refused there.
    const auto x = text.find('x');
    if (x == std::string::npos) {
        throw UsageError(option + " " + text + ": give the size as WIDTHxHEIGHT, e.g. 1920x1080");
    }
    // Carries the whole size into the message for one side, as in "--comp 1920xabc (height) abc:
    // give a whole number from 1 to 30000".
    const std::string what = option + " " + text;
    Size size;
    size.width =
        static_cast<int>(parseInteger(text.substr(0, x), what + " (width)", 1, kMaxFrameSide));
    size.height =
        static_cast<int>(parseInteger(text.substr(x + 1), what + " (height)", 1, kMaxFrameSide));
    return size;
}

FrameRange parseFrames(const std::string& text) {
    // The first dash separates the numbers, so "-5-9" leaves an empty first number, which
    // parseInteger refuses; negative frames cannot get in.
    const auto dash = text.find('-');
    if (dash == std::string::npos) {
        throw UsageError("--frames " + text + ": give the range as FIRST-LAST, e.g. 0-99 " +
                         "(frames counted from 0, both included)");
    }
    // Far enough below the 64-bit limit that a count such as last - first + 1 cannot overflow.
    constexpr long long kMax = 1LL << 40;
    FrameRange range;
    range.first = parseInteger(text.substr(0, dash), "--frames (first frame)", 0, kMax);
    range.last = parseInteger(text.substr(dash + 1), "--frames (last frame)", 0, kMax);
    // Equal numbers are allowed: "7-7" is a single frame.
    if (range.last < range.first) {
        throw UsageError("--frames " + text + ": the last frame comes before the first");
    }
    return range;
}

template <class T>
T pickWord(const std::string& text, const std::string& option,
           const std::vector<std::pair<const char*, T>>& words) {
    // Collects the words passed over on the way, so the list is complete exactly when none of them
    // matched and the message needs it.
    std::string list;
    for (const auto& [word, value] : words) {
        if (text == word) return value;
        if (!list.empty()) list += '|';
        list += word;
    }
    throw UsageError(option + " " + text + ": use one of " + list);
}

// Lists the general options by hand and then adds one entry per control, so a new control option
// needs no line here. Handlers assign, so an option given twice keeps its last value.
std::vector<OptionSpec> optionTable() {
    std::vector<OptionSpec> table = {
        {"-o", true, kRender | kPlot,
         [](Parsing& p, const std::string& v) { p.invocation.output = v; }},
        {"--output", true, kRender | kPlot,
         [](Parsing& p, const std::string& v) { p.invocation.output = v; }},
        {"--comp", true, kStretching,
         [](Parsing& p, const std::string& v) { p.invocation.comp = parseSize(v, "--comp"); }},
        {"--size", true, kMap | kPlot,
         [](Parsing& p, const std::string& v) { p.invocation.size = parseSize(v, "--size"); }},
        {"--resolution", true, kStretching,
         [](Parsing& p, const std::string& v) {
             // The type is spelled out because the compiler cannot deduce T from a braced list.
             p.invocation.downsample = pickWord<int>(
                 v, "--resolution", {{"full", 1}, {"half", 2}, {"third", 3}, {"quarter", 4}});
         }},
        {"--depth", true, kRender,
         [](Parsing& p, const std::string& v) {
             p.invocation.depth = pickWord<int>(v, "--depth", {{"8", 8}, {"16", 16}});
         }},
        {"--threads", true, kStretching,
         [](Parsing& p, const std::string& v) {
             p.invocation.threads = static_cast<int>(parseInteger(v, "--threads", 1, 1024));
         }},
        {"--preset", true, kStretching, [](Parsing& p, const std::string& v) { p.preset = v; }},
        {"--save-preset", true, kRender,
         [](Parsing& p, const std::string& v) { p.invocation.savePreset = v; }},
        {"--overwrite", false, kRender | kPlot,
         [](Parsing& p, const std::string&) { p.invocation.overwrite = true; }},
        {"--codec", true, kRender,
         [](Parsing& p, const std::string& v) {
             p.invocation.codec = pickWord<Codec>(v, "--codec",
                                                  {{"h264", Codec::H264},
                                                   {"h265", Codec::H265},
                                                   {"prores", Codec::ProRes},
                                                   {"ffv1", Codec::FFV1}});
         }},
        {"--crf", true, kRender,
         [](Parsing& p, const std::string& v) {
             p.invocation.crf = static_cast<int>(parseInteger(v, "--crf", 0, 51));
         }},
        {"--frames", true, kRender,
         [](Parsing& p, const std::string& v) { p.invocation.frames = parseFrames(v); }},
        {"--max-memory", true, kRender,
         [](Parsing& p, const std::string& v) {
             p.invocation.maxMemory = parseMemorySize(v, "--max-memory");
         }},
        {"--plugin", true, kAll, [](Parsing& p, const std::string& v) { p.invocation.plugin = v; }},
    };
    // Entries and handlers keep the address of each ControlOption, so controlOptions() must refer
    // to objects that live as long as the table.
    for (const ControlOption& option : controlOptions()) {
        const std::string name = std::string("--") + option.key;
        table.push_back({name, true, kStretching,
                         [&option, name](Parsing& p, const std::string& v) {
                             // Asking for the control loads the module if nothing has done so yet.
                             const Control& control = p.control(option);
                             // A switch is turned on by its presence. "--overlay=on" does not
                             // reach this handler, since the full reading refuses a value for a
                             // switch.
                             p.given[option.param] = control.kind == ControlKind::Switch
                                                         ? 1
                                                         : parseControlValue(control, v, name);
                         },
                         &option});
    }
    return table;
}

const OptionSpec* findOption(const std::vector<OptionSpec>& table, const std::string& name) {
    for (const OptionSpec& candidate : table) {
        if (candidate.name == name) return &candidate;
    }
    // The caller decides what an unknown name means: both readings let it take no value, and the
    // full one then reports it.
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
        // Values of general options must be skipped here too: in "-o --plugin" the second word is
        // a file name, not the option.
        return optionSpec != nullptr && optionSpec->control == nullptr && optionSpec->takesValue;
    })) {
        // A --plugin at the very end has no value. It is passed over here and reported by the full
        // reading.
        if (argument->option && argument->text == "--plugin" && argument->value) {
            // Assigned without leaving the loop, so the last --plugin wins, as it does in the full
            // reading.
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
        case Command::Help:
        case Command::Version:
            break;
    }
    // Zero shares no bit with any option, so no option would apply to these commands.
    return 0;
}

Command commandNamed(const std::string& word) {
    const std::pair<const char*, Command> commands[] = {
        {"render", Command::Render}, {"params", Command::Params}, {"map", Command::Map},
        {"plot", Command::Plot},     {"info", Command::Info},     {"help", Command::Help},
        {"--help", Command::Help},   {"-h", Command::Help},       {"--version", Command::Version},
    };
    for (const auto& [name, command] : commands) {
        if (word == name) return command;
    }
    throw UsageError("unknown command '" + word +
                     "'; the commands are render, params, map, plot and info");
}

void checkCombination(const Invocation& inv) {
    // An unset optional compares unequal to every number. For stretching commands the caller has
    // already filled in a format.
    const auto format = valueOf(inv.controls, STRETCH_OUTPUT_FORMAT);
    const bool stretching = (commandBit(inv.command) & kStretching) != 0;
    // params and info have no settings that could contradict each other.
    if (!stretching) return;
    // Tests whether the ratio is set, not its value, and a ratio that came from a preset counts as
    // well.
    if (valueOf(inv.controls, STRETCH_CUSTOM_ASPECT) && format != double(FORMAT_CUSTOM)) {
        throw UsageError("--aspect sets the ratio of --format custom; add --format custom");
    }
    if (format == double(FORMAT_AUTO) && !inv.comp) {
        throw UsageError(
            "--format auto takes the ratio of the composition frame; give that frame with "
            "--comp WIDTHxHEIGHT");
    }
    // Together with the check before it, this makes --comp and --format auto imply each other.
    // HostStretcher::prepare depends on that: it takes a given frame to mean --format auto.
    if (inv.comp && format != double(FORMAT_AUTO)) {
        throw UsageError(
            "--comp gives the composition frame of --format auto; add --format auto "
            "or leave --comp out");
    }
    // crf is optional, so a codec without CRF is refused only when --crf was actually given.
    if (inv.crf && inv.codec != Codec::H264 && inv.codec != Codec::H265) {
        throw UsageError(std::string("--crf sets the quality of h264 and h265; --codec ") +
                         codecName(inv.codec) + " has no CRF (leave --crf out)");
    }
    switch (inv.command) {
        case Command::Render:
            // Saving a preset is a job in itself, so render may then go without inputs, and
            // without inputs it needs no output.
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
        case Command::Map:
        case Command::Plot:
            if (!inv.size) {
                throw UsageError("the mapping needs the input size: add --size WIDTHxHEIGHT");
            }
            // map and plot share the size check, but only plot requires an output file.
            if (inv.command == Command::Plot && !inv.output) {
                throw UsageError("plot writes an SVG picture: add -o FILE.svg");
            }
            break;
        default:
            break;
    }
}

}  // namespace

// The words must match those that --codec accepts, because messages quote them back to the user.
const char* codecName(Codec codec) {
    switch (codec) {
        case Codec::H264:
            return "h264";
        case Codec::H265:
            return "h265";
        case Codec::ProRes:
            return "prores";
        case Codec::FFV1:
            return "ffv1";
    }
    return "";
}

Invocation parseInvocation(const std::vector<std::string>& args,
                           const ControlsLoader& loadControls) {
    if (args.empty()) {
        throw UsageError("no command given; run pellux-stretch help for the commands");
    }
    const std::string& word = args[0];
    const Command command = commandNamed(word);
    // Returns before the option table is built or the module is asked for anything, so help works
    // without one. Arguments that follow are not read.
    if (command == Command::Help || command == Command::Version) {
        Invocation inv;
        inv.command = command;
        return inv;
    }

    // Built once and kept, so the pointers that findOption returns stay valid.
    static const std::vector<OptionSpec> table = optionTable();
    Parsing parsing(loadControls, pluginOption(args, table));
    Invocation& inv = parsing.invocation;
    inv.command = command;
    const unsigned bit = commandBit(command);
    const auto takesValue = [&](const std::string& name) {
        const OptionSpec* optionSpec = findOption(table, name);
        // An option of another command answers false before its control is looked up, so the
        // module is not loaded for an option about to be refused.
        if (optionSpec == nullptr || (optionSpec->commands & bit) == 0) return false;
        if (optionSpec->control == nullptr) return optionSpec->takesValue;
        // What the module declares decides here: a control that it declares as a switch leaves the
        // next argument alone, and other kinds consume it.
        return parsing.control(*optionSpec->control).kind != ControlKind::Switch;
    };
    ArgumentReader reader(args);
    while (const auto argument = reader.next(takesValue)) {
        const std::string& name = argument->text;
        if (!argument->option) {
            if (inv.command != Command::Render) {
                throw UsageError("unexpected argument '" + name +
                                 "'; only render takes input files");
            }
            inv.inputs.emplace_back(name);
            continue;
        }
        // Asks for help after any command, though errors in earlier arguments have already been
        // thrown. "--help=x" goes on to the table, which has no such name, and is refused as
        // unknown.
        if ((name == "--help" || name == "-h") && !argument->value) {
            inv.command = Command::Help;
            return inv;
        }
        const OptionSpec* optionSpec = findOption(table, name);
        if (optionSpec == nullptr) {
            throw UsageError("unknown option " + name +
                             "; run pellux-stretch help for the options");
        }
        if ((optionSpec->commands & bit) == 0) {
            throw UsageError("option " + name + " does not apply to " + word);
        }
        // The reader hands over the next argument whenever there is one, so this fires when the
        // option stands last.
        if (takesValue(name) && !argument->value) {
            throw UsageError("option " + name + " needs a value");
        }
        // A value can only have come from '=' here, as in "--overwrite=yes".
        if (!takesValue(name) && argument->value) {
            throw UsageError("option " + name + " takes no value");
        }
        optionSpec->apply(parsing, argument->value.value_or(std::string()));
    }

    // Reading the preset needs the controls, so it loads the module even if no control option was
    // given. The assignment replaces the whole map, so it must come before the overlay.
    if (parsing.preset) inv.controls = readPreset(*parsing.preset, parsing.controls());
    // The command line wins wherever --preset stood: a preset curvature of 3 with --curvature 5
    // gives 5.
    for (const auto& [param, value] : parsing.given) inv.controls[param] = value;
    // Comes after both sources, so a format from the preset is kept. It must precede
    // checkCombination, which then finds a format set for stretching commands.
    if ((bit & kStretching) && !valueOf(inv.controls, STRETCH_OUTPUT_FORMAT)) {
        inv.controls[STRETCH_OUTPUT_FORMAT] = FORMAT_16_9;
    }
    checkCombination(inv);
    return inv;
}

std::string usageText() {
    // Printed as it stands. The ranges and defaults are written out by hand and are not taken from
    // the tables, so a change to an option or a limit has to be repeated here.
    return R"(pellux-stretch: stretch pictures and video to another aspect ratio through the
Pellux Stretch effect.

Commands
  render INPUT... -o OUTPUT [options]  stretch one picture, one video, or many
                                       inputs into the folder OUTPUT
  params                               the effect's controls, ranges and defaults
  map --size WxH [options]             CSV of the input position sampled per column
  plot --size WxH [options] -o F.svg   a picture of the mapping
  info                                 the effect's registration and About text

Stretch controls (unset ones keep the effect's defaults)
  --format 4:3|16:9|21:9|auto|custom   target ratio (default 16:9)
  --aspect R                           ratio for --format custom (1 to 5)
  --comp WxH                           composition frame for --format auto
  --protected-area PCT                 width kept undistorted, % of input (1 to 100)
  --protected-center PCT               its centre, % of the input width (0 to 100)
  --overlay                            tint the zones and draw the warped grid
  --interpolation linear|exponential|gamma
  --curvature C                        shape of the curve (1 to 10)
  --vertical none|same|linear|exponential|gamma
  --vertical-amount PCT                (0 to 100)
  --vertical-curvature C               (1 to 10)
  --colormap                           colour the stretched pixels by displacement
  --hue DEG  --saturation V  --lightness V   colour map settings (V: -100 to 100)
  --preset FILE  --save-preset FILE    read or write these settings as JSON

Rendering
  --resolution full|half|third|quarter --depth 8|16  --threads N
  --overwrite                          replace an existing output
  --max-memory SIZE                    the memory a render may take (default 4G)
  --codec h264|h265|prores|ffv1  --crf N (0 to 51)  --frames FIRST-LAST (video)
  --plugin PATH                        the effect module (or PELLUX_PLUGIN)
)";
}

}  // namespace pellux::cli
