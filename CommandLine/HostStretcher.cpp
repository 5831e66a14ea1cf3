/*
 * Finds the effect module, starts it in a host and runs pictures through it. The constructor
 * starts the host and sets the controls, and the other methods work on that one host. prepare
 * estimates memory twice, before and after asking the effect for its output size, so that a job
 * too large is refused early; stretch then renders a picture. outputSize replaces the host's layer
 * with one of its own, and stretch sets the real input afterwards.
 */
#include "HostStretcher.h"

#include <cmath>
#include <cstdlib>

#include "UsageError.h"

namespace pellux::cli {

namespace fs = std::filesystem;

fs::path locatePlugin(const std::optional<fs::path>& option) {
    // A path the user named must exist: it is refused together with its source instead of falling
    // through to the next place.
    auto require = [](const fs::path& path, const std::string& source) {
        std::error_code error;
        if (!fs::is_regular_file(path, error)) {
            throw UsageError("the effect module " + path.string() + " (from " + source +
                             ") does not exist; give the path of PelluxStretch.so");
        }
        return path;
    };
    if (option) return require(*option, "--plugin");
    // An empty PELLUX_PLUGIN counts as unset.
    if (const char* variable = std::getenv("PELLUX_PLUGIN"); variable != nullptr && *variable) {
        return require(variable, "PELLUX_PLUGIN");
    }
    std::error_code error;
    const fs::path beside =
        fs::read_symlink("/proc/self/exe", error).parent_path() / "PelluxStretch.so";
    // If the link could not be read, parent_path() is empty and beside would be a bare name in the
    // working directory. Testing the earlier error first keeps that file from being picked up, and
    // has to happen before is_regular_file overwrites it.
    if (!error && fs::is_regular_file(beside, error)) return beside;
    const fs::path built = PELLUX_DEFAULT_PLUGIN;
    if (fs::is_regular_file(built, error)) return built;
    throw UsageError("cannot find the effect module PelluxStretch.so beside the program or at " +
                     built.string() + "; give it with --plugin PATH or PELLUX_PLUGIN");
}

host::HostOptions hostOptions(const Invocation& invocation) {
    host::HostOptions options;
    if (invocation.comp) {
        options.compWidth = invocation.comp->width;
        options.compHeight = invocation.comp->height;
    }
    const auto denominator = static_cast<A_u_long>(invocation.downsample);
    // Quarter resolution, for example, becomes the fraction 1/4 in both directions.
    options.downsampleX = {1, denominator};
    options.downsampleY = {1, denominator};
    options.threads = static_cast<unsigned>(invocation.threads);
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
    // lround takes halves away from zero: 1921 at half is 960.5 and gives 961. A side of 1 at
    // quarter gives 0, which hostTakes refuses.
    return static_cast<int>(std::lround(static_cast<double>(side) / downsample));
}

std::uint64_t pixelsOf(Size size) {
    // Widened before multiplying, since 60000 x 60000 is 3.6 billion and would overflow a 32-bit
    // int.
    return static_cast<std::uint64_t>(size.width) * static_cast<std::uint64_t>(size.height);
}

void requireMemory(const std::string& name, double needed, std::uint64_t cap, bool partial) {
    if (needed <= static_cast<double>(cap)) return;
    const auto bytes = static_cast<std::uint64_t>(needed);
    // The shift drops the fraction and the 1 lifts the advice above the need: 4.5 GiB suggests 5G.
    const std::uint64_t gibibytes = (bytes >> 30) + 1;
    throw JobError(name + ": stretching it needs " + (partial ? "at least " : "about ") +
                   memoryText(bytes) + " of memory, more than the " + memoryText(cap) +
                   " that --max-memory allows; raise it (--max-memory " +
                   std::to_string(gibibytes) + "G) or use a lower --resolution");
}

}  // namespace

HostStretcher::HostStretcher(const host::PluginModule& module, const Invocation& invocation)
    : host_(std::make_unique<host::EffectHost>(module, hostOptions(invocation))),
      downsample_(invocation.downsample),
      comp_(invocation.comp),
      maxMemory_(invocation.maxMemory) {
    // Parameter setup runs inside start, so the controls are set after it.
    host_->start();
    applyControls(*host_, invocation.controls);
}

Size HostStretcher::outputSize(Size input, bool deep) {
    host_->setLayer(host::World(input.width, input.height, deep));
    const host::FrameLayout layout = host_->frameSetup();
    // Only the size is wanted here, so the frame is set down at once to keep setup and setdown
    // paired.
    host_->frameSetdown();
    return {layout.width, layout.height};
}

Size HostStretcher::prepare(const std::string& name, Size input, bool deep,
                            const FileBuffers& buffers) {
    const std::string limit =
        "each side must be from 1 to " + std::to_string(host::World::maxSide) + " pixels";
    const Size rendered{atResolution(input.width, downsample_),
                        atResolution(input.height, downsample_)};
    if (!hostTakes(rendered)) {
        // Indexed by downsample_ - 1, so the order must follow the factors 1 to 4.
        const char* const words[] = {"full", "half", "third", "quarter"};
        throw JobError(name + " is " + sizeText(input) + " pixels, which is " + sizeText(rendered) +
                       " at --resolution " + words[downsample_ - 1] + "; " + limit +
                       ", so use a higher --resolution");
    }
    double needed = static_cast<double>(worldBytes(input, deep)) +
                    buffers.perInputPixel * static_cast<double>(pixelsOf(input));
    // At full resolution the host takes the input as it is, so a second, resampled world counts
    // only at a reduced one.
    if (downsample_ > 1) needed += static_cast<double>(worldBytes(rendered, deep));
    if (comp_) {
        // --format auto: the effect stretches the picture to the frame's
        // ratio at its own height, then places it in the frame.
        const Size frame{atResolution(comp_->width, downsample_),
                         atResolution(comp_->height, downsample_)};
        // The product is formed in double, so no integer division cuts the ratio: a height of 1000
        // in a 1600 x 900 frame gives 1777.8, rounded to 1778.
        const Size stretched{static_cast<int>(std::lround(static_cast<double>(rendered.height) *
                                                          frame.width / frame.height)),
                             rendered.height};
        if (!hostTakes(stretched)) {
            throw JobError(name + ": --format auto with --comp " + std::to_string(comp_->width) +
                           "x" + std::to_string(comp_->height) + " would stretch the picture to " +
                           sizeText(stretched) + " pixels before placing it in the frame; " +
                           limit + ", so give a frame closer to the picture's shape");
        }
        needed += static_cast<double>(worldBytes(stretched, deep));
    }
    // This must come before outputSize, which itself creates a world of the input's size. The
    // output is not counted yet, so the message says "at least".
    requireMemory(name, needed, maxMemory_, true);
    Size output;
    try {
        output = outputSize(input, deep);
    } catch (const host::FrameSizeError& error) {
        throw JobError(name + " (" + sizeText(input) + ") would be stretched to " +
                       sizeText({error.width(), error.height()}) + " pixels; " + limit +
                       ", so scale it down first or use a lower --resolution");
    }
    // With the output's world and file buffers added, the estimate is complete and is checked
    // again.
    needed += static_cast<double>(worldBytes(output, deep)) +
              buffers.perOutputPixel * static_cast<double>(pixelsOf(output));
    requireMemory(name, needed, maxMemory_, false);
    return output;
}

host::World HostStretcher::stretch(host::World input) {
    host_->setLayer(std::move(input));
    return std::move(host_->render().picture);
}

}  // namespace pellux::cli
