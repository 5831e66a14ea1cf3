#include "pixels/PixelIterator.h"

#include <exception>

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

template <class P, class Fn>
PF_Err runPixelRow(const PixelIterator* owner, const PF_Rect& area, PF_EffectWorld& dst, A_long y,
                   void* refcon, Fn fn) {
    tlCurrent = {owner, area.left, y};
    PF_Err err = PF_Err_NONE;
    try {
        for (A_long x = area.left; x < area.right && err == PF_Err_NONE; ++x) {
            tlCurrent.x = x;
            err = fn(refcon, x, y, nullptr, pixelAt<P>(dst, x, y));
        }
    } catch (...) {
        err = PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
    tlCurrent = {};
    return err;
}

bool areaInside(const PF_Rect& area, const PF_EffectWorld& world) {
    return area.left >= 0 && area.top >= 0 && area.left <= area.right && area.top <= area.bottom &&
           area.right <= world.width && area.bottom <= world.height;
}

}  // namespace

// One iteration, shared by the caller and the workers under mutex_.
struct PixelIterator::Job {
    const std::function<PF_Err(A_long row)>* runRow;
    A_long nextRow;
    A_long endRow;
    A_long rowsDone = 0;  // rows that completed without error
    bool stop = false;    // no further rows are handed out
    A_long failedRow = 0;
    PF_Err error = PF_Err_NONE;
};

PixelIterator::PixelIterator(unsigned threads) {
    if (threads == 0) threads = std::thread::hardware_concurrency();
    if (threads == 0) threads = 1;
    try {
        for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { workerLoop(); });
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            shutdown_ = true;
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
    }
    workCv_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

unsigned PixelIterator::threads() const { return static_cast<unsigned>(workers_.size()); }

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
        return runPixelRow<PF_Pixel>(this, area, dst, y, refcon, fn);
    };
    return run(area, dst, false, runRow, progress);
}

PF_Err PixelIterator::iterate16(const PF_Rect& area, PF_EffectWorld& dst, void* refcon,
                                PF_IteratePixel16Func fn, const ProgressFn& progress) {
    if (fn == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    const std::function<PF_Err(A_long)> runRow = [&](A_long y) {
        return runPixelRow<PF_Pixel16>(this, area, dst, y, refcon, fn);
    };
    return run(area, dst, true, runRow, progress);
}

PF_Err PixelIterator::run(const PF_Rect& area, PF_EffectWorld& dst, bool deep,
                          const std::function<PF_Err(A_long row)>& runRow,
                          const ProgressFn& progress) {
    if (tlCurrent.owner == this || !hasPixels(dst) || isDeep(dst) != deep ||
        !areaInside(area, dst)) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (area.left == area.right || area.top == area.bottom) return PF_Err_NONE;

    std::lock_guard<std::mutex> oneAtATime(callMutex_);
    Job job{&runRow, area.top, area.bottom};
    const A_long rowsTotal = area.bottom - area.top;
    std::exception_ptr progressError;
    A_long reported = 0;

    std::unique_lock<std::mutex> lock(mutex_);
    job_ = &job;
    ++generation_;
    workCv_.notify_all();
    const auto finished = [&] {
        return (job.stop || job.nextRow == job.endRow) && busyWorkers_ == 0;
    };
    for (;;) {
        doneCv_.wait(lock, [&] { return job.rowsDone != reported || finished(); });
        const bool done = finished();
        if (job.rowsDone != reported) {
            reported = job.rowsDone;
            if (progress && !progressError) {
                lock.unlock();
                try {
                    progress(reported, rowsTotal);
                } catch (...) {
                    progressError = std::current_exception();
                }
                lock.lock();
                if (progressError) job.stop = true;
            }
        }
        if (done) break;
    }
    job_ = nullptr;
    lock.unlock();
    if (progressError) std::rethrow_exception(progressError);
    return job.error;
}

void PixelIterator::workerLoop() {
    unsigned long long seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        workCv_.wait(lock, [&] { return shutdown_ || (job_ != nullptr && generation_ != seen); });
        if (shutdown_) return;
        seen = generation_;
        Job& job = *job_;
        ++busyWorkers_;
        while (!job.stop && job.nextRow < job.endRow) {
            const A_long row = job.nextRow++;
            lock.unlock();
            const PF_Err err = (*job.runRow)(row);
            lock.lock();
            if (err == PF_Err_NONE) {
                ++job.rowsDone;
            } else {
                job.stop = true;
                if (job.error == PF_Err_NONE || row < job.failedRow) {
                    job.failedRow = row;
                    job.error = err;
                }
            }
            doneCv_.notify_one();
        }
        --busyWorkers_;
        doneCv_.notify_one();
    }
}

}  // namespace pellux::host
