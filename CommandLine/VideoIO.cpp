#include "VideoIO.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "Interrupt.h"
#include "PixelPacking.h"
#include "Progress.h"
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
    if (level > AV_LOG_WARNING || context == nullptr) return;
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (context != g_watchedDemuxer) return;
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    if (!tellsOfDamage(level, text)) return;
    g_demuxerError = text;
    while (!g_demuxerError.empty() && g_demuxerError.back() == '\n') g_demuxerError.pop_back();
}

// Collects the errors that one input's demuxer logs while it is read.
class DemuxerErrors {
public:
    explicit DemuxerErrors(const AVFormatContext* context) {
        std::lock_guard<std::mutex> lock(g_logMutex);
        g_watchedDemuxer = context;
        g_demuxerError.clear();
    }
    ~DemuxerErrors() {
        std::lock_guard<std::mutex> lock(g_logMutex);
        g_watchedDemuxer = nullptr;
    }
    DemuxerErrors(const DemuxerErrors&) = delete;
    DemuxerErrors& operator=(const DemuxerErrors&) = delete;
    std::string last() const {
        std::lock_guard<std::mutex> lock(g_logMutex);
        return g_demuxerError;
    }
};

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct OutputCloser {
    void operator()(AVFormatContext* context) const {
        if (context->pb != nullptr && !(context->oformat->flags & AVFMT_NOFILE)) {
            avio_closep(&context->pb);
        }
        avformat_free_context(context);
    }
};
struct CodecCloser {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScalerFree {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFree>;

const char* encoderName(Codec codec) {
    switch (codec) {
        case Codec::H264:
            return "libx264";
        case Codec::H265:
            return "libx265";
        case Codec::ProRes:
            return "prores_ks";
        case Codec::FFV1:
            return "ffv1";
    }
    return "";
}

AVPixelFormat encoderPixelFormat(Codec codec, bool tenBit, bool oddSide) {
    if (codec == Codec::ProRes) return AV_PIX_FMT_YUV422P10LE;
    if (oddSide) return tenBit ? AV_PIX_FMT_YUV444P10LE : AV_PIX_FMT_YUV444P;
    return tenBit ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
}

// Stream side data that describes the picture as shown (rotation, mastering
// colour volume) rather than the coded bits.
bool keptSideData(AVPacketSideDataType type) {
    return type == AV_PKT_DATA_DISPLAYMATRIX || type == AV_PKT_DATA_MASTERING_DISPLAY_METADATA ||
           type == AV_PKT_DATA_CONTENT_LIGHT_LEVEL;
}

std::int64_t packetTime(const AVPacket& packet) {
    return packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
}

// Colour conversion between the codec's YUV and the RGB the effect works on,
// with the matrix and range the video is tagged with, the same both ways so
// that untouched pixels keep their colours.
void setColorDetails(SwsContext* scaler, AVColorSpace space, AVColorRange range, bool yuvIsSource) {
    const int* table = sws_getCoefficients(space);
    const int yuvFull = range == AVCOL_RANGE_JPEG ? 1 : 0;
    if (yuvIsSource) {
        sws_setColorspaceDetails(scaler, table, yuvFull, table, 1, 0, 1 << 16, 1 << 16);
    } else {
        sws_setColorspaceDetails(scaler, table, 1, table, yuvFull, 0, 1 << 16, 1 << 16);
    }
}

class Transcoder {
public:
    Transcoder(const std::filesystem::path& input, const std::filesystem::path& output,
               const VideoSettings& settings, HostStretcher& stretcher)
        : inputName_(input.string()),
          outputName_(output.string()),
          settings_(settings),
          stretcher_(stretcher) {}

    void run() {
        openInput();
        openDecoder();
        openOutput();
        transcode();
    }

private:
    void openInput() {
        AVFormatContext* context = avformat_alloc_context();
        if (context == nullptr) throw JobError("out of memory");
        // Watched from the start: probing may read a short file to its end.
        demuxerErrors_.emplace(context);
        int status = avformat_open_input(&context, inputName_.c_str(), nullptr, nullptr);
        if (status < 0) {
            throw JobError(inputName_ + " cannot be opened as a video (" + avError(status) + ")");
        }
        input_.reset(context);
        status = avformat_find_stream_info(context, nullptr);
        if (status < 0) {
            throw JobError(inputName_ + " is damaged: its streams cannot be read (" +
                           avError(status) + ")");
        }
    }

    void openDecoder() {
        const AVCodec* decoder = nullptr;
        videoIndex_ = av_find_best_stream(input_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (videoIndex_ < 0 || decoder == nullptr) {
            throw JobError(inputName_ + " has no video stream that FFmpeg can decode");
        }
        inVideo_ = input_->streams[videoIndex_];
        decoder_.reset(avcodec_alloc_context3(decoder));
        avcodec_parameters_to_context(decoder_.get(), inVideo_->codecpar);
        decoder_->pkt_timebase = inVideo_->time_base;
        decoder_->thread_count = settings_.threads;
        const int status = avcodec_open2(decoder_.get(), decoder, nullptr);
        if (status < 0) {
            throw JobError(inputName_ + ": the " + decoder->name + " decoder cannot start (" +
                           avError(status) + ")");
        }
        const int width = decoder_->width;
        const int height = decoder_->height;
        if (width <= 0 || height <= 0) throw JobError(inputName_ + ": the video has no frame size");
        if (width > host::World::maxSide || height > host::World::maxSide) {
            throw JobError(inputName_ + " has " + std::to_string(width) + " x " +
                           std::to_string(height) + " frames; our host renders at most " +
                           std::to_string(host::World::maxSide) + " pixels a side");
        }
        const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(decoder_->pix_fmt);
        const bool sourceDeep = format != nullptr && format->comp[0].depth > 8;
        deep_ = settings_.depth ? *settings_.depth == 16 : sourceDeep;
        outSize_ = stretcher_.outputSize({width, height}, deep_);
        if (outSize_.width > host::World::maxSide || outSize_.height > host::World::maxSide) {
            throw JobError(inputName_ + ": the stretched frame would be " +
                           std::to_string(outSize_.width) + " x " +
                           std::to_string(outSize_.height) + ", above our host's limit of " +
                           std::to_string(host::World::maxSide) + " pixels a side");
        }
    }

    void openOutput() {
        AVFormatContext* context = nullptr;
        avformat_alloc_output_context2(&context, nullptr, nullptr, outputName_.c_str());
        if (context == nullptr) {
            throw JobError("cannot write videos of the kind '" +
                           std::filesystem::path(outputName_).extension().string() +
                           "'; use .mp4, .mov or .mkv");
        }
        output_.reset(context);
        const AVOutputFormat* format = context->oformat;
        if (std::strncmp(format->name, "image2", 6) == 0) {
            throw JobError("a video cannot be written as the picture file " + outputName_ +
                           "; use .mp4, .mov or .mkv");
        }

        const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName(settings_.codec));
        if (encoder == nullptr) {
            throw JobError(std::string("this FFmpeg has no ") + encoderName(settings_.codec) +
                           " encoder; choose another --codec");
        }
        if (avformat_query_codec(format, encoder->id, FF_COMPLIANCE_NORMAL) == 0) {
            throw JobError(std::string("a .") + format->name + " file cannot hold " +
                           codecName(settings_.codec) + " video; use .mkv or .mov");
        }

        outVideo_ = avformat_new_stream(context, nullptr);
        encoder_.reset(avcodec_alloc_context3(encoder));
        AVCodecContext* enc = encoder_.get();
        enc->width = outSize_.width;
        enc->height = outSize_.height;
        const bool odd = (outSize_.width % 2) != 0 || (outSize_.height % 2) != 0;
        enc->pix_fmt = encoderPixelFormat(settings_.codec, deep_, odd);
        // The input's own time base keeps every timestamp exact, variable
        // frame rate included.
        enc->time_base = inVideo_->time_base;
        enc->framerate = av_guess_frame_rate(input_.get(), inVideo_, nullptr);
        enc->sample_aspect_ratio = decoder_->sample_aspect_ratio;
        enc->color_primaries = decoder_->color_primaries;
        enc->color_trc = decoder_->color_trc;
        enc->colorspace = decoder_->colorspace;
        enc->color_range =
            decoder_->color_range == AVCOL_RANGE_JPEG ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
        enc->chroma_sample_location = decoder_->chroma_sample_location;
        enc->thread_count = settings_.threads;
        if (format->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

        AVDictionary* options = nullptr;
        if (settings_.codec == Codec::H264 || settings_.codec == Codec::H265) {
            av_dict_set(&options, "crf", std::to_string(settings_.crf.value_or(18)).c_str(), 0);
        }
        if (settings_.codec == Codec::H265)
            av_dict_set(&options, "x265-params", "log-level=error", 0);
        if (settings_.codec == Codec::ProRes) av_dict_set(&options, "profile", "hq", 0);
        const int status = avcodec_open2(enc, encoder, &options);
        av_dict_free(&options);
        if (status < 0) {
            throw JobError(std::string("the ") + encoder->name + " encoder cannot start (" +
                           avError(status) + ")");
        }
        avcodec_parameters_from_context(outVideo_->codecpar, enc);
        outVideo_->time_base = enc->time_base;
        outVideo_->avg_frame_rate = enc->framerate;
        outVideo_->disposition = inVideo_->disposition;
        av_dict_copy(&outVideo_->metadata, inVideo_->metadata, 0);
        av_dict_set(&outVideo_->metadata, "DURATION", nullptr, 0);
        for (int i = 0; i < inVideo_->nb_side_data; ++i) {
            const AVPacketSideData& side = inVideo_->side_data[i];
            if (!keptSideData(side.type)) continue;
            std::uint8_t* copy = av_stream_new_side_data(outVideo_, side.type, side.size);
            if (copy != nullptr) std::memcpy(copy, side.data, side.size);
        }

        outIndex_.assign(input_->nb_streams, -1);
        pastEnd_.assign(input_->nb_streams, false);
        for (unsigned i = 0; i < input_->nb_streams; ++i) {
            const AVStream* in = input_->streams[i];
            if (in->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
            if (avformat_query_codec(format, in->codecpar->codec_id, FF_COMPLIANCE_NORMAL) == 0) {
                throw JobError(std::string("a .") + format->name +
                               " file cannot hold the audio of stream " + std::to_string(i) + " (" +
                               avcodec_get_name(in->codecpar->codec_id) +
                               ") unchanged; use .mkv or .mov");
            }
            AVStream* out = avformat_new_stream(context, nullptr);
            avcodec_parameters_copy(out->codecpar, in->codecpar);
            out->codecpar->codec_tag = 0;
            out->time_base = in->time_base;
            out->disposition = in->disposition;
            av_dict_copy(&out->metadata, in->metadata, 0);
            av_dict_set(&out->metadata, "DURATION", nullptr, 0);
            outIndex_[i] = out->index;
            ++audioStreams_;
        }
        av_dict_copy(&context->metadata, input_->metadata, 0);

        if (!(format->flags & AVFMT_NOFILE)) {
            const int opened = avio_open(&context->pb, outputName_.c_str(), AVIO_FLAG_WRITE);
            if (opened < 0) throw JobError("cannot write the video (" + avError(opened) + ")");
        }
        const int header = avformat_write_header(context, nullptr);
        if (header < 0) {
            throw JobError("cannot start writing the video (" + avError(header) + ")");
        }
    }

    std::int64_t expectedFrames() const {
        std::int64_t total = inVideo_->nb_frames;
        if (total <= 0 && input_->duration > 0) {
            const AVRational rate = av_guess_frame_rate(input_.get(), inVideo_, nullptr);
            if (rate.num > 0 && rate.den > 0) {
                total = av_rescale(input_->duration, rate.num,
                                   static_cast<std::int64_t>(rate.den) * AV_TIME_BASE);
            }
        }
        if (settings_.frames) {
            const std::int64_t span = settings_.frames->last - settings_.frames->first + 1;
            if (total <= 0) return span;
            return std::max<std::int64_t>(0, std::min(span, total - settings_.frames->first));
        }
        return std::max<std::int64_t>(total, 0);
    }

    void transcode() {
        Progress progress(std::filesystem::path(inputName_).filename().string(), expectedFrames());
        progress_ = &progress;
        PacketPtr packet(av_packet_alloc());
        FramePtr decoded(av_frame_alloc());
        while (true) {
            checkInterrupt();
            const int status = av_read_frame(input_.get(), packet.get());
            if (status == AVERROR_EOF) {
                if (const std::string error = demuxerErrors_->last(); !error.empty()) {
                    throw JobError(inputName_ + " is truncated or damaged (" + error + ")");
                }
                break;
            }
            if (status < 0) {
                throw JobError(inputName_ + " is truncated or damaged (" + avError(status) + ")");
            }
            const int index = packet->stream_index;
            if (index == videoIndex_) {
                if (!videoDone_) {
                    decode(packet.get(), decoded.get());
                }
            } else if (index >= 0 && index < static_cast<int>(outIndex_.size()) &&
                       outIndex_[index] >= 0) {
                queueAudio(packet.get());
            }
            av_packet_unref(packet.get());
            writeDecidedAudio(false);
            if (videoDone_ && audioPastEnd_ >= audioStreams_) break;
        }
        if (!videoDone_) decode(nullptr, decoded.get());
        encode(nullptr);
        writeDecidedAudio(true);
        if (framesWritten_ == 0) {
            throw JobError(settings_.frames
                               ? inputName_ + " has only " + std::to_string(frameNumber_) +
                                     " frames; --frames starts at " +
                                     std::to_string(settings_.frames->first)
                               : inputName_ + " holds no frames that could be decoded");
        }
        const int trailer = av_write_trailer(output_.get());
        if (trailer < 0) throw JobError("cannot finish the video (" + avError(trailer) + ")");
        progress.finish();
    }

    void decode(const AVPacket* packet, AVFrame* frame) {
        int status = avcodec_send_packet(decoder_.get(), packet);
        if (status < 0 && status != AVERROR_EOF) {
            throw JobError(inputName_ + ": a video frame cannot be decoded (" + avError(status) +
                           "); the file may be damaged");
        }
        while ((status = avcodec_receive_frame(decoder_.get(), frame)) >= 0) {
            handleFrame(frame);
            av_frame_unref(frame);
            if (videoDone_) return;
        }
        if (status != AVERROR(EAGAIN) && status != AVERROR_EOF) {
            throw JobError(inputName_ + ": a video frame cannot be decoded (" + avError(status) +
                           ")");
        }
    }

    void handleFrame(AVFrame* frame) {
        checkInterrupt();
        const std::int64_t number = frameNumber_++;
        std::int64_t pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE) pts = lastPts_ + lastDuration_;
        std::int64_t duration = frame->pkt_duration;
        if (duration <= 0) {
            const AVRational rate = av_guess_frame_rate(input_.get(), inVideo_, frame);
            duration = rate.num > 0 ? av_rescale_q(1, av_inv_q(rate), inVideo_->time_base) : 1;
        }
        lastPts_ = pts;
        lastDuration_ = duration;
        if (settings_.frames && number < settings_.frames->first) return;
        if (!startKnown_) {
            startKnown_ = true;
            offset_ = settings_.frames ? pts : 0;
            start_ = settings_.frames ? pts : std::numeric_limits<std::int64_t>::min();
        }
        if (frame->width != decoder_->width || frame->height != decoder_->height) {
            throw JobError(inputName_ + " changes its frame size at frame " +
                           std::to_string(number) + "; such videos are not supported");
        }
        currentPts_ = pts;
        encode(stretchFrame(frame, pts - offset_));
        ++framesWritten_;
        progress_->update(framesWritten_);
        if (settings_.frames && number >= settings_.frames->last) {
            videoDone_ = true;
            endKnown_ = true;
            end_ = pts + duration;
        }
    }

    // A frame with FFmpeg's own row alignment and padding, which swscale's
    // vector code relies on.
    static FramePtr makeFrame(AVPixelFormat format, int width, int height) {
        FramePtr frame(av_frame_alloc());
        if (!frame) throw JobError("out of memory");
        frame->format = format;
        frame->width = width;
        frame->height = height;
        if (av_frame_get_buffer(frame.get(), 0) < 0) throw JobError("out of memory");
        return frame;
    }

    FramePtr stretchFrame(const AVFrame* frame, std::int64_t pts) {
        const int width = frame->width;
        const int height = frame->height;
        const AVPixelFormat rgb = deep_ ? AV_PIX_FMT_RGBA64LE : AV_PIX_FMT_RGBA;
        toRgb_.reset(sws_getCachedContext(toRgb_.release(), width, height,
                                          static_cast<AVPixelFormat>(frame->format), width, height,
                                          rgb, SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!toRgb_) throw JobError(inputName_ + ": its pixel format cannot be converted");
        setColorDetails(toRgb_.get(), frame->colorspace, frame->color_range, true);
        const FramePtr rgbIn = makeFrame(rgb, width, height);
        sws_scale(toRgb_.get(), frame->data, frame->linesize, 0, height, rgbIn->data,
                  rgbIn->linesize);

        // The converter's alpha is ignored: video frames are opaque.
        FileRows inRows;
        inRows.alpha = -1;
        inRows.rowBytes = rgbIn->linesize[0];
        host::World in(width, height, deep_);
        if (deep_) {
            fillWorld(in, reinterpret_cast<const std::uint16_t*>(rgbIn->data[0]), inRows);
        } else {
            fillWorld(in, rgbIn->data[0], inRows);
        }

        const host::World out = stretcher_.stretch(std::move(in));
        const FramePtr rgbOut = makeFrame(rgb, out.width(), out.height());
        // Video frames are opaque: the fourth value is written full.
        FileRows outRows;
        outRows.alpha = -1;
        outRows.rowBytes = rgbOut->linesize[0];
        if (deep_) {
            readWorld(out, reinterpret_cast<std::uint16_t*>(rgbOut->data[0]), outRows);
        } else {
            readWorld(out, rgbOut->data[0], outRows);
        }

        AVCodecContext* enc = encoder_.get();
        FramePtr coded = makeFrame(enc->pix_fmt, enc->width, enc->height);
        toYuv_.reset(sws_getCachedContext(toYuv_.release(), out.width(), out.height(), rgb,
                                          enc->width, enc->height, enc->pix_fmt, SWS_BICUBIC,
                                          nullptr, nullptr, nullptr));
        if (!toYuv_) throw JobError("cannot convert the stretched frames for the encoder");
        setColorDetails(toYuv_.get(), enc->colorspace, enc->color_range, false);
        sws_scale(toYuv_.get(), rgbOut->data, rgbOut->linesize, 0, out.height(), coded->data,
                  coded->linesize);
        coded->pts = pts;
        coded->sample_aspect_ratio = enc->sample_aspect_ratio;
        coded->color_primaries = enc->color_primaries;
        coded->color_trc = enc->color_trc;
        coded->colorspace = enc->colorspace;
        coded->color_range = enc->color_range;
        return coded;
    }

    void encode(FramePtr frame) {
        int status = avcodec_send_frame(encoder_.get(), frame.get());
        if (status < 0 && status != AVERROR_EOF) {
            throw JobError("the encoder refused a frame (" + avError(status) + ")");
        }
        PacketPtr packet(av_packet_alloc());
        while ((status = avcodec_receive_packet(encoder_.get(), packet.get())) >= 0) {
            av_packet_rescale_ts(packet.get(), encoder_->time_base, outVideo_->time_base);
            packet->stream_index = outVideo_->index;
            write(packet.get());
        }
        if (status != AVERROR(EAGAIN) && status != AVERROR_EOF) {
            throw JobError("the encoder failed (" + avError(status) + ")");
        }
    }

    void write(AVPacket* packet) {
        const int status = av_interleaved_write_frame(output_.get(), packet);
        if (status < 0) {
            throw JobError("cannot write the video (" + avError(status) + "); is the disk full?");
        }
    }

    void queueAudio(const AVPacket* packet) {
        AVPacket* copy = av_packet_clone(packet);
        if (copy == nullptr) throw JobError("out of memory");
        audio_.emplace_back(copy);
    }

    // Audio follows the frames written: a packet is copied once it is known
    // to start within the span of those frames, dropped once it is known to
    // lie outside, and held while the video has not yet told.
    void writeDecidedAudio(bool atEnd) {
        for (auto it = audio_.begin(); it != audio_.end();) {
            AVPacket* packet = it->get();
            const AVStream* in = input_->streams[packet->stream_index];
            const std::int64_t time = packetTime(*packet);
            const AVRational videoBase = inVideo_->time_base;
            bool keep = false;
            bool decided = true;
            if (!startKnown_) {
                decided = atEnd;
            } else if (settings_.frames &&
                       av_compare_ts(time, in->time_base, start_, videoBase) < 0) {
                keep = false;
            } else if (endKnown_) {
                keep = av_compare_ts(time, in->time_base, end_, videoBase) < 0;
                if (!keep && !pastEnd_[packet->stream_index]) {
                    pastEnd_[packet->stream_index] = true;
                    ++audioPastEnd_;
                }
            } else if (atEnd || av_compare_ts(time, in->time_base, currentPts_, videoBase) < 0) {
                keep = true;
            } else {
                decided = false;
            }
            if (!decided) {
                ++it;
                continue;
            }
            if (keep) {
                const std::int64_t shift = av_rescale_q(offset_, videoBase, in->time_base);
                if (packet->pts != AV_NOPTS_VALUE) packet->pts -= shift;
                if (packet->dts != AV_NOPTS_VALUE) packet->dts -= shift;
                AVStream* out = output_->streams[outIndex_[packet->stream_index]];
                av_packet_rescale_ts(packet, in->time_base, out->time_base);
                packet->stream_index = out->index;
                packet->pos = -1;
                write(packet);
            }
            it = audio_.erase(it);
        }
    }

    std::string inputName_;
    std::string outputName_;
    VideoSettings settings_;
    HostStretcher& stretcher_;

    std::optional<DemuxerErrors> demuxerErrors_;
    InputPtr input_;
    OutputPtr output_;
    CodecPtr decoder_;
    CodecPtr encoder_;
    ScalerPtr toRgb_;
    ScalerPtr toYuv_;
    int videoIndex_ = -1;
    AVStream* inVideo_ = nullptr;
    AVStream* outVideo_ = nullptr;
    std::vector<int> outIndex_;
    int audioStreams_ = 0;
    bool deep_ = false;
    Size outSize_;
    Progress* progress_ = nullptr;

    std::deque<PacketPtr> audio_;
    std::int64_t frameNumber_ = 0;
    std::int64_t framesWritten_ = 0;
    std::int64_t lastPts_ = 0;
    std::int64_t lastDuration_ = 0;
    std::int64_t currentPts_ = 0;
    bool startKnown_ = false;
    bool endKnown_ = false;
    bool videoDone_ = false;
    std::int64_t offset_ = 0;
    std::int64_t start_ = 0;
    std::int64_t end_ = 0;
    std::vector<bool> pastEnd_;  // per input stream: audio seen beyond the last frame
    int audioPastEnd_ = 0;
};

}  // namespace

void captureFfmpegLog() { av_log_set_callback(onFfmpegLog); }

void stretchVideo(const std::filesystem::path& input, const std::filesystem::path& output,
                  const VideoSettings& settings, HostStretcher& stretcher) {
    Transcoder(input, output, settings, stretcher).run();
}

}  // namespace pellux::cli
