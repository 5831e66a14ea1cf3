// Renders the smart-rendering cases of SmartFrames.h through our host with
// the built module and writes each frame to a file, which the real-host
// probe then compares with the frame it makes itself.
//
// usage: realhost_our_frames MODULE FOLDER
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "PelluxStretch_Params.h"
#include "SmartFrames.h"
#include "pellux_host/EffectHost.h"
#include "pellux_host/PluginModule.h"
#include "pellux_host/World.h"

namespace {

using pellux::host::Depth;
using pellux::host::EffectHost;
using pellux::host::HostOptions;
using pellux::host::PluginModule;
using pellux::host::World;

// The file written here is two 32-bit integers, width then height, followed by the rows from top
// to bottom. The probe's readOurFrame reads exactly this form, so the two must change together. A
// case of 32 bits is rendered in float; any other depth is rendered in 8 bits.
void renderCase(const PluginModule& module, const smart_frames::Case& c,
                const std::string& folder) {
    const Depth depth = c.bits == 32 ? Depth::Float : Depth::Eight;
    World input(smart_frames::kWidth, smart_frames::kHeight, depth);
    smart_frames::fillInput(c.bits, reinterpret_cast<unsigned char*>(input.raw().data),
                            static_cast<std::size_t>(input.raw().rowbytes));
    HostOptions options;
    options.layerWidth = smart_frames::kWidth;
    options.layerHeight = smart_frames::kHeight;
    options.smartRequest = PF_LRect{c.rect[0], c.rect[1], c.rect[2], c.rect[3]};
    EffectHost host(module, options);
    host.start();
    // The other controls keep the host's defaults. The probe's checkSmartRender also sets only the
    // output format, and the frames can match only while both sides set the same values.
    host.setValue(STRETCH_OUTPUT_FORMAT, FORMAT_16_9);
    const World frame = host.render(input).picture;

    std::ofstream file(smart_frames::framePath(folder, c), std::ios::binary);
    const std::int32_t size[2] = {frame.width(), frame.height()};
    file.write(reinterpret_cast<const char*>(size), sizeof size);
    // Four channels take 16 bytes as floats and 4 bytes as 8-bit values. Only these bytes of a row
    // are written, not the whole row step, because the probe expects rows without padding.
    const std::size_t rowBytes = static_cast<std::size_t>(frame.width()) * (c.bits == 32 ? 16 : 4);
    for (A_long y = 0; y < frame.height(); ++y) {
        const char* row = reinterpret_cast<const char*>(frame.raw().data) +
                          static_cast<std::ptrdiff_t>(y) * frame.raw().rowbytes;
        file.write(row, static_cast<std::streamsize>(rowBytes));
    }
    // A stream keeps its failed state, so this one test after the last write also covers a file
    // that could not be opened.
    if (!file) throw std::runtime_error("cannot write " + smart_frames::framePath(folder, c));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: realhost_our_frames MODULE FOLDER\n");
        return 2;
    }
    try {
        const PluginModule module = PluginModule::open(argv[1]);
        std::filesystem::create_directories(argv[2]);
        // The first case that throws ends the run with exit code 1, and the cases after it write
        // no frame.
        for (const smart_frames::Case& c : smart_frames::kCases) renderCase(module, c, argv[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "realhost_our_frames: %s\n", error.what());
        return 1;
    }
    return 0;
}
