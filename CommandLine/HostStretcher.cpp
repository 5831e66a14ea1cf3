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

HostStretcher::HostStretcher(const host::PluginModule& module, const Invocation& invocation)
    : host_(std::make_unique<host::EffectHost>(module, hostOptions(invocation))) {
    host_->start();
    applyControls(*host_, invocation.controls);
}

Size HostStretcher::outputSize(Size input, bool deep) {
    host_->setLayer(host::World(input.width, input.height, deep));
    const host::FrameLayout layout = host_->frameSetup();
    host_->frameSetdown();
    return {layout.width, layout.height};
}

host::World HostStretcher::stretch(host::World input) {
    host_->setLayer(std::move(input));
    return std::move(host_->render().picture);
}

}  // namespace pellux::cli
