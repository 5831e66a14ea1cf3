/*
 * Keeps one terminal line current: update stores the count and redraws at intervals, draw has
 * progressLine build the text, and finish, which the destructor also calls, ends the line. The
 * speed is the mean since construction, and the time left is worked out from it.
 */
#include "Progress.h"

#include <unistd.h>

#include <cstdio>

namespace pellux::cli {

namespace {

constexpr int kBarWidth = 24;

std::string clock(double seconds) {
    // Rounded to the nearest second; minutes run past 59, so 3725.4 gives "62:05".
    const auto whole = static_cast<long long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

}  // namespace

std::string progressLine(const std::string& label, std::int64_t done, std::int64_t total,
                         double seconds) {
    const double fps = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    char text[256];
    if (total > 0) {
        // Held to 1, since a filled part above kBarWidth would wrap the unsigned subtraction
        // below.
        const double share =
            done >= total ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
        const auto filled = static_cast<std::size_t>(share * kBarWidth);
        const std::string bar = std::string(filled, '#') + std::string(kBarWidth - filled, '.');
        // With 30 of 100 frames done in 10 s, 70 frames at 3 fps give "0:23".
        const std::string left = fps > 0 ? clock(static_cast<double>(total - done) / fps) : "?";
        std::snprintf(text, sizeof text, "%s [%s] %lld/%lld frames  %.1f fps  %s left",
                      label.c_str(), bar.c_str(), static_cast<long long>(done),
                      static_cast<long long>(total), fps, left.c_str());
    } else {
        std::snprintf(text, sizeof text, "%s %lld frames  %.1f fps", label.c_str(),
                      static_cast<long long>(done), fps);
    }
    return text;
}

Progress::Progress(std::string label, std::int64_t total)
    : label_(std::move(label)),
      total_(total),
      enabled_(isatty(STDERR_FILENO) != 0),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

Progress::~Progress() { finish(); }

void Progress::update(std::int64_t done) {
    done_ = done;
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    // The first update draws at once, however soon after construction.
    if (drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    draw(done);
}

void Progress::draw(std::int64_t done) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // The escape sequence clears what a longer earlier line left behind.
    std::fprintf(stderr, "\r%s\x1b[K", progressLine(label_, done, total_, seconds).c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::finish() {
    if (enabled_ && drawn_) {
        draw(done_);  // the last count, which the rate limit may have skipped
        std::fputc('\n', stderr);
        // Makes a second finish, such as the destructor's, do nothing.
        drawn_ = false;
    }
}

}  // namespace pellux::cli
