// The effect run through our host, as the picture and video paths use it:
// the module is loaded as a host loads it (registration record, entry point,
// command sequence) and the user's controls are set by parameter index.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "Invocation.h"
#include "MemoryBudget.h"
#include "pellux_host/EffectHost.h"
#include "pellux_host/PluginModule.h"

namespace pellux::cli {

// The module to load: --plugin, else $PELLUX_PLUGIN, else PelluxStretch.so
// beside the executable, else the build's default location. Throws
// UsageError naming where it looked.
std::filesystem::path locatePlugin(const std::optional<std::filesystem::path>& option);

host::HostOptions hostOptions(const Invocation& invocation);

// Sets every control the user gave; the values were checked against the
// effect's declarations when they were read, so none is clamped.
void applyControls(host::EffectHost& host, const ControlValues& values);

class HostStretcher {
public:
    // Starts the effect (global setup, parameter setup, UI update) and sets
    // the controls.
    HostStretcher(const host::PluginModule& module, const Invocation& invocation);

    // The output size for an input of `input` pixels at that depth: the
    // effect's frame-setup answer. Throws host::FrameSizeError for an answer
    // the host refuses.
    Size outputSize(Size input, bool deep);
    // Checks a job on an input of `input` pixels before any of its pixels
    // is read, and returns its output size. The input at the chosen
    // --resolution, the picture the effect stretches for --format auto and
    // the output must each have sides from 1 to the host's limit, and the
    // host's worlds of those sizes with the file's `buffers` must fit in
    // --max-memory. Throws JobError naming `name` and the size that cannot be.
    Size prepare(const std::string& name, Size input, bool deep, const FileBuffers& buffers);
    // Renders `input` as the layer, handed over to the host: taken as it is
    // at full resolution, resampled by the host at a reduced one. The result
    // is the host's output world, of outputSize(input's size), at the input's
    // depth.
    host::World stretch(host::World input);

private:
    std::unique_ptr<host::EffectHost> host_;
    int downsample_;
    std::optional<Size> comp_;
    std::uint64_t maxMemory_;
};

}  // namespace pellux::cli
