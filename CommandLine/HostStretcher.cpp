#include "HostStretcher.h"

#include <cstdlib>
#include <cstring>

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
    for (const auto& [param, value] : values) {
        const PF_ParamDef& def = host.param(param);
        if (!host.setValue(param, value).clamped) continue;
        std::string range;
        if (def.param_type == PF_Param_FLOAT_SLIDER) {
            range =
                formatNumber(def.u.fs_d.valid_min) + " to " + formatNumber(def.u.fs_d.valid_max);
        } else if (def.param_type == PF_Param_POPUP) {
            range = "1 to " + std::to_string(def.u.pd.num_choices);
        }
        throw UsageError(std::string("the effect refuses ") + def.name + " = " +
                         formatNumber(value) + "; it takes " + range);
    }
}

host::World toWorld(const Frame& frame) {
    host::World world(frame.width, frame.height, frame.deep);
    PF_EffectWorld& raw = world.raw();
    const std::size_t rowValues = static_cast<std::size_t>(frame.width) * 4;
    for (int y = 0; y < frame.height; ++y) {
        char* row =
            reinterpret_cast<char*>(raw.data) + static_cast<std::ptrdiff_t>(y) * raw.rowbytes;
        if (frame.deep) {
            std::memcpy(row, &frame.pixels16[y * rowValues], rowValues * sizeof(std::uint16_t));
        } else {
            std::memcpy(row, &frame.pixels8[y * rowValues], rowValues);
        }
    }
    return world;
}

Frame toFrame(const host::World& world) {
    Frame frame = Frame::make(world.width(), world.height(), world.deep());
    const PF_EffectWorld& raw = world.raw();
    const std::size_t rowValues = static_cast<std::size_t>(frame.width) * 4;
    for (int y = 0; y < frame.height; ++y) {
        const char* row =
            reinterpret_cast<const char*>(raw.data) + static_cast<std::ptrdiff_t>(y) * raw.rowbytes;
        if (frame.deep) {
            std::memcpy(&frame.pixels16[y * rowValues], row, rowValues * sizeof(std::uint16_t));
        } else {
            std::memcpy(&frame.pixels8[y * rowValues], row, rowValues);
        }
    }
    return frame;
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

Frame HostStretcher::stretch(const Frame& input) {
    const host::Frame result = host_->render(toWorld(input));
    return toFrame(result.picture);
}

}  // namespace pellux::cli
