// The video reader and writer on their own: decoded frames with their
// timing and colours in host worlds, and stretched worlds written back into
// a file beside the source's audio.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FramePacker.h"
#include "Harness.h"
#include "UsageError.h"
#include "VideoReader.h"
#include "VideoWriter.h"

using namespace pellux::cli;
using pellux::clitest::probeMedia;
using pellux::clitest::runFfmpeg;
using pellux::clitest::TempDir;
using pellux::host::World;

namespace {

// Half a second of 32 x 16 at 10 frames a second in one colour, red 51,
// green 102, blue 204 (0x3366CC), with a FLAC sine beside it.
class VideoFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        runFfmpeg({"-f", "lavfi", "-i", "color=c=0x3366CC:size=32x16:rate=10:duration=0.5", "-f",
                   "lavfi", "-i", "sine=frequency=440:duration=0.5", "-c:v", "ffv1", "-pix_fmt",
                   "yuv444p", "-c:a", "flac", clip().string()});
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::filesystem::path clip() { return *dir_ / "clip.mkv"; }
    static TempDir* dir_;
};

TempDir* VideoFiles::dir_ = nullptr;

// A 20 x 10 8-bit picture of one colour, the writer tests' frame size.
World flatPicture(const PF_Pixel& colour) {
    World picture(20, 10, false);
    for (A_long y = 0; y < 10; ++y) {
        for (A_long x = 0; x < 20; ++x) picture.pixel8(x, y) = colour;
    }
    return picture;
}

// The writer tests' output: FFV1 in 4:4:4 on one thread, lossless but for
// the conversion to YUV.
struct LosslessOutput {
    EncodingOptions settings;
    int threads = 1;
    Encoding encoding;

    LosslessOutput() {
        settings.codec = Codec::FFV1;
        encoding.codec = Codec::FFV1;
        encoding.format = AV_PIX_FMT_YUV444P;
    }
};

// Every pixel of an 8-bit world within `slack` of red, green, blue and opaque.
void expectColour(const World& world, int red, int green, int blue, int slack) {
    for (A_long y = 0; y < world.height(); ++y) {
        for (A_long x = 0; x < world.width(); ++x) {
            const PF_Pixel& p = world.pixel8(x, y);
            ASSERT_EQ(p.alpha, 255) << x << ", " << y;
            ASSERT_LE(std::abs(p.red - red), slack) << x << ", " << y << ": " << int(p.red);
            ASSERT_LE(std::abs(p.green - green), slack) << x << ", " << y << ": " << int(p.green);
            ASSERT_LE(std::abs(p.blue - blue), slack) << x << ", " << y << ": " << int(p.blue);
        }
    }
}

// Every frame of `path`'s video: its timing, and the first frame's picture.
struct Decoded {
    std::vector<FrameTiming> frames;
    std::optional<World> first;
};

Decoded decodeAll(VideoReader& reader, bool deep) {
    Decoded decoded;
    auto take = [&] {
        while (const std::optional<FrameTiming> frame = reader.nextFrame()) {
            decoded.frames.push_back(*frame);
            if (!decoded.first) {
                decoded.first.emplace(reader.width(), reader.height(), deep);
                LayerFiller(reader.orientation(), 1).fill(reader.frame(), *decoded.first);
            }
        }
    };
    const PacketPtr packet(av_packet_alloc());
    while (reader.read(*packet)) {
        if (packet->stream_index == reader.videoStream().index) {
            reader.decode(packet.get());
            take();
        }
        av_packet_unref(packet.get());
    }
    reader.decode(nullptr);
    take();
    return decoded;
}

}  // namespace

TEST_F(VideoFiles, ReaderGivesEveryFrameTimedAndOpaqueInTheHostsLayout) {
    VideoReader reader(clip(), 1, false);
    EXPECT_EQ(reader.width(), 32);
    EXPECT_EQ(reader.height(), 16);
    EXPECT_FALSE(reader.deep());
    EXPECT_EQ(reader.frameRate().num, 10 * reader.frameRate().den);
    const Decoded decoded = decodeAll(reader, false);
    ASSERT_EQ(decoded.frames.size(), 5u);
    EXPECT_EQ(reader.framesDecoded(), 5);
    // Matroska counts milliseconds: a frame every 100.
    for (std::size_t i = 0; i < decoded.frames.size(); ++i) {
        EXPECT_EQ(decoded.frames[i].number, static_cast<std::int64_t>(i));
        EXPECT_EQ(decoded.frames[i].pts, static_cast<std::int64_t>(i) * 100);
        EXPECT_EQ(decoded.frames[i].duration, 100);
    }
    // Through 8-bit YUV and back: within a few steps of the colour.
    expectColour(*decoded.first, 51, 102, 204, 3);
}

TEST_F(VideoFiles, ReaderFillsDeepWorldsOnTheHostsScale) {
    VideoReader reader(clip(), 1, false);
    const Decoded decoded = decodeAll(reader, true);
    ASSERT_TRUE(decoded.first);
    const World& world = *decoded.first;
    ASSERT_TRUE(world.deep());
    // v / 255 * 32768: 6554, 13107, 26214; 3 steps of 255 are 385 here.
    const PF_Pixel16& p = world.pixel16(5, 7);
    EXPECT_EQ(p.alpha, 32768);
    EXPECT_NEAR(p.red, 6554, 385);
    EXPECT_NEAR(p.green, 13107, 385);
    EXPECT_NEAR(p.blue, 26214, 385);
}

TEST_F(VideoFiles, WriterEncodesWorldsAtTheirTimesAndCopiesTheAudio) {
    TempDir out;
    const std::filesystem::path target = out / "out.mkv";
    const LosslessOutput lossless;
    {
        VideoReader source(clip(), 1, false);
        VideoWriter writer(target, source, {20, 10}, lossless.encoding, lossless.settings,
                           lossless.threads, nullptr);
        EXPECT_EQ(writer.copiedStreams(), 1);
        EXPECT_FALSE(writer.copies(source.videoStream().index));
        const World picture = flatPicture({255, 200, 100, 50});
        FramePacker packer(writer.encoder(), 1);
        for (std::int64_t pts : {0, 100, 200})
            writer.writeFrame(*packer.pack(picture, nullptr, pts, nullptr));
        const PacketPtr packet(av_packet_alloc());
        while (source.read(*packet)) {
            const int index = packet->stream_index;
            if (writer.copies(index)) {
                writer.writeCopy(*packet, source.container().streams[index]->time_base);
            }
            av_packet_unref(packet.get());
        }
        writer.drain();
        writer.finish();
    }

    VideoReader result(target, 1, false);
    EXPECT_EQ(result.width(), 20);
    EXPECT_EQ(result.height(), 10);
    const Decoded decoded = decodeAll(result, false);
    ASSERT_EQ(decoded.frames.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(decoded.frames[i].pts, static_cast<std::int64_t>(i) * 100);
    }
    expectColour(*decoded.first, 200, 100, 50, 3);

    const auto in = probeMedia(clip());
    const auto got = probeMedia(target);
    ASSERT_EQ(got.streams.size(), 2u);
    EXPECT_EQ(got.streams[0].codec, "ffv1");
    EXPECT_EQ(got.streams[1].codec, "flac");
    EXPECT_EQ(got.streams[1].packetData, in.streams[1].packetData);
}

// The packer's frames go from one stage to the next: a frame handed out is
// not written again while anyone holds it, and is taken again once let go.
TEST_F(VideoFiles, PackerReusesAFrameOnlyOnceItIsLetGo) {
    TempDir out;
    const LosslessOutput lossless;
    VideoReader source(clip(), 1, false);
    VideoWriter writer(out / "out.mkv", source, {20, 10}, lossless.encoding, lossless.settings,
                       lossless.threads, nullptr);
    FramePacker packer(writer.encoder(), 1);
    const World dark = flatPicture({255, 40, 40, 40});
    const World light = flatPicture({255, 220, 220, 220});

    FramePtr first = packer.pack(dark, nullptr, 0, nullptr);
    const std::uint8_t darkLuma = first->data[0][0];
    FramePtr second = packer.pack(light, nullptr, 100, nullptr);
    ASSERT_NE(first->data[0], second->data[0]);
    EXPECT_EQ(first->data[0][0], darkLuma);
    EXPECT_GT(second->data[0][0], darkLuma);
    EXPECT_EQ(first->pts, 0);
    EXPECT_EQ(second->pts, 100);
    EXPECT_EQ(first->width, 20);
    EXPECT_EQ(first->format, AV_PIX_FMT_YUV444P);

    const std::uint8_t* const firstRows = first->data[0];
    first.reset();
    FramePtr third = packer.pack(light, nullptr, 200, nullptr);
    EXPECT_EQ(third->data[0], firstRows);
    EXPECT_EQ(third->data[0][0], second->data[0][0]);
    EXPECT_EQ(third->pts, 200);
    EXPECT_EQ(second->pts, 100);
}

TEST_F(VideoFiles, WriterRefusesAPictureFileAndNamesIt) {
    TempDir out;
    VideoReader source(clip(), 1, false);
    try {
        VideoWriter(out / "frame.png", source, {20, 10}, chooseEncoding(source, EncodingOptions{}),
                    EncodingOptions{}, 0, nullptr);
        ADD_FAILURE() << "a picture file was accepted";
    } catch (const JobError& error) {
        EXPECT_NE(std::string(error.what()).find("frame.png"), std::string::npos) << error.what();
    }
}
