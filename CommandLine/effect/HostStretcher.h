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
#include "pellux_host/HostError.h"
#include "pellux_host/PluginModule.h"

namespace pellux::cli {

// The module to load: --plugin, else $PELLUX_PLUGIN, else PelluxStretch.so
// beside the executable, else the installed module at its place relative to
// the executable (../lib/pellux-stretch/ by default), else, for the program in
// the build tree only, the module the build made. The path is absolute, so
// that the module is loaded by the path its record is read from. Throws
// UsageError naming where it looked.
std::filesystem::path locatePlugin(const std::optional<std::filesystem::path>& option);

host::HostOptions hostOptions(const StretchSettings& settings);

// Sets every control the user gave; the values were checked against the
// effect's declarations when they were read, so none is clamped.
void applyControls(host::EffectHost& host, const ControlValues& values);

// What a frame setup refused, as the messages say it: "would be stretched to
// W x H pixels; each side must be from 1 to N pixels".
std::string tooLargeToStretch(const host::FrameSizeError& error);
// "each side must be from 1 to N pixels", N the host's limit.
std::string sideLimit();

class HostStretcher {
public:
    // Starts the effect (global setup, parameter setup, UI update) and sets
    // the controls. With a width given (--width), each input is rendered
    // into the composition frame of that width at the input's height, in
    // the Auto format. Without one, and without a frame (--size, --comp),
    // an input whose width the effect would change by an odd number of
    // pixels is rendered the same way at the width nearest to the ratio
    // asked for that changes it by an even number, so that the stretch
    // moves the protected centre by whole pixels, and the centre keeps its
    // pixels as they are.
    HostStretcher(const host::PluginModule& module, const StretchSettings& settings);

    // The output size for an input of `input` pixels at that depth: the
    // effect's frame-setup answer in the frame that --width, or the choice
    // above, gives. Throws host::FrameSizeError for an answer the host
    // refuses.
    Size outputSize(Size input, host::Depth depth);
    // Checks a job on an input of `input` pixels before any of its pixels
    // is read, and returns its output size. The input at the chosen
    // --resolution, the picture the effect stretches for --format auto and
    // the output must each have sides from 1 to the host's limit, and the
    // host's worlds of those sizes with the file's `buffers` must fit in
    // --max-memory. Throws JobError naming `name` and the size that cannot be.
    Size prepare(const std::string& name, Size input, host::Depth depth,
                 const FileBuffers& buffers);
    // A job checked as above: its output size, and how many frames may be
    // rendered at once.
    struct Job {
        Size output;
        unsigned framesAtOnce;
    };
    // The same for a job that renders up to `framesWanted` frames at once,
    // each with worlds of its own (the input, its copy at a reduced
    // resolution, the picture stretched for --format auto, the output): as
    // many as fit in --max-memory beside the file's `buffers`, at least one.
    Job prepare(const std::string& name, Size input, host::Depth depth, const FileBuffers& buffers,
                unsigned framesWanted);
    // For video whose chroma is halved along the width, where no frame was
    // fixed (--width, --size, --comp): a stretcher of the same controls for
    // the width nearest to the ratio that changes an even input's width by a
    // multiple of 4, so that the protected centre moves by whole chroma
    // samples and keeps them as they are, or that makes an odd input's
    // width even, which the format can hold; nothing where the width chosen
    // already is one.
    std::optional<HostStretcher> forHalvedChroma(Size input, host::Depth depth);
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
    // depth, reading `input` in place. Several threads may call it at once
    // for inputs of the size that outputSize or prepare last measured: the
    // host renders their frames alongside each other where the effect
    // declares threaded rendering.
    host::World stretchAlongside(const host::World& input, host::World target);

private:
    // The host for an input of `input` pixels.
    host::EffectHost& hostFor(Size input, host::Depth depth);
    // The width (at the render resolution) nearest to the ratio asked for
    // whose difference from `base` is a multiple of `step`, where the
    // effect's own width for `input` is not one already; nothing otherwise.
    std::optional<int> widthInSteps(Size input, host::Depth depth, int base, int step);
    // The ratio's exact width for `input`, of which the effect's answer is
    // `rounded` (at the render resolution).
    double exactWidth(Size input, host::Depth depth, Size rounded);

    const host::PluginModule* module_;
    StretchSettings settings_;
    // The controls as given, in the format asked for; absent with --width.
    std::unique_ptr<host::EffectHost> natural_;
    // The frame (--width, or the width chosen as above) for inputs of
    // chosenFor_, empty where natural_ renders them.
    Size chosenFor_{};
    Size chosenFrame_{};
    // The controls in the Auto format with framed_'s frame as the composition.
    std::unique_ptr<host::EffectHost> framed_;
    Size framedFrame_{};
};

}  // namespace pellux::cli
