// The input of a preview: one picture, or the frames of a video, read into
// the host's pixel layout the way render reads them, and frames written as
// PNG files in memory for the page.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Frame.h"
#include "MediaKind.h"

namespace pellux::cli {

class PreviewMedia {
public:
    // Opens `path` (a picture, or a video whose frames are counted here).
    // `depth` forces the 8- or 16-bit path as --depth does; by default the
    // source decides. Throws JobError naming the file.
    PreviewMedia(const std::filesystem::path& path, std::optional<int> depth);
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

    // Frame `index` (from 0, in presentation order) in the host's layout.
    // Safe to call from several threads. Throws JobError.
    Frame frame(std::int64_t index);

private:
    class Video;

    MediaKind kind_ = MediaKind::Picture;
    int width_ = 0;
    int height_ = 0;
    std::int64_t frameCount_ = 1;
    bool hasAlpha_ = false;
    bool eightBit_ = true;
    std::mutex mutex_;
    Frame picture_;                 // a picture's only frame
    std::unique_ptr<Video> video_;  // a video's decoder
    std::optional<std::int64_t> cachedIndex_;
    Frame cached_;  // the video frame decoded last
};

// A PNG file of `frame` with 8 or 16 bits per channel and alpha when
// `alpha`, converted as render converts a frame for a picture file.
std::string encodePng(const Frame& frame, bool alpha, bool eightBit);

}  // namespace pellux::cli
