// Runs a plug-in's pixel function over an area of a world on a pool of
// threads: the work behind the host's iterate suites.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "HostEffect.h"
#include "HostSuites.h"
#include "pellux_host/Depth.h"

namespace pellux::host {

// Called on the thread that called iterate8/16/Float, never concurrently.
using ProgressFn = std::function<void(A_long rowsDone, A_long rowsTotal)>;

class PixelIterator {
public:
    // threads = 0 takes std::thread::hardware_concurrency() (at least 1). The
    // thread that calls iterate8/iterate16 is one of them and the others are
    // workers that live as long as the iterator. After an iteration the
    // workers stay awake for a moment (yielding the processor), so that the
    // next frame's iteration finds them ready, and then sleep. Without
    // trackPixels, currentPixel() reports the row's first pixel throughout
    // the row.
    explicit PixelIterator(unsigned threads, bool trackPixels = true);
    ~PixelIterator();
    PixelIterator(const PixelIterator&) = delete;
    PixelIterator& operator=(const PixelIterator&) = delete;

    unsigned threads() const;

    // Calls fn(refcon, x, y, nullptr, pixel of dst at (x, y)) once for every
    // pixel of area (world coordinates, right and bottom exclusive). Rows
    // are handed out in ascending order, in chunks of a few rows taken from
    // an atomic counter; each row runs left to right and ends at its first
    // failing pixel. After a failure no row after it starts (rows already
    // running finish, and rows before it that were handed out still run),
    // so the result is the error of the lowest failing row, the same on any
    // number of threads. Returns PF_Err_BAD_CALLBACK_PARAM without calling fn
    // when fn is null, dst has no pixels or the other depth, the area does
    // not lie inside dst, or the call comes from one of this iterator's own
    // pixel functions. A pixel function that throws counts as failing with
    // PF_Err_INTERNAL_STRUCT_DAMAGED. Progress is reported in completed rows,
    // between the calling thread's own chunks and at most every
    // kProgressInterval, and once more at the end; an exception from it stops
    // the iteration (no further row starts) and is rethrown once the workers
    // are idle. Of calls from several threads at once, one has the workers
    // and the others each run on their calling thread alone.
    PF_Err iterate8(const PF_Rect& area, PF_EffectWorld& dst, void* refcon, PF_IteratePixel8Func fn,
                    const ProgressFn& progress = {});
    PF_Err iterate16(const PF_Rect& area, PF_EffectWorld& dst, void* refcon,
                     PF_IteratePixel16Func fn, const ProgressFn& progress = {});
    PF_Err iterateFloat(const PF_Rect& area, PF_EffectWorld& dst, void* refcon,
                        PF_IteratePixelFloatFunc fn, const ProgressFn& progress = {});

    // Calls runRow(row) once for every row from top to bottom (exclusive),
    // shared out over the threads as the iterations share rows out, with
    // the same rule for failures: the result is the error of the lowest
    // failing row. For the host's own work on whole rows of a world (not a
    // pixel function: currentPixel() stays false); runRow must not throw.
    // PF_Err_BAD_CALLBACK_PARAM when top > bottom or the call comes from one
    // of this iterator's own pixel functions.
    PF_Err eachRow(A_long top, A_long bottom, const std::function<PF_Err(A_long row)>& runRow);

    // True while a pixel function runs on this thread, with the pixel that
    // it is producing; lets the sampler attribute a sample to an output pixel.
    static bool currentPixel(A_long& x, A_long& y);

    static constexpr std::chrono::milliseconds kProgressInterval{20};

private:
    struct Job;

    PF_Err run(const PF_Rect& area, PF_EffectWorld& dst, Depth depth,
               const std::function<PF_Err(A_long row)>& runRow, const ProgressFn& progress);
    PF_Err runRows(A_long top, A_long bottom, const std::function<PF_Err(A_long row)>& runRow,
                   const ProgressFn& progress);
    void workerLoop();
    // Yields until the generation differs from `seen` or the warm spell is
    // over; true when it changed.
    bool awaitGeneration(std::uint64_t seen) const;

    std::mutex callMutex_;  // held by the iteration that has the workers
    std::mutex mutex_;      // guards job_, sleepers_ and shutdown_
    std::condition_variable workCv_;
    std::condition_variable doneCv_;
    Job* job_ = nullptr;  // the iteration workers may join, null once it is closed
    std::atomic<std::uint64_t> generation_{0};  // counts published iterations (and shutdown)
    unsigned sleepers_ = 0;
    bool shutdown_ = false;
    unsigned threads_ = 1;
    const bool trackPixels_;
    std::vector<std::thread> workers_;
};

}  // namespace pellux::host
