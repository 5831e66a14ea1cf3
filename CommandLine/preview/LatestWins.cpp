/*
 * Callers take numbered tickets under one mutex: each new ticket overwrites waiting_ and so turns
 * away the caller before it, while the work itself runs with the mutex released.
 */
#include "LatestWins.h"

namespace pellux::cli {

bool LatestWins::run(const std::function<void()>& work) {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::uint64_t ticket = ++issued_;
    waiting_ = ticket;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !busy_ || waiting_ != ticket; });
    // Being overtaken counts even when the turn came free too.
    if (waiting_ != ticket) return false;
    waiting_ = 0;
    busy_ = true;
    lock.unlock();
    // Frees the turn on every exit, also when the work throws.
    struct Release {
        LatestWins& gate;
        ~Release() {
            std::lock_guard<std::mutex> relock(gate.mutex_);
            gate.busy_ = false;
            gate.changed_.notify_all();
        }
    } release{*this};
    work();
    return true;
}

bool LatestWins::waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_ != 0;
}

}  // namespace pellux::cli
