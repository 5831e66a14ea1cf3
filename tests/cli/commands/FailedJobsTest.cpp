// Jobs that fail, for every kind of output the tool writes: each gives its
// message and exit status, ends on no signal of its own and leaves nothing in
// the output's folder; a batch writes every good input and names each bad one.
#include <gtest/gtest.h>
#include <signal.h>

#include <OpenImageIO/imageio.h>
#include <algorithm>
#include <chrono>
#include <thread>

#include "Harness.h"

using namespace pellux::clitest;
namespace fs = std::filesystem;

namespace {

// A black picture of `width` x `height`, written without a float copy of
// its pixels, which at these sizes would take far more memory than the file.
void writeBlack(const fs::path& path, int width, int height) {
    const std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
    auto out = OIIO::ImageOutput::create(path.string());
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->open(path.string(), OIIO::ImageSpec(width, height, 3, OIIO::TypeDesc::UINT8)));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, pixels.data()));
    ASSERT_TRUE(out->close());
}

bool holdsATemporary(const fs::path& folder) {
    for (const std::string& name : entryNames(folder)) {
        if (name.find(".pellux.partial-") != std::string::npos) return true;
    }
    return false;
}

// Stops `run` with Ctrl-C's signal once its output's temporary file exists,
// that is while the job is under way, and waits for it.
RunResult interruptOnceStarted(ToolRun& run, const fs::path& folder) {
    for (int i = 0; i < 6000 && !holdsATemporary(folder); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(holdsATemporary(folder)) << "the job never started";
    run.signal(SIGINT);
    return run.wait();
}

}  // namespace

TEST(FailedJobs, EveryCauseFailsCleanlyForEveryOutputFormat) {
    TempDir dir;
    writeHalfAJpeg(dir / "half.jpg");
    writeUniformImage(dir / "wide.png", 30001, 1, {0.5f}, "uint8");
    writeBlack(dir / "large.png", 2000, 2000);
    // Large enough that the job is still under way when it is stopped.
    writeBlack(dir / "slow.png", 6000, 4000);
    writeFile(dir / "notes.txt", "these are not pixels\n");
    runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=64x36:rate=5", "-frames:v", "5", "-pix_fmt",
               "yuv420p", (dir / "clip.mp4").string()});
    const std::string clip = readFile(dir / "clip.mp4");
    writeFile(dir / "half.mp4", clip.substr(0, clip.size() / 2));
    runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=30002x16:rate=5", "-frames:v", "1", "-c:v",
               "ffv1", (dir / "wide.mkv").string()});
    runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=640x360:rate=25:duration=4", "-pix_fmt",
               "yuv420p", (dir / "slow.mkv").string()});

    struct Cause {
        const char* name;
        const char* picture;  // the input when the output is a picture
        const char* video;    // and when it is a video
        std::vector<std::string> options;
        int status;
        const char* mention;
        bool interrupt = false;
    };
    const Cause causes[] = {
        {"damaged input", "half.jpg", "half.mp4", {}, 1, "damaged"},
        {"too wide", "wide.png", "wide.mkv", {}, 1, "30000"},
        {"over the memory cap",
         "large.png",
         "slow.mkv",
         {"--max-memory", "16M"},
         1,
         "--max-memory"},
        {"not a picture", "notes.txt", "notes.txt", {}, 1, "not a picture or video"},
        {"stopped", "slow.png", "slow.mkv", {}, 130, "interrupted", true},
    };
    const char* const videoFormats[] = {".mp4", ".mov", ".mkv"};
    const char* const formats[] = {".png", ".jpg", ".jpeg", ".tif", ".exr",
                                   ".dpx", ".mp4", ".mov",  ".mkv"};
    for (const Cause& cause : causes) {
        for (const std::string format : formats) {
            SCOPED_TRACE(std::string(cause.name) + " into " + format);
            const bool video = std::find(std::begin(videoFormats), std::end(videoFormats),
                                         format) != std::end(videoFormats);
            const fs::path out = dir / "out";
            fs::create_directory(out);
            std::vector<std::string> args = {"render",
                                             (dir / (video ? cause.video : cause.picture)).string(),
                                             "-o", (out / ("stretched" + format)).string()};
            args.insert(args.end(), cause.options.begin(), cause.options.end());
            RunResult result;
            if (cause.interrupt) {
                ToolRun run(args);
                result = interruptOnceStarted(run, out);
            } else {
                result = runTool(args);
            }
            EXPECT_EQ(result.status, cause.status) << result.err;
            EXPECT_TRUE(mentions(result.err, cause.mention)) << result.err;
            EXPECT_TRUE(fs::is_empty(out)) << entryNames(out).size() << " files left";
            fs::remove_all(out);
        }
    }
}

// Batches keep their inputs' names, so these are JPEG outputs, the damaged
// one failing between two that are written.
TEST(FailedJobs, ABatchWithADamagedJpegWritesEveryGoodOne) {
    TempDir dir;
    writeUniformImage(dir / "a.jpg", 32, 18, {0.5f, 0.5f, 0.5f}, "uint8");
    writeHalfAJpeg(dir / "b.jpg");
    writeUniformImage(dir / "c.jpg", 16, 9, {0.5f, 0.5f, 0.5f}, "uint8");
    writeUniformImage(dir / "d.jpg", 64, 36, {0.5f, 0.5f, 0.5f}, "uint8");
    writeFile(dir / "e.jpg", "");
    writeUniformImage(dir / "f.jpg", 48, 27, {0.5f, 0.5f, 0.5f}, "uint8");
    std::vector<std::string> args = {"render"};
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg"}) {
        args.push_back((dir / name).string());
    }
    args.insert(args.end(), {"-o", (dir / "out").string()});
    const RunResult result = runTool(args);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(mentions(result.err, "b.jpg")) << result.err;
    EXPECT_TRUE(mentions(result.err, "e.jpg")) << result.err;
    EXPECT_TRUE(mentions(result.err, "2 of 6 inputs failed")) << result.err;
    EXPECT_EQ(entryNames(dir / "out"),
              (std::vector<std::string>{"a.jpg", "c.jpg", "d.jpg", "f.jpg"}));
    // 18 rows at 16:9 are 32 columns.
    EXPECT_EQ(readImage(dir / "out" / "a.jpg").width, 32);
}
