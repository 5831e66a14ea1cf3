// The input of a preview: one picture, or the frames of a video, read by
// render's own readers into host worlds, and frames written as PNG files in
// memory for the page.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "MediaKind.h"
#include "PictureIO.h"
#include "pellux_host/World.h"

namespace pellux::cli {

class PreviewMedia {
public:
    // Opens `path`: a picture is read as render reads it, with `settings`
    // (its depth and whether damage is allowed); a video is read with its
    // decoder on `threads` threads (0 for automatic) and its frames are
    // counted, at the depth the settings ask. Throws JobError naming the
    // file.
    PreviewMedia(const std::filesystem::path& path, const PictureSettings& settings, int threads);
    ~PreviewMedia();
    PreviewMedia(const PreviewMedia&) = delete;
    PreviewMedia& operator=(const PreviewMedia&) = delete;

    MediaKind kind() const { return kind_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Pictures hold one frame.
    std::int64_t frameCount() const { return frameCount_; }
    // The output picture keeps an alpha channel (the source has one).
    bool hasAlpha() const { return hasAlpha_; }
    // The source has 8 bits per channel, which a picture's output keeps.
    bool eightBit() const { return eightBit_; }
    // What the picture's reader warned of (damage that the settings allow).
    const std::vector<std::string>& warnings() const { return warnings_; }

    // Frame `index` (from 0, in presentation order) as render hands it to the
    // effect. Safe to call from several threads. Throws JobError.
    host::World frame(std::int64_t index);

private:
    class Video;

    MediaKind kind_ = MediaKind::Picture;
    int width_ = 0;
    int height_ = 0;
    std::int64_t frameCount_ = 1;
    bool hasAlpha_ = false;
    bool eightBit_ = true;
    std::vector<std::string> warnings_;
    std::mutex mutex_;
    std::optional<host::World> picture_;  // a picture's only frame
    std::unique_ptr<Video> video_;        // a video's reader
    std::optional<std::int64_t> cachedIndex_;
    std::optional<host::World> cached_;  // the video frame decoded last
};

// A PNG file of `frame` with 8 or 16 bits per channel, and with alpha when
// `alpha`, its colour straight beside alpha as render writes a PNG.
std::string encodePng(const host::World& frame, bool alpha, bool eightBit);

}  // namespace pellux::cli
