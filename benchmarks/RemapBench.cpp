// The effect's plain render through our host against OpenCV's bilinear warp,
// cv::remap with INTER_LINEAR and a constant (transparent) border, in one
// run: a 1440 x 1080 picture stretched to 16:9 (1920 x 1080), at 8 bits
// (CV_8UC4) and 16 bits (CV_16UC4, the host's 0..32768), on one thread and
// on all.
//
// cv::remap gets the effect's own mapping: before anything is timed, the
// effect renders one frame with our host's sampling callbacks and a sample
// observer, which records the 16.16 position it asks for at every output
// pixel. Those positions become the float maps (CV_32FC1, whole numbers at
// pixel centres, as in our host). opencv_remap_fixed_maps/... times the
// same maps converted once to OpenCV's own fixed-point form (CV_16SC2 and
// CV_16UC1), which is what cv::remap makes of float maps block by block.
//
// The render cases are pellux_render_bench's render/plain/<depth>/...: the
// effect samples its input itself a row at a time, as the tool runs it, and
// each timed frame goes through the host as the tool's video path takes it,
// into the buffer of the frame before. cv::remap writes into one
// preallocated frame. Threads: our host's iterate suite on one thread or on
// every core (HostOptions::threads 1 or 0, the tool's --threads), and
// cv::setNumThreads(1) or OpenCV's default.
//
// On the way, how far cv::remap's frame is from ours is printed to stderr:
// OpenCV rounds each map position to 1/32 pixel and (at 8 bits) weights
// with 15-bit fixed point, and it interpolates straight colour into the
// transparent border where our host interpolates premultiplied, so small
// differences are expected and reported, not judged.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

constexpr std::size_t kOutputPixels = std::size_t(kOutputWidth) * kOutputHeight;

[[noreturn]] void fail(const std::string& message) { bench::fail("pellux_remap_bench", message); }

std::string bits(host::Depth depth) { return depth == host::Depth::Sixteen ? "16" : "8"; }

std::string threadsName(unsigned threads) { return threads == 1 ? "threads:1" : "all_threads"; }

host::EffectHost plainStretch(const host::PluginModule& module, host::HostOptions options) {
    host::EffectHost effect(module, std::move(options));
    effect.start();
    effect.setValue(STRETCH_OUTPUT_FORMAT, FORMAT_16_9);
    effect.setValue(STRETCH_OVERLAY, 0);
    effect.setValue(STRETCH_COLORMAP_ENABLE, 0);
    return effect;
}

// A world's pixels as an OpenCV matrix, without copying: four channels of
// one byte or of 16 bits, in the host's order (alpha first), rows
// `rowbytes` apart.
cv::Mat matOf(host::World& world) {
    const PF_EffectWorld& raw = world.raw();
    return cv::Mat(raw.height, raw.width, world.deep() ? CV_16UC4 : CV_8UC4, raw.data,
                   std::size_t(raw.rowbytes));
}

// The effect's source position for every output pixel, as float maps.
struct Maps {
    // Parentheses: braces would take cv::Mat's initializer-list constructor.
    cv::Mat x = cv::Mat(kOutputHeight, kOutputWidth, CV_32FC1);
    cv::Mat y = cv::Mat(kOutputHeight, kOutputWidth, CV_32FC1);
    cv::Mat fixedXy;        // the same in OpenCV's fixed-point form
    cv::Mat fixedFraction;  // (CV_16SC2 whole pixels, CV_16UC1 fraction index)
};

// Renders one plain 8-bit frame with the host's sampling callbacks on one
// thread and records where the effect samples each output pixel; every
// pixel must be sampled exactly once (the plain render does not sample
// twice), so the maps are complete and unambiguous.
Maps observeMaps(const host::PluginModule& module) {
    std::vector<PF_Fixed> xs(kOutputPixels), ys(kOutputPixels);
    std::vector<unsigned> samples(kOutputPixels, 0);
    host::HostOptions options;
    options.threads = 1;
    options.samplingCallbacks = true;
    options.sampleObserver = [&](const host::SampleEvent& event) {
        if (!event.inIteration || event.outputX < 0 || event.outputX >= kOutputWidth ||
            event.outputY < 0 || event.outputY >= kOutputHeight) {
            fail("the effect sampled outside the 1920 x 1080 frame's pixels (at output " +
                 std::to_string(event.outputX) + ", " + std::to_string(event.outputY) +
                 "); the maps assume one sample per output pixel");
        }
        const std::size_t at =
            std::size_t(event.outputY) * kOutputWidth + std::size_t(event.outputX);
        xs[at] = event.x;
        ys[at] = event.y;
        ++samples[at];
    };
    host::EffectHost effect = plainStretch(module, options);
    const host::Frame frame = effect.renderPicture(makePicture(host::Depth::Eight));
    if (frame.picture.width() != kOutputWidth || frame.picture.height() != kOutputHeight) {
        fail("the render produced a " + std::to_string(frame.picture.width()) + " x " +
             std::to_string(frame.picture.height()) +
             " frame instead of 1920 x 1080; rebuild the module and run the test suites");
    }
    const auto once = [](unsigned n) { return n == 1; };
    if (!std::all_of(samples.begin(), samples.end(), once)) {
        const auto at =
            std::size_t(std::find_if_not(samples.begin(), samples.end(), once) - samples.begin());
        fail("the effect sampled output pixel (" + std::to_string(at % kOutputWidth) + ", " +
             std::to_string(at / kOutputWidth) + ") " + std::to_string(samples[at]) +
             " times instead of once; the maps need exactly one position per pixel");
    }

    Maps maps;
    for (A_long row = 0; row < kOutputHeight; ++row) {
        float* x = maps.x.ptr<float>(row);
        float* y = maps.y.ptr<float>(row);
        for (A_long column = 0; column < kOutputWidth; ++column) {
            const std::size_t at = std::size_t(row) * kOutputWidth + std::size_t(column);
            x[column] = float(double(xs[at]) / 65536.0);
            y[column] = float(double(ys[at]) / 65536.0);
        }
    }
    cv::convertMaps(maps.x, maps.y, maps.fixedXy, maps.fixedFraction, CV_16SC2);
    return maps;
}

// One depth's picture and the effect's host for one thread count, set up
// when the first of its cases runs and kept for the others.
struct Render {
    Render(const host::PluginModule& module, host::Depth depth, unsigned threads)
        : effect(plainStretch(module,
                              [threads] {
                                  host::HostOptions options;
                                  options.threads = threads;
                                  options.samplingCallbacks =
                                      false;  // as the tool: the effect samples by rows
                                  return options;
                              }())),
          layer(makePicture(depth)),
          frame(1, 1, depth) {
        stretch();
        if (frame.width() != kOutputWidth || frame.height() != kOutputHeight ||
            frame.depth() != depth) {
            fail(bits(depth) + "-bit render: the frame is " + std::to_string(frame.width()) +
                 " x " + std::to_string(frame.height()) + " at " + bits(frame.depth()) +
                 " bits instead of 1920 x 1080 at the input's; rebuild the module");
        }
    }

    void stretch() { frame = std::move(effect.renderPictureInto(layer, std::move(frame)).picture); }

    host::EffectHost effect;
    host::World layer;
    host::World frame;
};

// How cv::remap's frame differs from the render's: pixels whose largest
// channel difference is 0, 1, 2 or more code values, and the largest, over
// the frame and over the pixels whose rendered alpha is below full (the
// frame's outermost columns and rows, where the border comes in).
template <class Channel>
void reportDifferences(host::Depth depth, const cv::Mat& ours, const cv::Mat& theirs,
                       Channel full) {
    std::array<std::size_t, 3> byDifference{};  // 1, 2, 3 or more
    std::size_t differing = 0, edge = 0, differingAtEdge = 0;
    int largest = 0, largestInside = 0;
    for (int row = 0; row < ours.rows; ++row) {
        const Channel* a = ours.ptr<Channel>(row);
        const Channel* b = theirs.ptr<Channel>(row);
        for (int column = 0; column < ours.cols; ++column) {
            int difference = 0;
            for (int channel = 0; channel < 4; ++channel) {
                difference = std::max(difference, std::abs(int(a[4 * column + channel]) -
                                                           int(b[4 * column + channel])));
            }
            const bool atEdge = a[4 * column] != full;  // alpha comes first
            edge += atEdge;
            if (difference == 0) continue;
            ++differing;
            ++byDifference[std::size_t(std::min(difference, 3) - 1)];
            largest = std::max(largest, difference);
            if (atEdge) {
                ++differingAtEdge;
            } else {
                largestInside = std::max(largestInside, difference);
            }
        }
    }
    const double total = double(ours.rows) * ours.cols;
    std::fprintf(stderr,
                 "%s-bit cv::remap against the render: %zu of %.0f pixels differ (%.2f %%), by 1: "
                 "%zu, by 2: %zu, by 3 or more: %zu code values, at most %d (%d where the "
                 "render is opaque); %zu of the %zu pixels with alpha below full differ\n",
                 bits(depth).c_str(), differing, total, 100.0 * double(differing) / total,
                 byDifference[0], byDifference[1], byDifference[2], largest, largestInside,
                 differingAtEdge, edge);
}

void compare(const host::PluginModule& module, host::Depth depth, const Maps& maps) {
    Render render(module, depth, 0);
    cv::Mat theirs;
    cv::remap(matOf(render.layer), theirs, maps.x, maps.y, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
              cv::Scalar::all(0));
    const cv::Mat ours = matOf(render.frame);
    if (depth == host::Depth::Sixteen) {
        reportDifferences<std::uint16_t>(depth, ours, theirs, 32768);
    } else {
        reportDifferences<std::uint8_t>(depth, ours, theirs, 255);
    }
}

void setOpenCvThreads(unsigned threads) { cv::setNumThreads(threads == 1 ? 1 : -1); }

std::string threadsLabel(unsigned count) {
    return std::to_string(count) + (count == 1 ? " thread" : " threads");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return EXIT_FAILURE;

    const host::PluginModule module = bench::openModule("pellux_remap_bench");
    Maps maps;
    try {
        maps = observeMaps(module);
        for (const host::Depth depth : {host::Depth::Eight, host::Depth::Sixteen}) {
            compare(module, depth, maps);
        }
    } catch (const host::HostError& error) {
        fail(std::string("observing the effect's mapping failed: ") + error.what());
    }

    // Declared after the module, so that every host is gone before it unloads.
    std::deque<std::unique_ptr<Render>> renders;  // references to its elements stay valid
    std::vector<host::World> pictures;
    for (const host::Depth depth : {host::Depth::Eight, host::Depth::Sixteen}) {
        pictures.push_back(makePicture(depth));
    }
    for (std::size_t d = 0; d < pictures.size(); ++d) {
        const host::Depth depth = pictures[d].depth();
        const cv::Mat input = matOf(pictures[d]);
        for (const unsigned threads : {1u, 0u}) {
            const std::string name = bits(depth) + "bit/" + threadsName(threads);
            const std::string frame = "1440x1080 to 16:9, " + bits(depth) + "-bit, ";
            // HostOptions::threads 0 takes every core.
            const std::string label =
                frame + threadsLabel(threads == 1 ? 1 : std::thread::hardware_concurrency());
            std::unique_ptr<Render>& render = renders.emplace_back();
            benchmark::RegisterBenchmark(
                ("render/plain/" + name).c_str(),
                [&module, &render, depth, threads, label](benchmark::State& state) {
                    try {
                        if (!render) render = std::make_unique<Render>(module, depth, threads);
                    } catch (const host::HostError& error) {
                        fail("our render, " + label +
                             ": setting up the render failed: " + error.what());
                    }
                    for (auto _ : state) {
                        render->stretch();
                        benchmark::DoNotOptimize(render->frame.raw().data);
                    }
                    state.SetItemsProcessed(state.iterations() * std::int64_t(kOutputPixels));
                    state.SetLabel("our render, " + label);
                })
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
            const struct {
                const char* prefix;
                const cv::Mat& first;
                const cv::Mat& second;
                const char* what;
            } variants[] = {{"opencv_remap/plain/", maps.x, maps.y, "cv::remap, float maps, "},
                            {"opencv_remap_fixed_maps/plain/", maps.fixedXy, maps.fixedFraction,
                             "cv::remap, fixed-point maps, "}};
            for (const auto& v : variants) {
                const cv::Mat& first = v.first;
                const cv::Mat& second = v.second;
                const std::string what = v.what + frame;
                benchmark::RegisterBenchmark(
                    (v.prefix + name).c_str(),
                    [input, &first, &second, threads, what](benchmark::State& state) {
                        setOpenCvThreads(threads);
                        cv::Mat output(kOutputHeight, kOutputWidth, input.type());
                        for (auto _ : state) {
                            cv::remap(input, output, first, second, cv::INTER_LINEAR,
                                      cv::BORDER_CONSTANT, cv::Scalar::all(0));
                            benchmark::DoNotOptimize(output.data);
                        }
                        state.SetItemsProcessed(state.iterations() * std::int64_t(kOutputPixels));
                        state.SetLabel(what + threadsLabel(unsigned(cv::getNumThreads())));
                    })
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return EXIT_SUCCESS;
}
