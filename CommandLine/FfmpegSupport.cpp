/*
 * Supplies FFmpeg helpers and records the damage that one demuxer reports in its log.
 * captureFfmpegLog installs the callback for the whole process, a DemuxerErrors object names the
 * context to watch, and last() returns the latest message kept. Callback and object meet in two
 * globals under one mutex, as FFmpeg may log from several threads.
 */
#include "FfmpegSupport.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "UsageError.h"

namespace pellux::cli {

namespace {

// The demuxer whose errors are kept, and its last error.
std::mutex g_logMutex;
const void* g_watchedDemuxer = nullptr;
std::string g_demuxerError;

// Demuxers report a file that ends inside a packet as an error, or, some of
// them (Matroska), only as a warning that it ended prematurely.
bool tellsOfDamage(int level, const std::string& text) {
    return level <= AV_LOG_ERROR || text.find("prematurely") != std::string::npos ||
           text.find("truncat") != std::string::npos;
}

extern "C" void onFfmpegLog(void* context, int level, const char* format, va_list args) {
    // FFmpeg's more severe levels have lower numbers, so this drops info and debug lines before
    // taking the lock.
    if (level > AV_LOG_WARNING || context == nullptr) return;
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (context != g_watchedDemuxer) return;
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    if (!tellsOfDamage(level, text)) return;
    g_demuxerError = text;
    while (!g_demuxerError.empty() && g_demuxerError.back() == '\n') g_demuxerError.pop_back();
}

}  // namespace

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

FramePtr makeFrame(AVPixelFormat format, int width, int height) {
    FramePtr frame(av_frame_alloc());
    if (!frame) throw JobError("out of memory");
    frame->format = format;
    frame->width = width;
    frame->height = height;
    // Format and size must be set first, because the plane sizes follow from them.
    if (av_frame_get_buffer(frame.get(), 0) < 0) throw JobError("out of memory");
    return frame;
}

void setColorDetails(SwsContext* scaler, AVColorSpace space, AVColorRange range, bool yuvIsSource) {
    const int* table = sws_getCoefficients(space);
    const int yuvFull = range == AVCOL_RANGE_JPEG ? 1 : 0;
    if (yuvIsSource) {
        // The source's table and range come before the destination's. RGB is full range (1), and 1
        // << 16 is 1.0 in 16.16 for contrast and saturation.
        sws_setColorspaceDetails(scaler, table, yuvFull, table, 1, 0, 1 << 16, 1 << 16);
    } else {
        sws_setColorspaceDetails(scaler, table, 1, table, yuvFull, 0, 1 << 16, 1 << 16);
    }
}

void captureFfmpegLog() { av_log_set_callback(onFfmpegLog); }

DemuxerErrors::DemuxerErrors(const AVFormatContext* context) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_watchedDemuxer = context;
    g_demuxerError.clear();
}

DemuxerErrors::~DemuxerErrors() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    // The callback drops null contexts, so nothing matches from here on, even a later context at
    // the same address.
    g_watchedDemuxer = nullptr;
}

std::string DemuxerErrors::last() const {
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_demuxerError;
}

}  // namespace pellux::cli
