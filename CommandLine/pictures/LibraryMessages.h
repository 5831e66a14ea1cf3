// Standard error held while the image libraries run, so that libpng's own
// lines, which the job reports in its own words, stay off the terminal.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <mutex>
#include <sstream>
#include <string>

namespace pellux::cli::oiio {

// libpng prints its warnings and errors on standard error itself, besides
// handing them to OpenImageIO, whose message the job then gives with the
// file's name. While one of these is alive (the image libraries read or
// write), standard error goes to a memory file; when the last goes, what
// came there is passed on, but libpng's own lines. One thread at a time
// holds standard error; the others' calls wait for it.
class LibraryMessagesHeld {
public:
    LibraryMessagesHeld() : lock_(mutex()) {
        if (depth()++ > 0) return;
        held_ = memfd_create("pellux-messages", MFD_CLOEXEC);
        saved_ = held_ < 0 ? -1 : dup(STDERR_FILENO);
        if (saved_ < 0 || dup2(held_, STDERR_FILENO) < 0) release();
    }
    LibraryMessagesHeld(const LibraryMessagesHeld&) = delete;
    LibraryMessagesHeld& operator=(const LibraryMessagesHeld&) = delete;
    ~LibraryMessagesHeld() {
        if (--depth() > 0 || saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        std::string text;
        char block[4096];
        for (off_t at = 0;;) {
            const ssize_t got = pread(held_, block, sizeof block, at);
            if (got <= 0) break;
            text.append(block, static_cast<std::size_t>(got));
            at += got;
        }
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("libpng error: ", 0) == 0 || line.rfind("libpng warning: ", 0) == 0) {
                continue;
            }
            line += '\n';
            // Lost like any message when standard error is closed.
            const ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
            static_cast<void>(ignored);
        }
        release();
    }

private:
    static std::recursive_mutex& mutex() {
        static std::recursive_mutex lock;
        return lock;
    }
    static int& depth() {
        static int nested = 0;
        return nested;
    }
    void release() {
        if (saved_ >= 0) close(saved_);
        if (held_ >= 0) close(held_);
        saved_ = held_ = -1;
    }

    std::unique_lock<std::recursive_mutex> lock_;
    int held_ = -1;
    int saved_ = -1;
};

}  // namespace pellux::cli::oiio
