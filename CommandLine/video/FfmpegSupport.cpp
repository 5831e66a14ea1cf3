/*
 * Wraps FFmpeg's log, dictionaries, frames and swscale converters, so that failures surface as
 * JobError and memory has an owner. Once captureFfmpegLog has installed onFfmpegLog, it sorts
 * messages into the globals below under one mutex; DemuxerErrors and DecoderErrors switch that
 * sorting on when made and off when destroyed. For pictures, a converter from makeResampler or
 * makeScaler goes to convert together with frames such as those of makeFrame and wrapRows.
 */
#include "FfmpegSupport.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "UsageError.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace pellux::cli {

namespace {

// The demuxer whose errors are kept, and its last error; whether decoders'
// errors are counted, how many, and the first.
std::mutex g_logMutex;
const void* g_watchedDemuxer = nullptr;
std::string g_demuxerError;
bool g_watchingDecoders = false;
std::int64_t g_decoderErrors = 0;
std::string g_firstDecoderError;

// A logging context begins with a pointer to its AVClass, so its first field is read as one. The
// callback goes before the fixed category because encoders and decoders share the codec context's
// class, and only the callback tells them apart.
bool isDecoder(void* context) {
    const AVClass* type = *static_cast<const AVClass* const*>(context);
    if (type == nullptr) return false;
    const AVClassCategory category =
        type->get_category != nullptr ? type->get_category(context) : type->category;
    return category == AV_CLASS_CATEGORY_DECODER;
}

void keepRows(void*, std::uint8_t*) {}

std::string logText(const char* format, va_list args) {
    char text[512];
    // vsnprintf ends the text within the buffer, so a message longer than 511 characters is cut,
    // not overrun.
    std::vsnprintf(text, sizeof text, format, args);
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    return line;
}

// Demuxers report a file that ends inside a packet as an error, or, some of
// them (Matroska), only as a warning that it ended prematurely.
bool tellsOfDamage(int level, const std::string& text) {
    // FFmpeg's levels fall as severity rises: an error (16) counts whatever it says, a warning
    // (24) only by its wording.
    return level <= AV_LOG_ERROR || text.find("prematurely") != std::string::npos ||
           text.find("truncat") != std::string::npos;
}

extern "C" void onFfmpegLog(void* context, int level, const char* format, va_list args) {
    if (level > AV_LOG_WARNING || context == nullptr) return;
    // FFmpeg logs from whichever thread meets the problem, decoder threads included, so the
    // globals are touched only under this lock.
    std::lock_guard<std::mutex> lock(g_logMutex);
    // The demuxer keeps its latest message of damage, each replacing the one before; decoders keep
    // their first message and a count.
    if (context == g_watchedDemuxer) {
        const std::string text = logText(format, args);
        if (tellsOfDamage(level, text)) g_demuxerError = text;
    } else if (g_watchingDecoders && level <= AV_LOG_ERROR && isDecoder(context)) {
        if (g_decoderErrors++ == 0) g_firstDecoderError = logText(format, args);
    }
}

}  // namespace

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

bool formatHasAlpha(AVPixelFormat format) {
    const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(format);
    // A format without a descriptor, such as AV_PIX_FMT_NONE, counts as having no opacity.
    return described != nullptr && (described->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
}

void setEntry(AVDictionary** dictionary, const char* key, const char* value) {
    // With flags of 0 FFmpeg copies key and value and replaces an entry of the same key, so the
    // caller keeps its own strings.
    if (av_dict_set(dictionary, key, value, 0) < 0) throw JobError("out of memory");
}

void copyEntries(AVDictionary** to, const AVDictionary* from) {
    if (av_dict_copy(to, from, 0) < 0) throw JobError("out of memory");
}

FramePtr makeFrame(AVPixelFormat format, int width, int height) {
    FramePtr frame(av_frame_alloc());
    if (!frame) throw JobError("out of memory");
    frame->format = format;
    frame->width = width;
    frame->height = height;
    // The buffer's size is worked out from the format, width and height, so they must be set
    // first; an alignment of 0 lets FFmpeg choose one for the processor.
    if (av_frame_get_buffer(frame.get(), 0) < 0) throw JobError("out of memory");
    return frame;
}

FramePtr wrapRows(void* rows, std::ptrdiff_t rowBytes, int width, int height,
                  AVPixelFormat format) {
    // The frame only borrows the rows, so they must outlive it and every reference taken of it.
    FramePtr frame(av_frame_alloc());
    if (!frame) throw JobError("out of memory");
    frame->format = format;
    frame->width = width;
    frame->height = height;
    frame->data[0] = static_cast<std::uint8_t*>(rows);
    frame->linesize[0] = static_cast<int>(rowBytes);
    // A reference that frees nothing: swscale's frame interface takes
    // references of the frames it converts.
    frame->buf[0] = av_buffer_create(
        frame->data[0], static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(height),
        keepRows, nullptr, 0);
    if (frame->buf[0] == nullptr) throw JobError("out of memory");
    return frame;
}

namespace {

// A converter between the shapes, with the colour details swscale assumes.
ScalerPtr newScaler(const FrameShape& from, const FrameShape& to, int threads) {
    ScalerPtr scaler(sws_alloc_context());
    if (!scaler) throw JobError("out of memory");
    SwsContext* context = scaler.get();
    // The thread count has no place in sws_getContext's parameters, so the converter is set up
    // through named options, all of them before sws_init_context, which builds its tables from
    // them.
    av_opt_set_int(context, "srcw", from.width, 0);
    av_opt_set_int(context, "srch", from.height, 0);
    av_opt_set_int(context, "src_format", from.format, 0);
    av_opt_set_int(context, "dstw", to.width, 0);
    av_opt_set_int(context, "dsth", to.height, 0);
    av_opt_set_int(context, "dst_format", to.format, 0);
    av_opt_set_int(context, "sws_flags",
                   SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP, 0);
    av_opt_set_int(context, "threads", threads, 0);
    const int status = sws_init_context(context, nullptr, nullptr);
    // Running out of memory is told apart here, so that the message below blames the formats only
    // for other failures.
    if (status == AVERROR(ENOMEM)) throw JobError("out of memory");
    if (status < 0) {
        throw JobError(std::string("the pixel format ") + av_get_pix_fmt_name(from.format) +
                       " cannot be converted to " + av_get_pix_fmt_name(to.format));
    }
    return scaler;
}

}  // namespace

ScalerPtr makeResampler(const FrameShape& from, const FrameShape& to, int threads) {
    ScalerPtr scaler = newScaler(from, to, threads);
    // Formats of full range by name (yuvj) would otherwise be converted to
    // the limited range of the other.
    int *inTable, *outTable, inFull, outFull, brightness, contrast, saturation;
    // The matrices and picture adjustments are read back only to be handed in again unchanged;
    // just the two range flags become 1. With equal ranges swscale does not rescale: a luma of 235
    // stays 235 and is not stretched towards 255.
    sws_getColorspaceDetails(scaler.get(), &inTable, &inFull, &outTable, &outFull, &brightness,
                             &contrast, &saturation);
    sws_setColorspaceDetails(scaler.get(), inTable, 1, outTable, 1, brightness, contrast,
                             saturation);
    return scaler;
}

ScalerPtr makeScaler(const FrameShape& from, const FrameShape& to, AVColorSpace space,
                     AVColorRange range, bool yuvIsSource, int threads) {
    ScalerPtr scaler = newScaler(from, to, threads);
    SwsContext* context = scaler.get();
    // FFmpeg's colour space numbers match swscale's for the common matrices, such as 1 for BT.709
    // and 9 for BT.2020, so the tag is passed on as it is.
    const int* table = sws_getCoefficients(space);
    // A range that is not tagged as full, an unspecified one included, is taken as limited.
    const int yuvFull = range == AVCOL_RANGE_JPEG ? 1 : 0;
    if (yuvIsSource) {
        // The RGB side has full range in both branches. Brightness 0 and contrast and saturation
        // of 1 << 16, which is 1.0 in 16.16 fixed point, leave the picture unadjusted.
        sws_setColorspaceDetails(context, table, yuvFull, table, 1, 0, 1 << 16, 1 << 16);
    } else {
        sws_setColorspaceDetails(context, table, 1, table, yuvFull, 0, 1 << 16, 1 << 16);
    }
    return scaler;
}

void convert(SwsContext* scaler, const AVFrame& from, AVFrame& to) {
    // sws_scale_frame takes the destination first, the reverse of this function's order.
    const int status = sws_scale_frame(scaler, &to, &from);
    if (status < 0) throw JobError("a frame cannot be converted (" + avError(status) + ")");
}

// The callback serves the whole process and replaces the one that prints, so messages that
// onFfmpegLog does not keep are dropped.
void captureFfmpegLog() { av_log_set_callback(onFfmpegLog); }

DemuxerErrors::DemuxerErrors(const AVFormatContext* context) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    // A second watcher would take over from the first, and whichever goes first would end the
    // watch for both.
    g_watchedDemuxer = context;
    g_demuxerError.clear();
}

DemuxerErrors::~DemuxerErrors() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    // The watch must end with its owner, since a later context could be allocated at the same
    // address.
    g_watchedDemuxer = nullptr;
}

std::string DemuxerErrors::last() const {
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_demuxerError;
}

// Starting afresh clears the count and text of an earlier video, which the destructor leaves in
// place.
DecoderErrors::DecoderErrors() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_watchingDecoders = true;
    g_decoderErrors = 0;
    g_firstDecoderError.clear();
}

DecoderErrors::~DecoderErrors() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_watchingDecoders = false;
}

std::int64_t DecoderErrors::count() const {
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_decoderErrors;
}

std::string DecoderErrors::first() const {
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_firstDecoderError;
}

}  // namespace pellux::cli
