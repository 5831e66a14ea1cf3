#include "Join.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "FfmpegSupport.h"
#include "FileKinds.h"
#include "Interrupt.h"
#include "Piece.h"
#include "SafeOutput.h"
#include "StreamCopy.h"
#include "UsageError.h"

namespace pellux::cli {

namespace fs = std::filesystem;

namespace {

struct Piece {
    fs::path path;
    InputPtr input;
    PieceLabel label;
    int video = -1;  // the index of its video stream
    // How much later its muxer moved its timestamps, in its video stream's
    // time base.
    std::int64_t moved = 0;

    std::string name() const { return path.string(); }
};

std::string spanText(std::int64_t first, std::int64_t last) {
    return first == last ? "frame " + std::to_string(first)
                         : "frames " + std::to_string(first) + "-" + std::to_string(last);
}

// Why writing the joined video failed: a full disk or quota said as such.
std::string writeError(int status) {
    return status == AVERROR(ENOSPC) || status == AVERROR(EDQUOT) ? writeFailure(AVUNERROR(status))
                                                                  : avError(status);
}

Piece openPiece(const fs::path& path) {
    Piece piece;
    piece.path = path;
    const std::string name = piece.name();
    AVFormatContext* context = nullptr;
    int status = avformat_open_input(&context, name.c_str(), nullptr, nullptr);
    if (status < 0) throw JobError(name + " cannot be opened (" + avError(status) + ")");
    piece.input.reset(context);
    status = avformat_find_stream_info(context, nullptr);
    if (status < 0) {
        throw JobError(name + " is damaged: its streams cannot be read (" + avError(status) + ")");
    }
    std::optional<PieceLabel> label = readPieceLabel(context->metadata, name);
    if (!label) {
        throw JobError(name + " is not a piece: it has no piece tags (pieces are rendered with " +
                       "render --frames)");
    }
    piece.label = *label;
    piece.video = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (piece.video < 0) throw JobError(name + " has no video stream");
    const AVStream& video = *context->streams[piece.video];
    if (video.start_time == AV_NOPTS_VALUE) {
        throw JobError(name + ": its video has no timestamps");
    }
    piece.moved =
        video.start_time - av_rescale_q(piece.label.start, piece.label.base, video.time_base);
    return piece;
}

bool sameStream(const AVCodecParameters& a, const AVCodecParameters& b) {
    return a.codec_type == b.codec_type && a.codec_id == b.codec_id && a.format == b.format &&
           a.width == b.width && a.height == b.height && a.sample_rate == b.sample_rate &&
           av_channel_layout_compare(&a.ch_layout, &b.ch_layout) == 0 &&
           a.extradata_size == b.extradata_size &&
           (a.extradata_size == 0 ||
            std::memcmp(a.extradata, b.extradata, static_cast<std::size_t>(a.extradata_size)) == 0);
}

// Refuses a piece of another source, settings or stream layout than `first`.
void checkBelongsWith(const Piece& piece, const Piece& first) {
    const std::string pair = piece.name() + " and " + first.name();
    if (piece.label.source != first.label.source || piece.label.frames != first.label.frames) {
        throw JobError(pair + " are pieces of different sources (" + piece.label.source + "; " +
                       first.label.source + ")");
    }
    if (piece.label.settings != first.label.settings) {
        throw JobError(pair + " were rendered with different settings (" + piece.label.settings +
                       "; " + first.label.settings + ")");
    }
    const AVFormatContext& a = *piece.input;
    const AVFormatContext& b = *first.input;
    if (a.nb_streams != b.nb_streams || piece.video != first.video) {
        throw JobError(pair + " have different streams");
    }
    for (unsigned i = 0; i < a.nb_streams; ++i) {
        if (!sameStream(*a.streams[i]->codecpar, *b.streams[i]->codecpar)) {
            throw JobError(pair + " differ in stream " + std::to_string(i) +
                           " (its codec, format or codec headers), so their packets cannot " +
                           "follow one another; render every piece with the same settings");
        }
    }
}

// Refuses pieces (sorted by span) that leave frames out or hold some twice.
void checkCoverage(const std::vector<Piece>& pieces) {
    std::string problems;
    auto problem = [&problems](const std::string& text) {
        problems += problems.empty() ? text : "; " + text;
    };
    const std::int64_t frames = pieces.front().label.frames;
    std::int64_t next = 0;            // the first frame no piece so far holds
    const Piece* reaching = nullptr;  // the piece that holds frame next - 1
    for (const Piece& piece : pieces) {
        const FrameRange& span = piece.label.span;
        if (span.first > next) {
            problem(spanText(next, span.first - 1) + " are missing");
        } else if (span.first < next) {
            problem(reaching->name() + " and " + piece.name() + " both hold " +
                    spanText(span.first, std::min(next - 1, span.last)));
        }
        if (span.last + 1 > next) {
            next = span.last + 1;
            reaching = &piece;
        }
    }
    if (next < frames) problem(spanText(next, frames - 1) + " are missing");
    if (!problems.empty()) {
        throw JobError("the pieces do not hold each of the video's " + std::to_string(frames) +
                       " frames once: " + problems);
    }
}

// Decodes a piece's video packets as they are copied, to find the damage a
// container does not show: a frame that does not decode, or one that fails
// the codec's own checksums (FFV1's slice CRCs), which only a decoder reads.
// The audio is the source's, copied by the render as it was.
class DamageCheck {
public:
    explicit DamageCheck(const Piece& piece) : frame_(av_frame_alloc()) {
        if (!frame_) throw JobError("out of memory");
        const AVStream& video = *piece.input->streams[piece.video];
        const AVCodec* codec = avcodec_find_decoder(video.codecpar->codec_id);
        if (codec == nullptr) {
            throw JobError(piece.name() + ": no decoder for its " +
                           avcodec_get_name(video.codecpar->codec_id) +
                           " video, so it cannot be checked for damage");
        }
        decoder_.reset(avcodec_alloc_context3(codec));
        if (!decoder_ || avcodec_parameters_to_context(decoder_.get(), video.codecpar) < 0) {
            throw JobError("out of memory");
        }
        decoder_->pkt_timebase = video.time_base;
        // Slice threads only: a frame's errors are then reported while its
        // packet is decoded, so the damage is named by that packet.
        decoder_->thread_count = 0;
        decoder_->thread_type = FF_THREAD_SLICE;
        decoder_->err_recognition |= AV_EF_CRCCHECK;
        const int status = avcodec_open2(decoder_.get(), codec, nullptr);
        if (status < 0) {
            throw JobError(piece.name() + ": the " + codec->name + " decoder cannot start (" +
                           avError(status) + "), so it cannot be checked for damage");
        }
    }

    // Decodes `packet`, or with nullptr the frames the decoder still holds.
    void decode(const AVPacket* packet) {
        if (packet != nullptr) ++packets_;
        const std::int64_t before = errors_.count();
        const int sent = avcodec_send_packet(decoder_.get(), packet);
        if (sent < 0 && sent != AVERROR_EOF) damage(avError(sent));
        for (;;) {
            const int status = avcodec_receive_frame(decoder_.get(), frame_.get());
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) break;
            if (status < 0) {
                damage(avError(status));
                break;
            }
            if (frame_->decode_error_flags != 0 || (frame_->flags & AV_FRAME_FLAG_CORRUPT)) {
                damage("the decoder found errors in it");
            }
            av_frame_unref(frame_.get());
        }
        if (errors_.count() > before) damage(errors_.first());
    }

    std::int64_t damaged() const { return damaged_; }
    // The first damage, with the packet it was found in, counted from 0 in
    // decoding order.
    const std::string& first() const { return first_; }

private:
    void damage(const std::string& what) {
        if (damaged_++ > 0) return;
        first_ = packets_ > 0 ? "in its video packet " + std::to_string(packets_ - 1) + ": " + what
                              : what;
    }

    CodecPtr decoder_;
    FramePtr frame_;
    DecoderErrors errors_;
    std::int64_t packets_ = 0;
    std::int64_t damaged_ = 0;
    std::string first_;
};

// Writes a packet of `piece`, its timestamps on the source's timeline in the
// piece's time base, into the same stream of `output`.
void writePacket(const Piece& piece, AVPacket& packet, AVFormatContext& output,
                 std::vector<std::int64_t>& lastDts) {
    const int index = packet.stream_index;
    AVStream* out = output.streams[index];
    av_packet_rescale_ts(&packet, piece.input->streams[index]->time_base, out->time_base);
    if (packet.dts != AV_NOPTS_VALUE) {
        const std::int64_t last = lastDts[static_cast<std::size_t>(index)];
        if (last != AV_NOPTS_VALUE && packet.dts < last) {
            throw JobError(piece.name() + ": stream " + std::to_string(index) +
                           " goes back in time from the piece before; its timestamps do " +
                           "not continue the video's");
        }
        lastDts[static_cast<std::size_t>(index)] = packet.dts;
    }
    packet.pos = -1;
    const int status = av_interleaved_write_frame(&output, &packet);
    if (status < 0) throw JobError("cannot write the joined video (" + writeError(status) + ")");
}

// Copies `piece`'s packets into `output`, whose streams match its own,
// checking its video for damage: refused, or with `allowDamaged` a warning
// added to `warnings`.
void copyPackets(const Piece& piece, AVFormatContext& output, std::vector<std::int64_t>& lastDts,
                 bool allowDamaged, std::vector<std::string>& warnings) {
    AVFormatContext& input = *piece.input;
    DamageCheck check(piece);
    std::int64_t frames = 0;
    // Matroska stores no decoding times; its demuxer guesses those it can.
    // Where the first frame has none, the output's muxer derives them all
    // from the presentation times, as for any stream that comes without.
    bool decodingTimes = true;
    // Each stream's latest packet waits for the next: the piece's last one
    // lasts no longer than its stream does in the piece, which a container
    // may have trimmed (QuickTime's edit lists cut the audio's last frame).
    std::vector<PacketPtr> held(input.nb_streams);
    for (PacketPtr& packet : held) {
        packet.reset(av_packet_alloc());
        if (!packet) throw JobError("out of memory");
    }
    const PacketPtr packet(av_packet_alloc());
    if (!packet) throw JobError("out of memory");
    int status = 0;
    while ((status = av_read_frame(&input, packet.get())) >= 0) {
        checkInterrupt();
        const int index = packet->stream_index;
        if (index == piece.video) {
            if (frames == 0) {
                if (!(packet->flags & AV_PKT_FLAG_KEY)) {
                    throw JobError(piece.name() + " does not start on a keyframe, so it cannot " +
                                   "be joined without encoding it again");
                }
                decodingTimes = packet->dts != AV_NOPTS_VALUE;
            }
            if (!decodingTimes) packet->dts = AV_NOPTS_VALUE;
            if (!(packet->flags & AV_PKT_FLAG_DISCARD)) ++frames;
            check.decode(packet.get());
        }
        // Back on the source's timeline, where the output's muxer moves them as
        // a render of the whole video would be moved.
        const std::int64_t moved = av_rescale_q(piece.moved, input.streams[piece.video]->time_base,
                                                input.streams[index]->time_base);
        if (packet->pts != AV_NOPTS_VALUE) packet->pts -= moved;
        if (packet->dts != AV_NOPTS_VALUE) packet->dts -= moved;
        AVPacket& before = *held[static_cast<std::size_t>(index)];
        if (before.data != nullptr || before.side_data_elems > 0) {
            writePacket(piece, before, output, lastDts);
        }
        av_packet_unref(&before);
        av_packet_move_ref(&before, packet.get());
    }
    if (status != AVERROR_EOF) {
        throw JobError(piece.name() + " is truncated or damaged (" + avError(status) + ")");
    }
    check.decode(nullptr);
    if (check.damaged() > 0) {
        const std::string count = check.damaged() == 1
                                      ? "a frame of it does not"
                                      : std::to_string(check.damaged()) + " of its frames do not";
        const std::string damage =
            piece.name() + " is damaged: " + count + " decode cleanly (" + check.first() + ")";
        if (!allowDamaged) {
            throw JobError(damage + "; render " +
                           spanText(piece.label.span.first, piece.label.span.last) +
                           " again, or join it as it is with --allow-damaged");
        }
        warnings.push_back(damage + "; joined as it is, as --allow-damaged asks");
    }
    for (PacketPtr& last : held) {
        if (last->data == nullptr && last->side_data_elems == 0) continue;
        const AVStream& stream = *input.streams[last->stream_index];
        if (last->pts != AV_NOPTS_VALUE && stream.start_time != AV_NOPTS_VALUE &&
            stream.duration != AV_NOPTS_VALUE) {
            const std::int64_t end =
                stream.start_time + stream.duration -
                av_rescale_q(piece.moved, input.streams[piece.video]->time_base, stream.time_base);
            if (last->pts < end && last->pts + last->duration > end)
                last->duration = end - last->pts;
        }
        writePacket(piece, *last, output, lastDts);
    }
    const FrameRange& span = piece.label.span;
    if (frames != span.last - span.first + 1) {
        throw JobError(piece.name() + " holds " + std::to_string(frames) +
                       " frames where its tags say " + spanText(span.first, span.last) +
                       "; it is damaged");
    }
}

// The joined file's streams and metadata: the first piece's, less what is
// the piece's own (its label, its length).
void copyLayout(const Piece& first, AVFormatContext& output) {
    const AVFormatContext& input = *first.input;
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        const AVStream* in = input.streams[i];
        AVStream* out = avformat_new_stream(&output, nullptr);
        if (out == nullptr) throw JobError("out of memory");
        avcodec_parameters_copy(out->codecpar, in->codecpar);
        out->codecpar->codec_tag = 0;
        out->time_base = in->time_base;
        out->avg_frame_rate = in->avg_frame_rate;
        // Some demuxers give the pixel shape with the stream only.
        out->sample_aspect_ratio = in->sample_aspect_ratio;
        if (out->codecpar->sample_aspect_ratio.num == 0) {
            out->codecpar->sample_aspect_ratio = in->sample_aspect_ratio;
        }
        out->disposition = in->disposition;
        av_dict_copy(&out->metadata, in->metadata, 0);
        av_dict_set(&out->metadata, "DURATION", nullptr, 0);
        for (int s = 0; s < in->nb_side_data; ++s) {
            const AVPacketSideData& side = in->side_data[s];
            std::uint8_t* copy = av_stream_new_side_data(out, side.type, side.size);
            if (copy != nullptr) std::memcpy(copy, side.data, side.size);
        }
    }
    copyChapters(output, input);
    copyWithoutPieceLabel(&output.metadata, input.metadata);
}

std::vector<std::string> joinInto(const std::vector<fs::path>& paths, const fs::path& output,
                                  bool overwrite, bool allowDamaged) {
    checkOutputTarget(output, overwrite, paths);
    std::vector<Piece> pieces;
    for (const fs::path& path : paths) {
        pieces.push_back(openPiece(path));
        checkBelongsWith(pieces.back(), pieces.front());
    }
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
        return a.label.span.first < b.label.span.first;
    });
    checkCoverage(pieces);

    PendingOutput pending(output, overwrite, paths);
    const std::string name = pending.temporaryPath().string();
    AVFormatContext* context = nullptr;
    avformat_alloc_output_context2(&context, nullptr, nullptr, name.c_str());
    if (context == nullptr) {
        throw JobError("cannot write videos of the kind '" + output.extension().string() +
                       "'; use " + kVideoExtensions);
    }
    const OutputPtr joined(context);
    copyLayout(pieces.front(), *context);
    if (!(context->oformat->flags & AVFMT_NOFILE)) {
        const int opened = avio_open(&context->pb, name.c_str(), AVIO_FLAG_WRITE);
        if (opened < 0)
            throw JobError("cannot write the joined video (" + writeError(opened) + ")");
    }
    int status = avformat_write_header(context, nullptr);
    if (status < 0) {
        throw JobError("cannot start writing the joined video (" + writeError(status) + ")");
    }
    std::vector<std::int64_t> lastDts(context->nb_streams, AV_NOPTS_VALUE);
    std::vector<std::string> warnings;
    for (const Piece& piece : pieces) {
        copyPackets(piece, *context, lastDts, allowDamaged, warnings);
    }
    status = av_write_trailer(context);
    if (status < 0) {
        throw JobError("cannot finish the joined video (" + writeError(status) + ")");
    }
    pending.commit();
    return warnings;
}

}  // namespace

std::vector<std::string> joinPieces(const std::vector<fs::path>& paths, const fs::path& output,
                                    bool overwrite, bool allowDamaged) {
    try {
        return joinInto(paths, output, overwrite, allowDamaged);
    } catch (const JobError& error) {
        throw JobError(output.string() + " was not written: " + error.what());
    }
}

}  // namespace pellux::cli
