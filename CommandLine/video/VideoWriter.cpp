/*
 * Turns encoder-ready frames and packets copied from a source into one video file through
 * libavformat and libavcodec. The constructor does the whole setup in a fixed order: container,
 * encoder, stream parameters, copied streams and tags, then the header, after which no stream can
 * be added. Encoded and copied packets then meet in one interleaving write, each rescaled first to
 * its output stream's time base. The caller has to drain the encoder before finishing the file, or
 * the frames it still holds are missing. Failures of setup and encoding throw JobError, while
 * failed writes throw WriteError.
 */
#include "VideoWriter.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "FileKinds.h"
#include "SafeOutput.h"
#include "UsageError.h"

namespace pellux::cli {

namespace {

// Why writing the file failed; a full disk is said as such.
std::string writeReason(int status) {
    // FFmpeg gives system errors as negative codes, so AVUNERROR turns them back into plain errno
    // values for writeFailure.
    return status == AVERROR(ENOSPC) || status == AVERROR(EDQUOT) ? writeFailure(AVUNERROR(status))
                                                                  : avError(status);
}

template <class Description>
void addStreamSideData(AVStream& stream, AVPacketSideDataType type,
                       const Description* description) {
    if (description == nullptr) return;
    // The stream owns this buffer and frees it with itself, so the description passed in need not
    // outlive the call.
    std::uint8_t* copy = av_stream_new_side_data(&stream, type, sizeof(Description));
    if (copy == nullptr) throw JobError("out of memory");
    std::memcpy(copy, description, sizeof(Description));
}

// The usual containers that hold `codec`: ".mkv or .mov".
std::string containersFor(AVCodecID codec) {
    std::string list;
    for (const char* extension : {".mp4", ".mov", ".mkv"}) {
        const AVOutputFormat* format = av_guess_format(nullptr, extension, nullptr);
        // Only a definite yes (1) puts a container on the list. A codec that .mov and .mkv hold
        // but .mp4 does not gives ".mov or .mkv".
        if (format == nullptr || avformat_query_codec(format, codec, FF_COMPLIANCE_NORMAL) != 1) {
            continue;
        }
        list += (list.empty() ? "" : " or ") + std::string(extension);
    }
    return list.empty() ? "another container" : list;
}

AVStream& newStream(AVFormatContext& output) {
    AVStream* stream = avformat_new_stream(&output, nullptr);
    if (stream == nullptr) throw JobError("out of memory");
    return *stream;
}

// The source stream's metadata, less the duration, which the copy need not
// keep.
void copyStreamMetadata(AVStream& to, const AVStream& from) {
    copyEntries(&to.metadata, from.metadata);
    // This has to follow the copying, which would otherwise bring the entry back.
    setEntry(&to.metadata, "DURATION", nullptr);
}

// The field order the video is written in: the source's, where its fields
// can be stretched apart, each a picture of its own: frames stored upright
// (a turn would mix or swap the fields) and of a height that divides into
// two fields of whole chroma rows in the source's format and the encoder's.
AVFieldOrder writtenFieldOrder(const VideoSource& source, const AVFrame* first, Size size,
                               AVPixelFormat format) {
    if (first == nullptr || source.stream == nullptr || !source.orientation.upright()) {
        return AV_FIELD_PROGRESSIVE;
    }
    const AVFieldOrder order = fieldOrderOf(*source.stream, *first);
    // With 4:2:0 chroma log2_chroma_h is 1, so the height must divide by 2 << 1 = 4: 1080 passes,
    // 1082 does not. With 4:2:2 it is 0 and an even height is enough. An unknown pixel format
    // fails.
    const auto halves = [](int height, AVPixelFormat pixels) {
        const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(pixels);
        return described != nullptr && height % (2 << described->log2_chroma_h) == 0;
    };
    if (!halves(source.storedHeight, source.format) || !halves(size.height, format)) {
        return AV_FIELD_PROGRESSIVE;
    }
    return order;
}

}  // namespace

VideoWriter::VideoWriter(const std::filesystem::path& path, const VideoSource& source, Size size,
                         const Encoding& encoding, const EncodingOptions& settings, int threads,
                         const AVFrame* first, const ContainerAdditions& additions) {
    const std::string name = path.string();
    AVFormatContext* context = nullptr;
    const int made = avformat_alloc_output_context2(&context, nullptr, nullptr, name.c_str());
    if (made == AVERROR(ENOMEM)) throw JobError("out of memory");
    if (context == nullptr) {
        throw JobError("cannot write videos of the kind '" + path.extension().string() + "'; use " +
                       kVideoExtensions);
    }
    // From here the member owns the context, so any later throw in the constructor releases it.
    output_.reset(context);
    const AVOutputFormat* format = context->oformat;
    if (std::strncmp(format->name, "image2", 6) == 0) {
        throw JobError("a video cannot be written as the picture file " + name + "; use " +
                       kVideoExtensions + ", or a picture sequence named with its frame " +
                       "number (frame.%04d.png or frame.####.exr)");
    }

    const AVCodec& codec = findEncoder(encoding.codec);
    // Only a definite no (0) is refused here. A negative answer means the muxer cannot tell, and
    // writing the header then decides.
    if (avformat_query_codec(format, codec.id, FF_COMPLIANCE_NORMAL) == 0) {
        throw JobError("a " + path.extension().string() + " file cannot hold " +
                       codecName(encoding.codec) + " video; use " + containersFor(codec.id) +
                       ", or another --codec");
    }
    packet_.reset(av_packet_alloc());
    if (!packet_) throw JobError("out of memory");

    video_ = &newStream(*context);
    encoder_.reset(avcodec_alloc_context3(&codec));
    if (!encoder_) throw JobError("out of memory");
    AVCodecContext* enc = encoder_.get();
    enc->width = size.width;
    enc->height = size.height;
    enc->pix_fmt = encoding.format;
    // The input's own time base keeps every timestamp exact, variable frame
    // rate included.
    enc->time_base = source.timeBase;
    enc->framerate = source.frameRate;
    // The frames are resampled to square pixels before they are stretched.
    enc->sample_aspect_ratio = {1, 1};
    enc->color_primaries = source.primaries;
    enc->color_trc = source.transfer;
    enc->colorspace = source.space;
    // A source with an unspecified range is tagged as limited range; only full range is carried
    // over as such.
    enc->color_range = source.range == AVCOL_RANGE_JPEG ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    enc->chroma_sample_location = source.chromaLocation;
    // Set before openEncoder, which reads it to choose the x264 parameters.
    enc->field_order = writtenFieldOrder(source, first, size, encoding.format);
    if (enc->field_order != AV_FIELD_PROGRESSIVE) {
        // The encoders that code fields apart (H.264, ProRes, DNxHD) do so.
        enc->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    }
    enc->thread_count = threads;
    // Such containers keep the codec's headers once in the file's header rather than in the
    // packets. The flag works only if set before the encoder opens.
    if (format->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const HdrDescriptions hdr =
        source.stream != nullptr ? hdrDescriptions(*source.stream, first) : HdrDescriptions{};
    openEncoder(codec, encoding, settings, hdr);

    // Done after opening, because only then does the encoder have the extradata that the muxer
    // needs.
    if (avcodec_parameters_from_context(video_->codecpar, enc) < 0) {
        throw JobError("out of memory");
    }
    // This is only a wish: avformat_write_header may choose another time base, which is why
    // encode() rescales every packet.
    video_->time_base = enc->time_base;
    video_->avg_frame_rate = enc->framerate;
    addStreamSideData(*video_, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, hdr.mastering);
    addStreamSideData(*video_, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, hdr.light);
    if (source.stream != nullptr && source.container != nullptr) {
        const AVStream& inVideo = *source.stream;
        video_->disposition = inVideo.disposition;
        copyStreamMetadata(*video_, inVideo);
        // The frames are written upright: no display matrix is kept.
        setEntry(&video_->metadata, "rotate", nullptr);
        copies_ = StreamCopies(*context, *source.container, inVideo, *video_);
        copyChapters(*context, *source.container);
        copyEntries(&context->metadata, source.container->metadata);
    }
    // Runs after the source's tags are copied, so the caller sees them and can replace them.
    if (additions.tags) additions.tags(&context->metadata);

    if (!(format->flags & AVFMT_NOFILE)) {
        // Opening empties an existing file, so it waits until the checks of container and codec
        // and the start of the encoder have succeeded.
        const int opened = avio_open(&context->pb, name.c_str(), AVIO_FLAG_WRITE);
        if (opened < 0) throw JobError("cannot write the video (" + avError(opened) + ")");
    }
    Dictionary muxing;
    if (additions.muxing) additions.muxing(muxing.entries(), *context);
    const int header = avformat_write_header(context, muxing.entries());
    if (header < 0) throw WriteError(writeReason(header));
}

void VideoWriter::openEncoder(const AVCodec& codec, const Encoding& encoding,
                              const EncodingOptions& settings, const HdrDescriptions& hdr) {
    Dictionary options;
    setEncoderOptions(*encoder_, options.entries(), encoding, settings, hdr);
    // x264 takes the field order of its first frames from its setup, not
    // from the frames.
    const AVFieldOrder order = encoder_->field_order;
    // Both orders show the bottom field first; they differ in which field is coded first.
    if (std::strcmp(codec.name, "libx264") == 0 && (order == AV_FIELD_BB || order == AV_FIELD_TB)) {
        setEntry(options.entries(), "x264-params", "bff=1");
    }
    const int status = avcodec_open2(encoder_.get(), &codec, options.entries());
    if (status < 0) {
        throw JobError(std::string("the ") + codec.name + " encoder cannot start (" +
                       avError(status) + ")");
    }
}

bool VideoWriter::copies(int index) const { return copies_.copyOf(index) >= 0; }

void VideoWriter::writeFrame(const AVFrame& packed) { encode(&packed); }

// Call it only for a stream that copies() accepts, since a negative index would reach the streams
// array. The source index is looked up before it is overwritten with the output's.
void VideoWriter::writeCopy(AVPacket& packet, AVRational base) {
    AVStream* out = output_->streams[copies_.copyOf(packet.stream_index)];
    av_packet_rescale_ts(&packet, base, out->time_base);
    packet.stream_index = out->index;
    // The byte position belonged to the source file; -1 marks it as unknown.
    packet.pos = -1;
    write(packet);
}

void VideoWriter::drain() { encode(nullptr); }

void VideoWriter::finish() {
    // Also writes out the packets still queued for interleaving, so a full disk may show only
    // here.
    const int trailer = av_write_trailer(output_.get());
    if (trailer < 0) throw WriteError(writeReason(trailer));
    // The last buffered bytes reach the file only as it is closed.
    if (output_->pb != nullptr && !(output_->oformat->flags & AVFMT_NOFILE)) {
        avio_flush(output_->pb);
        // The error is read before closing, which frees the I/O context. It is reported ahead of a
        // failure to close.
        const int flushed = output_->pb->error;
        const int closed = avio_closep(&output_->pb);
        if (flushed < 0 || closed < 0)
            throw WriteError(writeReason(flushed < 0 ? flushed : closed));
    }
}

// Sends one frame, or nullptr to start draining, then takes every packet that is ready: none while
// the encoder buffers, or several. Emptying it each time leaves room for the next frame.
void VideoWriter::encode(const AVFrame* frame) {
    int status = avcodec_send_frame(encoder_.get(), frame);
    // AVERROR_EOF means the encoder was already told to drain, so draining twice does no harm.
    if (status < 0 && status != AVERROR_EOF) {
        throw JobError("the encoder refused a frame (" + avError(status) + ")");
    }
    AVPacket* packet = packet_.get();
    while ((status = avcodec_receive_packet(encoder_.get(), packet)) >= 0) {
        // For example, pts 3 at 1/25 becomes 1536 if the muxer settled on 1/12800.
        av_packet_rescale_ts(packet, encoder_->time_base, video_->time_base);
        packet->stream_index = video_->index;
        write(*packet);
    }
    // EAGAIN means that more frames are needed, and EOF that the drained encoder is empty; both
    // end the loop normally.
    if (status != AVERROR(EAGAIN) && status != AVERROR_EOF) {
        throw JobError("the encoder failed (" + avError(status) + ")");
    }
}

void VideoWriter::write(AVPacket& packet) {
    // The muxer holds packets back to order them by decoding time across streams, so an error may
    // concern an earlier packet. It takes over the packet's reference, which lets encode() reuse
    // the same packet.
    const int status = av_interleaved_write_frame(output_.get(), &packet);
    if (status < 0) {
        throw WriteError(writeReason(status));
    }
}

}  // namespace pellux::cli
