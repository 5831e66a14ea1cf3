#include "PreviewMedia.h"

#include <algorithm>

#include "PictureLibrary.h"
#include "PixelPacking.h"
#include "UsageError.h"
#include "VideoReader.h"

namespace pellux::cli {

// A video's frames on demand, through render's reader: the presentation
// times of every frame are counted once, and a frame is found by seeking to
// the key frame before it and decoding up to it.
class PreviewMedia::Video {
public:
    Video(const std::filesystem::path& path, const PictureSettings& settings, int threads)
        : reader_(path, threads, settings.allowDamaged),
          filler_(reader_.orientation(), threads),
          deep_(reader_.rendersDeep(settings.depth)) {
        // Every packet of the video stream is one frame; sorted, their
        // presentation times are the frames' in the order the decoder hands
        // them out, the order render counts them in.
        const PacketPtr packet = makePacket();
        while (reader_.read(*packet)) {
            if (packet->stream_index == reader_.videoStream().index) {
                times_.push_back(packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts);
            }
            av_packet_unref(packet.get());
        }
        std::sort(times_.begin(), times_.end());
        if (times_.empty()) throw JobError(reader_.name() + " holds no video frames");
    }

    const VideoReader& reader() const { return reader_; }
    std::int64_t count() const { return static_cast<std::int64_t>(times_.size()); }

    host::World frame(std::int64_t index) {
        const std::int64_t target = times_[static_cast<std::size_t>(index)];
        reader_.seek(target);
        const PacketPtr packet = makePacket();
        bool drained = false;
        while (true) {
            while (const std::optional<FrameTiming> decoded = reader_.nextFrame()) {
                if (decoded->pts >= target) {
                    // Upright and in square pixels, as render stretches it.
                    const Size seen = reader_.displaySize();
                    host::World layer(seen.width, seen.height, deep_);
                    filler_.fill(reader_.frame(), layer);
                    return layer;
                }
            }
            if (drained) break;
            if (!reader_.read(*packet)) {
                // No more packets: the decoder hands out what it holds.
                reader_.decode(nullptr);
                drained = true;
                continue;
            }
            if (packet->stream_index == reader_.videoStream().index) reader_.decode(packet.get());
            av_packet_unref(packet.get());
        }
        throw JobError(reader_.name() + ": frame " + std::to_string(index) + " cannot be decoded");
    }

private:
    static PacketPtr makePacket() {
        PacketPtr packet(av_packet_alloc());
        if (!packet) throw JobError("out of memory");
        return packet;
    }

    VideoReader reader_;
    LayerFiller filler_;
    bool deep_;
    std::vector<std::int64_t> times_;
};

PreviewMedia::PreviewMedia(const std::filesystem::path& path, const PictureSettings& settings,
                           int threads) {
    const MediaType type = detectMediaType(path);
    kind_ = type.kind;
    if (kind_ == MediaKind::Video) {
        video_ = std::make_unique<Video>(path, settings, threads);
        const Size seen = video_->reader().displaySize();
        width_ = seen.width;
        height_ = seen.height;
        frameCount_ = video_->count();
        eightBit_ = !video_->reader().deep();
        return;
    }
    Picture picture = readPicture(path, type.pictureFormat, settings);
    width_ = picture.pixels.width();
    height_ = picture.pixels.height();
    hasAlpha_ = picture.alpha;
    eightBit_ = !picture.deepSource;
    warnings_ = std::move(picture.warnings);
    picture_.emplace(std::move(picture.pixels));
}

PreviewMedia::~PreviewMedia() = default;

host::World PreviewMedia::frame(std::int64_t index) {
    if (index < 0 || index >= frameCount_) {
        throw JobError("there is no frame " + std::to_string(index) + "; the input has " +
                       std::to_string(frameCount_));
    }
    if (kind_ == MediaKind::Picture) return picture_->copy();
    std::lock_guard<std::mutex> lock(mutex_);
    if (cachedIndex_ != index) {
        cached_.emplace(video_->frame(index));
        cachedIndex_ = index;
    }
    return cached_->copy();
}

std::string encodePng(const host::World& frame, bool alpha, bool eightBit) {
    return pictureLibrary().encodePng(frame, alpha, eightBit);
}

}  // namespace pellux::cli
