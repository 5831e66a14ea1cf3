#include "pixels/PixelIterator.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "pixels/Pixels.h"

namespace pellux::host {
namespace {

// What the pixel function on this thread is producing, and for which
// iterator (to refuse an iteration started from inside its own pixel
// functions, which would wait for itself).
struct CurrentPixel {
    const PixelIterator* owner = nullptr;
    A_long x = 0;
    A_long y = 0;
};
thread_local CurrentPixel tlCurrent;

// `trackPixels`: keep the current pixel up to date for currentPixel(); a
// store per pixel that only a host observing its samples needs.
template <class P, bool trackPixels, class Fn>
PF_Err runPixelRow(const PixelIterator* owner, const PF_Rect& area, PF_EffectWorld& dst, A_long y,
                   void* refcon, Fn fn) {
    // What the loop needs, in locals: the pixel function may write memory,
    // so nothing is read back from the records per pixel.
    CurrentPixel& current = tlCurrent;
    current = {owner, area.left, y};
    P* const row = pixelAt<P>(dst, 0, y);
    const A_long right = area.right;
    PF_Err err = PF_Err_NONE;
    try {
        for (A_long x = area.left; x < right; ++x) {
            if constexpr (trackPixels) current.x = x;
            err = fn(refcon, x, y, nullptr, row + x);
            if (err != PF_Err_NONE) break;
        }
    } catch (...) {
        err = PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
    current = {};
    return err;
}

bool areaInside(const PF_Rect& area, const PF_EffectWorld& world) {
    return area.left >= 0 && area.top >= 0 && area.left <= area.right && area.top <= area.bottom &&
           area.right <= world.width && area.bottom <= world.height;
}

}  // namespace

// How long workers stay awake after an iteration, waiting for the next.
constexpr std::chrono::microseconds kWarmSpell{300};

// One iteration, shared by the calling thread and the workers that join it.
struct PixelIterator::Job {
    Job(const std::function<PF_Err(A_long row)>& rows, A_long top, A_long bottom, unsigned threads)
        : runRow(rows),
          firstRow(top),
          endRow(bottom),
          // About eight chunks per thread: enough to even out rows of
          // unequal cost, few enough that taking one costs nothing.
          chunkRows(std::max<A_long>(1, (bottom - top) / static_cast<A_long>(8 * threads))) {}

    // Runs chunks until none is left, a failure lies below the next row,
    // or the iteration is cancelled. Between its chunks the calling thread
    // reports progress through `reportProgress`.
    template <class Report>
    void work(Report&& reportProgress) {
        for (;;) {
            const A_long chunk = nextChunk.fetch_add(1, std::memory_order_relaxed);
            const A_long first = firstRow + chunk * chunkRows;
            if (first >= endRow) return;
            const A_long last = std::min(endRow, first + chunkRows);
            for (A_long row = first; row < last; ++row) {
                if (row > failedRow.load(std::memory_order_acquire) ||
                    cancelled.load(std::memory_order_relaxed)) {
                    return;
                }
                const PF_Err err = runRow(row);
                if (err != PF_Err_NONE) {
                    fail(row, err);
                    return;
                }
            }
            rowsDone.fetch_add(last - first, std::memory_order_relaxed);
            reportProgress();
        }
    }

    void fail(A_long row, PF_Err err) {
        std::lock_guard<std::mutex> lock(errorMutex);
        if (row < failedRow.load(std::memory_order_relaxed)) {
            error = err;
            failedRow.store(row, std::memory_order_release);
        }
    }

    const std::function<PF_Err(A_long row)>& runRow;
    const A_long firstRow;
    const A_long endRow;
    const A_long chunkRows;
    std::atomic<A_long> nextChunk{0};
    std::atomic<A_long> failedRow{std::numeric_limits<A_long>::max()};  // lowest failing row
    std::atomic<bool> cancelled{false};                                 // no further row starts
    std::atomic<A_long> rowsDone{0};  // rows that completed without error
    std::mutex errorMutex;            // guards error with failedRow
    PF_Err error = PF_Err_NONE;       // the error of failedRow
    unsigned workers = 0;             // workers inside work(), under mutex_
};

PixelIterator::PixelIterator(unsigned threads, bool trackPixels) : trackPixels_(trackPixels) {
    if (threads == 0) threads = std::thread::hardware_concurrency();
    if (threads == 0) threads = 1;
    threads_ = threads;
    try {
        for (unsigned i = 1; i < threads; ++i) workers_.emplace_back([this] { workerLoop(); });
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            shutdown_ = true;
            ++generation_;
        }
        workCv_.notify_all();
        for (std::thread& worker : workers_) worker.join();
        throw;
    }
}

PixelIterator::~PixelIterator() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shutdown_ = true;
        ++generation_;
    }
    workCv_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

unsigned PixelIterator::threads() const { return threads_; }

bool PixelIterator::currentPixel(A_long& x, A_long& y) {
    if (tlCurrent.owner == nullptr) return false;
    x = tlCurrent.x;
    y = tlCurrent.y;
    return true;
}

PF_Err PixelIterator::iterate8(const PF_Rect& area, PF_EffectWorld& dst, void* refcon,
                               PF_IteratePixel8Func fn, const ProgressFn& progress) {
    if (fn == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    const std::function<PF_Err(A_long)> runRow = [&](A_long y) {
        return trackPixels_ ? runPixelRow<PF_Pixel, true>(this, area, dst, y, refcon, fn)
                            : runPixelRow<PF_Pixel, false>(this, area, dst, y, refcon, fn);
    };
    return run(area, dst, Depth::Eight, runRow, progress);
}

PF_Err PixelIterator::iterate16(const PF_Rect& area, PF_EffectWorld& dst, void* refcon,
                                PF_IteratePixel16Func fn, const ProgressFn& progress) {
    if (fn == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    const std::function<PF_Err(A_long)> runRow = [&](A_long y) {
        return trackPixels_ ? runPixelRow<PF_Pixel16, true>(this, area, dst, y, refcon, fn)
                            : runPixelRow<PF_Pixel16, false>(this, area, dst, y, refcon, fn);
    };
    return run(area, dst, Depth::Sixteen, runRow, progress);
}

PF_Err PixelIterator::iterateFloat(const PF_Rect& area, PF_EffectWorld& dst, void* refcon,
                                   PF_IteratePixelFloatFunc fn, const ProgressFn& progress) {
    if (fn == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    const std::function<PF_Err(A_long)> runRow = [&](A_long y) {
        return trackPixels_ ? runPixelRow<PF_PixelFloat, true>(this, area, dst, y, refcon, fn)
                            : runPixelRow<PF_PixelFloat, false>(this, area, dst, y, refcon, fn);
    };
    return run(area, dst, Depth::Float, runRow, progress);
}

PF_Err PixelIterator::eachRow(A_long top, A_long bottom,
                              const std::function<PF_Err(A_long row)>& runRow) {
    if (tlCurrent.owner == this || top > bottom) return PF_Err_BAD_CALLBACK_PARAM;
    if (top == bottom) return PF_Err_NONE;
    return runRows(top, bottom, runRow, {});
}

PF_Err PixelIterator::run(const PF_Rect& area, PF_EffectWorld& dst, Depth depth,
                          const std::function<PF_Err(A_long row)>& runRow,
                          const ProgressFn& progress) {
    if (tlCurrent.owner == this || !hasPixels(dst) || depthOf(dst) != depth ||
        !areaInside(area, dst)) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (area.left == area.right || area.top == area.bottom) return PF_Err_NONE;
    return runRows(area.top, area.bottom, runRow, progress);
}

PF_Err PixelIterator::runRows(A_long top, A_long bottom,
                              const std::function<PF_Err(A_long row)>& runRow,
                              const ProgressFn& progress) {
    // While another frame's iteration has the workers, this one runs on its
    // calling thread alone rather than waiting: frames rendered at once then
    // each keep a thread busy.
    std::unique_lock<std::mutex> pool(callMutex_, std::try_to_lock);
    const bool withWorkers = pool.owns_lock() && !workers_.empty();
    Job job(runRow, top, bottom, withWorkers ? threads_ : 1);
    const A_long rowsTotal = bottom - top;
    if (withWorkers) {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = &job;
        ++generation_;
        if (sleepers_ > 0) workCv_.notify_all();
    }

    std::exception_ptr progressError;
    A_long reported = 0;
    // The first chunk of the calling thread reports at once.
    auto lastReport = std::chrono::steady_clock::now() - kProgressInterval;
    const auto report = [&](bool final) {
        const A_long done = job.rowsDone.load(std::memory_order_relaxed);
        if (!progress || progressError || done == reported) return;
        const auto now = std::chrono::steady_clock::now();
        if (!final && now - lastReport < kProgressInterval) return;
        reported = done;
        lastReport = now;
        try {
            progress(done, rowsTotal);
        } catch (...) {
            progressError = std::current_exception();
            job.cancelled.store(true, std::memory_order_relaxed);
        }
    };
    job.work([&] { report(false); });

    if (withWorkers) {
        std::unique_lock<std::mutex> lock(mutex_);
        job_ = nullptr;  // no worker joins from here on
        doneCv_.wait(lock, [&] { return job.workers == 0; });
    }
    report(true);
    if (progressError) std::rethrow_exception(progressError);
    return job.error;
}

bool PixelIterator::awaitGeneration(std::uint64_t seen) const {
    const auto until = std::chrono::steady_clock::now() + kWarmSpell;
    do {
        if (generation_.load(std::memory_order_acquire) != seen) return true;
        std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

void PixelIterator::workerLoop() {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (generation_.load(std::memory_order_relaxed) == seen) {
            lock.unlock();
            const bool changed = awaitGeneration(seen);
            lock.lock();
            if (!changed) {
                ++sleepers_;
                workCv_.wait(lock, [&] { return generation_.load() != seen; });
                --sleepers_;
            }
        }
        if (shutdown_) return;
        seen = generation_.load(std::memory_order_relaxed);
        Job* job = job_;
        // An iteration that was already closed when this worker came: wait
        // for the next one.
        if (job == nullptr) continue;
        ++job->workers;
        lock.unlock();
        job->work([] {});
        lock.lock();
        if (--job->workers == 0) doneCv_.notify_all();
    }
}

}  // namespace pellux::host
