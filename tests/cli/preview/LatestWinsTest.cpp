// The render queue of the preview: one piece of work at a time, and only the
// latest request waits.
#include "LatestWins.h"

#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace pellux::cli {
namespace {

class Log {
public:
    void add(const std::string& entry) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(entry);
    }
    std::vector<std::string> entries() {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> entries_;
};

TEST(LatestWins, ARequestWhileWorkRunsReplacesTheOneWaiting) {
    LatestWins gate;
    Log log;
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::thread first([&] {
        gate.run([&] {
            started.set_value();
            released.wait();
            log.add("first");
        });
    });
    started.get_future().wait();

    bool secondRan = true;
    std::thread second([&] { secondRan = gate.run([&] { log.add("second"); }); });
    while (!gate.waiting()) std::this_thread::yield();
    bool thirdRan = false;
    std::thread third([&] { thirdRan = gate.run([&] { log.add("third"); }); });
    // The second request is answered as soon as the third takes its place,
    // while the first still runs.
    second.join();
    EXPECT_FALSE(secondRan);
    EXPECT_TRUE(log.entries().empty());

    release.set_value();
    first.join();
    third.join();
    EXPECT_TRUE(thirdRan);
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"first", "third"}));
    EXPECT_FALSE(gate.waiting());
}

TEST(LatestWins, WorkThatThrowsFreesTheTurn) {
    LatestWins gate;
    EXPECT_THROW(gate.run([] { throw std::runtime_error("render failed"); }), std::runtime_error);
    bool ran = false;
    EXPECT_TRUE(gate.run([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST(LatestWins, RequestsOneAfterAnotherAllRun) {
    LatestWins gate;
    int runs = 0;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(gate.run([&] { ++runs; }));
    EXPECT_EQ(runs, 3);
}

}  // namespace
}  // namespace pellux::cli
