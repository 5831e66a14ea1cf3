// Render speed of the effect module through our host: a 1440 x 1080 picture
// stretched to 16:9 (1920 x 1080), plain, with the stretching overlay and with
// the stretch colour map, at 8 and 16 bits, on one pixel thread and on all;
// and plain once more without the vertical stretch ("horizontal"), where
// every sample lies on a whole row and so reads one input row.
// Beside them, as the memory-bandwidth reference line, a plain copy of a
// frame of the output's size and depth on one thread and on all. And smart
// pre-render alone, for the whole frame and for a band of 64 rows, which works
// out the input the request samples from the per-column tables.
//
// The render cases run the effect as the tool does, with our host's 8- and
// 16-bit sampling callbacks withheld, so that the effect samples its input
// itself a row at a time; render_host_sampling/... are the same cases with
// the host's per-pixel sampling, as After Effects renders them.
//
// Every case gets its own host when it first runs, set up with its controls,
// and renders once to check the frame before anything is timed. Each timed
// frame goes through the host as the command-line tool's video path takes it
// (HostStretcher::stretch with a target): the picture handed over as the
// layer, rendered into the buffer of the frame before (which the host clears
// and places the layer in first), and handed back for the next frame. Rates
// are output pixels per second of wall time (the pixel threads do the work,
// so the calling thread's CPU time says nothing).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BenchPicture.h"
#include "PelluxStretch_Params.h"
#include "pellux_host/EffectHost.h"
#include "pellux_host/HostError.h"
#include "pellux_host/PluginModule.h"
#include "pellux_host/World.h"

namespace bench = pellux::bench;
namespace host = pellux::host;

namespace {

using bench::kInputHeight;
using bench::kInputWidth;
using bench::kOutputHeight;
using bench::kOutputWidth;
using bench::makePicture;

// The vertical stretch popup's "None" (its positions are the modes plus 3).
constexpr double kVerticalNone = INTERP_NONE + 3;

enum class Aid { None, Horizontal, Overlay, Colormap };

struct Case {
    Aid aid;
    host::Depth depth;
    unsigned threads;  // as HostOptions::threads: 0 takes every core
    // Our host's per-pixel sampling callbacks served, as After Effects
    // serves its own; otherwise withheld, as the tool does, so the effect
    // samples a row at a time.
    bool hostSampling = false;
};

std::string aidName(Aid aid) {
    switch (aid) {
        case Aid::Horizontal:
            return "horizontal";
        case Aid::Overlay:
            return "overlay";
        case Aid::Colormap:
            return "colormap";
        case Aid::None:
            break;
    }
    return "plain";
}

// The name on the command line (for --benchmark_filter) and the label in the
// report.
// "8", "16" or "32".
std::string bits(host::Depth depth) {
    return depth == host::Depth::Float ? "32" : depth == host::Depth::Sixteen ? "16" : "8";
}

std::size_t pixelBytes(host::Depth depth) {
    return depth == host::Depth::Float     ? sizeof(PF_PixelFloat)
           : depth == host::Depth::Sixteen ? sizeof(PF_Pixel16)
                                           : sizeof(PF_Pixel);
}

std::string benchmarkName(const Case& c) {
    return std::string(c.hostSampling ? "render_host_sampling/" : "render/") + aidName(c.aid) +
           "/" + bits(c.depth) + "bit" +
           (c.threads == 0 ? "/all_threads" : "/threads:" + std::to_string(c.threads));
}

std::string label(const Case& c) {
    const std::string threads =
        c.threads == 0 ? "all threads (" + std::to_string(std::thread::hardware_concurrency()) + ")"
                       : std::to_string(c.threads) + (c.threads == 1 ? " thread" : " threads");
    return "1440x1080 to 16:9, " + aidName(c.aid) + ", " + bits(c.depth) + "-bit, " + threads +
           (c.hostSampling ? ", host's sampling" : "");
}

[[noreturn]] void fail(const std::string& message) { bench::fail("pellux_render_bench", message); }

// A broken module or host must not report a rate: the frame must be the
// stretched size and depth, and the middle of the protected area, which only
// moves, must carry the opaque input.
void checkFrame(const host::World& picture, const Case& c) {
    if (picture.width() != kOutputWidth || picture.height() != kOutputHeight ||
        picture.depth() != c.depth) {
        fail(label(c) + ": the render produced a " + std::to_string(picture.width()) + " x " +
             std::to_string(picture.height()) + " " + bits(picture.depth()) + "-bit" +
             " frame instead of 1920 x 1080 at the input's depth; rebuild the module and run "
             "the test suites before timing it");
    }
    const A_long x = kOutputWidth / 2, y = kOutputHeight / 2;
    const bool opaque = c.depth == host::Depth::Float     ? picture.pixelFloat(x, y).alpha == 1.0f
                        : c.depth == host::Depth::Sixteen ? picture.pixel16(x, y).alpha == 32768
                                                          : picture.pixel8(x, y).alpha == 255;
    if (!opaque) {
        fail(label(c) +
             ": the middle of the rendered frame is not opaque, so the picture was "
             "not sampled; rebuild the module and run the test suites before timing it");
    }
}

host::HostOptions hostOptions(const Case& c) {
    host::HostOptions options;
    options.threads = c.threads;
    options.samplingCallbacks = c.hostSampling;
    return options;
}

// One case's host, started, set up and checked, with its picture and the
// buffer its frames are rendered into; kept for all its runs.
struct Fixture {
    Fixture(const host::PluginModule& module, const Case& c)
        : which(c),
          effect(module, hostOptions(c)),
          layer(makePicture(c.depth)),
          // Of another size than the frame's, so the first render makes the
          // buffer that every later one reuses.
          frame(1, 1, c.depth) {
        effect.start();
        effect.setValue(STRETCH_OUTPUT_FORMAT, FORMAT_16_9);
        if (c.aid == Aid::Horizontal) effect.setValue(STRETCH_VERTICAL_MODE, kVerticalNone);
        effect.setValue(STRETCH_OVERLAY, c.aid == Aid::Overlay ? 1 : 0);
        effect.setValue(STRETCH_COLORMAP_ENABLE, c.aid == Aid::Colormap ? 1 : 0);
        // All three colour-map controls away from 0, so that every part of
        // it does work (with all at 0 it leaves the picture as it is).
        effect.setValue(STRETCH_COLORMAP_HUE, 90);
        effect.setValue(STRETCH_COLORMAP_SATURATION, 40);
        effect.setValue(STRETCH_COLORMAP_LIGHTNESS, 15);
        stretch();
        checkFrame(frame, c);
    }

    // One frame as the tool's video job renders it: the picture as this
    // frame's layer, rendered into the last frame's buffer.
    void stretch() { frame = std::move(effect.renderPictureInto(layer, std::move(frame)).picture); }

    Case which;
    host::EffectHost effect;
    host::World layer;
    host::World frame;
};

void runRender(benchmark::State& state, Fixture& fixture) {
    for (auto _ : state) {
        fixture.stretch();
        benchmark::DoNotOptimize(fixture.frame.raw().data);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kOutputWidth) * kOutputHeight);
    state.SetLabel(label(fixture.which));
}

// The reference line: memcpy of a frame of the output's size, split into
// equal bands over `threads` threads (the calling one among them). The other
// threads wait spinning for the next copy while the benchmark runs, so that
// the line shows the memory's bandwidth and not the cost of waking threads.
class BandCopy {
public:
    BandCopy(std::size_t bytes, unsigned threads)
        : source_(bytes, 0x5A), target_(bytes, 0), threads_(threads) {
        for (unsigned band = 1; band < threads_; ++band) {
            helpers_.emplace_back([this, band] {
                std::uint64_t seen = 0;
                for (;;) {
                    std::uint64_t now;
                    while ((now = round_.load(std::memory_order_acquire)) == seen) {
                        std::this_thread::yield();
                    }
                    if (now == kStop) return;
                    seen = now;
                    copyBand(band);
                    finished_.fetch_add(1, std::memory_order_release);
                }
            });
        }
    }
    ~BandCopy() {
        round_.store(kStop, std::memory_order_release);
        for (std::thread& helper : helpers_) helper.join();
    }
    BandCopy(const BandCopy&) = delete;
    BandCopy& operator=(const BandCopy&) = delete;

    void copy() {
        finished_.store(0, std::memory_order_relaxed);
        round_.fetch_add(1, std::memory_order_release);
        copyBand(0);
        while (finished_.load(std::memory_order_acquire) != threads_ - 1) {
            std::this_thread::yield();
        }
    }
    const unsigned char* target() const { return target_.data(); }

private:
    static constexpr std::uint64_t kStop = ~std::uint64_t{0};

    void copyBand(unsigned band) {
        const std::size_t size = (source_.size() + threads_ - 1) / threads_;
        const std::size_t begin = std::min(source_.size(), band * size);
        const std::size_t end = std::min(source_.size(), begin + size);
        std::memcpy(target_.data() + begin, source_.data() + begin, end - begin);
    }

    std::vector<unsigned char> source_;
    std::vector<unsigned char> target_;
    const unsigned threads_;
    std::atomic<std::uint64_t> round_{0};
    std::atomic<unsigned> finished_{0};
    std::vector<std::thread> helpers_;
};

void runCopy(benchmark::State& state, host::Depth depth, unsigned threads) {
    const std::size_t bytes = pixelBytes(depth);
    BandCopy bands(std::size_t(kOutputWidth) * kOutputHeight * bytes, threads);
    for (auto _ : state) {
        bands.copy();
        benchmark::DoNotOptimize(bands.target());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kOutputWidth) * kOutputHeight);
    state.SetBytesProcessed(state.iterations() * std::int64_t(kOutputWidth) * kOutputHeight *
                            std::int64_t(bytes));
    state.SetLabel(std::string("memory bandwidth: a copy of one 1920x1080 ") + bits(depth) +
                   "-bit frame on " + std::to_string(threads) +
                   (threads == 1 ? " thread" : " threads"));
}

// Smart pre-render of `request` (layer coordinates), the plain settings.
void runPreRender(benchmark::State& state, const host::PluginModule& module,
                  const PF_LRect& request) {
    host::HostOptions options;
    options.layerWidth = kInputWidth;
    options.layerHeight = kInputHeight;
    host::EffectHost effect(module, options);
    try {
        effect.start();
        effect.setValue(STRETCH_OUTPUT_FORMAT, FORMAT_16_9);
        for (auto _ : state) benchmark::DoNotOptimize(effect.smartPreRender(request));
    } catch (const host::HostError& error) {
        fail(std::string("smart pre-render failed: ") + error.what());
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return EXIT_FAILURE;

    host::PluginModule module = bench::openModule("pellux_render_bench");
    // Declared after the module, so that every host is gone before it
    // unloads. A case's host is made when the case first runs, so that a
    // filtered run sets up only what it times.
    std::deque<std::unique_ptr<Fixture>> fixtures;  // references to its elements stay valid
    for (const host::Depth depth : {host::Depth::Eight, host::Depth::Sixteen, host::Depth::Float}) {
        for (const Aid aid : {Aid::None, Aid::Horizontal, Aid::Overlay, Aid::Colormap}) {
            for (const unsigned threads : {1u, 0u}) {
                for (const bool hostSampling : {false, true}) {
                    // Float is sampled by the host on either setting.
                    if (hostSampling && depth == host::Depth::Float) continue;
                    const Case c{aid, depth, threads, hostSampling};
                    std::unique_ptr<Fixture>& fixture = fixtures.emplace_back();
                    benchmark::RegisterBenchmark(benchmarkName(c).c_str(),
                                                 [&module, &fixture, c](benchmark::State& state) {
                                                     try {
                                                         if (!fixture) {
                                                             fixture = std::make_unique<Fixture>(
                                                                 module, c);
                                                         }
                                                     } catch (const host::HostError& error) {
                                                         fail(label(c) +
                                                              ": setting up the render "
                                                              "failed: " +
                                                              error.what());
                                                     }
                                                     runRender(state, *fixture);
                                                 })
                        ->UseRealTime()
                        ->Unit(benchmark::kMillisecond);
                }
            }
        }
        const unsigned all = std::max(1u, std::thread::hardware_concurrency());
        for (const unsigned threads : {1u, all}) {
            const std::string name = std::string("copy/") + bits(depth) + "bit" +
                                     (threads == 1 ? "/threads:1" : "/all_threads");
            benchmark::RegisterBenchmark(
                name.c_str(),
                [depth, threads](benchmark::State& state) { runCopy(state, depth, threads); })
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        }
    }

    const struct {
        const char* name;
        PF_LRect request;
    } preRenders[] = {{"smart_pre_render/whole", {-30000, -30000, 30000, 30000}},
                      {"smart_pre_render/band_of_64_rows", {-240, 500, 1680, 564}}};
    for (const auto& p : preRenders) {
        const PF_LRect request = p.request;
        benchmark::RegisterBenchmark(p.name, [&module, request](benchmark::State& state) {
            runPreRender(state, module, request);
        })->Unit(benchmark::kMicrosecond);
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return EXIT_SUCCESS;
}
