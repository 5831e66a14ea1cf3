// `join` of pieces rendered with --frames: the joined file against the same
// clip rendered in one run, and the sets of pieces it refuses.
#include <gtest/gtest.h>

#include <sstream>

#include "Harness.h"

using namespace pellux::clitest;
namespace fs = std::filesystem;

namespace {

// 3 s of 160 x 90 at 25 fps (75 frames) with keyframes at 0, 25 and 50, two
// AAC tracks at different rates, a title and a creation time; and a clip of
// the same shape with other pictures.
class JoinFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        makeClip(clip(), "testsrc2");
        makeClip(other(), "smptebars");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static void makeClip(const fs::path& path, const std::string& pictures) {
        std::vector<std::string> args;
        std::istringstream words(
            "-f lavfi -i " + pictures +
            "=size=160x90:rate=25:duration=3 -f lavfi -i "
            "sine=frequency=440:sample_rate=48000:duration=3 -f lavfi -i "
            "sine=frequency=660:sample_rate=44100:duration=3 -map 0 -map 1 -map 2 -c:v libx264 "
            "-preset ultrafast -pix_fmt yuv420p -g 25 -keyint_min 25 -sc_threshold 0 -c:a aac "
            "-metadata title=Join -metadata creation_time=2024-05-06T07:08:09.000000Z");
        for (std::string word; words >> word;) args.push_back(word);
        args.push_back(path.string());
        runFfmpeg(args);
    }
    static fs::path clip() { return *dir_ / "clip.mp4"; }
    static fs::path other() { return *dir_ / "other.mp4"; }
    static TempDir* dir_;
};

TempDir* JoinFixture::dir_ = nullptr;

const char* const kSpans[] = {"0-24", "25-49", "50-74"};

// Renders `input` whole (no span) or one span of it to `output`.
void render(const fs::path& input, const fs::path& output, const std::string& span,
            const std::vector<std::string>& options) {
    std::vector<std::string> args = {"render", input.string(), "-o", output.string()};
    if (!span.empty()) args.insert(args.end(), {"--frames", span});
    args.insert(args.end(), options.begin(), options.end());
    const RunResult result = runTool(args);
    ASSERT_EQ(result.status, 0) << span << ": " << result.err;
}

// The pieces of kSpans, rendered into `dir` as piece-N`extension`.
std::vector<std::string> renderPieces(const fs::path& input, const TempDir& dir,
                                      const std::string& extension,
                                      const std::vector<std::string>& options) {
    std::vector<std::string> pieces;
    for (const char* span : kSpans) {
        pieces.push_back((dir / ("piece-" + std::to_string(pieces.size()) + extension)).string());
        render(input, pieces.back(), span, options);
    }
    return pieces;
}

RunResult join(const std::vector<std::string>& pieces, const fs::path& output,
               const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"join"};
    args.insert(args.end(), pieces.begin(), pieces.end());
    args.insert(args.end(), {"-o", output.string()});
    args.insert(args.end(), extra.begin(), extra.end());
    return runTool(args);
}

// What ffmpeg's framemd5 says of the stream `map` of a file: per decoded
// frame, or with `copied` per packet, its timestamps, duration, size and MD5.
std::vector<std::string> framemd5(const fs::path& path, const std::string& map,
                                  bool copied = false) {
    TempDir out;
    std::vector<std::string> args = {"-i", path.string(), "-map", map};
    if (copied) args.insert(args.end(), {"-c", "copy"});
    args.insert(args.end(), {"-f", "framemd5", (out / "frames").string()});
    runFfmpeg(args);
    std::istringstream text(readFile(out / "frames"));
    std::vector<std::string> frames;
    for (std::string line; std::getline(text, line);) {
        if (!line.empty() && line[0] != '#') frames.push_back(line);
    }
    return frames;
}

std::vector<std::string> decodedFrames(const fs::path& path) { return framemd5(path, "0:v"); }

// The MD5s of the decoded pictures alone: a piece decoded on its own has its
// times counted from its start.
std::vector<std::string> pictures(const std::vector<std::string>& frames) {
    std::vector<std::string> hashes;
    for (const std::string& frame : frames) hashes.push_back(frame.substr(frame.rfind(',') + 1));
    return hashes;
}

// Without the pieces' own tags and what muxers write of themselves.
std::map<std::string, std::string> sourceTags(std::map<std::string, std::string> tags) {
    for (auto it = tags.begin(); it != tags.end();) {
        it = it->first.rfind("PELLUX_PIECE_", 0) == 0 ? tags.erase(it) : std::next(it);
    }
    return tags;
}

// A copy of `piece` whose video packet `index` has bytes in its middle
// changed, in place, so that the container still reads and the codec's own
// checks (FFV1's slice CRCs) fail.
void writeDamagedCopy(const fs::path& piece, std::size_t index, const fs::path& copy) {
    const MediaInfo info = probeMedia(piece);
    ASSERT_GT(info.streams.at(0).packetData.size(), index);
    const std::string& packet = info.streams[0].packetData[index];
    std::string bytes = readFile(piece);
    const std::size_t at = bytes.find(packet);
    ASSERT_NE(at, std::string::npos);
    for (std::size_t i = packet.size() / 2; i < packet.size() / 2 + 16; ++i) bytes[at + i] ^= 0x5a;
    writeFile(copy, bytes);
}

}  // namespace

TEST_F(JoinFixture, PiecesRecordTheirSpanSourceAndSettings) {
    TempDir dir;
    const std::vector<std::string> pieces = renderPieces(clip(), dir, ".mkv", {"--codec", "ffv1"});
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const MediaInfo info = probeMedia(pieces[i]);
        EXPECT_EQ(info.tags.at("PELLUX_PIECE_FRAMES"), std::string(kSpans[i]) + "/75") << i;
        EXPECT_TRUE(mentions(info.tags.at("PELLUX_PIECE_SETTINGS"), "codec ffv1")) << i;
        EXPECT_TRUE(mentions(info.tags.at("PELLUX_PIECE_SOURCE"),
                             std::to_string(fs::file_size(clip())) + " bytes"))
            << i;
        // The frames keep the clip's times: piece i starts at frame 25 i, 1 s
        // in. The first piece's audio starts before 0, so Matroska moves all
        // of its times later, by less than one audio frame.
        EXPECT_EQ(info.tags.at("PELLUX_PIECE_START"), std::to_string(12800 * i) + " 1/12800");
        ASSERT_FALSE(info.streams.empty());
        const double start = info.streams[0].packetTimes.front();
        if (i == 0) {
            EXPECT_GE(start, 0);
            EXPECT_LT(start, 0.05);
        } else {
            EXPECT_NEAR(start, static_cast<double>(i), 1e-6) << i;
        }
    }
}

TEST_F(JoinFixture, LosslessPiecesJoinIntoTheOneRunRender) {
    // Pictures, frame count and timestamps as decoded, audio packet for
    // packet, and the source's metadata, against the clip rendered at once,
    // for codecs whose frames do not depend on one another.
    struct Case {
        std::vector<std::string> options;
        const char* extension;
    };
    const Case cases[] = {
        {{"--codec", "ffv1"}, ".mkv"},
        // ProRes codes each frame on its own, the same in any piece.
        {{"--codec", "prores", "--format", "21:9"}, ".mov"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        TempDir dir;
        const fs::path whole = dir / (std::string("whole") + c.extension);
        render(clip(), whole, "", c.options);
        std::vector<std::string> pieces = renderPieces(clip(), dir, c.extension, c.options);
        std::swap(pieces[0], pieces[2]);  // join puts them in order
        const fs::path joined = dir / (std::string("joined") + c.extension);
        const RunResult result = join(pieces, joined);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");

        const std::vector<std::string> frames = decodedFrames(joined);
        EXPECT_EQ(frames.size(), 75u);
        EXPECT_EQ(frames, decodedFrames(whole));
        const MediaInfo got = probeMedia(joined);
        const MediaInfo want = probeMedia(whole);
        ASSERT_EQ(got.streams.size(), 3u);
        ASSERT_EQ(want.streams.size(), 3u);
        for (std::size_t s : {1u, 2u}) {
            EXPECT_EQ(got.streams[s].packetData, want.streams[s].packetData) << "audio " << s;
            EXPECT_EQ(got.streams[s].packetTimes, want.streams[s].packetTimes) << "audio " << s;
        }
        for (const char* track : {"0:a:0", "0:a:1"}) {
            // Timestamps, durations and bytes of every packet.
            EXPECT_EQ(framemd5(joined, track, true), framemd5(whole, track, true)) << track;
        }
        EXPECT_EQ(got.tags.count("PELLUX_PIECE_FRAMES"), 0u);
        EXPECT_EQ(sourceTags(got.tags), sourceTags(want.tags));
        EXPECT_EQ(got.tags.at("title"), "Join");
    }
}

TEST_F(JoinFixture, InterFramePiecesJoinWithoutASeam) {
    // h264 and h265 pieces each start a closed group of pictures: the
    // joined stream decodes into exactly the frames the pieces decode into
    // one by one, and holds their packets unchanged; its frame times and its
    // audio are those of the clip rendered at once.
    struct Case {
        const char* codec;
        const char* extension;
    };
    const Case cases[] = {{"h264", ".mp4"}, {"h264", ".mov"}, {"h264", ".mkv"}, {"h265", ".mp4"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + c.extension);
        TempDir dir;
        const std::vector<std::string> pieces =
            renderPieces(clip(), dir, c.extension, {"--codec", c.codec});
        const fs::path joined = dir / (std::string("joined") + c.extension);
        const RunResult result = join(pieces, joined);
        ASSERT_EQ(result.status, 0) << result.err;

        std::vector<std::string> pieceFrames;
        std::vector<std::string> piecePackets;
        for (const std::string& piece : pieces) {
            for (const std::string& frame : pictures(decodedFrames(piece))) {
                pieceFrames.push_back(frame);
            }
            const MediaInfo info = probeMedia(piece);
            ASSERT_FALSE(info.streams.empty()) << piece;
            for (const std::string& packet : info.streams[0].packetData) {
                piecePackets.push_back(packet);
            }
        }
        const std::vector<std::string> frames = decodedFrames(joined);
        EXPECT_EQ(frames.size(), 75u);
        EXPECT_EQ(pictures(frames), pieceFrames);
        const MediaInfo got = probeMedia(joined);
        ASSERT_EQ(got.streams.size(), 3u);
        EXPECT_EQ(got.streams[0].packetData, piecePackets);

        const fs::path whole = dir / (std::string("whole") + c.extension);
        render(clip(), whole, "", {"--codec", c.codec});
        const MediaInfo want = probeMedia(whole);
        ASSERT_EQ(want.streams.size(), 3u);
        auto sorted = [](std::vector<double> times) {
            std::sort(times.begin(), times.end());
            return times;
        };
        EXPECT_EQ(sorted(got.streams[0].packetTimes), sorted(want.streams[0].packetTimes));
        // With B-frames the last packet read is not the last shown: each
        // frame keeps its duration, and the stream its length and rate.
        EXPECT_EQ(got.streams[0].packetDurations, want.streams[0].packetDurations);
        EXPECT_DOUBLE_EQ(got.streams[0].duration, want.streams[0].duration);
        EXPECT_DOUBLE_EQ(got.streams[0].averageFrameRate, want.streams[0].averageFrameRate);
        EXPECT_DOUBLE_EQ(want.streams[0].averageFrameRate, 25);
        for (std::size_t s : {1u, 2u}) {
            EXPECT_EQ(got.streams[s].packetData, want.streams[s].packetData) << "audio " << s;
            EXPECT_EQ(got.streams[s].packetTimes, want.streams[s].packetTimes) << "audio " << s;
        }
    }
}

TEST_F(JoinFixture, RefusesIncompleteDoubledAndForeignPiecesAndWritesNothing) {
    TempDir dir;
    const std::vector<std::string> options = {"--codec", "ffv1"};
    const std::vector<std::string> p = renderPieces(clip(), dir, ".mkv", options);
    const fs::path overlapping = dir / "overlapping.mkv";
    render(clip(), overlapping, "20-49", options);
    const fs::path foreign = dir / "foreign.mkv";
    render(other(), foreign, "25-49", options);
    const fs::path otherSettings = dir / "other-settings.mkv";
    render(clip(), otherSettings, "25-49", {"--codec", "ffv1", "--format", "4:3"});
    const fs::path whole = dir / "whole.mkv";
    render(clip(), whole, "", options);
    // The middle piece encoded again by ffmpeg with its tags kept: the same
    // label, other codec headers (FFV1 version 1 has none in the stream).
    const fs::path reencoded = dir / "reencoded.mkv";
    runFfmpeg({"-i", p[1], "-map", "0", "-c:a", "copy", "-c:v", "ffv1", "-level", "1",
               "-map_metadata", "0", reencoded.string()});
    const fs::path existing = dir / "existing.mkv";
    writeFile(existing, "keep me");
    const fs::path damaged = dir / "damaged.mkv";
    writeDamagedCopy(p[1], 12, damaged);
    // The first three frames of the first piece, its tags saying 0-24 still.
    const fs::path shortPiece = dir / "short.mkv";
    runFfmpeg({"-i", p[0], "-map", "0", "-c", "copy", "-frames:v", "3", "-map_metadata", "0",
               shortPiece.string()});

    struct Case {
        std::vector<std::string> pieces;
        std::string message;
    };
    const Case cases[] = {
        {{p[0], p[2]}, "frames 25-49 are missing"},
        {{p[0], p[1]}, "frames 50-74 are missing"},
        {{p[1], p[2]}, "frames 0-24 are missing"},
        {{p[0], p[1], p[1], p[2]}, "both hold frames 25-49"},
        {{p[0], overlapping.string(), p[1], p[2]}, "both hold frames 20-24"},
        {{p[0], foreign.string(), p[2]}, "pieces of different sources"},
        {{p[0], otherSettings.string(), p[2]}, "rendered with different settings"},
        {{p[0], reencoded.string(), p[2]}, "differ in stream 0"},
        {{p[0], whole.string()}, "whole.mkv is not a piece"},
        {{p[0], (dir / "absent.mkv").string(), p[2]}, "absent.mkv cannot be opened"},
        {{p[0], damaged.string(), p[2]},
         damaged.string() +
             " is damaged: a frame of it does not decode cleanly (in its video packet 12"},
        {{shortPiece.string(), p[1], p[2]},
         shortPiece.string() + " holds 3 frames where its tags say frames 0-24"},
    };
    for (const Case& c : cases) {
        TempDir out;
        const RunResult result = join(c.pieces, out / "joined.mkv");
        EXPECT_EQ(result.status, 1) << c.message << ": " << result.err;
        EXPECT_TRUE(mentions(result.err, c.message)) << result.err;
        EXPECT_TRUE(mentions(result.err, (out / "joined.mkv").string() + " was not written: "))
            << result.err;
        EXPECT_EQ(out.entries(), std::vector<std::string>{}) << c.message;
    }

    const RunResult refused = join(p, existing);
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(mentions(refused.err, "already exists; add --overwrite")) << refused.err;
    EXPECT_EQ(readFile(existing), "keep me");
    const RunResult replaced = join(p, existing, {"--overwrite"});
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(decodedFrames(existing), decodedFrames(whole));
}

// With --allow-damaged a damaged piece is joined as it is, with a warning
// that names it; every frame is there.
TEST_F(JoinFixture, ADamagedPieceIsJoinedWhenDamageIsAllowed) {
    TempDir dir;
    const std::vector<std::string> p = renderPieces(clip(), dir, ".mkv", {"--codec", "ffv1"});
    const fs::path damaged = dir / "damaged.mkv";
    writeDamagedCopy(p[1], 12, damaged);
    const RunResult result =
        join({p[0], damaged.string(), p[2]}, dir / "joined.mkv", {"--allow-damaged"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(mentions(result.err, "warning: " + damaged.string() + " is damaged")) << result.err;
    EXPECT_TRUE(mentions(result.err, "joined as it is, as --allow-damaged asks")) << result.err;
    EXPECT_EQ(probeMedia(dir / "joined.mkv").streams.at(0).packetData.size(), 75u);
}

// An 11-frame clip cut every 5 frames ends in a span of one frame; that span
// and any other single frame render and join like longer ones, and a span
// past the end names the clip's frame count.
TEST(JoinSingleFrames, OneFrameSpansRenderAndJoin) {
    TempDir dir;
    const fs::path clip = dir / "eleven.mkv";
    runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25", "-frames:v", "11", "-c:v",
               "ffv1", clip.string()});
    const RunResult plan = runTool({"plan", clip.string(), "--piece-frames", "5"});
    ASSERT_EQ(plan.status, 0) << plan.err;
    EXPECT_EQ(plan.out, "0-4\n5-9\n10-10\n");

    const std::vector<std::string> options = {"--codec", "ffv1"};
    render(clip, dir / "whole.mkv", "", options);
    const std::vector<std::string> whole = pictures(decodedFrames(dir / "whole.mkv"));
    ASSERT_EQ(whole.size(), 11u);
    std::vector<std::string> pieces;
    for (const char* span : {"0-4", "5-9", "10-10"}) {
        pieces.push_back((dir / ("piece-" + std::string(span) + ".mkv")).string());
        render(clip, pieces.back(), span, options);
    }
    const RunResult joined = join(pieces, dir / "joined.mkv");
    ASSERT_EQ(joined.status, 0) << joined.err;
    EXPECT_EQ(pictures(decodedFrames(dir / "joined.mkv")), whole);

    render(clip, dir / "seventh.mkv", "7-7", options);
    EXPECT_EQ(pictures(decodedFrames(dir / "seventh.mkv")), std::vector<std::string>{whole[7]});

    const RunResult past =
        runTool({"render", clip.string(), "-o", (dir / "past.mkv").string(), "--frames", "11-12"});
    EXPECT_EQ(past.status, 1);
    EXPECT_TRUE(mentions(past.err, "eleven.mkv has only 11 frames; --frames starts at 11"))
        << past.err;
    EXPECT_FALSE(fs::exists(dir / "past.mkv"));
}
