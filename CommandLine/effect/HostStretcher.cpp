#include "HostStretcher.h"

#include <cmath>
#include <cstdlib>

#include "ProgramFiles.h"
#include "Resolution.h"
#include "UsageError.h"

namespace pellux::cli {

namespace fs = std::filesystem;

fs::path locatePlugin(const std::optional<fs::path>& option) {
    auto require = [](const fs::path& path, const std::string& source) {
        std::error_code error;
        if (!fs::is_regular_file(path, error)) {
            throw UsageError("the effect module " + path.string() + " (from " + source +
                             ") does not exist; give the path of PelluxStretch.so");
        }
        return path;
    };
    if (option) return require(*option, "--plugin");
    if (const char* variable = std::getenv("PELLUX_PLUGIN"); variable != nullptr && *variable) {
        return require(variable, "PELLUX_PLUGIN");
    }
    const ProgramFile shipped = findProgramFile("PelluxStretch.so", PELLUX_INSTALLED_PLUGIN);
    if (shipped.found) return *shipped.found;
    // The module the build made serves only the program the build made, so
    // that an installed copy of the program never reaches into the build tree.
    std::error_code error;
    const fs::path built = PELLUX_DEFAULT_PLUGIN;
    const bool inBuildTree = fs::equivalent("/proc/self/exe", PELLUX_BUILT_PROGRAM, error);
    if (inBuildTree && fs::is_regular_file(built, error)) return built;
    throw UsageError("cannot find the effect module PelluxStretch.so beside the program or at " +
                     (inBuildTree ? built : shipped.installed).string() +
                     "; give it with --plugin PATH or PELLUX_PLUGIN");
}

host::HostOptions hostOptions(const StretchSettings& settings) {
    host::HostOptions options;
    if (settings.comp) {
        options.compWidth = settings.comp->width;
        options.compHeight = settings.comp->height;
    }
    const auto denominator = static_cast<A_u_long>(settings.downsample);
    options.downsampleX = {1, denominator};
    options.downsampleY = {1, denominator};
    options.threads = static_cast<unsigned>(settings.threads);
    return options;
}

void applyControls(host::EffectHost& host, const ControlValues& values) {
    for (const auto& [param, value] : values) host.setValue(param, value);
}

namespace {

std::string sizeText(Size size) {
    return std::to_string(size.width) + " x " + std::to_string(size.height);
}

bool hostTakes(Size size) {
    const auto side = [](int value) { return value >= 1 && value <= host::World::maxSide; };
    return side(size.width) && side(size.height);
}

// A side at the render resolution, rounded as the effect rounds it.
int atResolution(int side, int downsample) {
    return static_cast<int>(std::lround(static_cast<double>(side) / downsample));
}

std::uint64_t pixelsOf(Size size) {
    return static_cast<std::uint64_t>(size.width) * static_cast<std::uint64_t>(size.height);
}

void requireMemory(const std::string& name, double needed, std::uint64_t cap, bool partial) {
    if (needed <= static_cast<double>(cap)) return;
    const auto bytes = static_cast<std::uint64_t>(needed);
    const std::uint64_t gibibytes = (bytes >> 30) + 1;
    throw JobError(name + ": stretching it needs " + (partial ? "at least " : "about ") +
                   memoryText(bytes) + " of memory, more than the " + memoryText(cap) +
                   " that --max-memory allows; raise it (--max-memory " +
                   std::to_string(gibibytes) + "G) or use a lower --resolution");
}

std::unique_ptr<host::EffectHost> startHost(const host::PluginModule& module,
                                            const StretchSettings& settings) {
    auto host = std::make_unique<host::EffectHost>(module, hostOptions(settings));
    host->start();
    applyControls(*host, settings.controls);
    return host;
}

}  // namespace

HostStretcher::HostStretcher(const host::PluginModule& module, const StretchSettings& settings)
    : module_(&module), settings_(settings) {
    if (!settings_.width) host_ = startHost(module, settings_);
}

host::EffectHost& HostStretcher::hostFor(Size input) {
    if (settings_.width && framedHeight_ != input.height) {
        StretchSettings framed = settings_;
        framed.comp = Size{*settings_.width, input.height};
        framed.controls[STRETCH_OUTPUT_FORMAT] = FORMAT_AUTO;
        host_ = startHost(*module_, framed);
        framedHeight_ = input.height;
    }
    return *host_;
}

Size HostStretcher::outputSize(Size input, bool deep) {
    host::EffectHost& host = hostFor(input);
    host.setLayer(host::World(input.width, input.height, deep));
    const host::FrameLayout layout = host.frameSetup();
    host.frameSetdown();
    return {layout.width, layout.height};
}

Size HostStretcher::prepare(const std::string& name, Size input, bool deep,
                            const FileBuffers& buffers) {
    const std::string limit =
        "each side must be from 1 to " + std::to_string(host::World::maxSide) + " pixels";
    const Size rendered{atResolution(input.width, settings_.downsample),
                        atResolution(input.height, settings_.downsample)};
    if (!hostTakes(rendered)) {
        throw JobError(name + " is " + sizeText(input) + " pixels, which is " + sizeText(rendered) +
                       " at --resolution " + resolutionWord(settings_.downsample) + "; " + limit +
                       ", so use a higher --resolution");
    }
    double needed = static_cast<double>(worldBytes(input, deep)) +
                    buffers.perInputPixel * static_cast<double>(pixelsOf(input));
    if (settings_.downsample > 1) needed += static_cast<double>(worldBytes(rendered, deep));
    // --width frames each input in a frame of that width at its own height.
    std::optional<Size> comp = settings_.comp;
    if (settings_.width) comp = Size{*settings_.width, input.height};
    if (comp) {
        // --format auto (and --size, --width): the effect stretches the
        // picture to the frame's ratio at its own height, then places it in
        // the frame.
        const Size frame{atResolution(comp->width, settings_.downsample),
                         atResolution(comp->height, settings_.downsample)};
        const Size stretched{static_cast<int>(std::lround(static_cast<double>(rendered.height) *
                                                          frame.width / frame.height)),
                             rendered.height};
        if (!hostTakes(stretched)) {
            const std::string frameText =
                std::to_string(comp->width) + "x" + std::to_string(comp->height);
            const std::string framing = settings_.width
                                            ? "--width " + std::to_string(*settings_.width)
                                        : settings_.size ? "--size " + frameText
                                                         : "--format auto with --comp " + frameText;
            throw JobError(name + ": " + framing + " would stretch the picture to " +
                           sizeText(stretched) + " pixels before placing it in the frame; " +
                           limit + ", so give a frame closer to the picture's shape");
        }
        needed += static_cast<double>(worldBytes(stretched, deep));
    }
    requireMemory(name, needed, settings_.maxMemory, true);
    Size output;
    try {
        output = outputSize(input, deep);
    } catch (const host::FrameSizeError& error) {
        throw JobError(name + " (" + sizeText(input) + ") would be stretched to " +
                       sizeText({error.width(), error.height()}) + " pixels; " + limit +
                       ", so scale it down first or use a lower --resolution");
    } catch (const host::CommandError& error) {
        // The effect refuses a frame it cannot make, saying what it would
        // have been.
        throw JobError(name + " (" + sizeText(input) + "): " + error.what() + " " + limit +
                       ", so scale it down first or use a lower --resolution");
    }
    needed += static_cast<double>(worldBytes(output, deep)) +
              buffers.perOutputPixel * static_cast<double>(pixelsOf(output));
    requireMemory(name, needed, settings_.maxMemory, false);
    return output;
}

std::optional<HostStretcher> HostStretcher::evenWidth(Size input, bool deep) {
    if (settings_.width || settings_.comp) return std::nullopt;
    const Size natural = outputSize(input, deep);
    if (natural.width % 2 == 0) return std::nullopt;
    // The exact width lies on one side of the rounded one; the effect's
    // width for a layer twice as tall, rounded too, tells which.
    int even = natural.width + 1;
    if (2 * input.height <= host::World::maxSide) {
        const Size twice = outputSize({input.width, 2 * input.height}, deep);
        if (twice.width < 2 * natural.width) even = natural.width - 1;
    }
    StretchSettings framed = settings_;
    framed.width = even * settings_.downsample;
    return HostStretcher(*module_, framed);
}

HostStretcher HostStretcher::forFields(Size frame) const {
    // The field's frame is the frame's at half its height: the stretch to
    // its ratio gives each field the frame's width.
    StretchSettings fields = settings_;
    fields.width.reset();
    fields.comp = Size{frame.width * settings_.downsample, frame.height / 2 * settings_.downsample};
    fields.controls[STRETCH_OUTPUT_FORMAT] = FORMAT_AUTO;
    return HostStretcher(*module_, fields);
}

bool HostStretcher::drawsAids() const {
    return valueOf(settings_.controls, STRETCH_OVERLAY).value_or(0) != 0 ||
           valueOf(settings_.controls, STRETCH_COLORMAP_ENABLE).value_or(0) != 0;
}

host::World HostStretcher::stretch(host::World input) {
    host::EffectHost& host = hostFor({input.width(), input.height()});
    host.setLayer(std::move(input));
    return std::move(host.render().picture);
}

host::World HostStretcher::stretch(host::World& input, host::World target) {
    host::EffectHost& host = hostFor({input.width(), input.height()});
    host.setLayer(std::move(input));
    host::World result = std::move(host.renderInto(std::move(target)).picture);
    // A layer the host resampled was copied; one it took over comes back.
    if (input.raw().data == nullptr) input = host.takeLayer();
    return result;
}

}  // namespace pellux::cli
