#include "FramePacker.h"

#include "PixelPacking.h"
#include "UsageError.h"

namespace pellux::cli {

FramePacker::FramePacker(const AVCodecContext& encoder, int threads)
    : shape_{encoder.width, encoder.height, encoder.pix_fmt},
      aspect_(encoder.sample_aspect_ratio),
      primaries_(encoder.color_primaries),
      transfer_(encoder.color_trc),
      space_(encoder.colorspace),
      range_(encoder.color_range),
      alpha_(formatHasAlpha(encoder.pix_fmt)),
      threads_(threads) {}

AVFrame& FramePacker::freeFrame() {
    for (const FramePtr& frame : frames_) {
        if (av_frame_is_writable(frame.get())) return *frame;
    }
    frames_.push_back(makeFrame(shape_.format, shape_.width, shape_.height));
    return *frames_.back();
}

FramePtr FramePacker::pack(const host::World& picture, std::int64_t pts, const AVFrame* source) {
    const bool deep = picture.deep();
    const FrameShape from{picture.width(), picture.height(),
                          deep ? AV_PIX_FMT_RGBA64 : AV_PIX_FMT_ARGB};
    if (!fromWorld_ || from.width != worldShape_.width || from.height != worldShape_.height ||
        from.format != worldShape_.format) {
        fromWorld_ = makeScaler(from, shape_, space_, range_, false, threads_);
        worldShape_ = from;
    }
    AVFrame& coded = freeFrame();
    if (deep) {
        // The host's deep worlds have their own scale: they reach the file's
        // 16-bit rows through the pixel packing.
        if (!deepRows_ || deepRows_->width != from.width || deepRows_->height != from.height) {
            deepRows_ = makeFrame(from.format, from.width, from.height);
        }
        FileRows rows;
        rows.alpha = alpha_ ? 3 : -1;
        rows.rowBytes = deepRows_->linesize[0];
        readWorld(picture, reinterpret_cast<std::uint16_t*>(deepRows_->data[0]), rows);
        convert(fromWorld_.get(), *deepRows_, coded);
    } else {
        // The host's 8-bit pixels are in ARGB order; the encoder's format
        // takes their opacity where it has a place for it.
        const PF_EffectWorld& raw = picture.raw();
        const FramePtr rows =
            wrapRows(raw.data, raw.rowbytes, from.width, from.height, from.format);
        convert(fromWorld_.get(), *rows, coded);
    }
    coded.pts = pts;
    coded.sample_aspect_ratio = aspect_;
    coded.color_primaries = primaries_;
    coded.color_trc = transfer_;
    coded.colorspace = space_;
    coded.color_range = range_;
    for (const AVFrameSideDataType type :
         {AV_FRAME_DATA_MASTERING_DISPLAY_METADATA, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL}) {
        av_frame_remove_side_data(&coded, type);
        const AVFrameSideData* side =
            source != nullptr ? av_frame_get_side_data(source, type) : nullptr;
        if (side == nullptr) continue;
        AVBufferRef* shared = av_buffer_ref(side->buf);
        if (shared == nullptr || av_frame_new_side_data_from_buf(&coded, type, shared) == nullptr) {
            av_buffer_unref(&shared);
            throw JobError("out of memory");
        }
    }
    FramePtr given(av_frame_clone(&coded));
    if (!given) throw JobError("out of memory");
    return given;
}

}  // namespace pellux::cli
