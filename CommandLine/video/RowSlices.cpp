/*
 * Splits rows into slices worked on by helper threads and the calling thread together.
 * RowSlices::run publishes a round under the mutex, wakes the helpers, takes slices itself through
 * workOn and waits for the last one. There is one set of round fields, so calls to run must not
 * overlap.
 */
#include "RowSlices.h"

#include <algorithm>

namespace pellux::cli {

namespace {

// Fewer rows than this a slice cost more to hand out than they save.
constexpr int kLeastRowsASlice = 16;

}  // namespace

RowSlices::RowSlices(int threads) {
    // The caller counts as one of the threads, so 8 wanted means 7 helpers; an unknown processor
    // count, reported as 0, becomes 1.
    const unsigned wanted = threads > 0 ? static_cast<unsigned>(threads)
                                        : std::max(1u, std::thread::hardware_concurrency());
    for (unsigned helper = 1; helper < wanted; ++helper) helpers_.emplace_back([this] { help(); });
}

RowSlices::~RowSlices() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    started_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
}

void RowSlices::run(int rows, const std::function<void(int, int)>& work) {
    if (rows <= 0) return;
    const int slices =
        std::clamp(rows / kLeastRowsASlice, 1, static_cast<int>(helpers_.size()) + 1);
    if (slices == 1) {
        work(0, rows);
        return;
    }
    std::uint64_t round = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        work_ = &work;
        rows_ = rows;
        sliceRows_ = (rows + slices - 1) / slices;
        nextSlice_ = 0;
        // Rounding the slice height up can leave fewer slices than planned: 321 rows in 20 slices
        // gives 17 rows each, and 19 slices cover them.
        slicesLeft_ = (rows + sliceRows_ - 1) / sliceRows_;
        failure_ = nullptr;
        round = ++round_;
    }
    started_.notify_all();
    workOn(round);
    std::unique_lock<std::mutex> lock(mutex_);
    // Waiting also keeps `work`, which is held only by pointer, alive until no slice uses it.
    finished_.wait(lock, [this] { return slicesLeft_ == 0; });
    work_ = nullptr;
    if (failure_) std::rethrow_exception(failure_);
}

void RowSlices::help() {
    std::uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Comparing rounds lets a helper that missed the wake-up still join, and sends one
            // woken for nothing back to sleep.
            started_.wait(lock, [&] { return stopping_ || round_ != seen; });
            if (stopping_) return;
            seen = round_;
        }
        workOn(seen);
    }
}

void RowSlices::workOn(std::uint64_t round) {
    for (;;) {
        int first = 0;
        int end = 0;
        const std::function<void(int, int)>* work = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A helper that wakes late finds the round over, or a later one.
            if (round != round_ || work_ == nullptr || nextSlice_ * sliceRows_ >= rows_) return;
            first = nextSlice_++ * sliceRows_;
            end = std::min(rows_, first + sliceRows_);
            work = work_;
        }
        std::exception_ptr failure;
        try {
            (*work)(first, end);
        } catch (...) {
            // An exception leaving a helper thread would end the program, so it is carried to run,
            // which rethrows the first after the other slices have finished.
            failure = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (failure && !failure_) failure_ = failure;
        if (--slicesLeft_ == 0) finished_.notify_all();
    }
}

}  // namespace pellux::cli
