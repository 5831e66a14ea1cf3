/*
 * Encodes stretched pictures into a new video file and copies the source's audio packets beside
 * them. The constructor does all the setup, from choosing the container to writing its header, so
 * that unsupported combinations fail before a frame is encoded. After it, writeFrame() converts a
 * picture and hands it to the encoder, while writeAudio() only renumbers and retimes packets; both
 * end in write(), which interleaves the streams. drain() has to follow the last frame and finish()
 * comes last, since the trailer closes the file's contents. Failures to write the file are thrown
 * as WriteError, most others as JobError.
 */
#include "VideoWriter.h"

#include <cerrno>
#include <cstring>

#include "PixelPacking.h"
#include "SafeOutput.h"
#include "UsageError.h"

namespace pellux::cli {

namespace {

// Encoders are chosen by name because FFmpeg can have several for one codec, and the options set
// in the constructor, such as crf and profile, are those of these particular encoders.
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
    // ProRes is settled before the odd-side test, so it stays 4:2:2 at 10 bits whatever the depth
    // and size. For the others, an 8-bit frame of 1921 x 1080 gets 4:4:4 and one of 1920 x 1080
    // gets 4:2:0.
    if (codec == Codec::ProRes) return AV_PIX_FMT_YUV422P10LE;
    if (oddSide) return tenBit ? AV_PIX_FMT_YUV444P10LE : AV_PIX_FMT_YUV444P;
    return tenBit ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
}

// Why writing the file failed; a full disk is said as such.
std::string writeReason(int status) {
    // FFmpeg passes system errors as negated errno values; AVUNERROR turns them back. An exhausted
    // quota is handled like a full disk.
    return status == AVERROR(ENOSPC) || status == AVERROR(EDQUOT) ? writeFailure(AVUNERROR(status))
                                                                  : avError(status);
}

// Stream side data that describes the picture as shown (rotation, mastering
// colour volume) rather than the coded bits.
bool keptSideData(AVPacketSideDataType type) {
    return type == AV_PKT_DATA_DISPLAYMATRIX || type == AV_PKT_DATA_MASTERING_DISPLAY_METADATA ||
           type == AV_PKT_DATA_CONTENT_LIGHT_LEVEL;
}

}  // namespace

VideoWriter::VideoWriter(const std::filesystem::path& path, const VideoReader& source, Size size,
                         bool deep, const VideoSettings& settings)
    : deep_(deep) {
    const std::string name = path.string();
    AVFormatContext* context = nullptr;
    // With no format given, FFmpeg picks the container from the file name's extension, so a
    // temporary path has to keep the target's.
    avformat_alloc_output_context2(&context, nullptr, nullptr, name.c_str());
    if (context == nullptr) {
        throw JobError("cannot write videos of the kind '" + path.extension().string() +
                       "'; use .mp4, .mov or .mkv");
    }
    output_.reset(context);
    const AVOutputFormat* format = context->oformat;
    // Comparing six characters also catches formats whose names merely begin with image2.
    if (std::strncmp(format->name, "image2", 6) == 0) {
        throw JobError("a video cannot be written as the picture file " + name +
                       "; use .mp4, .mov or .mkv");
    }

    const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName(settings.codec));
    if (encoder == nullptr) {
        throw JobError(std::string("this FFmpeg has no ") + encoderName(settings.codec) +
                       " encoder; choose another --codec");
    }
    // Zero means the container cannot hold the codec. A negative answer means FFmpeg does not
    // know, and is let through.
    if (avformat_query_codec(format, encoder->id, FF_COMPLIANCE_NORMAL) == 0) {
        throw JobError(std::string("a .") + format->name + " file cannot hold " +
                       codecName(settings.codec) + " video; use .mkv or .mov");
    }

    const AVFormatContext& input = source.container();
    const AVStream& inVideo = source.videoStream();
    const AVCodecContext& decoder = source.decoder();
    video_ = avformat_new_stream(context, nullptr);
    encoder_.reset(avcodec_alloc_context3(encoder));
    AVCodecContext* enc = encoder_.get();
    enc->width = size.width;
    enc->height = size.height;
    const bool odd = (size.width % 2) != 0 || (size.height % 2) != 0;
    enc->pix_fmt = encoderPixelFormat(settings.codec, deep, odd);
    // The input's own time base keeps every timestamp exact, variable frame
    // rate included.
    enc->time_base = inVideo.time_base;
    enc->framerate = source.frameRate();
    enc->sample_aspect_ratio = decoder.sample_aspect_ratio;
    enc->color_primaries = decoder.color_primaries;
    enc->color_trc = decoder.color_trc;
    enc->colorspace = decoder.colorspace;
    // An unspecified range becomes limited range here, so the conversion in writeFrame() and the
    // range recorded in the stream agree.
    enc->color_range =
        decoder.color_range == AVCOL_RANGE_JPEG ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    enc->chroma_sample_location = decoder.chroma_sample_location;
    enc->thread_count = settings.threads;
    // Such containers keep the codec's headers once for the whole file instead of in the packets.
    // The flag takes effect only if set before the encoder is opened.
    if (format->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary* options = nullptr;
    if (settings.codec == Codec::H264 || settings.codec == Codec::H265) {
        av_dict_set(&options, "crf", std::to_string(settings.crf.value_or(18)).c_str(), 0);
    }
    if (settings.codec == Codec::H265) av_dict_set(&options, "x265-params", "log-level=error", 0);
    if (settings.codec == Codec::ProRes) av_dict_set(&options, "profile", "hq", 0);
    const int status = avcodec_open2(enc, encoder, &options);
    // Opening leaves the options it did not use in the dictionary, so it is freed before the
    // status check, which may throw.
    av_dict_free(&options);
    if (status < 0) {
        throw JobError(std::string("the ") + encoder->name + " encoder cannot start (" +
                       avError(status) + ")");
    }
    // Copied after opening because the encoder fills in its header data only then.
    avcodec_parameters_from_context(video_->codecpar, enc);
    video_->time_base = enc->time_base;
    video_->avg_frame_rate = enc->framerate;
    video_->disposition = inVideo.disposition;
    av_dict_copy(&video_->metadata, inVideo.metadata, 0);
    // A null value deletes the entry. The copied tag gives the source's length, which is wrong for
    // a range of frames.
    av_dict_set(&video_->metadata, "DURATION", nullptr, 0);
    for (int i = 0; i < inVideo.nb_side_data; ++i) {
        const AVPacketSideData& side = inVideo.side_data[i];
        if (!keptSideData(side.type)) continue;
        std::uint8_t* copy = av_stream_new_side_data(video_, side.type, side.size);
        if (copy != nullptr) std::memcpy(copy, side.data, side.size);
    }

    // Maps input stream numbers to output ones, -1 for streams not copied. An input of video,
    // audio, subtitles, audio gives -1, 1, -1, 2, because output stream 0 is the encoded video.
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
        // The tag belongs to the input's container; zero lets the muxer choose one valid for its
        // own.
        out->codecpar->codec_tag = 0;
        out->time_base = in->time_base;
        out->disposition = in->disposition;
        av_dict_copy(&out->metadata, in->metadata, 0);
        av_dict_set(&out->metadata, "DURATION", nullptr, 0);
        outIndex_[i] = out->index;
        ++audioStreams_;
    }
    av_dict_copy(&context->metadata, input.metadata, 0);

    // Formats with this flag do their own file handling and need no opened file.
    if (!(format->flags & AVFMT_NOFILE)) {
        const int opened = avio_open(&context->pb, name.c_str(), AVIO_FLAG_WRITE);
        if (opened < 0) throw JobError("cannot write the video (" + avError(opened) + ")");
    }
    // Must come after all streams are added and before the first packet. The muxer may change the
    // streams' time bases here, which is why packets are rescaled later.
    const int header = avformat_write_header(context, nullptr);
    if (header < 0) throw WriteError(writeReason(header));
}

bool VideoWriter::copies(int index) const {
    // The bounds check matters because a demuxer can find further streams while reading, after the
    // map was sized.
    return index >= 0 && index < static_cast<int>(outIndex_.size()) && outIndex_[index] >= 0;
}

// Goes from the host's layout to RGBA and from there to the encoder's pixel format. `pts` counts
// in the encoder's time base, which is that of the source's video stream.
void VideoWriter::writeFrame(const host::World& picture, std::int64_t pts) {
    const int width = picture.width();
    const int height = picture.height();
    const AVPixelFormat rgb = deep_ ? AV_PIX_FMT_RGBA64LE : AV_PIX_FMT_RGBA;
    const FramePtr rgba = makeFrame(rgb, width, height);
    // Video frames are opaque: the fourth value is written full.
    FileRows rows;
    rows.alpha = -1;
    rows.rowBytes = rgba->linesize[0];
    if (deep_) {
        readWorld(picture, reinterpret_cast<std::uint16_t*>(rgba->data[0]), rows);
    } else {
        readWorld(picture, rgba->data[0], rows);
    }

    AVCodecContext* enc = encoder_.get();
    // A new frame for each picture, since the encoder may still hold references to earlier ones
    // for its look-ahead.
    const FramePtr coded = makeFrame(enc->pix_fmt, enc->width, enc->height);
    // Reuses the converter while the sizes and formats stay the same; release() hands over the old
    // one, which the call may free.
    toYuv_.reset(sws_getCachedContext(toYuv_.release(), width, height, rgb, enc->width, enc->height,
                                      enc->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!toYuv_) throw JobError("cannot convert the stretched frames for the encoder");
    setColorDetails(toYuv_.get(), enc->colorspace, enc->color_range, false);
    sws_scale(toYuv_.get(), rgba->data, rgba->linesize, 0, height, coded->data, coded->linesize);
    coded->pts = pts;
    coded->sample_aspect_ratio = enc->sample_aspect_ratio;
    coded->color_primaries = enc->color_primaries;
    coded->color_trc = enc->color_trc;
    coded->colorspace = enc->colorspace;
    coded->color_range = enc->color_range;
    encode(coded.get());
}

void VideoWriter::writeAudio(AVPacket& packet, AVRational base) {
    // Call only for packets whose stream copies() accepts: the map holds -1 for the others. The
    // input's stream number is read here before it is overwritten below.
    AVStream* out = output_->streams[outIndex_[packet.stream_index]];
    // For example, 1000 in a base of 1/1000 becomes 48000 in a base of 1/48000, the same second.
    av_packet_rescale_ts(&packet, base, out->time_base);
    packet.stream_index = out->index;
    // The byte position referred to the input file; -1 marks it as unknown.
    packet.pos = -1;
    write(packet);
}

// A null frame tells the encoder that no more will come, so it gives out the packets it was still
// holding. It accepts no frames afterwards.
void VideoWriter::drain() { encode(nullptr); }

void VideoWriter::finish() {
    // Also writes out the packets still queued for interleaving, so a full disk may show up only
    // here.
    const int trailer = av_write_trailer(output_.get());
    if (trailer < 0) throw WriteError(writeReason(trailer));
    // The last buffered bytes reach the file only as it is closed.
    if (output_->pb != nullptr && !(output_->oformat->flags & AVFMT_NOFILE)) {
        avio_flush(output_->pb);
        // Read before closing, because avio_closep frees the context and clears the pointer. If
        // both steps fail, this earlier error is the one reported.
        const int flushed = output_->pb->error;
        const int closed = avio_closep(&output_->pb);
        if (flushed < 0 || closed < 0)
            throw WriteError(writeReason(flushed < 0 ? flushed : closed));
    }
}

// Sends one frame, then collects packets until the encoder wants more input (EAGAIN) or is drained
// (EOF). One frame may yield no packet or several, as the encoder looks ahead and reorders.
// Emptying it on each call keeps it ready for the next frame.
void VideoWriter::encode(const AVFrame* frame) {
    int status = avcodec_send_frame(encoder_.get(), frame);
    if (status < 0 && status != AVERROR_EOF) {
        throw JobError("the encoder refused a frame (" + avError(status) + ")");
    }
    PacketPtr packet(av_packet_alloc());
    while ((status = avcodec_receive_packet(encoder_.get(), packet.get())) >= 0) {
        // A packet at 2 in a base of 1/25 becomes 1024 if the muxer chose 1/12800.
        av_packet_rescale_ts(packet.get(), encoder_->time_base, video_->time_base);
        packet->stream_index = video_->index;
        write(*packet);
    }
    if (status != AVERROR(EAGAIN) && status != AVERROR_EOF) {
        throw JobError("the encoder failed (" + avError(status) + ")");
    }
}

void VideoWriter::write(AVPacket& packet) {
    // The muxer may hold the packet back to order the streams by time. It takes over the packet's
    // data and leaves the packet blank, so encode() can reuse it in its loop.
    const int status = av_interleaved_write_frame(output_.get(), &packet);
    if (status < 0) {
        throw WriteError(writeReason(status));
    }
}

}  // namespace pellux::cli
