/*
 * Pairs, for each command-line option, a function that stores the typed value with one that writes
 * the stored value back as arguments. The frame rows, the codec's rows, the job rows and one row
 * per effect control are joined once, in that order, and kept for the life of the program.
 * findOption looks a typed name up in that table; optionArguments walks it the other way and feeds
 * both renderArguments and renderFingerprint. The two functions of a row have to agree, so that
 * what one writes the other reads back to the same setting.
 */
#include "OptionTable.h"

#include "CodecOptions.h"
#include "Commands.h"
#include "MemoryBudget.h"
#include "PelluxStretch_Version.h"
#include "Resolution.h"
#include "Values.h"

namespace pellux::cli {

namespace {

// Returns a reference into the invocation, so the result must not outlive it.
const StretchSettings& stretchOf(const Invocation& invocation) {
    return invocation.settings.stretch;
}

// Name and path become two separate elements, so a path with spaces stays whole without quoting.
// An unset path gives no arguments at all, not an empty value.
Arguments pathArguments(const char* name, const std::optional<std::filesystem::path>& path) {
    return path ? Arguments{name, path->string()} : Arguments{};
}

// A switch that is off gives nothing: its row has no argument that would turn it off, and off is
// the default.
Arguments switchArguments(const char* name, bool on) { return on ? Arguments{name} : Arguments{}; }

// Tests only whether a number is set, not whether it equals a default, so a typed default is still
// written back.
template <class Number>
Arguments numberArguments(const char* name, const std::optional<Number>& number) {
    return number ? Arguments{name, std::to_string(*number)} : Arguments{};
}

// sizeText writes the WIDTHxHEIGHT form that parseSize reads, which keeps --comp and --size
// reversible.
Arguments sizeArguments(const char* name, const std::optional<Size>& size) {
    return size ? Arguments{name, sizeText(*size)} : Arguments{};
}

// The options before the codec's.
std::vector<OptionSpec> frameOptionSpecs() {
    // The rows are filled by position: name, alias, commands, takesValue, bearing, placeholder,
    // help texts, apply, arguments. A field inserted in the middle of OptionSpec shifts them all.
    // The last field, control, is left out here and stays nullptr.
    return {
        {"--output",
         "-o",
         kRendering | kPlot | kJoin,
         true,
         Bearing::Other,
         "PATH",
         {{kRender, "the file to write, or a folder for several inputs", "required"},
          {kPreview, "the file its render command names",
           "default the input's name with -stretched added"},
          {kPlot | kJoin, "the file to write", "required"}},
         [](Parsing& p, const std::string& v) { p.invocation.output = v; },
         [](const Invocation& i, const EffectControls&) { return pathArguments("-o", i.output); }},
        {"--comp",
         nullptr,
         kStretching,
         true,
         Bearing::Frames,
         "WxH",
         {{kAll, "the composition frame of --format auto", "default none; --format auto needs it"}},
         [](Parsing& p, const std::string& v) {
             p.invocation.settings.stretch.comp = parseSize(v, "--comp");
         },
         // render's --size sets the composition frame itself.
         [](const Invocation& i, const EffectControls&) {
             // With --comp 1920x1080 and --size 1080x1080, a render gives back only --size, so its
             // fingerprint does not depend on the unused --comp. Other commands that hold both
             // values give back both.
             return stretchOf(i).size && i.command == Command::Render
                        ? Arguments{}
                        : sizeArguments("--comp", stretchOf(i).comp);
         }},
        {"--size",
         nullptr,
         kMap | kPlot | kRender,
         true,
         Bearing::Frames,
         "WxH",
         {{kMap | kPlot, "the size of the input to map", "required"},
          {kRender, "the exact output frame (the composition frame of the Auto format)",
           "default the format's own size"}},
         [](Parsing& p, const std::string& v) {
             // One field serves two meanings: the input's size for map and plot, the output frame
             // for render. Code that reads it has to look at the command as well.
             p.invocation.settings.stretch.size = parseSize(v, "--size");
         },
         [](const Invocation& i, const EffectControls&) {
             return sizeArguments("--size", stretchOf(i).size);
         }},
        {"--width",
         nullptr,
         kRender,
         true,
         Bearing::Frames,
         "W",
         {{kAll, "the exact output width, the height kept", "default the format's own width"}},
         [](Parsing& p, const std::string& v) {
             // parseInteger checks the range before the cast narrows the value to int.
             p.invocation.settings.stretch.width =
                 static_cast<int>(parseInteger(v, "--width", 1, kMaxFrameSide));
         },
         [](const Invocation& i, const EffectControls&) {
             return numberArguments("--width", stretchOf(i).width);
         }},
        {"--resolution",
         nullptr,
         kStretching,
         true,
         Bearing::Frames,
         resolutionWords("|"),
         {{kAll, "render at that fraction of the size, as a preview does", "default full"}},
         [](Parsing& p, const std::string& v) {
             const int downsample = downsampleOf(v);
             // Here 0 means that the word is unknown. It must be refused before it is stored,
             // since the stored number is a divisor of the size, with 1 for full.
             if (downsample == 0) {
                 throw UsageError("--resolution " + v + ": use one of " + resolutionWords("|"));
             }
             p.invocation.settings.stretch.downsample = downsample;
         },
         [](const Invocation& i, const EffectControls&) {
             const int downsample = stretchOf(i).downsample;
             // Full size is the default and gives no argument, so typing it and leaving it out
             // produce the same fingerprint.
             return downsample == 1 ? Arguments{}
                                    : Arguments{"--resolution", resolutionWord(downsample)};
         }},
        {"--depth",
         nullptr,
         kRendering,
         true,
         Bearing::Frames,
         "8|16|32",
         {{kAll,
           "the bits a channel the effect renders with (32: float, pictures only), and those a "
           "float picture is written with to PNG, DPX and other formats of whole numbers",
           "default the source's: 8 for 8-bit sources, 32 for float and 16-bit pictures, else "
           "16"}},
         [](Parsing& p, const std::string& v) {
             // Whole words are compared, not numbers, so 08 is refused although it would read as
             // 8.
             p.invocation.settings.stretch.depth =
                 pickWord<int>(v, "--depth", {{"8", 8}, {"16", 16}, {"32", 32}});
         },
         [](const Invocation& i, const EffectControls&) {
             // A depth that was typed is written even where the source would have led to the same
             // one, so the fingerprint tells the two apart.
             return numberArguments("--depth", stretchOf(i).depth);
         }},
        {"--quality",
         nullptr,
         kRendering,
         true,
         Bearing::Other,
         "Q",
         {{kAll,
           "the quality of a JPEG output, 1 to 100; its chroma keeps a JPEG input's subsampling "
           "(4:4:4, 4:2:2 or 4:2:0), else is halved both ways (4:2:0). A PNG output, lossless "
           "whatever Q, is made smaller: rows filtered, Q's tens digit as zlib's level (1 to 9)",
           "default for JPEG a JPEG input's own, estimated from its quantisation tables, else 98; "
           "for PNG ffmpeg's: zlib's level 6, rows unfiltered"}},
         [](Parsing& p, const std::string& v) {
             p.invocation.settings.quality = static_cast<int>(parseInteger(v, "--quality", 1, 100));
         },
         [](const Invocation& i, const EffectControls&) {
             return numberArguments("--quality", i.settings.quality);
         }},
        {"--threads",
         nullptr,
         kStretching,
         true,
         Bearing::Other,
         "N",
         {{kAll, "rendering threads, 1 to 1024", "default one per processor"}},
         [](Parsing& p, const std::string& v) {
             p.invocation.settings.stretch.threads =
                 static_cast<int>(parseInteger(v, "--threads", 1, 1024));
         },
         [](const Invocation& i, const EffectControls&) {
             const int threads = stretchOf(i).threads;
             // The parser accepts no less than 1, so 0 can only mean that no count was given.
             return threads > 0 ? Arguments{"--threads", std::to_string(threads)} : Arguments{};
         }},
        // The preset's values are among the controls, which give them back.
        {"--preset",
         nullptr,
         kStretching,
         true,
         Bearing::Other,
         "FILE",
         {{kAll, "read the stretch controls from a JSON preset; options given override it",
           "default none"}},
         [](Parsing& p, const std::string& v) { p.preset = v; },
         [](const Invocation&, const EffectControls&) { return Arguments{}; }},
        {"--save-preset",
         nullptr,
         kRender,
         true,
         Bearing::Other,
         "FILE",
         {{kAll, "write the stretch controls to a JSON preset", "default none"}},
         [](Parsing& p, const std::string& v) { p.invocation.savePreset = v; },
         [](const Invocation& i, const EffectControls&) {
             return pathArguments("--save-preset", i.savePreset);
         }},
        {"--overwrite",
         nullptr,
         kRendering | kPlot | kJoin,
         false,
         Bearing::Other,
         "",
         {{kAll, "replace an existing output (an input never)", "default off"}},
         [](Parsing& p, const std::string&) { p.invocation.overwrite = true; },
         [](const Invocation& i, const EffectControls&) {
             return switchArguments("--overwrite", i.overwrite);
         }},
        {"--allow-damaged",
         nullptr,
         kRendering | kJoin,
         false,
         Bearing::Frames,
         "",
         {{kRendering,
           "stretch what can be read of a truncated or damaged input, with a warning, instead of "
           "refusing it",
           "default off"},
          {kJoin,
           "join a piece whose video does not decode cleanly, with a warning, instead of "
           "refusing it",
           "default off"}},
         [](Parsing& p, const std::string&) { p.invocation.settings.allowDamaged = true; },
         [](const Invocation& i, const EffectControls&) {
             // This switch bears on the frames: a piece rendered with it has another fingerprint
             // than a piece rendered without it.
             return switchArguments("--allow-damaged", i.settings.allowDamaged);
         }},
    };
}

// The options after the codec's.
std::vector<OptionSpec> jobOptionSpecs() {
    // These rows are apart from frameOptionSpecs only because the codec's rows stand between the
    // two groups in the help.
    return {
        {"--frames",
         nullptr,
         kRendering,
         true,
         Bearing::Other,
         "FIRST-LAST",
         {{kAll,
           "only these frames of a video, counted from 0, both included, as a piece for join "
           "that keeps their times in the clip; of a picture sequence, those numbered so",
           "default all"}},
         [](Parsing& p, const std::string& v) { p.invocation.settings.frames = parseFrames(v); },
         [](const Invocation& i, const EffectControls&) {
             // The range has to keep the bearing Other. Pieces of one clip differ in exactly this
             // option, and if it entered the fingerprint no two of them would match.
             const auto& frames = i.settings.frames;
             return frames ? Arguments{"--frames", framesText(*frames)} : Arguments{};
         }},
        {"--rate",
         nullptr,
         kRender,
         true,
         Bearing::Frames,
         "FPS",
         {{kAll, "the frame rate of a video made from a picture sequence: 25, 30000/1001 or 29.97",
           "default 24"}},
         [](Parsing& p, const std::string& v) { p.invocation.settings.rate = parseRate(v); },
         [](const Invocation& i, const EffectControls&) {
             // The rate was reduced to lowest terms when it was read, so 29.97 and 30000/1001 both
             // come back as 30000/1001 and give the same fingerprint.
             const auto& rate = i.settings.rate;
             return rate ? Arguments{"--rate", rateText(*rate)} : Arguments{};
         }},
        {"--max-memory",
         nullptr,
         kRendering,
         true,
         Bearing::Other,
         "SIZE",
         {{kRender,
           "the memory a render may take, e.g. 512M or 8G; a job that would need more is refused "
           "before it starts",
           "default 4G"},
          {kPreview, "the memory the preview may take; a frame that would need more is refused",
           "default 4G"}},
         [](Parsing& p, const std::string& v) {
             p.invocation.settings.stretch.maxMemory = parseMemorySize(v, "--max-memory");
         },
         [](const Invocation& i, const EffectControls&) {
             const std::uint64_t cap = stretchOf(i).maxMemory;
             // A cap equal to the default is dropped, typed or not. Any other goes back as a plain
             // number without a unit letter.
             return cap == kDefaultMaxMemory ? Arguments{}
                                             : Arguments{"--max-memory", std::to_string(cap)};
         }},
        {"--port",
         nullptr,
         kPreview,
         true,
         Bearing::Other,
         "P",
         {{kAll, "the port on 127.0.0.1 the page is served on", "default 0: a free one"}},
         [](Parsing& p, const std::string& v) {
             p.invocation.port = static_cast<int>(parseInteger(v, "--port", 0, 65535));
         },
         [](const Invocation& i, const EffectControls&) {
             // 0 is both the default and the request for a free port, so a typed --port 0 needs no
             // argument.
             return i.port != 0 ? Arguments{"--port", std::to_string(i.port)} : Arguments{};
         }},
        {"--frame",
         nullptr,
         kPreview,
         true,
         Bearing::Other,
         "N",
         {{kAll, "the frame of a video shown first, counted from 0", "default the first"}},
         [](Parsing& p, const std::string& v) {
             // The constant has to be 1LL: shifting a 32-bit int by 40 places is undefined.
             p.invocation.frame = parseInteger(v, "--frame", 0, 1LL << 40);
         },
         [](const Invocation& i, const EffectControls&) {
             // The frame is optional, so a typed --frame 0 is written back, unlike --port 0.
             return numberArguments("--frame", i.frame);
         }},
        {"--plugin",
         nullptr,
         kEffect,
         true,
         Bearing::Other,
         "PATH",
         {{kAll, "the effect module",
           "default $PELLUX_PLUGIN, else the module beside the program or installed with it"}},
         [](Parsing& p, const std::string& v) { p.invocation.plugin = v; },
         [](const Invocation& i, const EffectControls&) {
             return pathArguments("--plugin", i.plugin);
         }},
        {"--pieces",
         nullptr,
         kPlan,
         true,
         Bearing::Other,
         "N",
         {{kAll, "cut into N spans of about equal length", "give it or --piece-frames"}},
         [](Parsing& p, const std::string& v) {
             p.invocation.pieces = parseInteger(v, "--pieces", 1, 1 << 20);
         },
         [](const Invocation& i, const EffectControls&) {
             return numberArguments("--pieces", i.pieces);
         }},
        {"--piece-frames",
         nullptr,
         kPlan,
         true,
         Bearing::Other,
         "K",
         {{kAll, "cut into spans of about K frames", "give it or --pieces"}},
         [](Parsing& p, const std::string& v) {
             p.invocation.pieceFrames = parseInteger(v, "--piece-frames", 1, 1LL << 40);
         },
         [](const Invocation& i, const EffectControls&) {
             return numberArguments("--piece-frames", i.pieceFrames);
         }},
        {"--json",
         nullptr,
         kPlan,
         false,
         Bearing::Other,
         "",
         {{kAll, "print the frame count and the spans as JSON", "default one FIRST-LAST a line"}},
         [](Parsing& p, const std::string&) { p.invocation.json = true; },
         [](const Invocation& i, const EffectControls&) {
             return switchArguments("--json", i.json);
         }},
    };
}

// Builds the row of one effect control. Both functions and the control field keep a reference to
// `option`, so it must live as long as the table; the name is a local string and is therefore
// captured by copy. takesValue is true for switches too, because the effect's declaration is not
// loaded when the table is built.
OptionSpec controlSpec(const ControlOption& option) {
    const std::string name = std::string("--") + option.key;
    return {name,
            nullptr,
            kStretching,
            true,
            Bearing::Frames,
            option.placeholder,
            {{kAll, option.help, nullptr}},
            [&option, name](Parsing& p, const std::string& v) {
                // The first call loads the effect module, from the path Parsing was constructed
                // with and not from invocation.plugin. The value of --plugin must therefore be
                // known before any control option is applied.
                const Control& control = p.control(option);
                // A switch stores 1 and ignores the text. The value goes to `given`, not to the
                // settings, so that a preset can be laid underneath whatever the order of the
                // options. A control given twice keeps its last value.
                p.given[option.param] =
                    control.kind == ControlKind::Switch ? 1 : parseControlValue(control, v, name);
            },
            [&option](const Invocation& i, const EffectControls& controls) {
                const StretchSettings& stretch = stretchOf(i);
                // Empty when the control has no value set, which leaves the option out.
                const auto value = valueOf(stretch.controls, option.param);
                // --size and --width fix render's frame in the Auto format themselves.
                if (!value || (option.param == STRETCH_OUTPUT_FORMAT &&
                               (stretch.size || stretch.width) && i.command == Command::Render)) {
                    return Arguments{};
                }
                // Passes a set of one value; the loaded controls are needed to write it as the
                // effect declares it.
                return controlArguments({{option.param, *value}}, controls);
            },
            &option};
}

// The order here is the order of the help and of the arguments written back. controlOptions() must
// return entries that outlive this function, since controlSpec keeps references to them.
std::vector<OptionSpec> optionTable() {
    std::vector<OptionSpec> table = frameOptionSpecs();
    for (OptionSpec& entry : codecOptionSpecs()) table.push_back(std::move(entry));
    for (OptionSpec& entry : jobOptionSpecs()) table.push_back(std::move(entry));
    for (const ControlOption& option : controlOptions()) table.push_back(controlSpec(option));
    return table;
}

}  // namespace

const std::vector<OptionSpec>& options() {
    // Built on the first call and never changed afterwards, so pointers to its rows, such as those
    // findOption returns, stay valid.
    static const std::vector<OptionSpec> table = optionTable();
    return table;
}

// Matches the full name or the alias exactly, without accepting shortened names: --output and -o
// give the same row, --out gives nullptr. The alias is tested for nullptr first, because comparing
// a string with a null pointer is undefined.
const OptionSpec* findOption(const std::string& name) {
    for (const OptionSpec& candidate : options()) {
        if (candidate.name == name || (candidate.alias != nullptr && name == candidate.alias)) {
            return &candidate;
        }
    }
    return nullptr;
}

// `commands` is a mask, and a row counts if it shares at least one command with it. The mask only
// selects rows: the rows of --comp and of the output format look at invocation.command themselves,
// so that has to be set correctly too.
Arguments optionArguments(const Invocation& invocation, const EffectControls& controls,
                          unsigned commands, std::optional<Bearing> bearing) {
    Arguments args;
    for (const OptionSpec& option : options()) {
        // Without a bearing both kinds pass; with one, the row must have exactly that kind.
        if ((option.commands & commands) == 0 || (bearing && option.bearing != *bearing)) continue;
        const Arguments given = option.arguments(invocation, controls);
        args.insert(args.end(), given.begin(), given.end());
    }
    return args;
}

// Relies on invocation.command already being Render, as it does not set it. The elements are
// unquoted, so a caller that shows them as a shell command has to quote them.
Arguments renderArguments(const Invocation& invocation, const EffectControls& controls) {
    Arguments args{"render"};
    for (const std::filesystem::path& input : invocation.inputs) args.push_back(input.string());
    const Arguments given = optionArguments(invocation, controls, kRender);
    args.insert(args.end(), given.begin(), given.end());
    return args;
}

// Follows the table's order, not the typed one, so --depth 16 --size 1080x1080 and the reverse
// give the same text. Of --comp 1920x1080 --size 1080x1080 --threads 4 only the size enters.
// Renaming an option, moving a row, changing a bearing or raising the version can change the text,
// and pieces made earlier then no longer match new ones.
std::string renderFingerprint(const Invocation& invocation, const EffectControls& controls) {
    std::string text = "pellux-stretch " + std::to_string(PELLUX_MAJOR_VERSION) + "." +
                       std::to_string(PELLUX_MINOR_VERSION) + "." +
                       std::to_string(PELLUX_BUG_VERSION);
    for (const std::string& argument :
         optionArguments(invocation, controls, kRender, Bearing::Frames)) {
        text += " " + argument;
    }
    return text;
}

}  // namespace pellux::cli
