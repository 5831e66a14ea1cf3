// `render` on video as editors need it: colours that come back unchanged,
// frames stretched as they are seen (turned upright, square pixels), widths
// that 4:2:0 holds, the source's codec, chroma, alpha and HDR descriptions
// kept, damaged sources refused, and frames in order through the overlapped
// stages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Harness.h"

using namespace pellux::clitest;
namespace fs = std::filesystem;

namespace {

const StreamInfo& video(const MediaInfo& info) {
    static const StreamInfo none;
    for (const StreamInfo& s : info.streams) {
        if (s.type == "video") return s;
    }
    ADD_FAILURE() << "no video stream";
    return none;
}

// The byte at column x, row y of a plane `width` bytes wide starting at
// `offset` in `frames`.
int at(const std::string& frames, std::size_t offset, int width, int x, int y) {
    return static_cast<unsigned char>(frames.at(offset + static_cast<std::size_t>(y) * width + x));
}

// Three frames of testsrc2 at `size`, through `filters` (may be empty), in
// the codec and options given.
void makeClip(const fs::path& path, const std::string& size, const std::string& filters,
              const std::vector<std::string>& codec) {
    std::vector<std::string> args = {"-f", "lavfi", "-i",
                                     "testsrc2=size=" + size + ":rate=10:duration=0.3"};
    if (!filters.empty()) args.insert(args.end(), {"-vf", filters});
    args.insert(args.end(), codec.begin(), codec.end());
    args.push_back(path.string());
    runFfmpeg(args);
}

}  // namespace

// Flat patches of grey, red, green, blue, dark and light, 32 pixels wide
// between two neutral margins (256 x 144), their Y, U and V values set
// directly (BT.709 values of colours inside the gamut) and coded losslessly
// in 8-bit 4:2:0. At a ratio of 2.5 the frame is 360 wide and the protected
// centre moves by (360 - 256) / 2 = 52 columns; at 21:9 it is
// 144 * 64 / 27 = 341.3, of which the nearest width 4:2:0 keeps whole chroma
// samples in (a difference from 256 that is a multiple of 4) is 340, and
// moves by 42. In the centre every Y, and every U and V beyond the reach of
// the chroma filters from the patches' edges, must come back.
TEST(VideoFidelity, LosslessRoundTripKeepsTheCentresValues) {
    TempDir dir;
    const fs::path source = dir / "patches.mp4";
    const int patches[8][3] = {{70, 128, 128}, {126, 128, 128}, {80, 112, 198},  {149, 74, 64},
                               {60, 198, 122}, {30, 128, 128},  {220, 128, 128}, {70, 128, 128}};
    // The value of plane `c` for the patch under X, whose width is `width`
    // samples in that plane.
    auto plane = [&](int c, int width) {
        std::string expression = std::to_string(patches[7][c]);
        for (int p = 6; p >= 0; --p) {
            expression = "if(lt(X," + std::to_string(width * (p + 1)) + ")," +
                         std::to_string(patches[p][c]) + "," + expression + ")";
        }
        return expression;
    };
    runFfmpeg({"-f", "lavfi", "-i", "color=c=black:s=256x144:r=10:d=0.3", "-vf",
               "format=yuv420p,geq=lum='" + plane(0, 32) + "':cb='" + plane(1, 16) + "':cr='" +
                   plane(2, 16) + "'",
               "-c:v", "libx264", "-qp", "0", "-preset", "ultrafast", "-colorspace", "bt709",
               "-color_primaries", "bt709", "-color_trc", "bt709", source.string()});
    const std::string in = decodeFrames(source, "yuv420p");
    const std::size_t inFrame = 256 * 144 * 3 / 2;
    ASSERT_EQ(in.size(), 3 * inFrame);

    struct Case {
        std::vector<std::string> format;
        int width;
    };
    const Case cases[] = {{{"--format", "custom", "--aspect", "2.5"}, 360},
                          {{"--format", "21:9"}, 340}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " wide");
        const fs::path target = dir / (std::to_string(c.width) + ".mp4");
        std::vector<std::string> args = {
            "render", source.string(),    "-o", target.string(), "--crf",
            "0",      "--protected-area", "80"};
        args.insert(args.end(), c.format.begin(), c.format.end());
        const RunResult result = runTool(args);
        ASSERT_EQ(result.status, 0) << result.err;
        const MediaInfo info = probeMedia(target);
        const StreamInfo& out = video(info);
        ASSERT_EQ(out.width, c.width);
        ASSERT_EQ(out.height, 144);
        ASSERT_EQ(out.pixelFormat, "yuv420p");

        const std::string got = decodeFrames(target, "yuv420p");
        const int width = c.width;
        const int chromaWidth = width / 2;
        const std::size_t outFrame = static_cast<std::size_t>(width) * 144 * 3 / 2;
        ASSERT_EQ(got.size(), 3 * outFrame);
        const int shift = (width - 256) / 2;
        for (int frame = 0; frame < 3; ++frame) {
            const std::size_t inY = frame * inFrame;
            const std::size_t outY = frame * outFrame;
            for (int patch = 1; patch <= 6; ++patch) {
                SCOPED_TRACE("frame " + std::to_string(frame) + ", patch " + std::to_string(patch));
                // Inside the patch, four pixels from its edges.
                const int left = 32 * patch + 4;
                const int right = 32 * patch + 28;
                for (int y = 4; y < 140; ++y) {
                    for (int x = left; x < right; ++x) {
                        ASSERT_EQ(at(got, outY, width, x + shift, y), at(in, inY, 256, x, y))
                            << "Y at " << x << ", " << y;
                    }
                }
                // Chroma: the patch's value, at the output's chroma samples
                // whose two columns lie ten pixels or more inside the patch.
                for (int plane = 0; plane < 2; ++plane) {
                    const std::size_t inC = inY + 256 * 144 + plane * 128 * 72;
                    const std::size_t outC =
                        outY + static_cast<std::size_t>(width) * 144 + plane * chromaWidth * 72;
                    const int expected = patches[patch][1 + plane];
                    ASSERT_EQ(at(in, inC, 128, 16 * patch + 8, 36), expected);
                    for (int y = 5; y < 67; ++y) {
                        for (int x = (left + 6 + shift + 1) / 2; 2 * x + 1 < right - 6 + shift;
                             ++x) {
                            ASSERT_EQ(at(got, outC, chromaWidth, x, y), expected)
                                << (plane == 0 ? "U" : "V") << " at " << x << ", " << y;
                        }
                    }
                }
            }
        }
    }
}

// A clip stored 64 x 36 with a quarter turn is seen 36 x 64. Stretched to
// 16:9 as seen, it is 64 * 16 / 9 = 113.8; in 4:2:0 the nearest width that
// differs from 36 by a multiple of 4 is 112 (113.8 lies 1.8 from it and 2.2
// from 116). It is written upright without a display matrix; its protected
// centre is ffmpeg's own upright picture moved by (112 - 36) / 2 = 38 columns.
TEST(VideoFidelity, RotatedClipIsStretchedAsSeenAndWrittenUpright) {
    TempDir dir;
    const fs::path stored = dir / "stored.mp4";
    makeClip(stored, "64x36", "",
             {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    const fs::path rotated = dir / "rotated.mp4";
    runFfmpeg(
        {"-i", stored.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", rotated.string()});
    ASSERT_NE(video(probeMedia(rotated)).rotation, 0);

    const fs::path target = dir / "wide.mkv";
    const RunResult result = runTool({"render", rotated.string(), "-o", target.string(), "--codec",
                                      "ffv1", "--protected-area", "60"});
    ASSERT_EQ(result.status, 0) << result.err;
    const MediaInfo info = probeMedia(target);
    const StreamInfo& out = video(info);
    EXPECT_EQ(out.width, 112);
    EXPECT_EQ(out.height, 64);
    EXPECT_EQ(out.rotation, 0);

    // Luma, which no chroma layout resamples.
    const std::string upright = decodeFrames(rotated, "yuv444p");
    const std::string got = decodeFrames(target, "yuv444p");
    ASSERT_EQ(upright.size(), 3u * 36 * 64 * 3);
    ASSERT_EQ(got.size(), 3u * 112 * 64 * 3);
    // The protected 60 % of 36 columns: 8 to 27.
    double difference = 0;
    int values = 0;
    for (int frame = 0; frame < 3; ++frame) {
        for (int y = 0; y < 64; ++y) {
            for (int x = 8; x < 28; ++x) {
                const int want = at(upright, frame * 36 * 64 * 3, 36, x, y);
                const int have = at(got, frame * 112 * 64 * 3, 112, x + 38, y);
                difference += std::abs(want - have);
                ++values;
            }
        }
    }
    EXPECT_LT(difference / values, 2.0);
}

// Non-square pixels: the ratio asked for is the ratio seen, and the result
// has square pixels.
TEST(VideoFidelity, NonSquarePixelsShowTheRatioAskedFor) {
    struct Case {
        const char* name;
        const char* size;
        const char* shape;
        const char* format;
        double ratio;
    };
    const Case cases[] = {
        {"PAL 4:3 to 16:9", "720x576", "16/15", "16:9", 16.0 / 9.0},
        {"HDV to 21:9", "1440x1080", "4/3", "21:9", 64.0 / 27.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path source = dir / "source.mp4";
        makeClip(source, c.size, std::string("setsar=") + c.shape,
                 {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
        const fs::path target = dir / "out.mp4";
        const RunResult result =
            runTool({"render", source.string(), "-o", target.string(), "--format", c.format});
        ASSERT_EQ(result.status, 0) << result.err;
        const MediaInfo info = probeMedia(target);
        const StreamInfo& out = video(info);
        const double seen = static_cast<double>(out.width) * out.aspectNum /
                            (static_cast<double>(out.height) * out.aspectDen);
        EXPECT_NEAR(seen / c.ratio, 1.0, 0.01) << out.width << " x " << out.height;
        EXPECT_EQ(out.aspectNum, out.aspectDen);
    }
}

// 640 x 480 at 16:9 is 853.3 wide: 4:2:0 takes the nearest even width;
// --width and --size give exactly what they ask.
TEST(VideoFidelity, HalvedChromaGetsAnEvenWidthAndExactSizesAreKept) {
    TempDir dir;
    const fs::path source = dir / "source.mp4";
    makeClip(source, "640x480", "",
             {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    struct Case {
        std::vector<std::string> options;
        int width;  // 0: even, within 0.5 % of 16:9
        int height;
    };
    const Case cases[] = {
        {{}, 0, 480},
        {{"--width", "700"}, 700, 480},
        {{"--size", "1280x720"}, 1280, 720},
    };
    for (const Case& c : cases) {
        const std::string label = c.options.empty() ? "defaults" : c.options.front();
        SCOPED_TRACE(label);
        const fs::path target = dir / (label + ".mp4");
        std::vector<std::string> args = {"render", source.string(), "-o", target.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult result = runTool(args);
        ASSERT_EQ(result.status, 0) << result.err;
        const MediaInfo info = probeMedia(target);
        const StreamInfo& out = video(info);
        EXPECT_EQ(out.pixelFormat, "yuv420p");
        EXPECT_EQ(out.height, c.height);
        if (c.width == 0) {
            EXPECT_EQ(out.width % 2, 0) << out.width;
            EXPECT_NEAR(out.width / 480.0 / (16.0 / 9.0), 1.0, 0.005) << out.width;
        } else {
            EXPECT_EQ(out.width, c.width);
        }
    }
}

// The slice grid FFV1's decoder reads from the header of `video`
// ("3x2": three slices across, two down).
std::string ffv1Slices(const fs::path& video) {
    const std::string log = ffmpegLog(
        "debug", {"-debug", "pict", "-i", video.string(), "-frames:v", "1", "-f", "null", "-"});
    const std::size_t at = log.find(" slices:");
    if (at == std::string::npos) return "no slices in the log:\n" + log;
    const std::size_t start = at + 8;
    return log.substr(start, log.find(' ', start) - start);
}

// FFV1 is written in sixteen slices where the frame has room for them, so
// that the encoder's threads code at once, not in FFmpeg's four; in fewer
// where it has not (slices 64 pixels a side at least), and in FFmpeg's four
// in a small frame. The count comes from the frame alone: the file is the
// same, packet for packet, whatever the threads.
TEST(VideoFidelity, Ffv1IsSlicedForTheEncodersThreadsByTheFrameAlone) {
    TempDir dir;
    struct Case {
        const char* size;    // the source's; the output is 16:9 at its height
        const char* slices;  // across x down
    };
    for (const Case c : {Case{"384x288", "4x4"}, Case{"192x144", "3x2"}, Case{"96x72", "2x2"}}) {
        SCOPED_TRACE(c.size);
        const fs::path source = dir / (std::string(c.size) + ".mkv");
        makeClip(source, c.size, "", {"-c:v", "ffv1", "-level", "3", "-pix_fmt", "yuv420p"});
        std::vector<std::vector<std::string>> packets;
        for (const char* threads : {"1", "3"}) {
            const fs::path target = dir / (std::string(c.size) + "-" + threads + ".mkv");
            const RunResult result =
                runTool({"render", source.string(), "-o", target.string(), "--threads", threads});
            ASSERT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(ffv1Slices(target), c.slices) << threads;
            const MediaInfo info = probeMedia(target);
            const StreamInfo& out = video(info);
            EXPECT_EQ(out.codec, "ffv1");
            EXPECT_EQ(out.pixelFormat, "yuv420p");
            packets.push_back(out.packetData);
        }
        EXPECT_EQ(packets[0], packets[1]);
    }
}

// By default a video is written in its own codec family, profile, pixel
// format and chroma, its alpha included.
TEST(VideoFidelity, TheSourcesCodecAndPixelFormatAreKept) {
    struct Case {
        const char* name;
        const char* file;
        const char* filters;
        std::vector<std::string> codec;
        const char* codecName;
        const char* pixelFormat;  // as the decoder gives it: 12 bits for ProRes 4444
        const char* profile;      // nullptr: not checked
    };
    const Case cases[] = {
        {"ProRes LT",
         "lt.mov",
         "",
         {"-c:v", "prores_ks", "-profile:v", "1", "-pix_fmt", "yuv422p10le"},
         "prores",
         "yuv422p10le",
         "LT"},
        {"HEVC 10-bit",
         "hevc.mkv",
         "",
         {"-c:v", "libx265", "-x265-params", "log-level=error", "-pix_fmt", "yuv420p10le"},
         "hevc",
         "yuv420p10le",
         "Main 10"},
        {"H.264 4:2:2",
         "422.mkv",
         "",
         {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv422p"},
         "h264",
         "yuv422p",
         nullptr},
        {"ProRes 4444 with alpha",
         "alpha.mov",
         "format=yuva444p10le,geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':a='512'",
         {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le"},
         "prores",
         "yuva444p12le",
         "4444"},
        {"FFV1 4:4:4",
         "444.mkv",
         "",
         {"-c:v", "ffv1", "-pix_fmt", "yuv444p"},
         "ffv1",
         "yuv444p",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path source = dir / c.file;
        makeClip(source, "96x72", c.filters, c.codec);
        const fs::path target = dir / (std::string("out-") + c.file);
        const RunResult result = runTool({"render", source.string(), "-o", target.string()});
        ASSERT_EQ(result.status, 0) << result.err;
        const MediaInfo info = probeMedia(target);
        const StreamInfo& out = video(info);
        EXPECT_EQ(out.codec, c.codecName);
        EXPECT_EQ(out.pixelFormat, c.pixelFormat);
        if (c.profile != nullptr) {
            EXPECT_EQ(out.profile, c.profile);
        }
        EXPECT_EQ(out.width, 128);
        if (std::string(c.pixelFormat) == "yuva444p12le") {
            // The alpha plane of the centre: 512 of 1023, about 128 of 255.
            const std::string frames = decodeFrames(target, "yuva444p");
            ASSERT_EQ(frames.size(), 3u * 128 * 72 * 4);
            EXPECT_NEAR(at(frames, 3 * 128 * 72, 128, 64, 36), 128, 2);
        }
    }
}

// HDR10's mastering display and light level, written by x265 into each
// frame's SEI, come back on the frames of the result.
TEST(VideoFidelity, HdrDescriptionsAreKept) {
    TempDir dir;
    const fs::path source = dir / "hdr.mkv";
    makeClip(source, "96x72", "",
             {"-c:v", "libx265", "-pix_fmt", "yuv420p10le", "-x265-params",
              "log-level=error:master-display=G(13250,34500)B(7500,3000)R(34000,16000)"
              "WP(15635,16450)L(10000000,50):max-cll=1000,400",
              "-color_primaries", "bt2020", "-color_trc", "smpte2084", "-colorspace", "bt2020nc"});
    const FrameHdr in = firstFrameHdr(source);
    ASSERT_EQ(in.mastering,
              "R(34000,16000) G(13250,34500) B(7500,3000) WP(15635,16450) L(10000000,50)");
    ASSERT_EQ(in.lightLevel, "CLL(1000,400)");
    const fs::path target = dir / "out.mkv";
    const RunResult result = runTool({"render", source.string(), "-o", target.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    const MediaInfo info = probeMedia(target);
    const StreamInfo& out = video(info);
    EXPECT_EQ(out.codec, "hevc");
    EXPECT_EQ(out.colorTransfer, "smpte2084");
    const FrameHdr got = firstFrameHdr(target);
    EXPECT_EQ(got.mastering, in.mastering);
    EXPECT_EQ(got.lightLevel, in.lightLevel);
}

// The encoder settings reach x264, which writes its options into the stream.
TEST(VideoFidelity, EncoderPresetAndBitrateReachTheEncoder) {
    TempDir dir;
    const fs::path source = dir / "source.mp4";
    makeClip(source, "160x90", "",
             {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> written;  // in x264's option text
    };
    const Case cases[] = {
        {{"--encoder-preset", "ultrafast"}, {"subme=0", "crf=18.0"}},
        {{"--encoder-preset", "veryslow"}, {"subme=10"}},
        {{"--bitrate", "300k"}, {"rc=abr", "bitrate=300"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.front() + " " + c.options.back());
        const fs::path target = dir / (c.options.back() + ".mp4");
        std::vector<std::string> args = {"render", source.string(), "-o", target.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult result = runTool(args);
        ASSERT_EQ(result.status, 0) << result.err;
        const std::string bytes = readFile(target);
        for (const std::string& option : c.written) {
            EXPECT_TRUE(mentions(bytes, " " + option + " ")) << option;
        }
    }
}

// Options of h264 and h265 on a source kept in another codec are refused
// with the file named, and nothing is written.
TEST(VideoFidelity, QualityOptionsOfAnotherCodecAreRefused) {
    TempDir dir;
    const fs::path source = dir / "source.mov";
    makeClip(source, "48x36", "", {"-c:v", "prores_ks"});
    const RunResult result =
        runTool({"render", source.string(), "-o", (dir / "out.mov").string(), "--crf", "20"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(mentions(result.err, "source.mov")) << result.err;
    EXPECT_TRUE(mentions(result.err, "--codec h264")) << result.err;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"source.mov"});
}

// FFV1 with slice checksums, bytes flipped in the middle of the file: the
// decoder reports the damage. The job fails naming the file and writes
// nothing; with --allow-damaged it goes on and says how many frames were
// damaged.
TEST(VideoFidelity, DamagedSourcesFailUnlessAllowed) {
    TempDir dir;
    const fs::path whole = dir / "whole.mkv";
    runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=10:duration=1", "-c:v", "ffv1",
               "-level", "3", "-slicecrc", "1", "-slices", "4", whole.string()});
    std::string bytes = readFile(whole);
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i) bytes[i] ^= 0x5A;
    const fs::path damaged = dir / "damaged.mkv";
    writeFile(damaged, bytes);
    fs::remove(whole);

    const RunResult refused = runTool({"render", damaged.string(), "-o", (dir / "a.mkv").string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(mentions(refused.err, "damaged.mkv")) << refused.err;
    EXPECT_TRUE(mentions(refused.err, "damaged")) << refused.err;
    EXPECT_TRUE(mentions(refused.err, "--allow-damaged")) << refused.err;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"damaged.mkv"});

    const RunResult allowed =
        runTool({"render", damaged.string(), "-o", (dir / "b.mkv").string(), "--allow-damaged"});
    EXPECT_EQ(allowed.status, 0) << allowed.err;
    EXPECT_TRUE(mentions(allowed.err, "warning")) << allowed.err;
    EXPECT_TRUE(mentions(allowed.err, "damaged frames")) << allowed.err;
    EXPECT_EQ(video(probeMedia(dir / "b.mkv")).packetData.size(), 10u);
}

// Twenty frames at irregular times, each one flat grey of its own level
// (16 + 9 N): through the overlapped stages every frame comes out with its
// own level at its own time, in order.
TEST(VideoFidelity, FramesKeepTheirOrderAndTimesThroughTheStages) {
    TempDir dir;
    const fs::path source = dir / "vfr.mkv";
    runFfmpeg({"-f", "lavfi", "-i", "color=c=black:s=48x36:r=10:d=2", "-vf",
               "format=yuv420p,geq=lum='16+9*N':cb=128:cr=128,settb=1/1000,"
               "setpts='(N*0.1+0.04*eq(mod(N,3),0))/TB'",
               "-fps_mode", "passthrough", "-enc_time_base", "1/1000", "-c:v", "ffv1",
               source.string()});
    const fs::path target = dir / "out.mkv";
    const RunResult result = runTool({"render", source.string(), "-o", target.string()});
    ASSERT_EQ(result.status, 0) << result.err;

    std::vector<double> inTimes = video(probeMedia(source)).packetTimes;
    std::vector<double> outTimes = video(probeMedia(target)).packetTimes;
    ASSERT_EQ(inTimes.size(), 20u);
    ASSERT_EQ(outTimes.size(), 20u);
    for (std::size_t i = 0; i < 20; ++i) {
        EXPECT_NEAR(inTimes[i], 0.1 * i + (i % 3 == 0 ? 0.04 : 0), 1e-3) << i;
        EXPECT_NEAR(outTimes[i], inTimes[i], 1e-3) << i;
    }
    const std::string frames = decodeFrames(target, "yuv420p");
    const std::size_t frameBytes = 64 * 36 * 3 / 2;
    ASSERT_EQ(frames.size(), 20 * frameBytes);
    for (int n = 0; n < 20; ++n) {
        for (int x = 24; x < 40; ++x) {
            ASSERT_EQ(at(frames, n * frameBytes, 64, x, 18), 16 + 9 * n) << "frame " << n;
        }
    }
}
