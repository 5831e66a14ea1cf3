#include "HostStretcher.h"

#include <cstdlib>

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
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    const fs::path beside = program.parent_path() / "PelluxStretch.so";
    if (!program.empty() && fs::is_regular_file(beside, error)) return beside;
    const fs::path installed = (program.parent_path() / PELLUX_INSTALLED_PLUGIN).lexically_normal();
    if (!program.empty() && fs::is_regular_file(installed, error)) return installed;
    // The module the build made serves only the program the build made, so
    // that an installed copy of the program never reaches into the build tree.
    const fs::path built = PELLUX_DEFAULT_PLUGIN;
    const bool inBuildTree = fs::equivalent(program, PELLUX_BUILT_PROGRAM, error);
    if (inBuildTree && fs::is_regular_file(built, error)) return built;
    throw UsageError("cannot find the effect module PelluxStretch.so beside the program or at " +
                     (inBuildTree ? built : installed).string() +
                     "; give it with --plugin PATH or PELLUX_PLUGIN");
}

host::HostOptions hostOptions(const Invocation& invocation) {
    host::HostOptions options;
    if (invocation.comp) {
        options.compWidth = invocation.comp->width;
        options.compHeight = invocation.comp->height;
    }
    const auto denominator = static_cast<A_u_long>(invocation.downsample);
    options.downsampleX = {1, denominator};
    options.downsampleY = {1, denominator};
    options.threads = static_cast<unsigned>(invocation.threads);
    return options;
}

void applyControls(host::EffectHost& host, const ControlValues& values) {
    for (const auto& [param, value] : values) host.setValue(param, value);
}

namespace {

std::unique_ptr<host::EffectHost> startHost(const host::PluginModule& module,
                                            const Invocation& invocation) {
    auto host = std::make_unique<host::EffectHost>(module, hostOptions(invocation));
    host->start();
    applyControls(*host, invocation.controls);
    return host;
}

}  // namespace

HostStretcher::HostStretcher(const host::PluginModule& module, const Invocation& invocation)
    : module_(&module), invocation_(invocation) {
    if (!invocation_.width) host_ = startHost(module, invocation_);
}

host::EffectHost& HostStretcher::hostFor(Size input) {
    if (invocation_.width && framedHeight_ != input.height) {
        Invocation framed = invocation_;
        framed.comp = Size{*invocation_.width, input.height};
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

std::optional<HostStretcher> HostStretcher::evenWidth(Size input, bool deep) {
    if (invocation_.width || invocation_.comp) return std::nullopt;
    const Size natural = outputSize(input, deep);
    if (natural.width % 2 == 0) return std::nullopt;
    // The exact width lies on one side of the rounded one; the effect's
    // width for a layer twice as tall, rounded too, tells which.
    int even = natural.width + 1;
    if (2 * input.height <= host::World::maxSide) {
        const Size twice = outputSize({input.width, 2 * input.height}, deep);
        if (twice.width < 2 * natural.width) even = natural.width - 1;
    }
    Invocation framed = invocation_;
    framed.width = even * invocation_.downsample;
    return HostStretcher(*module_, framed);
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
