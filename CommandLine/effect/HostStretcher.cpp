#include "HostStretcher.h"

#include <algorithm>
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
        // The registration record is read and the code loaded by this one
        // path: a bare name would have the loader search the library path
        // and run another file than the one whose record was checked.
        return fs::absolute(path, error);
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
    // The effect samples its input itself, a row at a time in vector lanes,
    // with the same pixels as our host's per-pixel sampling callbacks.
    options.samplingCallbacks = false;
    return options;
}

void applyControls(host::EffectHost& host, const ControlValues& values) {
    for (const auto& [param, value] : values) host.setValue(param, value);
}

namespace {

std::string sizeText(Size size) {
    return std::to_string(size.width) + " x " + std::to_string(size.height);
}

}  // namespace

std::string sideLimit() {
    return "each side must be from 1 to " + std::to_string(host::World::maxSide) + " pixels";
}

std::string tooLargeToStretch(const host::FrameSizeError& error) {
    return "would be stretched to " + sizeText({error.width(), error.height()}) + " pixels; " +
           sideLimit();
}

namespace {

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

bool sameSize(Size a, Size b) { return a.width == b.width && a.height == b.height; }

}  // namespace

HostStretcher::HostStretcher(const host::PluginModule& module, const StretchSettings& settings)
    : module_(&module), settings_(settings) {
    if (!settings_.width) natural_ = startHost(module, settings_);
}

host::EffectHost& HostStretcher::hostFor(Size input, host::Depth depth) {
    if (!sameSize(input, chosenFor_)) {
        Size frame;
        if (settings_.width) {
            frame = {*settings_.width, input.height};
        } else if (!settings_.comp) {
            const int inputWidth = atResolution(input.width, settings_.downsample);
            if (const std::optional<int> width = widthInSteps(input, depth, inputWidth, 2)) {
                frame = {*width * settings_.downsample, input.height};
            }
        }
        chosenFor_ = input;
        chosenFrame_ = frame;
    }
    if (chosenFrame_.width == 0) return *natural_;
    if (!framed_ || !sameSize(framedFrame_, chosenFrame_)) {
        StretchSettings framed = settings_;
        framed.comp = chosenFrame_;
        framed.controls[STRETCH_OUTPUT_FORMAT] = FORMAT_AUTO;
        framed_ = startHost(*module_, framed);
        framedFrame_ = chosenFrame_;
    }
    return *framed_;
}

std::optional<int> HostStretcher::widthInSteps(Size input, host::Depth depth, int base, int step) {
    natural_->setLayer(host::World(input.width, input.height, depth));
    const host::FrameLayout rounded = natural_->frameSetup();
    natural_->frameSetdown();
    if ((rounded.width - base) % step == 0) return std::nullopt;
    // The nearest width in steps from `base`, ties to the wider; within the
    // host's sides.
    const double exact = exactWidth(input, depth, {rounded.width, rounded.height});
    int width = base + step * static_cast<int>(std::floor((exact - base) / step + 0.5));
    while (width < 1) width += step;
    while (width > host::World::maxSide) width -= step;
    return width;
}

double HostStretcher::exactWidth(Size input, host::Depth depth, Size rounded) {
    // The width of a ratio depends on the layer's height alone, so a layer
    // one pixel wide and k times as tall, k as large as the host takes,
    // gives the ratio to within half a pixel in k times the height, without
    // the memory of a tall copy of the input. Where it cannot tell, the
    // effect's own rounded width stands for it.
    const int times =
        host::World::maxSide / std::max(input.height, (rounded.width + 1) * settings_.downsample);
    if (times < 2) return rounded.width;
    try {
        natural_->setLayer(host::World(1, times * input.height, depth));
        const host::FrameLayout tall = natural_->frameSetup();
        natural_->frameSetdown();
        return static_cast<double>(tall.width) * rounded.height / tall.height;
    } catch (const host::HostError&) {
        return rounded.width;
    }
}

Size HostStretcher::outputSize(Size input, host::Depth depth) {
    host::EffectHost& host = hostFor(input, depth);
    host.setLayer(host::World(input.width, input.height, depth));
    const host::FrameLayout layout = host.frameSetup();
    host.frameSetdown();
    return {layout.width, layout.height};
}

Size HostStretcher::prepare(const std::string& name, Size input, host::Depth depth,
                            const FileBuffers& buffers) {
    return prepare(name, input, depth, buffers, 1).output;
}

HostStretcher::Job HostStretcher::prepare(const std::string& name, Size input, host::Depth depth,
                                          const FileBuffers& buffers, unsigned framesWanted) {
    const std::string limit = sideLimit();
    const Size rendered{atResolution(input.width, settings_.downsample),
                        atResolution(input.height, settings_.downsample)};
    if (!hostTakes(rendered)) {
        throw JobError(name + " is " + sizeText(input) + " pixels, which is " + sizeText(rendered) +
                       " at --resolution " + resolutionWord(settings_.downsample) + "; " + limit +
                       ", so use a higher --resolution");
    }
    // The worlds of one frame in the host, and what the file holds besides.
    double perFrame = static_cast<double>(worldBytes(input, depth));
    double besides = buffers.perInputPixel * static_cast<double>(pixelsOf(input));
    if (settings_.downsample > 1) perFrame += static_cast<double>(worldBytes(rendered, depth));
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
        perFrame += static_cast<double>(worldBytes(stretched, depth));
    }
    requireMemory(name, perFrame + besides, settings_.maxMemory, true);
    Size output;
    try {
        output = outputSize(input, depth);
    } catch (const host::FrameSizeError& error) {
        throw JobError(name + " (" + sizeText(input) + ") " + tooLargeToStretch(error) +
                       ", so scale it down first or use a lower --resolution");
    } catch (const host::CommandError& error) {
        // The effect refuses a frame it cannot make, saying what it would
        // have been and what to do.
        throw JobError(name + " (" + sizeText(input) + "): " +
                       (error.effectMessage().empty() ? error.what() : error.effectMessage()));
    }
    // A width the tool chose is a frame of the picture's own size, which the
    // effect stretches the picture into first, as for --width.
    if (!settings_.width && chosenFrame_.width != 0) {
        perFrame += static_cast<double>(worldBytes(output, depth));
    }
    perFrame += static_cast<double>(worldBytes(output, depth));
    besides += buffers.perOutputPixel * static_cast<double>(pixelsOf(output)) + buffers.fixed;
    requireMemory(name, perFrame + besides, settings_.maxMemory, false);
    const double fitting =
        std::floor((static_cast<double>(settings_.maxMemory) - besides) / perFrame);
    return {output, static_cast<unsigned>(
                        std::max(1.0, std::min(fitting, static_cast<double>(framesWanted))))};
}

std::optional<HostStretcher> HostStretcher::forHalvedChroma(Size input, host::Depth depth) {
    if (settings_.width || settings_.comp) return std::nullopt;
    // An even input keeps its chroma samples where the centre moves by an
    // even number of pixels, a width changed by a multiple of 4; an odd one
    // cannot, and needs an even width for the format to hold it.
    const int inputWidth = atResolution(input.width, settings_.downsample);
    const bool evenInput = inputWidth % 2 == 0;
    const int base = evenInput ? inputWidth : 0;
    const int step = evenInput ? 4 : 2;
    if ((outputSize(input, depth).width - base) % step == 0) return std::nullopt;
    const std::optional<int> width = widthInSteps(input, depth, base, step);
    if (!width) return std::nullopt;
    StretchSettings framed = settings_;
    framed.width = *width * settings_.downsample;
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
    host::EffectHost& host = hostFor({input.width(), input.height()}, input.depth());
    host.setLayer(std::move(input));
    return std::move(host.render().picture);
}

host::World HostStretcher::stretchAlongside(const host::World& input, host::World target) {
    // The host for this size was chosen when it was measured, so that this
    // only reads what every caller shares.
    host::EffectHost& host = hostFor({input.width(), input.height()}, input.depth());
    return std::move(host.renderPictureInto(input, std::move(target)).picture);
}

}  // namespace pellux::cli
