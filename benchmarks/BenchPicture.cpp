/*
 * Computes the benchmarks' input from pixel coordinates alone, so repeated calls at one depth give
 * the same picture. One set of channel formulas serves the three depths, and only the final
 * scaling differs. A module that cannot be opened ends the process through the same exit path the
 * benchmarks use.
 */
#include "BenchPicture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "pellux_host/HostError.h"

namespace pellux::bench {

void fail(const char* program, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    // std::exit does not unwind the stack, so destructors of the callers' locals do not run.
    std::exit(EXIT_FAILURE);
}

host::World makePicture(host::Depth depth) {
    host::World picture(kInputWidth, kInputHeight, depth);
    const bool deep = depth == host::Depth::Sixteen;
    const double maximum = deep ? 32768.0 : 255.0;
    for (A_long y = 0; y < kInputHeight; ++y) {
        for (A_long x = 0; x < kInputWidth; ++x) {
            // Dividing by the width less one makes the last column exactly 1 (1439 / 1439).
            const double u = double(x) / (kInputWidth - 1);
            const double v = double(y) / (kInputHeight - 1);
            const double radius = std::hypot(x - kInputWidth / 2.0, y - kInputHeight / 2.0);
            // Stays within 0..1, with one ring about every 18 pixels (2 pi / 0.35).
            const double ripple = 0.5 + 0.5 * std::sin(radius * 0.35);
            // Each channel stays within 0..1, so the integer casts below cannot overflow: full red
            // gives 255 or 32768.
            const double channels[3] = {u, 0.7 * v + 0.3 * ripple,
                                        0.5 * (1 - u) + 0.5 * ripple * (1 - v)};
            if (depth == host::Depth::Float) {
                picture.pixelFloat(x, y) = {1.0f, float(channels[0] * 1.5), float(channels[1]),
                                            float(channels[2] * 4.0)};
            } else if (deep) {
                PF_Pixel16& p = picture.pixel16(x, y);
                p.alpha = A_u_short(maximum);
                p.red = A_u_short(channels[0] * maximum);
                p.green = A_u_short(channels[1] * maximum);
                p.blue = A_u_short(channels[2] * maximum);
            } else {
                PF_Pixel& p = picture.pixel8(x, y);
                p.alpha = A_u_char(maximum);
                p.red = A_u_char(channels[0] * maximum);
                p.green = A_u_char(channels[1] * maximum);
                p.blue = A_u_char(channels[2] * maximum);
            }
        }
    }
    return picture;
}

host::PluginModule openModule(const char* program) {
    try {
        return host::PluginModule::open(PELLUX_STRETCH_MODULE);
    } catch (const host::HostError& error) {
        fail(program, std::string("cannot load the effect module: ") + error.what());
    }
}

}  // namespace pellux::bench
