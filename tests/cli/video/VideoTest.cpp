// `render` on video: every frame stretched, audio copied bit for bit,
// timestamps and metadata kept, frame ranges with their audio.
#include <gtest/gtest.h>

#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "Harness.h"

using namespace pellux::clitest;
namespace fs = std::filesystem;

namespace {

// 1.5 s of 120 x 90 at 10 frames per second with two AAC streams, a creation
// time, a quarter-turn rotation and BT.709 colour tags.
class VideoFixture : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the two ffmpeg runs are paid for once. The
    // tests share the clip, so each must only read it and write into a TempDir of its own.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        const std::string plain = (*dir_ / "plain.mp4").string();
        runFfmpeg({"-f",
                   "lavfi",
                   "-i",
                   "testsrc=size=120x90:rate=10:duration=1.5",
                   "-f",
                   "lavfi",
                   "-i",
                   "sine=frequency=440:duration=1.5",
                   "-f",
                   "lavfi",
                   "-i",
                   "sine=frequency=660:duration=1.5",
                   "-map",
                   "0",
                   "-map",
                   "1",
                   "-map",
                   "2",
                   "-c:v",
                   "libx264",
                   "-preset",
                   "ultrafast",
                   "-pix_fmt",
                   "yuv420p",
                   "-color_primaries",
                   "bt709",
                   "-color_trc",
                   "bt709",
                   "-colorspace",
                   "bt709",
                   "-c:a",
                   "aac",
                   "-b:a:0",
                   "64k",
                   "-b:a:1",
                   "96k",
                   "-metadata",
                   "creation_time=2024-05-06T07:08:09.000000Z",
                   plain});
        // The rotation goes in on a stream copy, where ffmpeg turns the tag
        // into the display matrix.
        runFfmpeg({"-i", plain, "-map", "0", "-c", "copy", "-metadata:s:v:0", "rotate=90",
                   "-metadata", "creation_time=2024-05-06T07:08:09.000000Z", clip().string()});
    }
    // The directory is held by a raw static pointer, so nothing else deletes it. Resetting the
    // pointer lets a repeated run of the suite set up a fresh one.
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Valid only between suite set-up and tear-down, since it dereferences `dir_`.
    static fs::path clip() { return *dir_ / "clip.mp4"; }
    static TempDir* dir_;
};

TempDir* VideoFixture::dir_ = nullptr;

// Looks a stream up without ever indexing past the end: a bad index records a test failure and
// yields an empty StreamInfo, so the caller's later checks can go on. The result refers into
// `info`, so a caller that passes a temporary must copy what it needs within the same statement.
const StreamInfo& stream(const MediaInfo& info, std::size_t index) {
    // Static, because a reference to it is returned.
    static const StreamInfo none;
    if (index >= info.streams.size()) {
        ADD_FAILURE() << "no stream " << index;
        return none;
    }
    return info.streams[index];
}

}  // namespace

TEST_F(VideoFixture, EveryFrameStretchedAudioCopiedMetadataKept) {
    TempDir out;
    const fs::path target = out / "out.mp4";
    const RunResult result = runTool({"render", clip().string(), "-o", target.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    // The listing must hold the target alone, so a temporary file left beside it would fail the
    // test too.
    EXPECT_EQ(out.entries(), std::vector<std::string>{"out.mp4"});
    EXPECT_EQ(result.err, "");  // no progress bar when standard error is not a terminal

    const MediaInfo in = probeMedia(clip());
    const MediaInfo got = probeMedia(target);
    ASSERT_EQ(got.streams.size(), 3u);
    const StreamInfo& video = stream(got, 0);
    EXPECT_EQ(video.type, "video");
    EXPECT_EQ(video.codec, "h264");
    // Turned upright, 90 x 120 is seen; 120 * 16 / 9 = 213.3, and 4:2:0 takes
    // the nearest even width.
    EXPECT_EQ(video.width, 214);
    EXPECT_EQ(video.height, 120);
    EXPECT_EQ(video.pixelFormat, "yuv420p");
    // One packet for each frame: 1.5 s at 10 frames per second is 15.
    EXPECT_EQ(video.packetData.size(), 15u);
    EXPECT_EQ(video.colorPrimaries, "bt709");
    EXPECT_EQ(video.colorTransfer, "bt709");
    EXPECT_EQ(video.colorSpace, "bt709");
    // The input must carry a rotation for the next check to mean anything. The output's pixels are
    // already upright, so a rotation kept there would make a player turn them a second time.
    EXPECT_NE(stream(in, 0).rotation, 0);
    EXPECT_EQ(video.rotation, 0);
    EXPECT_EQ(got.tags.count("creation_time"), 1u);
    EXPECT_EQ(got.tags.at("creation_time"), in.tags.at("creation_time"));

    // Packets are listed in the order they are stored, which for H.264 can differ from the order
    // of display. Sorting both lists pairs each output frame with its input frame.
    auto sorted = [](std::vector<double> t) {
        std::sort(t.begin(), t.end());
        return t;
    };
    const auto inTimes = sorted(stream(in, 0).packetTimes);
    const auto outTimes = sorted(video.packetTimes);
    ASSERT_EQ(outTimes.size(), inTimes.size());
    for (std::size_t i = 0; i < inTimes.size(); ++i) EXPECT_NEAR(outTimes[i], inTimes[i], 1e-6);

    for (std::size_t s : {1u, 2u}) {
        EXPECT_EQ(stream(got, s).codec, "aac");
        // Guards the comparison below, which two empty lists would pass.
        ASSERT_FALSE(stream(in, s).packetData.empty());
        EXPECT_EQ(stream(got, s).packetData, stream(in, s).packetData) << "audio stream " << s;
    }
}

TEST_F(VideoFixture, FrameRangeKeepsTheAudioOfTheSameSpan) {
    TempDir out;
    const fs::path target = out / "part.mkv";
    const RunResult result = runTool(
        {"render", clip().string(), "-o", target.string(), "--frames", "3-7", "--codec", "ffv1"});
    ASSERT_EQ(result.status, 0) << result.err;
    const MediaInfo in = probeMedia(clip());
    const MediaInfo got = probeMedia(target);
    ASSERT_EQ(got.streams.size(), 3u);
    EXPECT_EQ(stream(got, 0).codec, "ffv1");
    // The range includes both ends: frames 3, 4, 5, 6 and 7 make 5 packets.
    EXPECT_EQ(stream(got, 0).packetData.size(), 5u);
    // The frames keep their times in the clip: frame 3 at 0.3 s.
    EXPECT_NEAR(stream(got, 0).packetTimes.front(), 0.3, 1e-6);
    for (std::size_t s : {1u, 2u}) {
        const auto& inPackets = stream(in, s).packetData;
        const auto& inTimes = stream(in, s).packetTimes;
        const auto& outPackets = stream(got, s).packetData;
        // Needed before `front()` below, which is undefined on an empty list.
        ASSERT_FALSE(outPackets.empty());
        // The copied packets are the input's, unchanged and in a row, from
        // the first that starts at frame 3 (0.3 s) to the last that starts
        // before the end of frame 7 (0.8 s).
        const auto first = std::find(inPackets.begin(), inPackets.end(), outPackets.front());
        ASSERT_NE(first, inPackets.end());
        const std::size_t start = static_cast<std::size_t>(first - inPackets.begin());
        // The span must lie strictly inside the input, with at least one packet before it and one
        // after, because the time checks below read the neighbours at `start - 1` and `start +
        // outPackets.size()`.
        ASSERT_GT(start, 0u);
        ASSERT_LT(start + outPackets.size(), inPackets.size());
        for (std::size_t i = 0; i < outPackets.size(); ++i) {
            EXPECT_EQ(outPackets[i], inPackets[start + i]) << "stream " << s << " packet " << i;
        }
        // Each end is pinned from both sides: the first copied packet starts no earlier than 0.3 s
        // and the one before it does, while the last starts before 0.8 s and the one after it does
        // not. A packet too many or too few at either end therefore fails.
        EXPECT_GE(inTimes[start], 0.3 - 1e-6);
        EXPECT_LT(inTimes[start - 1], 0.3);
        EXPECT_LT(inTimes[start + outPackets.size() - 1], 0.8);
        EXPECT_GE(inTimes[start + outPackets.size()], 0.8 - 1e-6);
    }
}

TEST_F(VideoFixture, VariableFrameRateTimestampsAreKept) {
    TempDir out;
    // The setpts expression below adds its corrections one after another. Frame 2 is at 0.2 + 0.1
    // = 0.3, frame 3 at 0.3 + 0.1 - 0.05 = 0.35, and frame 4 at 0.4 + 0.1 - 0.05 + 0.2 = 0.65. The
    // 1/1000 time base can hold each of these exactly.
    const fs::path vfr = out / "vfr.mkv";
    // Frame times 0, 0.1, 0.3, 0.35, 0.65, 0.75, ...: gaps of 0.1, 0.2, 0.05 and 0.3.
    runFfmpeg(
        {"-f", "lavfi", "-i", "testsrc=size=64x36:rate=10:duration=1", "-vf",
         "settb=1/1000,setpts='(N*0.1+if(gte(N,2),0.1,0)+if(gte(N,3),-0.05,0)+if(gte(N,4),0.2,0))/"
         "TB'",
         "-fps_mode", "passthrough", "-enc_time_base", "1/1000", "-c:v", "ffv1", vfr.string()});
    const fs::path target = out / "out.mkv";
    const RunResult result = runTool({"render", vfr.string(), "-o", target.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    // Plain `auto` copies the times out, since the MediaInfo they belong to is gone at the end of
    // the statement.
    auto in = stream(probeMedia(vfr), 0).packetTimes;
    auto got = stream(probeMedia(target), 0).packetTimes;
    std::sort(in.begin(), in.end());
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got.size(), in.size());
    // Makes the reads of `in[2]` and `in[3]` below valid.
    ASSERT_GE(in.size(), 5u);
    EXPECT_NEAR(in[3] - in[2], 0.05, 1e-3);  // the fixture really is irregular
    // The tolerance is one tick of the millisecond time base, far below the smallest gap of 0.05
    // s.
    for (std::size_t i = 0; i < in.size(); ++i) EXPECT_NEAR(got[i], in[i], 1e-3) << i;
}

TEST_F(VideoFixture, TenBitSourcesStayTenBitAndProResIs422) {
    TempDir out;
    const fs::path deep = out / "deep.mkv";
    runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=120x90:rate=10:duration=0.5", "-c:v", "ffv1",
               "-pix_fmt", "yuv420p10le", deep.string()});
    // `codec` is what the command line is given and `codecName` what the probe reports; they
    // differ for H.265, which is probed as hevc.
    struct Case {
        const char* codec;
        const char* name;
        const char* codecName;
        const char* pixelFormat;
    };
    // The target's extension picks the container, so the table covers MP4, Matroska and MOV. The
    // names differ, so that no case writes over another's file.
    const Case cases[] = {{"h264", "a.mp4", "h264", "yuv420p10le"},
                          {"h265", "b.mkv", "hevc", "yuv420p10le"},
                          {"prores", "c.mov", "prores", "yuv422p10le"},
                          {"ffv1", "d.mkv", "ffv1", "yuv420p10le"}};
    for (const Case& c : cases) {
        const fs::path target = out / c.name;
        const RunResult result =
            runTool({"render", deep.string(), "-o", target.string(), "--codec", c.codec});
        ASSERT_EQ(result.status, 0) << c.codec << ": " << result.err;
        const MediaInfo info = probeMedia(target);
        const StreamInfo& video = stream(info, 0);
        EXPECT_EQ(video.codec, c.codecName);
        EXPECT_EQ(video.pixelFormat, c.pixelFormat) << c.codec;
        // The source has no rotation, so its height stays 90 and the width is 90 * 16 / 9 = 160,
        // already even.
        EXPECT_EQ(video.width, 160);
        // 0.5 s at 10 frames per second is 5 frames.
        EXPECT_EQ(video.packetData.size(), 5u);
    }
}

TEST_F(VideoFixture, OddStretchedWidthIsEncodedWhole) {
    TempDir out;
    const fs::path target = out / "odd.mp4";
    // An exact odd width, which 4:2:0 cannot hold.
    const RunResult result =
        runTool({"render", clip().string(), "-o", target.string(), "--width", "213"});
    ASSERT_EQ(result.status, 0) << result.err;
    const MediaInfo info = probeMedia(target);
    const StreamInfo& video = stream(info, 0);
    // Without `--width` the same clip comes out 214 wide. A width asked for is kept as it is, and
    // the pixel format gives way instead: 4:4:4 has a chroma sample for every pixel and so needs
    // no even width.
    EXPECT_EQ(video.width, 213);
    EXPECT_EQ(video.pixelFormat, "yuv444p");
}

TEST_F(VideoFixture, InterruptRemovesThePartialOutput) {
    TempDir out;
    const fs::path longClip = out / "long.mkv";
    runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=640x360:rate=25:duration=10", "-c:v", "ffv1",
               longClip.string()});
    const fs::path target = out / "out.mkv";
    const pid_t child = fork();
    if (child == 0) {
        // Only the child's standard output is discarded; its standard error still reaches the
        // test's log.
        const char* devnull = "/dev/null";
        freopen(devnull, "w", stdout);
        // Lossless output grows from the first frames on.
        execl(PELLUX_STRETCH_PROGRAM, PELLUX_STRETCH_PROGRAM, "render", longClip.c_str(), "-o",
              target.c_str(), "--codec", "ffv1", static_cast<char*>(nullptr));
        // Reached only when execl fails. `_exit` ends the child at once, without running the exit
        // handlers and flushing the buffers it inherited from the test program.
        _exit(127);
    }
    // Wait until the partial output has data, then press Ctrl-C.
    bool started = false;
    // Polls every 10 ms, up to 3000 times, so a render that never starts writing ends the wait
    // after about 30 s.
    for (int i = 0; i < 3000 && !started; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const std::string& name : out.entries()) {
            // The size limit makes sure that frame data has been written, so the signal arrives in
            // the middle of the render and not while the file is still being set up.
            if (name.find(".partial-") != std::string::npos && fs::file_size(out / name) > 50000) {
                started = true;
            }
        }
    }
    ASSERT_TRUE(started) << "the render never started writing";
    kill(child, SIGINT);
    int status = 0;
    // Waits for the child to end, so that the listing below is taken after its clean-up.
    waitpid(child, &status, 0);
    // The tool must exit by itself after catching the signal. A process killed by SIGINT would
    // fail here, and would have had no chance to delete its file.
    ASSERT_TRUE(WIFEXITED(status));
    // 128 plus the signal's number, 2 for SIGINT, as shells report it.
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_EQ(out.entries(), std::vector<std::string>{"long.mkv"});
}

TEST_F(VideoFixture, ProgressShowsOnATerminal) {
    TempDir out;
    const fs::path target = out / "out.mkv";
    int terminal = -1;
    // Gives the child a pseudo-terminal as its standard streams, so the tool finds a terminal on
    // standard error and draws its progress. `terminal` is the parent's end, from which everything
    // shown is read.
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl(PELLUX_STRETCH_PROGRAM, PELLUX_STRETCH_PROGRAM, "render", clip().c_str(), "-o",
              target.c_str(), "--codec", "ffv1", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string shown;
    char buffer[4096];
    // Reads until the child has closed its side, which Linux reports on this end as an error and
    // not as end of file, hence the test for `> 0`. This must come before waitpid: a child blocked
    // on a full terminal buffer would never exit.
    for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, n);
    int status = 0;
    waitpid(child, &status, 0);
    close(terminal);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << shown;
    // The count must reach the clip's full 15 frames, not merely appear.
    EXPECT_NE(shown.find("15/15 frames"), std::string::npos) << shown;
    EXPECT_NE(shown.find(" fps"), std::string::npos) << shown;
    EXPECT_NE(shown.find(" left"), std::string::npos) << shown;
}

TEST_F(VideoFixture, TruncatedVideosAreNamedAndLeaveNoOutput) {
    TempDir out;
    // An MP4 cut before its index, and a Matroska file cut mid-stream, which
    // FFmpeg would otherwise read to a quiet, early end.
    fs::copy_file(clip(), out / "cut.mp4");
    // Keeps the first 60 percent. ffmpeg writes an MP4's index after the media data unless told
    // otherwise, so the index is lost.
    fs::resize_file(out / "cut.mp4", fs::file_size(clip()) * 6 / 10);
    // A stream copy, needed only as the source of the cut file; it is removed below so that the
    // final listing holds just the two inputs.
    runFfmpeg({"-i", clip().string(), "-map", "0", "-c", "copy", (out / "whole.mkv").string()});
    fs::copy_file(out / "whole.mkv", out / "cut.mkv");
    fs::resize_file(out / "cut.mkv", fs::file_size(out / "whole.mkv") / 2);
    fs::remove(out / "whole.mkv");
    for (const char* name : {"cut.mp4", "cut.mkv"}) {
        const fs::path target = out / (std::string("out-") + name);
        const RunResult result = runTool({"render", (out / name).string(), "-o", target.string()});
        EXPECT_EQ(result.status, 1) << name;
        EXPECT_NE(result.err.find(name), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("truncated or damaged"), std::string::npos) << result.err;
        // A single line feed means a single line of message, with no FFmpeg log lines around it.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
    EXPECT_EQ(out.entries(), (std::vector<std::string>{"cut.mkv", "cut.mp4"}));
}

// 25 frames at 160 x 90, then 25 at 640 x 360 in the same stream: with
// --allow-damaged the frames the decoder gives no picture for are said to be
// dropped, and the warning's counts add up to the stream's 50 packets and
// agree with the frames the output holds.
TEST(VideoCounts, FramesDroppedWithDamageAllowedAreCounted) {
    TempDir dir;
    runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=160x90:rate=25:d=1", "-c:v", "libx264",
               "-pix_fmt", "yuv420p", (dir / "small.ts").string()});
    // The offset of 1 s makes this part's timestamps follow on from the first part, which lasts 1
    // s.
    runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=640x360:rate=25:d=1", "-c:v", "libx264",
               "-pix_fmt", "yuv420p", "-output_ts_offset", "1", (dir / "large.ts").string()});
    // MPEG transport streams can be joined byte after byte, which gives one stream whose picture
    // size changes halfway.
    writeFile(dir / "changing.ts", readFile(dir / "small.ts") + readFile(dir / "large.ts"));
    const fs::path output = dir / "out.mkv";
    const RunResult result = runTool({"render", (dir / "changing.ts").string(), "-o",
                                      output.string(), "--codec", "ffv1", "--allow-damaged"});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::size_t written = probeMedia(output).streams.at(0).packetData.size();
    // The matches point into `result.err`, which must stay alive and unchanged while `counts` is
    // used.
    std::smatch counts;
    ASSERT_TRUE(std::regex_search(
        result.err, counts,
        std::regex(R"(changing\.ts: (\d+) frames could not be decoded and were dropped \(.+\); )"
                   R"((\d+) frames were written)")))
        << result.err;
    const std::size_t dropped = std::stoul(counts[1]);
    // Without a dropped frame, the sums below would say nothing about how drops are counted.
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(std::stoul(counts[2]), written);
    EXPECT_EQ(dropped + written, 50u) << result.err;
}

TEST_F(VideoFixture, VideoIntoAPictureFileIsRefused) {
    TempDir out;
    const RunResult result =
        runTool({"render", clip().string(), "-o", (out / "frame.png").string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(".mp4, .mov or .mkv"), std::string::npos) << result.err;
    // The refusal must come without leaving even an empty file behind.
    EXPECT_TRUE(out.entries().empty());
}

// The image library (OpenImageIO and its dependencies, a third of a second
// to bind) is loaded for pictures only, as the dynamic loader's own log of a
// video job and of a picture job shows.
TEST_F(VideoFixture, OnlyPictureJobsLoadTheImageLibrary) {
    TempDir out;
    // Makes the glibc loader report each file it handles on standard error, where runTool collects
    // it in `err`.
    const std::map<std::string, std::string> loaderLog{{"LD_DEBUG", "files"}};
    // Matches the start of a file name, so any version suffix after the library's name is
    // accepted.
    const auto loads = [](const RunResult& run, const std::string& library) {
        return run.err.find("file=" + library) != std::string::npos;
    };
    const RunResult video =
        runTool({"render", clip().string(), "-o", (out / "clip.mkv").string()}, loaderLog);
    ASSERT_EQ(video.status, 0) << video.err;
    // Shows that the log was really written; on an empty log the two checks below would pass for
    // nothing.
    EXPECT_TRUE(loads(video, "libavcodec")) << "the loader's log is missing";
    EXPECT_FALSE(loads(video, "libOpenImageIO"));
    EXPECT_FALSE(loads(video, "pellux-pictures"));

    const RunResult picture =
        runTool({"render", PELLUX_DEMO_PHOTO, "-o", (out / "photo.png").string()}, loaderLog);
    ASSERT_EQ(picture.status, 0) << picture.err;
    EXPECT_TRUE(loads(picture, "libOpenImageIO"));
}

TEST_F(VideoFixture, CrfSetsTheQuality) {
    TempDir out;
    for (const char* crf : {"0", "51"}) {
        const RunResult result =
            runTool({"render", clip().string(), "-o", (out / (std::string(crf) + ".mp4")).string(),
                     "--crf", crf});
        ASSERT_EQ(result.status, 0) << result.err;
    }
    // Adds up the video packets alone, as the copied audio and the container would add bytes that
    // do not depend on the quality.
    auto videoBytes = [&](const char* name) {
        std::size_t bytes = 0;
        const MediaInfo info = probeMedia(out / name);
        for (const std::string& packet : stream(info, 0).packetData) {
            bytes += packet.size();
        }
        return bytes;
    };
    // Lossless against the coarsest quantiser.
    EXPECT_GT(videoBytes("0.mp4"), 4 * videoBytes("51.mp4"));
}
