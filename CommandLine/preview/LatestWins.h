// Runs one piece of work at a time, where only the latest request waits: a
// request that arrives while work runs takes the place of the one already
// waiting, which is dropped. A page that sends a render for every step of a
// slider so gets the settings it shows last, without a backlog.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace pellux::cli {

class LatestWins {
public:
    // Runs `work` on the calling thread once no other work runs, and returns
    // true; returns false without running it when a newer request arrived
    // first. Exceptions from `work` pass through.
    bool run(const std::function<void()>& work);

    // Whether a request waits for the running work to end.
    bool waiting() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool busy_ = false;
    std::uint64_t issued_ = 0;   // tickets handed out
    std::uint64_t waiting_ = 0;  // the ticket that waits, 0 for none
};

}  // namespace pellux::cli
