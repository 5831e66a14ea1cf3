// `render` keeps a video's other streams: subtitles, attachments, the
// timecode track's reel name and the chapters go into every container that
// holds them, pieces of frames take the subtitles of their span, and what a
// container cannot hold is named in a warning.
#include <gtest/gtest.h>

#include <cctype>

extern "C" {
#include <libavformat/avformat.h>
}

#include "Harness.h"

using namespace pellux::clitest;
namespace fs = std::filesystem;

namespace {

// Start and end are in seconds. The title stays empty when the chapter has no title tag.
struct Chapter {
    double start = 0;
    double end = 0;
    std::string title;
    // Compares the doubles exactly, with no tolerance, so an expected time must equal what
    // readLayout gets by multiplying ticks by the time base.
    bool operator==(const Chapter& other) const {
        return start == other.start && end == other.end && title == other.title;
    }
};

// What probeMedia does not give: each stream's tags and extra data (an
// attachment's file), and the chapters.
struct Layout {
    // Holds one map per stream, at the stream's index in the container, with the keys in lower
    // case.
    std::vector<std::map<std::string, std::string>> tags;
    // Runs parallel to tags: entry i belongs to the same stream as tags[i], and is empty for a
    // stream without extra data.
    std::vector<std::string> extradata;
    std::vector<Chapter> chapters;
};

// Reads through libavformat directly. A file that does not open adds a test failure and gives an
// empty layout; it does not stop the calling test.
Layout readLayout(const fs::path& path) {
    Layout layout;
    // Must be null here: avformat_open_input then allocates the context itself. It also frees it
    // when opening fails, so the early return has nothing to close.
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return layout;
    }
    avformat_find_stream_info(context, nullptr);
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream& stream = *context->streams[i];
        std::map<std::string, std::string> tags;
        const AVDictionaryEntry* tag = nullptr;
        // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry. Passing the previous entry
        // back continues from there, until null ends the walk.
        while ((tag = av_dict_get(stream.metadata, "", tag, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
            // Matroska spells the keys in capitals.
            std::string key = tag->key;
            // std::tolower is undefined for negative values, which a plain char may hold, hence
            // the cast to unsigned char first.
            for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            tags[key] = tag->value;
        }
        // Pushed even when the stream has no tags, so that the positions keep matching the stream
        // indices.
        layout.tags.push_back(tags);
        const AVCodecParameters& codec = *stream.codecpar;
        // Built from pointer and length, since extra data is binary and may contain zero bytes.
        layout.extradata.emplace_back(reinterpret_cast<const char*>(codec.extradata),
                                      static_cast<std::size_t>(codec.extradata_size));
    }
    for (unsigned i = 0; i < context->nb_chapters; ++i) {
        const AVChapter& chapter = *context->chapters[i];
        // With no flags the whole key must match but its case does not matter, so the capitals of
        // Matroska need no lowering here.
        const AVDictionaryEntry* title = av_dict_get(chapter.metadata, "title", nullptr, 0);
        // Ticks times the time base give seconds: 800 ticks of 1/1000 are 0.8.
        layout.chapters.push_back({static_cast<double>(chapter.start) * av_q2d(chapter.time_base),
                                   static_cast<double>(chapter.end) * av_q2d(chapter.time_base),
                                   title != nullptr ? title->value : ""});
    }
    // Frees the streams, chapters and dictionaries too; everything returned has been copied into
    // strings and numbers by now.
    avformat_close_input(&context);
    return layout;
}

// Gives "type codec" for each stream in container order, so one comparison checks the kinds, the
// codecs and their order.
std::vector<std::string> types(const MediaInfo& info) {
    std::vector<std::string> found;
    for (const StreamInfo& stream : info.streams) found.push_back(stream.type + " " + stream.codec);
    return found;
}

// A 1.5 s clip at 10 frames a second, with AAC audio, French SubRip
// subtitles (0.2-0.7 s and 1.0-1.4 s), a font attached and two chapters.
class StreamsFixture : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. The tests share both clips and only read
    // them; each writes its results into a TempDir of its own.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        writeFile(*dir_ / "subs.srt",
                  "1\n00:00:00,200 --> 00:00:00,700\nFirst line\n\n"
                  "2\n00:00:01,000 --> 00:00:01,400\nSecond line\n");
        // The ticks are milliseconds, and the second chapter starts where the first ends, at 800.
        // kChapters holds the same values in seconds and must change with them.
        writeFile(*dir_ / "chapters.txt",
                  ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=800\ntitle=Opening\n"
                  "[CHAPTER]\nTIMEBASE=1/1000\nSTART=800\nEND=1500\ntitle=Ending\n");
        // Plain text will do, as the tests compare the attachment byte for byte.
        writeFile(*dir_ / "font.ttf", "the bytes of a font");
        // Inputs 0 to 2 become streams 0 (video), 1 (audio) and 2 (subtitles), and the attachment
        // follows as stream 3. The tests rely on these indices. Input 3 gives only its chapters.
        runFfmpeg({"-f",
                   "lavfi",
                   "-i",
                   "testsrc=size=120x90:rate=10:duration=1.5",
                   "-f",
                   "lavfi",
                   "-i",
                   "sine=duration=1.5",
                   "-i",
                   (*dir_ / "subs.srt").string(),
                   "-i",
                   (*dir_ / "chapters.txt").string(),
                   "-map",
                   "0",
                   "-map",
                   "1",
                   "-map",
                   "2",
                   "-map_chapters",
                   "3",
                   "-c:v",
                   "libx264",
                   "-preset",
                   "ultrafast",
                   "-pix_fmt",
                   "yuv420p",
                   "-c:a",
                   "aac",
                   "-c:s",
                   "srt",
                   "-metadata:s:s",
                   "language=fra",
                   "-attach",
                   (*dir_ / "font.ttf").string(),
                   "-metadata:s:t",
                   "mimetype=application/x-truetype-font",
                   clip().string()});
        // The timecode track ffmpeg makes from the video's tags, named
        // by its reel.
        runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=120x90:rate=10:duration=1", "-c:v", "libx264",
                   "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-timecode", "01:00:00:00",
                   "-metadata:s:v", "reel_name=REEL7", timecoded().string()});
    }
    // Runs after the last test. clip() and timecoded() dereference dir_, so neither may be called
    // from here on.
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static fs::path clip() { return *dir_ / "clip.mkv"; }
    static fs::path timecoded() { return *dir_ / "timecoded.mov"; }
    static TempDir* dir_;
};

TempDir* StreamsFixture::dir_ = nullptr;

const std::vector<Chapter> kChapters = {{0, 0.8, "Opening"}, {0.8, 1.5, "Ending"}};

}  // namespace

TEST_F(StreamsFixture, MatroskaKeepsSubtitlesAttachmentsAndChapters) {
    TempDir out;
    const fs::path target = out / "out.mkv";
    const RunResult result = runTool({"render", clip().string(), "-o", target.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    // A stream left out is reported on the error output, so it must be empty when everything is
    // kept.
    EXPECT_EQ(result.err, "");

    const MediaInfo in = probeMedia(clip());
    const MediaInfo got = probeMedia(target);
    EXPECT_EQ(types(got), (std::vector<std::string>{"video h264", "audio aac", "subtitle subrip",
                                                    "attachment ttf"}));
    // Stops the test here if streams are missing, as the lines below index up to stream 3.
    ASSERT_EQ(got.streams.size(), 4u);
    EXPECT_EQ(got.streams[2].packetData, in.streams[2].packetData);
    EXPECT_EQ(got.streams[2].packetTimes, in.streams[2].packetTimes);
    // Two empty lists would also compare equal above; the count makes sure both subtitles are
    // there.
    ASSERT_EQ(got.streams[2].packetData.size(), 2u);
    EXPECT_TRUE(mentions(got.streams[2].packetData[0], "First line"));

    const Layout layout = readLayout(target);
    EXPECT_EQ(layout.tags[2].at("language"), "fra");
    EXPECT_EQ(layout.extradata[3], "the bytes of a font");
    EXPECT_EQ(layout.tags[3].at("filename"), "font.ttf");
    EXPECT_EQ(layout.tags[3].at("mimetype"), "application/x-truetype-font");
    EXPECT_EQ(layout.chapters, kChapters);
}

TEST_F(StreamsFixture, WhatAContainerCannotHoldIsNamed) {
    TempDir out;
    const fs::path target = out / "out.mp4";
    const RunResult result = runTool({"render", clip().string(), "-o", target.string()});
    // Leaving streams out is a warning, not an error: the render still succeeds.
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(mentions(result.err,
                         "stream 2 (subrip subtitles) is not kept, as a .mp4 file "
                         "cannot hold it; a .mkv file keeps it"))
        << result.err;
    EXPECT_TRUE(mentions(result.err, "stream 3 (ttf attachment font.ttf) is not kept"))
        << result.err;
    // An MP4's chapters come back as a data stream of their own.
    const std::vector<std::string> kept = types(probeMedia(target));
    // A lower bound rather than an exact count, because of that extra data stream.
    ASSERT_GE(kept.size(), 2u);
    EXPECT_EQ(kept[0], "video h264");
    EXPECT_EQ(kept[1], "audio aac");
    EXPECT_EQ(readLayout(target).chapters, kChapters);
}

TEST_F(StreamsFixture, TimecodeKeepsItsReelName) {
    // As the demuxer spells it (one digit of frames at 10 a second).
    const Layout source = readLayout(timecoded());
    // Stream 0 is the video and stream 1 the timecode track.
    ASSERT_EQ(source.tags.size(), 2u);
    const std::string timecode = source.tags[1].at("timecode");
    // The loop variable is a std::string, so the comparison with "out.mov" below compares text,
    // not pointers.
    for (const std::string name : {"out.mov", "out.mkv"}) {
        SCOPED_TRACE(name);
        TempDir out;
        const fs::path target = out / name;
        const RunResult result = runTool({"render", timecoded().string(), "-o", target.string()});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        const Layout layout = readLayout(target);
        // QuickTime keeps both in its timecode track; Matroska in the
        // video's tags.
        const std::size_t holder = name == "out.mov" ? 1 : 0;
        ASSERT_GT(layout.tags.size(), holder);
        // Shows a missing tag as a plain failed expectation before at() throws on it.
        EXPECT_EQ(layout.tags[holder].count("reel_name"), 1u);
        EXPECT_EQ(layout.tags[holder].at("reel_name"), "REEL7");
        EXPECT_EQ(layout.tags[holder].at("timecode"), timecode);
    }
}

TEST_F(StreamsFixture, PiecesTakeTheSubtitlesOfTheirSpanAndJoinWhole) {
    TempDir out;
    const fs::path first = out / "first.mkv";
    const fs::path second = out / "second.mkv";
    const fs::path joined = out / "joined.mkv";
    // Both ends of a range count: 0-7 is 8 frames (0 to 0.8 s) and 8-14 is 7 (0.8 to 1.5 s),
    // together the clip's 15 frames.
    for (const auto& [frames, piece] : {std::pair{"0-7", first}, std::pair{"8-14", second}}) {
        const RunResult result =
            runTool({"render", clip().string(), "--frames", frames, "-o", piece.string()});
        ASSERT_EQ(result.status, 0) << result.err;
    }
    const MediaInfo in = probeMedia(clip());
    ASSERT_EQ(in.streams.size(), 4u);
    const std::vector<double>& times = in.streams[2].packetTimes;
    ASSERT_EQ(times.size(), 2u);
    // Frames 0-7 span the first 0.8 s: each subtitle goes with the piece it
    // starts in, at its time in the source.
    const MediaInfo one = probeMedia(first);
    const MediaInfo two = probeMedia(second);
    ASSERT_EQ(one.streams.size(), 4u);
    ASSERT_EQ(two.streams.size(), 4u);
    EXPECT_EQ(one.streams[2].packetTimes, std::vector<double>{times[0]});
    // The second piece does not restart at zero: its subtitle stays at about 1.0 s, not at 1.0 -
    // 0.8 = 0.2 s.
    EXPECT_EQ(two.streams[2].packetTimes, std::vector<double>{times[1]});

    const RunResult join =
        runTool({"join", first.string(), second.string(), "-o", joined.string()});
    ASSERT_EQ(join.status, 0) << join.err;
    const MediaInfo whole = probeMedia(joined);
    // Still four streams: a second copy of the font, one from each piece, would make five.
    ASSERT_EQ(whole.streams.size(), 4u);
    EXPECT_EQ(whole.streams[2].packetData, in.streams[2].packetData);
    EXPECT_EQ(whole.streams[2].packetTimes, times);
    // Exactly the two chapters of the source, so one repeated or cut at the joint between the
    // pieces would fail here.
    EXPECT_EQ(readLayout(joined).chapters, kChapters);
    EXPECT_EQ(readLayout(joined).extradata[3], "the bytes of a font");
}
