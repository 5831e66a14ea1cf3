// What the render benchmarks share: the case's sizes (1440 x 1080 stretched
// to 16:9, 1920 x 1080), the picture they stretch, the effect module, and
// how a benchmark stops on a fault rather than report a rate.
#pragma once

#include <string>

#include "pellux_host/PluginModule.h"
#include "pellux_host/World.h"

namespace pellux::bench {

constexpr A_long kInputWidth = 1440;
constexpr A_long kInputHeight = 1080;
constexpr A_long kOutputWidth = 1920;
constexpr A_long kOutputHeight = 1080;

// Prints "`program`: `message`" and ends the program with a failure.
[[noreturn]] void fail(const char* program, const std::string& message);

// Colour ramps across and down the frame with fine concentric ripples on
// top, so that neighbouring samples differ as they do in a photograph;
// opaque. At 32 bits red and blue reach above white, as in linear light.
host::World makePicture(host::Depth depth);

// The built effect module; `program` fails when it cannot be loaded.
host::PluginModule openModule(const char* program);

}  // namespace pellux::bench
