/*
 * Turns pictures into frames ready for the encoder. FramePacker::pack takes a frame from a pool,
 * fills it through convertInto, once or field by field, stamps time, colour tags and HDR data on
 * it, and returns a new reference that keeps the frame out of the pool until released. The pool,
 * converter and 16-bit rows are reused without a lock, so calls on one packer must not overlap.
 */
#include "FramePacker.h"

#include "CodeValues.h"
#include "PixelPacking.h"
#include "UsageError.h"

namespace pellux::cli {

FramePacker::FramePacker(const AVCodecContext& encoder, int threads, bool codeValues)
    : shape_{encoder.width, encoder.height, encoder.pix_fmt},
      aspect_(encoder.sample_aspect_ratio),
      primaries_(encoder.color_primaries),
      transfer_(encoder.color_trc),
      space_(encoder.colorspace),
      range_(encoder.color_range),
      fieldOrder_(encoder.field_order),
      alpha_(formatHasAlpha(encoder.pix_fmt)),
      threads_(threads),
      codeValues_(codeValues) {
    if (codeValues_) slices_.emplace(threads_);
}

AVFrame& FramePacker::freeFrame() {
    for (const FramePtr& frame : frames_) {
        // A frame is writable only when the pool holds its sole reference; otherwise the encoder
        // may still be reading it. The pool thus grows to the most frames held at once.
        if (av_frame_is_writable(frame.get())) return *frame;
    }
    frames_.push_back(makeFrame(shape_.format, shape_.width, shape_.height));
    return *frames_.back();
}

void FramePacker::convertInto(const host::World& picture, AVFrame& coded) {
    if (codeValues_) {
        readCodeValues(picture, coded, range_ == AVCOL_RANGE_JPEG, *slices_);
        return;
    }
    const bool deep = picture.deep();
    const FrameShape from{picture.width(), picture.height(),
                          deep ? AV_PIX_FMT_RGBA64 : AV_PIX_FMT_ARGB};
    // The size comes from `coded`, not shape_, because it may be one field: 540 rows of a 1080-row
    // frame.
    const FrameShape to{coded.width, coded.height, shape_.format};
    // The target format and colour tags are fixed for a packer, so a new world size or depth is
    // what calls for another converter.
    if (!fromWorld_ || from.width != worldShape_.width || from.height != worldShape_.height ||
        from.format != worldShape_.format) {
        fromWorld_ = makeScaler(from, to, space_, range_, false, threads_);
        worldShape_ = from;
    }
    if (deep) {
        // The host's deep worlds have their own scale: they reach the file's
        // 16-bit rows through the pixel packing.
        if (!deepRows_ || deepRows_->width != from.width || deepRows_->height != from.height) {
            deepRows_ = makeFrame(from.format, from.width, from.height);
        }
        FileRows rows;
        // Opacity is the fourth value of an RGBA pixel, index 3.
        rows.alpha = alpha_ ? 3 : -1;
        rows.rowBytes = deepRows_->linesize[0];
        readWorld(picture, reinterpret_cast<std::uint16_t*>(deepRows_->data[0]), rows);
        convert(fromWorld_.get(), *deepRows_, coded);
    } else {
        // The host's 8-bit pixels are in ARGB order; the encoder's format
        // takes their opacity where it has a place for it.
        const PF_EffectWorld& raw = picture.raw();
        // Wrapping spares a copy; the wrapper lasts only for this conversion, while the world
        // still holds its pixels.
        const FramePtr rows =
            wrapRows(raw.data, raw.rowbytes, from.width, from.height, from.format);
        convert(fromWorld_.get(), *rows, coded);
    }
}

FramePtr FramePacker::pack(const host::World& picture, const host::World* bottom, std::int64_t pts,
                           const AVFrame* source) {
    AVFrame& coded = freeFrame();
    const bool interlaced = fieldOrder_ != AV_FIELD_UNKNOWN && fieldOrder_ != AV_FIELD_PROGRESSIVE;
    if (interlaced) {
        convertInto(picture, *fieldOf(coded, 0));
        // `bottom` is dereferenced unchecked, so an interlaced encoder needs both fields.
        convertInto(*bottom, *fieldOf(coded, 1));
    } else {
        convertInto(picture, coded);
    }
    coded.interlaced_frame = interlaced ? 1 : 0;
    // The second letter of FFmpeg's field orders is the field shown first, so TT and BT both mean
    // top first.
    coded.top_field_first = fieldOrder_ == AV_FIELD_TT || fieldOrder_ == AV_FIELD_BT ? 1 : 0;
    coded.pts = pts;
    coded.sample_aspect_ratio = aspect_;
    coded.color_primaries = primaries_;
    coded.color_trc = transfer_;
    coded.colorspace = space_;
    coded.color_range = range_;
    for (const AVFrameSideDataType type :
         {AV_FRAME_DATA_MASTERING_DISPLAY_METADATA, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL}) {
        // A reused frame still carries the descriptions of its last picture, which must go even
        // when the new source has none.
        av_frame_remove_side_data(&coded, type);
        const AVFrameSideData* side =
            source != nullptr ? av_frame_get_side_data(source, type) : nullptr;
        if (side == nullptr) continue;
        AVBufferRef* shared = av_buffer_ref(side->buf);
        // On success the coded frame owns the new reference; on failure it is still ours and is
        // released before throwing.
        if (shared == nullptr || av_frame_new_side_data_from_buf(&coded, type, shared) == nullptr) {
            av_buffer_unref(&shared);
            throw JobError("out of memory");
        }
    }
    // The clone shares the pixels rather than copying them, and its existence makes the pooled
    // frame unwritable for freeFrame.
    FramePtr given(av_frame_clone(&coded));
    if (!given) throw JobError("out of memory");
    return given;
}

}  // namespace pellux::cli
