#include "VideoWriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/common.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/pixdesc.h>
}

#include "PixelPacking.h"
#include "SafeOutput.h"
#include "UsageError.h"

namespace pellux::cli {

namespace {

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

const AVCodec* findEncoder(Codec codec) {
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName(codec));
    if (encoder == nullptr) {
        throw JobError(std::string("this FFmpeg has no ") + encoderName(codec) +
                       " encoder; choose another --codec");
    }
    return encoder;
}

// Why writing the file failed; a full disk is said as such.
std::string writeReason(int status) {
    return status == AVERROR(ENOSPC) || status == AVERROR(EDQUOT) ? writeFailure(AVUNERROR(status))
                                                                  : avError(status);
}

bool hasAlpha(AVPixelFormat format) {
    const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(format);
    return described != nullptr && (described->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
}

bool takes(const AVCodec& encoder, AVPixelFormat format) {
    for (const AVPixelFormat* f = encoder.pix_fmts; f != nullptr && *f != AV_PIX_FMT_NONE; ++f) {
        if (*f == format) return true;
    }
    return false;
}

// The format of `offered` (ending in AV_PIX_FMT_NONE) that loses least of
// `source`, its opacity included.
AVPixelFormat nearest(const AVPixelFormat* offered, AVPixelFormat source) {
    return avcodec_find_best_pix_fmt_of_list(offered, source, hasAlpha(source) ? 1 : 0, nullptr);
}

// The codecs whose encoders keep a source of their own family.
std::optional<Codec> familyOf(AVCodecID id) {
    switch (id) {
        case AV_CODEC_ID_H264:
            return Codec::H264;
        case AV_CODEC_ID_HEVC:
            return Codec::H265;
        case AV_CODEC_ID_PRORES:
            return Codec::ProRes;
        case AV_CODEC_ID_FFV1:
            return Codec::FFV1;
        default:
            return std::nullopt;
    }
}

// The ProRes encoder's names of the profiles, by the decoder's numbers.
const char* proresProfile(int profile) {
    static const char* const names[] = {"proxy", "lt", "standard", "hq", "4444", "4444xq"};
    return profile >= 0 && profile < 6 ? names[profile] : "";
}

bool fullChroma(AVPixelFormat format) {
    const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(format);
    return described != nullptr && described->log2_chroma_w == 0 && described->log2_chroma_h == 0;
}

// HDR10's descriptions of the picture as mastered: where the source's stream
// holds them, else where its first frame does.
template <class Description>
const Description* hdrDescription(const AVStream& stream, AVPacketSideDataType streamType,
                                  const AVFrame* first, AVFrameSideDataType frameType) {
    if (const std::uint8_t* data = av_stream_get_side_data(&stream, streamType, nullptr)) {
        return reinterpret_cast<const Description*>(data);
    }
    if (first != nullptr) {
        if (const AVFrameSideData* side = av_frame_get_side_data(first, frameType)) {
            return reinterpret_cast<const Description*>(side->data);
        }
    }
    return nullptr;
}

template <class Description>
void addStreamSideData(AVStream& stream, AVPacketSideDataType type,
                       const Description* description) {
    if (description == nullptr) return;
    std::uint8_t* copy = av_stream_new_side_data(&stream, type, sizeof(Description));
    if (copy == nullptr) throw JobError("out of memory");
    std::memcpy(copy, description, sizeof(Description));
}

// x265's spelling of the descriptions: chromaticities in 1/50000,
// luminances in 1/10000 candela per square metre.
std::string x265Hdr(const AVMasteringDisplayMetadata* mastering,
                    const AVContentLightMetadata* light) {
    std::string params;
    auto scaled = [](AVRational value, double scale) {
        return std::to_string(std::lround(av_q2d(value) * scale));
    };
    if (mastering != nullptr && mastering->has_primaries && mastering->has_luminance) {
        auto point = [&](const AVRational* xy) {
            return "(" + scaled(xy[0], 50000) + "," + scaled(xy[1], 50000) + ")";
        };
        const auto& p = mastering->display_primaries;
        params += ":master-display=G" + point(p[1]) + "B" + point(p[2]) + "R" + point(p[0]) + "WP" +
                  point(mastering->white_point) + "L(" + scaled(mastering->max_luminance, 10000) +
                  "," + scaled(mastering->min_luminance, 10000) + ")";
    }
    if (light != nullptr) {
        params +=
            ":max-cll=" + std::to_string(light->MaxCLL) + "," + std::to_string(light->MaxFALL);
    }
    return params;
}

// FFV1 (version 3) codes the slices of a frame on the encoder's threads, a
// slice a thread at a time; its own choice, four slices for any frame above
// 352 x 288, leaves all but four of its threads idle. The most slices, up to
// the 16 threads FFmpeg gives an encoder at most by itself, in a grid the
// encoder takes (v rows of h slices, v <= h < 2v, as ffv1enc.c tries them,
// its size limit taken for four planes) with no slice narrower or lower
// than kSmallest pixels; 0, the encoder's own choice, where no more than
// four fit. The count depends on the frame alone, not on the machine or
// --threads, so that the same render gives the same file anywhere and
// pieces rendered on different machines join. A decoder reads any slice
// count; each slice costs a little compression.
int ffv1Slices(int width, int height, AVPixelFormat format) {
    const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(format);
    if (described == nullptr) return 0;
    constexpr int kDefault = 4;
    constexpr int kMost = 16;
    constexpr std::int64_t kSmallest = 64;
    const std::int64_t sampleCost = static_cast<std::int64_t>(described->comp[0].depth + 1) * 4;
    int best = 0;
    for (int down = 2; down * down <= kMost; ++down) {
        for (int across = down; across < 2 * down && down * across <= kMost; ++across) {
            const std::int64_t sliceWidth = (width + across - 1) / across;
            const std::int64_t sliceHeight = (height + down - 1) / down;
            if (sliceWidth < kSmallest || sliceHeight < kSmallest) continue;
            if (sliceWidth * sliceHeight * sampleCost > (8 << 24)) continue;
            best = std::max(best, down * across);
        }
    }
    return best > kDefault ? best : 0;
}

}  // namespace

Encoding chooseEncoding(const VideoReader& source, const EncodingOptions& settings) {
    const AVCodecID sourceCodec = source.decoder().codec_id;
    Encoding encoding;
    encoding.codec = settings.codec.value_or(familyOf(sourceCodec).value_or(Codec::H264));
    const bool quality = encoding.codec == Codec::H264 || encoding.codec == Codec::H265;
    auto refuse = [&](const char* option, const char* what) {
        throw JobError(source.name() + " is written as " + codecName(encoding.codec) +
                       " (its own codec), which " + option + " does not apply to; " + what +
                       " sets h264 and h265: add --codec h264 or --codec h265");
    };
    if (!quality && settings.crf) refuse("--crf", "--crf");
    if (!quality && settings.bitrate) refuse("--bitrate", "--bitrate");
    if (!quality && settings.preset) refuse("--encoder-preset", "--encoder-preset");

    const AVCodec* encoder = findEncoder(encoding.codec);
    const AVPixelFormat format = source.decoder().pix_fmt;
    encoding.format = takes(*encoder, format) ? format : nearest(encoder->pix_fmts, format);
    encoding.dropsAlpha = source.hasAlpha() && !hasAlpha(encoding.format);
    if (encoding.codec == Codec::ProRes) {
        if (sourceCodec == AV_CODEC_ID_PRORES && encoding.format == format) {
            encoding.profile = proresProfile(source.videoStream().codecpar->profile);
        } else if (!fullChroma(encoding.format)) {
            encoding.profile = "hq";
        }
    }
    return encoding;
}

bool halvesChromaWidth(AVPixelFormat format) {
    const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(format);
    return described != nullptr && described->log2_chroma_w > 0;
}

Encoding fitEncoding(Encoding encoding, Size size) {
    const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(encoding.format);
    if (described == nullptr) return encoding;
    const bool oddWidth = (size.width % 2) != 0 && described->log2_chroma_w > 0;
    const bool oddHeight = (size.height % 2) != 0 && described->log2_chroma_h > 0;
    if (!oddWidth && !oddHeight) return encoding;
    const AVCodec* encoder = findEncoder(encoding.codec);
    std::vector<AVPixelFormat> full;
    for (const AVPixelFormat* f = encoder->pix_fmts; f != nullptr && *f != AV_PIX_FMT_NONE; ++f) {
        if (fullChroma(*f)) full.push_back(*f);
    }
    if (full.empty()) return encoding;
    full.push_back(AV_PIX_FMT_NONE);
    encoding.format = nearest(full.data(), encoding.format);
    // A profile of halved chroma does not fit; the encoder picks its own.
    encoding.profile.clear();
    return encoding;
}

VideoWriter::VideoWriter(const std::filesystem::path& path, const VideoReader& source, Size size,
                         const Encoding& encoding, const EncodingOptions& settings, int threads,
                         const AVFrame* first, const PieceLabel* piece) {
    const std::string name = path.string();
    AVFormatContext* context = nullptr;
    avformat_alloc_output_context2(&context, nullptr, nullptr, name.c_str());
    if (context == nullptr) {
        throw JobError("cannot write videos of the kind '" + path.extension().string() +
                       "'; use .mp4, .mov or .mkv");
    }
    output_.reset(context);
    const AVOutputFormat* format = context->oformat;
    if (std::strncmp(format->name, "image2", 6) == 0) {
        throw JobError("a video cannot be written as the picture file " + name +
                       "; use .mp4, .mov or .mkv");
    }

    const AVCodec* encoder = findEncoder(encoding.codec);
    if (avformat_query_codec(format, encoder->id, FF_COMPLIANCE_NORMAL) == 0) {
        throw JobError(std::string("a .") + format->name + " file cannot hold " +
                       codecName(encoding.codec) + " video; use .mkv or .mov, or another --codec");
    }

    const AVFormatContext& input = source.container();
    const AVStream& inVideo = source.videoStream();
    const AVCodecContext& decoder = source.decoder();
    video_ = avformat_new_stream(context, nullptr);
    encoder_.reset(avcodec_alloc_context3(encoder));
    AVCodecContext* enc = encoder_.get();
    enc->width = size.width;
    enc->height = size.height;
    enc->pix_fmt = encoding.format;
    // The input's own time base keeps every timestamp exact, variable frame
    // rate included.
    enc->time_base = inVideo.time_base;
    enc->framerate = source.frameRate();
    // The frames are resampled to square pixels before they are stretched.
    enc->sample_aspect_ratio = {1, 1};
    enc->color_primaries = decoder.color_primaries;
    enc->color_trc = decoder.color_trc;
    enc->colorspace = decoder.colorspace;
    enc->color_range =
        decoder.color_range == AVCOL_RANGE_JPEG ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    enc->chroma_sample_location = decoder.chroma_sample_location;
    enc->thread_count = threads;
    if (format->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    const auto* mastering =
        hdrDescription<AVMasteringDisplayMetadata>(inVideo, AV_PKT_DATA_MASTERING_DISPLAY_METADATA,
                                                   first, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA);
    const auto* light = hdrDescription<AVContentLightMetadata>(
        inVideo, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, first, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL);

    AVDictionary* options = nullptr;
    if (encoding.codec == Codec::H264 || encoding.codec == Codec::H265) {
        if (settings.bitrate) {
            enc->bit_rate = *settings.bitrate;
        } else {
            av_dict_set(&options, "crf", std::to_string(settings.crf.value_or(18)).c_str(), 0);
        }
        if (settings.preset) av_dict_set(&options, "preset", settings.preset->c_str(), 0);
    }
    if (encoding.codec == Codec::H265) {
        av_dict_set(&options, "x265-params",
                    ("log-level=error" + x265Hdr(mastering, light)).c_str(), 0);
    }
    // FFV1's version 3: slices, encoded on threads of their own, each with a
    // checksum that tells damage from intact data; enough of them to keep
    // the encoder's threads busy.
    if (encoding.codec == Codec::FFV1) {
        av_dict_set(&options, "level", "3", 0);
        const int slices = ffv1Slices(size.width, size.height, encoding.format);
        if (slices > 0) av_dict_set(&options, "slices", std::to_string(slices).c_str(), 0);
    }
    if (!encoding.profile.empty()) av_dict_set(&options, "profile", encoding.profile.c_str(), 0);
    const int status = avcodec_open2(enc, encoder, &options);
    av_dict_free(&options);
    if (status < 0) {
        throw JobError(std::string("the ") + encoder->name + " encoder cannot start (" +
                       avError(status) + ")");
    }
    avcodec_parameters_from_context(video_->codecpar, enc);
    video_->time_base = enc->time_base;
    video_->avg_frame_rate = enc->framerate;
    video_->disposition = inVideo.disposition;
    av_dict_copy(&video_->metadata, inVideo.metadata, 0);
    av_dict_set(&video_->metadata, "DURATION", nullptr, 0);
    // The frames are written upright: no display matrix is kept.
    av_dict_set(&video_->metadata, "rotate", nullptr, 0);
    addStreamSideData(*video_, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, mastering);
    addStreamSideData(*video_, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, light);

    outIndex_.assign(input.nb_streams, -1);
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        const AVStream* in = input.streams[i];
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
    av_dict_copy(&context->metadata, input.metadata, 0);
    if (piece != nullptr) writePieceLabel(&context->metadata, *piece);

    if (!(format->flags & AVFMT_NOFILE)) {
        const int opened = avio_open(&context->pb, name.c_str(), AVIO_FLAG_WRITE);
        if (opened < 0) throw JobError("cannot write the video (" + avError(opened) + ")");
    }
    AVDictionary* muxing = nullptr;
    if (piece != nullptr) setPieceMuxing(&muxing, *context);
    const int header = avformat_write_header(context, &muxing);
    av_dict_free(&muxing);
    if (header < 0) throw WriteError(writeReason(header));
}

bool VideoWriter::copies(int index) const {
    return index >= 0 && index < static_cast<int>(outIndex_.size()) && outIndex_[index] >= 0;
}

FramePacker::FramePacker(const AVCodecContext& encoder, int threads)
    : shape_{encoder.width, encoder.height, encoder.pix_fmt},
      aspect_(encoder.sample_aspect_ratio),
      primaries_(encoder.color_primaries),
      transfer_(encoder.color_trc),
      space_(encoder.colorspace),
      range_(encoder.color_range),
      alpha_(hasAlpha(encoder.pix_fmt)),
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

void VideoWriter::writeFrame(const AVFrame& packed) { encode(&packed); }

void VideoWriter::writeAudio(AVPacket& packet, AVRational base) {
    AVStream* out = output_->streams[outIndex_[packet.stream_index]];
    av_packet_rescale_ts(&packet, base, out->time_base);
    packet.stream_index = out->index;
    packet.pos = -1;
    write(packet);
}

void VideoWriter::drain() { encode(nullptr); }

void VideoWriter::finish() {
    const int trailer = av_write_trailer(output_.get());
    if (trailer < 0) throw WriteError(writeReason(trailer));
    // The last buffered bytes reach the file only as it is closed.
    if (output_->pb != nullptr && !(output_->oformat->flags & AVFMT_NOFILE)) {
        avio_flush(output_->pb);
        const int flushed = output_->pb->error;
        const int closed = avio_closep(&output_->pb);
        if (flushed < 0 || closed < 0)
            throw WriteError(writeReason(flushed < 0 ? flushed : closed));
    }
}

void VideoWriter::encode(const AVFrame* frame) {
    int status = avcodec_send_frame(encoder_.get(), frame);
    if (status < 0 && status != AVERROR_EOF) {
        throw JobError("the encoder refused a frame (" + avError(status) + ")");
    }
    PacketPtr packet(av_packet_alloc());
    while ((status = avcodec_receive_packet(encoder_.get(), packet.get())) >= 0) {
        av_packet_rescale_ts(packet.get(), encoder_->time_base, video_->time_base);
        packet->stream_index = video_->index;
        write(*packet);
    }
    if (status != AVERROR(EAGAIN) && status != AVERROR_EOF) {
        throw JobError("the encoder failed (" + avError(status) + ")");
    }
}

void VideoWriter::write(AVPacket& packet) {
    const int status = av_interleaved_write_frame(output_.get(), &packet);
    if (status < 0) {
        throw WriteError(writeReason(status));
    }
}

}  // namespace pellux::cli
