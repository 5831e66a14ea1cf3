// A one-line progress bar on standard error (frames, frames per second, time
// left). It draws only when standard error is a terminal, so logs and pipes
// stay clean.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace pellux::cli {

class Progress {
public:
    // `total` may be 0 when the frame count is unknown.
    Progress(std::string label, std::int64_t total);
    ~Progress();
    void update(std::int64_t done);
    // Draws the last count and ends the line.
    void finish();

private:
    void draw(std::int64_t done);

    std::string label_;
    std::int64_t total_;
    bool enabled_;
    bool drawn_ = false;
    std::int64_t done_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

// The bar's text, without the carriage return; `seconds` is the time spent.
std::string progressLine(const std::string& label, std::int64_t done, std::int64_t total,
                         double seconds);

}  // namespace pellux::cli
