/*
 * Decides for each source stream besides the picture whether it is copied, turned into tags on the
 * video, noted as left out or a reason to stop. The constructor does this in one pass over the
 * input and fills a table from source stream index to output stream index. copyOf() reads that
 * table, so packets can be sent to the right output stream later. Chapters belong to the file and
 * not to a stream, so they are copied by a function of their own.
 */
#include "StreamCopy.h"

#include <cstring>
#include <filesystem>

#include "UsageError.h"

namespace pellux::cli {

namespace {

// The type alone would not do, as other kinds of data stream share it; the four-character tag
// tells them apart.
bool isTimecodeTrack(const AVStream& stream) {
    return stream.codecpar->codec_type == AVMEDIA_TYPE_DATA &&
           stream.codecpar->codec_tag == MKTAG('t', 'm', 'c', 'd');
}

// "stream 2 (subrip subtitles)", "stream 3 (ttf attachment font.ttf)".
std::string describe(const AVStream& stream) {
    const char* type = av_get_media_type_string(stream.codecpar->codec_type);
    std::string kind = type == nullptr                                        ? "unknown"
                       : stream.codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE ? "subtitles"
                                                                              : type;
    std::string text = "stream " + std::to_string(stream.index) + " (" +
                       avcodec_get_name(stream.codecpar->codec_id) + " " + kind;
    // Attachments usually carry their file's name in this tag; for a stream without it the text
    // ends after its kind.
    if (const AVDictionaryEntry* file = av_dict_get(stream.metadata, "filename", nullptr, 0)) {
        text += std::string(" ") + file->value;
    }
    return text + ")";
}

// Whether the output's container holds the stream unchanged. Attachments go
// only into Matroska, whose muxer takes any file with a MIME type.
bool holds(const AVOutputFormat& format, const AVStream& stream) {
    const AVCodecParameters& codec = *stream.codecpar;
    if (codec.codec_type == AVMEDIA_TYPE_ATTACHMENT) {
        return std::strcmp(format.name, "matroska") == 0;
    }
    if (codec.codec_type == AVMEDIA_TYPE_VIDEO) return false;  // only one picture is stretched
    // FFmpeg answers 1 for yes, 0 for no and a negative value when the muxer cannot tell. Just the
    // definite yes counts here, so a doubtful stream is left out with a message.
    return avformat_query_codec(&format, codec.codec_id, FF_COMPLIANCE_NORMAL) == 1;
}

// Why `stream` is left out of a file of `format`, and what keeps it.
std::string leftOut(const AVFormatContext& output, const AVStream& stream) {
    const AVOutputFormat& format = *output.oformat;
    std::string text = describe(stream) + " is not kept, as ";
    if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        return text + "only one video stream is stretched";
    }
    const std::string kind = std::filesystem::path(output.url).extension().string();
    text += "a " + kind + " file cannot hold it";
    const AVOutputFormat* matroska = av_guess_format("matroska", nullptr, nullptr);
    // Matroska is suggested where it would help: not when the output is Matroska already, nor when
    // it could not hold the stream either.
    if (matroska != nullptr && matroska != &format && holds(*matroska, stream)) {
        text += "; a .mkv file keeps it";
    }
    return text;
}

// A value already in `to` wins, so the video's own timecode is kept, and of several timecode
// tracks the first one with the tag supplies it.
void copyTag(AVDictionary** to, const AVDictionary* from, const char* key) {
    if (const AVDictionaryEntry* entry = av_dict_get(from, key, nullptr, 0)) {
        if (av_dict_get(*to, key, nullptr, 0) == nullptr) setEntry(to, key, entry->value);
    }
}

}  // namespace

// The table starts at -1 throughout, so a stream that the loop skips needs no entry of its own.
StreamCopies::StreamCopies(AVFormatContext& output, const AVFormatContext& input,
                           const AVStream& video, AVStream& videoCopy)
    : copyIndex_(input.nb_streams, -1) {
    const AVOutputFormat& format = *output.oformat;
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        const AVStream& in = *input.streams[i];
        const AVMediaType type = in.codecpar->codec_type;
        // The demuxer keeps what such a stream holds elsewhere: a QuickTime
        // chapter track's text is the file's chapters.
        if (in.index == video.index || in.discard == AVDISCARD_ALL) continue;
        // Tested ahead of the container checks, so the track is neither copied nor named in
        // left().
        if (isTimecodeTrack(in)) {
            copyTag(&videoCopy.metadata, in.metadata, "timecode");
            copyTag(&videoCopy.metadata, in.metadata, "reel_name");
            continue;
        }
        // Audio is refused on a definite no alone; where the muxer cannot tell, the stream is
        // copied and the muxer has the last word. This is looser than holds(), because a refusal
        // here ends the whole job.
        if (type == AVMEDIA_TYPE_AUDIO &&
            avformat_query_codec(&format, in.codecpar->codec_id, FF_COMPLIANCE_NORMAL) == 0) {
            throw JobError("a " + std::filesystem::path(output.url).extension().string() +
                           " file cannot hold the audio of " + describe(in) +
                           " unchanged; use .mkv or .mov");
        }
        if (type != AVMEDIA_TYPE_AUDIO && !holds(format, in)) {
            left_.push_back(leftOut(output, in));
            continue;
        }
        AVStream* out = avformat_new_stream(&output, nullptr);
        if (out == nullptr || avcodec_parameters_copy(out->codecpar, in.codecpar) < 0) {
            throw JobError("out of memory");
        }
        // The tag belongs to the source's container and may be invalid in another; 0 lets the
        // muxer choose its own.
        out->codecpar->codec_tag = 0;
        // A wish to the muxer, which may pick another time base when it writes the header; packets
        // have to be rescaled to the one it settles on.
        out->time_base = in.time_base;
        out->disposition = in.disposition;
        copyEntries(&out->metadata, in.metadata);
        // The copy need not last as long as the source did.
        setEntry(&out->metadata, "DURATION", nullptr);
        // The indexes drift apart once a stream is skipped: with the picture at output stream 0, a
        // source of video, timecode and audio gives the table -1, -1, 1.
        copyIndex_[i] = out->index;
        if (type != AVMEDIA_TYPE_ATTACHMENT) ++packetStreams_;
    }
}

int StreamCopies::copyOf(int index) const {
    // An index past the table is possible, as some demuxers add streams while packets are being
    // read, and a default-made object has an empty table.
    if (index < 0 || index >= static_cast<int>(copyIndex_.size())) return -1;
    return copyIndex_[static_cast<std::size_t>(index)];
}

void copyChapters(AVFormatContext& to, const AVFormatContext& from) {
    if (from.nb_chapters == 0) return;
    const unsigned count = to.nb_chapters + from.nb_chapters;
    // FFmpeg's own allocator is needed because the container frees this array and the chapters
    // with it.
    auto* chapters =
        static_cast<AVChapter**>(av_realloc_array(to.chapters, count, sizeof(AVChapter*)));
    if (chapters == nullptr) throw JobError("out of memory");
    // Stored at once, since the old array may have moved and its pointer is then dead. The count
    // rises only as each chapter is put in place, so a failure midway leaves no empty slot within
    // it.
    to.chapters = chapters;
    for (unsigned i = 0; i < from.nb_chapters; ++i) {
        const AVChapter& in = *from.chapters[i];
        auto* out = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (out == nullptr) throw JobError("out of memory");
        // Owned by `to` from here on, freed with it.
        to.chapters[to.nb_chapters++] = out;
        out->id = in.id;
        out->time_base = in.time_base;
        out->start = in.start;
        out->end = in.end;
        copyEntries(&out->metadata, in.metadata);
    }
}

}  // namespace pellux::cli
