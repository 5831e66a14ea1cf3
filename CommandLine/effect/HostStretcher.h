// The effect run through our host, as the picture and video paths use it:
// the module is loaded as a host loads it (registration record, entry point,
// command sequence) and the user's controls are set by parameter index.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "MemoryBudget.h"
#include "StretchSettings.h"
#include "pellux_host/EffectHost.h"
#include "pellux_host/PluginModule.h"

namespace pellux::cli {

// The module to load: --plugin, else $PELLUX_PLUGIN, else PelluxStretch.so
// beside the executable, else the installed module at its place relative to
// the executable (../lib/pellux-stretch/ by default), else, for the program in
// the build tree only, the module the build made. Throws UsageError naming
// where it looked.
std::filesystem::path locatePlugin(const std::optional<std::filesystem::path>& option);

host::HostOptions hostOptions(const StretchSettings& settings);

// Sets every control the user gave; the values were checked against the
// effect's declarations when they were read, so none is clamped.
void applyControls(host::EffectHost& host, const ControlValues& values);

class HostStretcher {
public:
    // Starts the effect (global setup, parameter setup, UI update) and sets
    // the controls. With a width given (--width), each input is rendered
    // into the composition frame of that width at the input's height, in
    // the Auto format.
    HostStretcher(const host::PluginModule& module, const StretchSettings& settings);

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
    // For video whose chroma is halved along the width: where the width the
    // effect gives `input` is odd and no frame was fixed (--width, --size,
    // --comp), a stretcher of the same controls for the even width nearest
    // to the ratio asked for; nothing otherwise.
    std::optional<HostStretcher> evenWidth(Size input, bool deep);
    // For interlaced video whose frames come out `frame` pixels (an even
    // height): a stretcher of the same controls that renders each field, a
    // picture of half the input's height, into half that frame, so that the
    // fields, stretched apart, interleave into it.
    HostStretcher forFields(Size frame) const;
    // The overlay or the colour map is on: the effect draws in RGB.
    bool drawsAids() const;
    // Renders `input` as the layer, handed over to the host: taken as it is
    // at full resolution, resampled by the host at a reduced one. The result
    // is the host's output world, of outputSize(input's size), at the input's
    // depth.
    host::World stretch(host::World input);
    // The same, rendered into `target` where it has the output's size and
    // depth; `input` is handed back, unchanged, for reuse.
    host::World stretch(host::World& input, host::World target);

private:
    // The host for an input of `input` pixels.
    host::EffectHost& hostFor(Size input);

    const host::PluginModule* module_;
    StretchSettings settings_;
    std::unique_ptr<host::EffectHost> host_;
    int framedHeight_ = 0;  // with a width given: the input height host_ frames
};

}  // namespace pellux::cli
