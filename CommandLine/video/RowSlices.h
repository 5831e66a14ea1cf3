// A picture's rows worked on in slices at once: on the caller's thread and
// on helper threads that are kept from one picture to the next, so that a
// conversion of every frame starts no thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pellux::cli {

class RowSlices {
public:
    // Up to `threads` slices at once (0 for one per processor).
    explicit RowSlices(int threads);
    ~RowSlices();
    RowSlices(const RowSlices&) = delete;
    RowSlices& operator=(const RowSlices&) = delete;

    // Calls `work(first, end)` on slices of rows that together cover each
    // row of [0, rows) once, and returns when every slice is done. What a
    // slice throws is thrown here, once the others are done.
    void run(int rows, const std::function<void(int first, int end)>& work);

private:
    void help();
    void workOn(std::uint64_t round);

    std::mutex mutex_;
    std::condition_variable started_;
    std::condition_variable finished_;
    std::vector<std::thread> helpers_;
    bool stopping_ = false;
    std::uint64_t round_ = 0;  // counts the calls of run, so helpers see a new one
    const std::function<void(int, int)>* work_ = nullptr;
    int rows_ = 0;
    int sliceRows_ = 0;
    int nextSlice_ = 0;
    int slicesLeft_ = 0;
    std::exception_ptr failure_;
};

}  // namespace pellux::cli
