// pellux-host: loads an effect module through our host and shows what it
// registers (`info`) or declares (`params`), or renders one frame of a
// built-in test picture to a file (`render`).
#include <cstdint>
#include <fstream>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "HostEffect.h"
#include "pellux_host/Describe.h"
#include "pellux_host/EffectHost.h"
#include "pellux_host/HostError.h"
#include "pellux_host/PluginModule.h"
#include "pellux_host/World.h"

using namespace pellux::host;

namespace {

// Goes to the error stream together with exit code 2, so standard output carries nothing but
// results.
const char* kUsage =
    "usage: pellux-host info MODULE     the registration record and the About text\n"
    "       pellux-host params MODULE   the parameters the effect declares\n"
    "       pellux-host render MODULE --size WxH -o FILE [--depth 8|16] [--format N]\n"
    "                          [--overlay] [--colormap] [--set INDEX=VALUE]...\n"
    "           renders the built-in test picture of WxH pixels at 8 (default) or 16\n"
    "           bits per channel and writes the frame as a PAM file (P7, RGB_ALPHA;\n"
    "           MAXVAL 255, or 32768 with 16-bit big-endian samples). --format is the\n"
    "           \"Output format\" position (1 to 5), --overlay and --colormap switch\n"
    "           the aids on, --set gives any parameter a value in the units of the\n"
    "           `params` listing (popups from 1, checkboxes 0 or 1, angles degrees).\n";

// A command line that cannot be carried out as written; answered with the
// usage text and exit code 2.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

// The parsed form of the `render` options. A width of 0 and an empty output mean that the option
// was not given, which parseRenderOptions tests at its end.
struct RenderRequest {
    A_long width = 0;
    A_long height = 0;
    bool deep = false;
    int format = 0;  // "Output format" position; 0 keeps the effect's default
    bool overlay = false;
    bool colormap = false;
    // Assignments from --set in command-line order; render applies them in that order.
    std::vector<std::pair<PF_ParamIndex, double>> values;
    std::string output;
};

// stoll stops at the first character that does not belong to the number, so the count of
// characters used has to equal the whole length: "12x" uses 2 of 3 and is rejected. Text without
// leading digits makes stoll throw, which leads to the same message through used = 0.
A_long wholeNumber(const std::string& text, const std::string& what) {
    std::size_t used = 0;
    long long value = 0;
    try {
        value = std::stoll(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size()) {
        throw UsageError(what + " must be a whole number, not \"" + text + "\".");
    }
    // Tested on the wider type before the cast: 3000000000 fits a long long but would change its
    // value in a 32-bit A_long.
    if (value < std::numeric_limits<A_long>::min() || value > std::numeric_limits<A_long>::max()) {
        throw UsageError(what + " lies outside the 32-bit range: \"" + text + "\".");
    }
    return static_cast<A_long>(value);
}

// Works like wholeNumber with stod, so "4.5" and "1e3" pass while "4,5" uses only part of its text
// and is rejected. A number too large for a double, such as 1e999, makes stod throw and is
// rejected too.
double realNumber(const std::string& text, const std::string& what) {
    std::size_t used = 0;
    double value = 0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size()) {
        throw UsageError(what + " must be a number, not \"" + text + "\".");
    }
    return value;
}

// Takes the arguments that follow MODULE. When an option other than --set is repeated, the last
// one wins, since each simply overwrites its field.
RenderRequest parseRenderOptions(int count, char** args) {
    RenderRequest request;
    for (int i = 0; i < count; ++i) {
        const std::string option = args[i];
        // Fetches the argument after the option and moves the loop's own index past it, so that it
        // is not read as an option next. Each branch may therefore call this only once per value.
        const auto value = [&]() -> std::string {
            if (i + 1 >= count) throw UsageError(option + " needs a value.");
            return args[++i];
        };
        if (option == "--size") {
            const std::string size = value();
            const std::size_t x = size.find('x');
            if (x == std::string::npos) {
                throw UsageError("--size takes WIDTHxHEIGHT, e.g. 1440x1080, not \"" + size +
                                 "\".");
            }
            // "1440x1080" splits at position 4 into "1440" and "1080". A missing number, as in
            // "1440x", leaves empty text, and in "10x20x30" the second part is "20x30";
            // wholeNumber rejects both.
            request.width = wholeNumber(size.substr(0, x), "The width of --size");
            request.height = wholeNumber(size.substr(x + 1), "The height of --size");
            // Refusing sizes below 1 here lets the test after the loop read a width of 0 as a
            // missing --size.
            if (request.width <= 0 || request.height <= 0) {
                throw UsageError("--size needs a width and a height of at least 1 pixel.");
            }
        } else if (option == "--depth") {
            const long depth = wholeNumber(value(), "--depth");
            if (depth != 8 && depth != 16) throw UsageError("--depth takes 8 or 16.");
            request.deep = depth == 16;
        } else if (option == "--format") {
            // The range is tested in render, because the number of choices is known only once the
            // effect has declared its parameters.
            request.format = static_cast<int>(wholeNumber(value(), "--format"));
        } else if (option == "--overlay") {
            request.overlay = true;
        } else if (option == "--colormap") {
            request.colormap = true;
        } else if (option == "--set") {
            const std::string assignment = value();
            // The first equals sign divides the text: "7=4.5" gives index 7 and value 4.5, while
            // "7=" leaves an empty value that realNumber rejects.
            const std::size_t equals = assignment.find('=');
            if (equals == std::string::npos) {
                throw UsageError("--set takes INDEX=VALUE, e.g. 7=4.5, not \"" + assignment +
                                 "\".");
            }
            const long index = wholeNumber(assignment.substr(0, equals), "The index of --set");
            request.values.emplace_back(
                static_cast<PF_ParamIndex>(index),
                realNumber(assignment.substr(equals + 1), "The value of --set " + assignment));
        } else if (option == "-o") {
            request.output = value();
        } else {
            throw UsageError("unknown render option \"" + option + "\".");
        }
    }
    if (request.width == 0) throw UsageError("render needs --size WIDTHxHEIGHT.");
    if (request.output.empty()) throw UsageError("render needs -o FILE.");
    return request;
}

// The test picture: red rises with x and green with y from 0 to the channel
// maximum, so every pixel shows its own position; blue carries a texture of
// 8-pixel checks and fine diagonal stripes; alpha is full. Integer
// arithmetic only, so that every platform builds the same bytes.
World testPicture(A_long width, A_long height, bool deep) {
    World picture(width, height, deep);
    const std::uint64_t max = deep ? PF_MAX_CHAN16 : PF_MAX_CHAN8;
    // Dividing by the size less 1 makes the last column or row reach exactly the maximum. A
    // picture one pixel wide or high uses 1 instead, which avoids a division by zero and leaves
    // that ramp at 0.
    const std::uint64_t across = width > 1 ? std::uint64_t(width - 1) : 1;
    const std::uint64_t down = height > 1 ? std::uint64_t(height - 1) : 1;
    for (A_long y = 0; y < height; ++y) {
        for (A_long x = 0; x < width; ++x) {
            // Checks and stripes together stay within the channel: at most 191 + 63 = 254 in 8
            // bits and 24576 + 8192 = 32768 in 16 bits. A change to either fraction has to keep
            // that sum in range, or the cast below wraps.
            const std::uint64_t checks = ((x / 8 + y / 8) % 2 == 0) ? max / 4 : max * 3 / 4;
            const std::uint64_t stripes = std::uint64_t((x + 2 * y) % 5) * max / 16;
            // The product needs 64 bits: column 200000 times 32768 is already beyond 32 bits.
            const std::uint64_t red = std::uint64_t(x) * max / across;
            const std::uint64_t green = std::uint64_t(y) * max / down;
            if (deep) {
                PF_Pixel16& p = picture.pixel16(x, y);
                p = {A_u_short(max), A_u_short(red), A_u_short(green), A_u_short(checks + stripes)};
            } else {
                PF_Pixel& p = picture.pixel8(x, y);
                p = {A_u_char(max), A_u_char(red), A_u_char(green), A_u_char(checks + stripes)};
            }
        }
    }
    return picture;
}

// Writes a frame as PAM (P7) with the tuple type RGB_ALPHA: samples red,
// green, blue, alpha per pixel, rows top to bottom. 8-bit frames have MAXVAL
// 255 and one byte per sample; 16-bit frames keep the host's channel range,
// MAXVAL 32768, with two bytes per sample, most significant first.
void writePam(const World& frame, const std::string& path) {
    // Binary mode keeps the platform from translating line ends, which would alter sample bytes
    // that happen to equal a newline.
    std::ofstream out(path, std::ios::binary);
    if (!out) {
        throw HostError("Cannot open \"" + path +
                        "\" for writing; check that its folder exists and is writable.");
    }
    out << "P7\nWIDTH " << frame.width() << "\nHEIGHT " << frame.height() << "\nDEPTH 4\nMAXVAL "
        << (frame.deep() ? PF_MAX_CHAN16 : PF_MAX_CHAN8) << "\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    std::vector<char> row;
    for (A_long y = 0; y < frame.height(); ++y) {
        row.clear();
        for (A_long x = 0; x < frame.width(); ++x) {
            if (frame.deep()) {
                const PF_Pixel16& p = frame.pixel16(x, y);
                // Pixels are stored alpha first, so the samples are reordered here to the
                // RGB_ALPHA order that the header announces.
                for (A_u_short v : {p.red, p.green, p.blue, p.alpha}) {
                    // Shifting instead of copying memory gives the same bytes on any processor:
                    // 32768 is 0x8000 and is written as 0x80, 0x00.
                    row.push_back(static_cast<char>(v >> 8));
                    row.push_back(static_cast<char>(v & 0xFF));
                }
            } else {
                const PF_Pixel& p = frame.pixel8(x, y);
                for (A_u_char v : {p.red, p.green, p.blue, p.alpha}) {
                    row.push_back(static_cast<char>(v));
                }
            }
        }
        out.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
    // Buffered data may reach the disk only on closing, so the check comes afterwards. The stream
    // remembers an earlier failure, so this one check covers the header and every row.
    out.close();
    if (!out) {
        throw HostError("Writing \"" + path + "\" failed; check the free space on its disk.");
    }
}

// The index of the effect's parameter called `name` of the given type, so
// that the shorthand options need no knowledge of the effect's numbering.
PF_ParamIndex paramNamed(const EffectHost& host, const char* name, PF_ParamType type) {
    // Type and name must both match, and the first match wins.
    for (std::size_t i = 0; i < host.paramCount(); ++i) {
        const PF_ParamDef& d = host.param(static_cast<PF_ParamIndex>(i));
        if (d.param_type == type && std::string(d.name) == name) {
            return static_cast<PF_ParamIndex>(i);
        }
    }
    // A HostError and not a UsageError: the command line is well formed but does not suit this
    // effect, so the exit code is 1 and no usage text follows.
    throw HostError(std::string("The effect declares no ") + parameterTypeName(type) + " \"" +
                    name + "\"; see `pellux-host params` for what it has and use --set.");
}

// A value outside the parameter's range does not stop the run; the host reports what it set
// instead, and the warning shows both numbers.
void setValue(EffectHost& host, PF_ParamIndex index, double value) {
    const ValueChange change = host.setValue(index, value);
    if (change.clamped) {
        std::cerr << "pellux-host: parameter " << index << ": " << value
                  << " lies outside its valid range and was set to " << change.value << ".\n";
    }
}

// The order matters: the host is started before its parameters are looked up, the shorthand
// options are set first and the --set values after them, and the frame is rendered last.
void render(const PluginModule& module, const RenderRequest& request) {
    HostOptions options;
    options.layerWidth = request.width;
    options.layerHeight = request.height;
    EffectHost host(module, options);
    host.start();
    if (request.format != 0) {
        const PF_ParamIndex format = paramNamed(host, "Output format", PF_Param_POPUP);
        // The limit comes from the popup that the effect itself declares, so the message names the
        // effect's real number of choices.
        const A_long choices = host.param(format).u.pd.num_choices;
        if (request.format < 1 || request.format > choices) {
            throw UsageError("--format takes 1 to " + std::to_string(choices) + ".");
        }
        setValue(host, format, request.format);
    }
    if (request.overlay) {
        setValue(host, paramNamed(host, "Stretching Overlay", PF_Param_CHECKBOX), 1);
    }
    if (request.colormap) {
        setValue(host, paramNamed(host, "Stretch Colormapping", PF_Param_CHECKBOX), 1);
    }
    // Coming after the shorthands, --set has the last word on a parameter that both address,
    // wherever it stood on the command line.
    for (const auto& [index, value] : request.values) setValue(host, index, value);
    // The picture has the same size as the layer announced in the host options above.
    const Frame frame = host.render(testPicture(request.width, request.height, request.deep));
    // The file is opened only after rendering has succeeded, so a failed render leaves an existing
    // file untouched.
    writePam(frame.picture, request.output);
    std::cout << request.output << ": " << frame.picture.width() << " x " << frame.picture.height()
              << ", " << (request.deep ? 16 : 8) << " bits\n";
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command != "info" && command != "params" && command != "render") {
        if (!command.empty()) std::cerr << "pellux-host: unknown command \"" << command << "\".\n";
        std::cerr << kUsage;
        return 2;
    }
    // `info` and `params` take the module and nothing else, while `render` passes further
    // arguments on to its option parser.
    if (argc < 3 || (command != "render" && argc != 3)) {
        std::cerr << kUsage;
        return 2;
    }
    try {
        RenderRequest request;
        // Options are parsed before the module is opened, so a mistyped command line is reported
        // without loading the plug-in. The offset of 3 skips the program name, the command and
        // MODULE.
        if (command == "render") request = parseRenderOptions(argc - 3, argv + 3);
        // Declared outside the branches so that it outlives any EffectHost built on it.
        const PluginModule module = PluginModule::open(argv[2]);
        if (command == "info") {
            describeModule(std::cout, module);
        } else if (command == "params") {
            EffectHost host(module);
            host.start();
            describeParameters(std::cout, host);
        } else {
            render(module, request);
        }
        return 0;
    } catch (const UsageError& error) {
        std::cerr << "pellux-host: " << error.what() << "\n" << kUsage;
        return 2;
    } catch (const HostError& error) {
        std::cerr << "pellux-host: " << error.what() << "\n";
        return 1;
    }
}
