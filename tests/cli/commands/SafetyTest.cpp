// What the tool promises about its outputs, end to end: a full disk fails
// the job and leaves nothing; without --overwrite nothing is ever replaced,
// not even a file that appears during the render; a stopped run leaves no
// temporary file, and a later run removes those of a killed run but not
// those of a run in progress;
// long names work; and inputs whose header promises more pixels than the
// host takes or the memory cap allows are refused before any pixel is read.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <zlib.h>

#include <OpenImageIO/imageio.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "Harness.h"

using namespace pellux::clitest;
namespace fs = std::filesystem;

namespace {

// A small tmpfs mounted on a fresh folder, unmounted when the object goes.
class SmallDisk {
public:
    // Mounting usually needs privileges, so a failure is recorded instead of ending the test.
    // Callers must check mounted() before using the disk: without the mount, path() is an ordinary
    // folder on the real disk, and filling it would write far more than intended.
    explicit SmallDisk(const std::string& size) {
        const std::string options = "size=" + size;
        if (mount("tmpfs", folder_.path().c_str(), "tmpfs", 0, options.c_str()) == 0) {
            mounted_ = true;
        } else {
            // errno is read at once, as a later library call may change it.
            reason_ = std::strerror(errno);
        }
    }
    ~SmallDisk() {
        // This body runs before the members are destroyed, so the disk is gone from the folder by
        // the time folder_ is cleaned up. MNT_DETACH takes the mount away even if something still
        // has a file open on it.
        if (mounted_) umount2(folder_.path().c_str(), MNT_DETACH);
    }
    // A copy would unmount the same folder a second time.
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    const fs::path& path() const { return folder_.path(); }

    // Fills the disk with the file "filler" until `room` bytes are left.
    void fillLeaving(std::size_t room) const {
        // Free space is the blocks open to ordinary users times the fragment size: 64 blocks of
        // 4096 bytes are 262144 bytes, so leaving 16384 writes a filler of 245760. A failed
        // assertion ends only this method, not the test that called it.
        struct statvfs status {};
        ASSERT_EQ(statvfs(path().c_str(), &status), 0);
        const std::size_t free = status.f_bavail * status.f_frsize;
        // The sizes are unsigned, so without this check a room larger than the free space would
        // wrap round to a huge filler.
        ASSERT_GT(free, room);
        writeFile(path() / "filler", std::string(free - room, 'f'));
    }

private:
    TempDir folder_;
    bool mounted_ = false;
    std::string reason_;
};

// A picture of 8-bit noise, which no encoder makes much smaller.
void writeNoise(const fs::path& path, int width, int height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
    // A fixed start gives the same picture on every run.
    std::uint32_t state = 12345;
    for (std::uint8_t& value : pixels) {
        // A linear congruential generator that wraps at 32 bits. The value is taken from the top
        // byte because the low bits of such a generator repeat after very short periods.
        state = state * 1664525u + 1013904223u;
        value = static_cast<std::uint8_t>(state >> 24);
    }
    auto out = OIIO::ImageOutput::create(path.string());
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->open(path.string(), OIIO::ImageSpec(width, height, 3, OIIO::TypeDesc::UINT8)));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, pixels.data()));
    ASSERT_TRUE(out->close());
}

// One second of noise at 160 x 90.
void writeNoisyClip(const fs::path& path) {
    // The brightness is random for each pixel and both colour planes stay at 128, which is grey.
    // FFV1 is lossless, so the noise reaches the tool unsmoothed.
    runFfmpeg({"-f", "lavfi", "-i", "nullsrc=s=160x90:r=25:d=1,geq=random(1)*255:128:128", "-c:v",
               "ffv1", path.string()});
}

// A clip that takes the tool a few seconds: ten seconds at 640 x 360.
void writeLongClip(const fs::path& path) {
    // These 250 frames give the tests time to send signals or change files while the render is
    // still under way.
    runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=640x360:rate=25:duration=10", "-c:v", "ffv1",
               path.string()});
}

bool isTemporary(const std::string& name) {
    // Looser than the form the tool goes by when it cleans up:
    // "report.pellux.partial-1-AbCd12.png" matches here, though the tool leaves a file of that
    // name alone.
    return name.find(".pellux.partial-") != std::string::npos;
}

// Waits until a temporary file in `folder` holds at least `bytes`.
bool temporaryAppears(const fs::path& folder, std::uintmax_t bytes) {
    // At most 6000 rounds of 10 ms, so about a minute of waiting before the caller is told that
    // nothing appeared.
    for (int i = 0; i < 6000; ++i) {
        for (const std::string& name : entryNames(folder)) {
            std::error_code error;
            // The file may be renamed or removed between the listing and this call. file_size then
            // returns the largest value there is, which passes the comparison, so the error has to
            // be checked too.
            if (isTemporary(name) && fs::file_size(folder / name, error) >= bytes && !error) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A PNG chunk: length, type, data and CRC.
std::string pngChunk(const std::string& type, const std::string& data) {
    std::string chunk;
    const auto bigEndian = [&chunk](std::uint32_t value) {
        // The highest byte goes first, as PNG wants: 13 becomes 00 00 00 0D, and 30000 becomes 00
        // 00 75 30.
        for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>(value >> shift);
    };
    // The length counts the data alone, while the CRC further down covers the type and the data
    // but not the length.
    bigEndian(static_cast<std::uint32_t>(data.size()));
    chunk += type + data;
    const std::string covered = type + data;
    bigEndian(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(covered.data()),
                                               static_cast<uInt>(covered.size()))));
    return chunk;
}

// An 8-bit PNG of `width` x `height` pixels of `channels` (1 grey, 3 RGB)
// whose image data is `rows` rows of the value 0x80, deflated.
std::string pngFile(std::uint32_t width, std::uint32_t height, int channels, std::uint32_t rows) {
    std::string header;
    for (const std::uint32_t side : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) header += static_cast<char>(side >> shift);
    }
    // Bit depth 8, colour type 0 for grey or 2 for RGB, then zeros for compression, filter and
    // interlacing. The braces make a list of characters, so the zeros are kept as bytes. With the
    // two sides the header comes to 13 bytes.
    header += std::string{8, static_cast<char>(channels == 1 ? 0 : 2), 0, 0, 0};
    // Each row: filter type 0, then the values.
    std::string row(1 + static_cast<std::size_t>(width) * channels, '\x80');
    row[0] = 0;
    // Zeroed fields make zlib use its own allocation functions.
    z_stream stream{};
    deflateInit(&stream, Z_BEST_SPEED);
    std::string data;
    std::vector<unsigned char> buffer(1 << 16);
    // One round more than there are rows: the last has no input and only finishes the stream. With
    // `rows` at 0 it is the only round, which gives a valid stream holding no pixels. The same row
    // is fed each time, so a large picture never has to be held in memory.
    for (std::uint32_t i = 0; i <= rows; ++i) {
        const bool last = i == rows;
        stream.next_in = reinterpret_cast<Bytef*>(row.data());
        stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
        // A buffer filled to the end may mean that more output is waiting, so deflate is called
        // again until it leaves space over.
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            data.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return "\x89PNG\r\n\x1a\n" + pngChunk("IHDR", header) + pngChunk("IDAT", data) +
           pngChunk("IEND", "");
}

}  // namespace

// Every output format is written to a disk too small for it. The noise matters: a plain picture
// could compress into the space left, and the job would then succeed.
TEST(Safety, AFullDiskFailsTheJobAndLeavesNothing) {
    TempDir inputs;
    writeNoise(inputs / "noise.png", 600, 400);
    writeNoisyClip(inputs / "noise.mkv");
    const std::string picture = (inputs / "noise.png").string();
    const std::string clip = (inputs / "noise.mkv").string();
    struct Case {
        std::vector<std::string> args;  // before -o
        const char* output;
    };
    const Case cases[] = {
        {{"render", picture}, "out.png"},
        {{"render", picture}, "out.jpg"},
        {{"render", picture}, "out.tif"},
        {{"render", picture}, "out.exr"},
        {{"render", picture}, "out.dpx"},
        {{"render", clip, "--codec", "h264"}, "out.mp4"},
        {{"render", clip, "--codec", "h265"}, "out.mkv"},
        {{"render", clip, "--codec", "prores"}, "out.mov"},
        {{"render", clip, "--codec", "ffv1"}, "out.mkv"},
        {{"plot", "--size", "1920x1080"}, "map.svg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output + std::string(" from ") + c.args[1]);
        // Made anew for each case and unmounted at the end of the round, so no case starts with
        // what another left. If the mount fails, the skip ends the whole test and not just this
        // case.
        const SmallDisk disk("256k");
        if (!disk.mounted()) {
            GTEST_SKIP() << "a tmpfs cannot be mounted here (" << disk.reason()
                         << "); the full-disk cases need one";
        }
        // Leaves 16 KiB, enough to begin an output but not to finish it: the picture alone is 600
        // x 400 x 3 = 720000 bytes of noise before encoding.
        disk.fillLeaving(16 * 1024);
        const fs::path target = disk.path() / c.output;
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", target.string()});
        const RunResult result = runTool(args);
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_TRUE(mentions(result.err, "cannot write " + target.string() + ": the disk is full"))
            << result.err;
        // Only the filler may remain, so neither a cut-off output nor a temporary file is
        // accepted.
        EXPECT_EQ(entryNames(disk.path()), std::vector<std::string>{"filler"});
    }
}

TEST(Safety, AFileThatAppearsDuringTheRenderIsKept) {
    TempDir dir;
    writeLongClip(dir / "long.mkv");
    const fs::path target = dir / "out.mkv";
    ToolRun run({"render", (dir / "long.mkv").string(), "-o", target.string(), "--codec", "ffv1"});
    // Once the temporary file has content, the tool is past its first look at the target. The file
    // made next can therefore be noticed only when the finished output is about to take its name.
    ASSERT_TRUE(temporaryAppears(dir.path(), 1)) << "the render never started writing";
    writeFile(target, "made meanwhile");
    const RunResult result = run.wait();
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(mentions(result.err, target.string() + " appeared while it was being made"))
        << result.err;
    EXPECT_EQ(readFile(target), "made meanwhile");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"long.mkv", "out.mkv"}));
}

// With or without --overwrite, only a regular file is ever replaced: a link,
// dangling or not, a FIFO, a socket or a device at the target is refused,
// named for what it is, and stays as it was.
TEST(Safety, SpecialFilesAtTheTargetAreRefused) {
    TempDir dir;
    writeUniformImage(dir / "in.png", 32, 18, {0.5f, 0.5f, 0.5f}, "uint8");
    writeFile(dir / "kept.png", "kept");
    fs::create_symlink(dir / "kept.png", dir / "link.png");
    fs::create_symlink(dir / "gone.png", dir / "dangling.png");
    ASSERT_EQ(mkfifo((dir / "fifo.png").c_str(), 0644), 0);
    // Binding is what creates the socket's file; nothing has to listen or connect. The descriptor
    // is kept open until the cases are done.
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and one byte is held back, so the path stays null-terminated.
    std::strncpy(address.sun_path, (dir / "socket.png").c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Making a device node usually takes root, so a failure here only leaves out that case.
    const bool device = mknod((dir / "device.png").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;

    struct Case {
        const char* name;
        std::string says;
        mode_t kind;
    };
    std::vector<Case> cases = {
        {"link.png", "is a symbolic link to " + (dir / "kept.png").string(), S_IFLNK},
        {"dangling.png",
         "is a symbolic link to " + (dir / "gone.png").string() + ", which points to nothing",
         S_IFLNK},
        {"fifo.png", "is a FIFO (named pipe), not a regular file", S_IFIFO},
        {"socket.png", "is a socket, not a regular file", S_IFSOCK},
    };
    if (device) cases.push_back({"device.png", "is a device, not a regular file", S_IFCHR});
    for (const Case& c : cases) {
        // Both runs use the same target, which works because the first must leave it untouched.
        for (const bool overwrite : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (overwrite ? " with --overwrite" : ""));
            std::vector<std::string> args = {"render", (dir / "in.png").string(), "-o",
                                             (dir / c.name).string()};
            if (overwrite) args.push_back("--overwrite");
            const RunResult result = runTool(args);
            EXPECT_EQ(result.status, 1) << result.err;
            EXPECT_TRUE(mentions(result.err, "output " + (dir / c.name).string() + " " + c.says))
                << result.err;
            struct stat status {};
            // lstat looks at the entry itself. stat would follow link.png and report a regular
            // file, and would fail on dangling.png.
            ASSERT_EQ(lstat((dir / c.name).c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & S_IFMT, c.kind);
        }
    }
    close(listening);
    // Refusing the link must also mean that nothing was written through it to the file it points
    // to.
    EXPECT_EQ(readFile(dir / "kept.png"), "kept");
    for (const std::string& name : dir.entries()) EXPECT_FALSE(isTemporary(name)) << name;
}

// A new output gets 0666 less the umask; a regular file replaced with
// --overwrite keeps its own permissions.
TEST(Safety, OutputPermissionsFollowTheUmaskOrTheReplacedFile) {
    TempDir dir;
    writeUniformImage(dir / "in.png", 32, 18, {0.5f, 0.5f, 0.5f}, "uint8");
    writeFile(dir / "private.png", "old");
    fs::permissions(dir / "private.png", fs::perms::owner_read | fs::perms::owner_write);
    writeFile(dir / "shared.png", "old");
    fs::permissions(dir / "shared.png", static_cast<fs::perms>(0664));
    struct Case {
        const char* name;
        mode_t umask;
        bool overwrite;
        mode_t mode;
    };
    // For new files, 0666 without the bits of 022 is 0644, and without those of 077 it is 0600.
    // The replaced files show that the umask plays no part there: shared.png keeps 0664 under 077,
    // which would give a new file 0600.
    const Case cases[] = {
        {"new-022.png", 022, false, 0644},
        {"new-077.png", 077, false, 0600},
        {"private.png", 022, true, 0600},
        {"shared.png", 077, true, 0664},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"render", (dir / "in.png").string(), "-o",
                                         (dir / c.name).string()};
        if (c.overwrite) args.push_back("--overwrite");
        // The umask belongs to the whole process and passes to the tool when it starts. It is put
        // back straight after the run, before an assertion can leave the test, so that it does not
        // affect files made later.
        const mode_t previous = umask(c.umask);
        const RunResult result = runTool(args);
        umask(previous);
        ASSERT_EQ(result.status, 0) << result.err;
        struct stat status {};
        ASSERT_EQ(stat((dir / c.name).c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        // The mask drops the file type and keeps the permission bits along with set-user-ID,
        // set-group-ID and sticky.
        EXPECT_EQ(status.st_mode & 07777, c.mode);
        EXPECT_NE(readFile(dir / c.name), "old");
    }
}

// The output's name made a link to the input while the render runs: the
// input is never replaced, with or without --overwrite, and the link stays.
TEST(Safety, AnOutputThatBecomesALinkToTheInputIsNotWritten) {
    TempDir dir;
    writeLongClip(dir / "long.mkv");
    const std::string input = readFile(dir / "long.mkv");
    struct Case {
        bool overwrite;
        std::string says;
    };
    // Without --overwrite the link is refused simply for being there, whatever it points to. With
    // it, a target that appears may be replaced, so the tool has to find out at the end that this
    // one leads to the input.
    const Case cases[] = {
        {false, "appeared while it was being made and was kept (it is a symbolic link to " +
                    (dir / "long.mkv").string() + ")"},
        {true, "is the input " + (dir / "long.mkv").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.overwrite ? "with --overwrite" : "without --overwrite");
        const fs::path target = dir / "out.mkv";
        std::vector<std::string> args = {
            "render", (dir / "long.mkv").string(), "-o", target.string(), "--codec", "ffv1"};
        if (c.overwrite) args.push_back("--overwrite");
        ToolRun run(args);
        ASSERT_TRUE(temporaryAppears(dir.path(), 1)) << "the render never started writing";
        fs::create_symlink(dir / "long.mkv", target);
        const RunResult result = run.wait();
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_TRUE(mentions(result.err, c.says)) << result.err;
        EXPECT_TRUE(fs::is_symlink(target));
        EXPECT_EQ(readFile(dir / "long.mkv"), input);
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"long.mkv", "out.mkv"}));
        // Removes the link and not the clip. Left in place, it would make the next case fail at
        // the start, before the render that the case is about.
        fs::remove(target);
    }
}

// Both runs begin writing to temporary files of their own, and the target's name goes to whichever
// finishes first; the other must not replace it.
TEST(Safety, OfTwoRendersToOneTargetExactlyOneSucceeds) {
    TempDir dir;
    runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=3", "-c:v", "ffv1",
               (dir / "clip.mkv").string()});
    const fs::path target = dir / "out.mkv";
    const std::vector<std::string> args = {
        "render", (dir / "clip.mkv").string(), "-o", target.string(), "--codec", "ffv1"};
    // The tool runs from the moment the object is made, so both are under way before the first
    // wait.
    ToolRun first(args);
    ToolRun second(args);
    const RunResult results[] = {first.wait(), second.wait()};
    int succeeded = 0;
    for (const RunResult& result : results) {
        if (result.status == 0) {
            ++succeeded;
        } else {
            EXPECT_EQ(result.status, 1) << result.err;
            // Which message the loser gives depends on timing: "appeared" if the target was free
            // when it started, "already exists" if the other run had finished by then.
            EXPECT_TRUE(mentions(result.err, "appeared while it was being made") ||
                        mentions(result.err, "already exists"))
                << result.err;
        }
    }
    EXPECT_EQ(succeeded, 1);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"clip.mkv", "out.mkv"}));
    // 240 * 16 / 9 = 426.7: of 426 and 428, 426.
    EXPECT_EQ(probeMedia(target).streams.at(0).width, 426);
}

TEST(Safety, StopSignalsRemoveTheUnfinishedOutput) {
    TempDir dir;
    writeLongClip(dir / "long.mkv");
    for (const int stop : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(stop));
        ToolRun run({"render", (dir / "long.mkv").string(), "-o", (dir / "out.mkv").string(),
                     "--codec", "ffv1"});
        // Waits for 50000 bytes, so that there is a partly written output to remove and not just a
        // newly made file.
        ASSERT_TRUE(temporaryAppears(dir.path(), 50000)) << "the render never started writing";
        run.signal(stop);
        const RunResult result = run.wait();
        // Both signals give 130, the same as Ctrl-C, and not the 143 and 129 that a shell would
        // report for a program ended by SIGTERM or SIGHUP.
        EXPECT_EQ(result.status, 130) << result.err;
        EXPECT_TRUE(mentions(result.err, "the unfinished output was removed")) << result.err;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"long.mkv"});
    }
}

// A warning written to a standard error nobody reads is lost; the job still
// publishes its output and leaves no temporary file.
TEST(Safety, AClosedStandardErrorEndsNoJob) {
    TempDir dir;
    runFfmpeg({"-f", "lavfi", "-i", "color=c=red@0.5:s=64x36:r=25:d=0.4,format=rgba", "-c:v",
               "ffv1", "-pix_fmt", "yuva420p", (dir / "alpha.mkv").string()});
    // H.264 keeps no alpha, which the tool warns of once the frames are written.
    const int status = runToolWithClosedStderr({"render", (dir / "alpha.mkv").string(), "-o",
                                                (dir / "out.mp4").string(), "--codec", "h264"});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"alpha.mkv", "out.mp4"}));
}

TEST(Safety, AHangUpIgnoredAtTheStartStaysIgnored) {
    TempDir dir;
    writeLongClip(dir / "long.mkv");
    // As nohup starts a program: with SIGHUP ignored, which exec keeps.
    struct sigaction ignore {
    }, previous{};
    // exec resets handled signals to their defaults but keeps ignored ones, so the tool starts
    // with SIGHUP ignored and must not install a handler over that.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGHUP, &ignore, &previous);
    ToolRun run({"render", (dir / "long.mkv").string(), "-o", (dir / "out.mkv").string(), "--codec",
                 "ffv1"});
    // Put back as soon as the tool has started, so that only the tool and not the test program
    // goes on ignoring hang-ups.
    sigaction(SIGHUP, &previous, nullptr);
    ASSERT_TRUE(temporaryAppears(dir.path(), 1)) << "the render never started writing";
    run.signal(SIGHUP);
    const RunResult result = run.wait();
    // The same signal gives 130 and no output in the test of stop signals; here the render runs to
    // its end.
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"long.mkv", "out.mkv"}));
}

TEST(Safety, ASecondStopEndsTheToolAtOnce) {
    TempDir dir;
    writeLongClip(dir / "long.mkv");
    ToolRun run({"render", (dir / "long.mkv").string(), "-o", (dir / "out.mkv").string(), "--codec",
                 "ffv1"});
    ASSERT_TRUE(temporaryAppears(dir.path(), 1)) << "the render never started writing";
    // Both stops are pending when the tool goes on, so the second arrives
    // before the first can be acted on.
    run.signal(SIGSTOP);
    // A stopped process keeps these pending until it continues. They are two different signals
    // because two pending SIGINTs would merge into one, and the tool would see a single stop.
    run.signal(SIGINT);
    run.signal(SIGTERM);
    run.signal(SIGCONT);
    const RunResult result = run.wait();
    EXPECT_EQ(result.status, 130) << result.err;
    // This wording belongs to the second stop; a single one reports that the unfinished output was
    // removed. Even on this quick way out the temporary file has to go.
    EXPECT_TRUE(mentions(result.err, "stopped at once")) << result.err;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"long.mkv"});
}

// A run killed outright leaves its temporary file; the next run writing into
// that folder removes it at once, and with it every file of the temporary
// form that no run holds, however fresh or old. Other names stay.
TEST(Safety, TemporaryFilesOfKilledRunsAreRemoved) {
    TempDir dir;
    writeUniformImage(dir / "in.png", 32, 18, {0.5f, 0.5f, 0.5f}, "uint8");
    writeLongClip(dir / "long.mkv");
    const fs::path out = dir / "out";
    fs::create_directory(out);
    ToolRun killed({"render", (dir / "long.mkv").string(), "-o", (out / "killed.mkv").string(),
                    "--codec", "ffv1"});
    ASSERT_TRUE(temporaryAppears(out, 50000)) << "the render never started writing";
    // SIGKILL cannot be caught, so the tool has no chance to clean up and its temporary file
    // stays.
    killed.signal(SIGKILL);
    // The process has to be gone before the folder is listed and the next run starts, since a file
    // still held by a living run is left alone.
    killed.wait();
    const std::vector<std::string> leftover = entryNames(out);
    // Asserted and not just expected, because the lines after it use the first entry.
    ASSERT_EQ(leftover.size(), 1u);
    ASSERT_TRUE(isTemporary(leftover[0])) << leftover[0];

    const auto twoDaysAgo = fs::file_time_type::clock::now() - std::chrono::hours(48);
    struct Case {
        const char* name;
        bool old;
        bool removed;
    };
    // The removed names start with a dot and carry the marker, a number and six characters. Each
    // kept name breaks one part of that form: the first lacks "pellux", the second has no leading
    // dot and the third ends in three characters instead of six. The ".fresh" file is new and
    // still goes, so age does not decide.
    const Case cases[] = {
        {".result.pellux.partial-4242-AbCd12.png", true, true},
        {".pellux.partial-77-zzzzzz.mp4", true, true},
        {".fresh.pellux.partial-4243-AbCd12.png", false, true},
        {".notes.partial-123456.png", true, false},
        {"report.pellux.partial-1-AbCd12.png", true, false},
        {".short.pellux.partial-1-AbC.png", true, false},
    };
    for (const Case& c : cases) {
        writeFile(out / c.name, "left behind");
        if (c.old) fs::last_write_time(out / c.name, twoDaysAgo);
    }
    // An ordinary render into the same folder is all it takes; the cleaning is part of it and
    // needs no option.
    const RunResult result =
        runTool({"render", (dir / "in.png").string(), "-o", (out / "result.png").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_FALSE(fs::exists(out / leftover[0]));
    for (const Case& c : cases) EXPECT_EQ(fs::exists(out / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::exists(out / "result.png"));
}

// Another run writing into the same folder leaves the temporary file of a
// run in progress alone, and both succeed.
TEST(Safety, ARunInProgressKeepsItsTemporaryFile) {
    TempDir dir;
    writeUniformImage(dir / "in.png", 32, 18, {0.5f, 0.5f, 0.5f}, "uint8");
    writeLongClip(dir / "long.mkv");
    ToolRun video({"render", (dir / "long.mkv").string(), "-o", (dir / "out.mkv").string(),
                   "--codec", "ffv1"});
    ASSERT_TRUE(temporaryAppears(dir.path(), 1)) << "the render never started writing";
    // This run finishes while the video is still being written, so its cleaning comes across a
    // temporary file that is in use.
    const RunResult picture =
        runTool({"render", (dir / "in.png").string(), "-o", (dir / "out.png").string()});
    EXPECT_EQ(picture.status, 0) << picture.err;
    // Success here shows that the file was still there under its temporary name when the video run
    // came to publish it.
    const RunResult result = video.wait();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"in.png", "long.mkv", "out.mkv", "out.png"}));
}

TEST(Safety, AnyNameTheFileSystemTakesWorks) {
    TempDir dir;
    writeUniformImage(dir / "in.png", 32, 18, {0.5f, 0.5f, 0.5f}, "uint8");
    writeNoisyClip(dir / "clip.mkv");
    struct Case {
        const char* input;
        std::size_t stemLength;
        const char* extension;
        int status;
    };
    // With the extension the names are 245, 255, 250 and 256 bytes long, and 255 is the usual
    // limit on Linux file systems. A temporary name made by adding a marker to the longest of them
    // would itself be too long, so the long names that fit test the temporary name as well as the
    // final one.
    const Case cases[] = {
        {"in.png", 241, ".png", 0},
        {"in.png", 251, ".png", 0},
        {"clip.mkv", 246, ".mkv", 0},
        {"in.png", 252, ".png", 1},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.stemLength, 'n') + c.extension;
        SCOPED_TRACE(std::to_string(name.size()) + " bytes");
        const fs::path out = dir / "out";
        fs::create_directory(out);
        const RunResult result =
            runTool({"render", (dir / c.input).string(), "-o", (out / name).string()});
        EXPECT_EQ(result.status, c.status) << result.err;
        if (c.status == 0) {
            EXPECT_EQ(entryNames(out), std::vector<std::string>{name});
        } else {
            EXPECT_TRUE(mentions(result.err, "the name is 256 bytes long")) << result.err;
            EXPECT_TRUE(fs::is_empty(out));
        }
        // Each case gets an empty folder of its own, so the exact listing above holds for one
        // output only.
        fs::remove_all(out);
    }
}

TEST(Safety, HeadersThatPromiseTooManyPixelsAreRefusedBeforeReading) {
    TempDir dir;
    // 65 bytes that claim 30000 x 30000 RGB pixels, and a whole grey
    // picture of that size, which deflates to under a megabyte.
    writeFile(dir / "bomb.png", pngFile(30000, 30000, 3, 0));
    writeFile(dir / "grey.png", pngFile(30000, 30000, 1, 30000));
    // 8 bytes of signature, 25 of header chunk, 20 of data chunk around an empty stream of 8, and
    // 12 of end chunk. The check makes sure that the file holds no pixels, so any estimate of its
    // memory has to come from the header.
    ASSERT_EQ(fs::file_size(dir / "bomb.png"), 65u);
    struct Case {
        const char* input;
        std::vector<std::string> options;
        std::vector<std::string> mentions;
    };
    // The cases pass one barrier after another. By default the 4 GiB cap refuses both files. With
    // 20G the grey one fails on its size instead, as 30000 rows at 16:9 are 53333 columns. An
    // aspect of 1 keeps the width at 30000, so the first file is read and found to be cut short,
    // while the whole grey one is stopped by a 12G cap.
    const Case cases[] = {
        {"bomb.png", {}, {"bomb.png", "needs at least 5.9 GiB", "4 GiB that --max-memory allows"}},
        {"bomb.png",
         {"--format", "custom", "--aspect", "1", "--max-memory", "20G"},
         {"bomb.png", "truncated or damaged"}},
        {"grey.png", {}, {"grey.png", "needs at least 4.2 GiB", "--max-memory 5G"}},
        {"grey.png",
         {"--max-memory", "20G"},
         {"grey.png (30000 x 30000)", "to 53333 x 30000 pixels"}},
        {"grey.png",
         {"--format", "custom", "--aspect", "1", "--max-memory", "12G"},
         {"grey.png", "needs about", "12 GiB that --max-memory allows"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render", (dir / c.input).string(), "-o",
                                         (dir / "out.png").string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult result = runTool(args);
        EXPECT_EQ(result.status, 1) << c.input << ": " << result.err;
        for (const std::string& part : c.mentions) {
            EXPECT_TRUE(mentions(result.err, part)) << c.input << ": " << result.err;
        }
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"bomb.png", "grey.png"}));
    }
}

// Status 2 is for options and presets that are wrong in themselves. Status 1 is for those that are
// valid but cannot work with the picture given, and for pictures that cannot be read.
TEST(Safety, ImpossibleSizesAndBadPresetsAreNamed) {
    TempDir dir;
    writeUniformImage(dir / "in.png", 32, 18, {0.5f, 0.5f, 0.5f}, "uint8");
    writeUniformImage(dir / "dot.png", 1, 1, {0.5f, 0.5f, 0.5f}, "uint8");
    writeUniformImage(dir / "big.png", 640, 480, {0.5f, 0.5f, 0.5f}, "uint8");
    writeUniformImage(dir / "in.tif", 32, 18, {0.5f, 0.5f, 0.5f}, "uint8");
    writeUniformImage(dir / "in.jpg", 32, 18, {0.5f, 0.5f, 0.5f}, "uint8");
    // The first 20 bytes still begin as a TIFF or JPEG file does, so the kind is recognised and
    // the failure comes in reading the rest.
    writeFile(dir / "cut.tif", readFile(dir / "in.tif").substr(0, 20));
    writeFile(dir / "cut.jpg", readFile(dir / "in.jpg").substr(0, 20));
    // 1e999 is well-formed JSON but larger than a double can hold, which ends near 1.8e308.
    writeFile(dir / "overflow.json", R"({"format": "16:9", "curvature": 1e999})");
    // The spaces alone are 1 MiB and the braces make it two bytes more. It is otherwise an empty,
    // valid object, so only its size can be the reason for refusing it.
    writeFile(dir / "large.json", "{" + std::string(1 << 20, ' ') + "}");
    const std::string in = (dir / "in.png").string();
    const std::string out = (dir / "out.png").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> mentions;
    };
    // The first two cases round down to nothing: 18 rows at 1:30000 are 0.0006 columns, and a
    // third of one pixel is 0. The message has to give the resulting size, which the user could
    // not easily guess from the options.
    const Case cases[] = {
        {{"render", in, "-o", out, "--format", "auto", "--comp", "1x30000"},
         1,
         {"--comp 1x30000 would stretch the picture to 0 x 18 pixels"}},
        {{"render", (dir / "dot.png").string(), "-o", out, "--resolution", "third"},
         1,
         {"dot.png is 1 x 1 pixels, which is 0 x 0 at --resolution third"}},
        {{"render", in, "-o", out, "--preset", (dir / "overflow.json").string()},
         2,
         {"overflow.json: curvature holds a number too large"}},
        {{"render", in, "-o", out, "--preset", (dir / "large.json").string()},
         2,
         {"large.json is larger than 1 MiB"}},
        {{"render", (dir / "cut.tif").string(), "-o", out}, 1, {"cut.tif cannot be read"}},
        {{"render", (dir / "cut.jpg").string(), "-o", out}, 1, {"cut.jpg cannot be read"}},
        {{"render", in, "-o", out, "--max-memory", "12"}, 2, {"--max-memory 12: give a size"}},
        // The least cap there is: too little for the tool's own buffers.
        {{"render", (dir / "big.png").string(), "-o", out, "--max-memory", "1M"},
         1,
         {"big.png: stretching it needs", "more than the 1 MiB that --max-memory allows"}},
    };
    for (const Case& c : cases) {
        const RunResult result = runTool(c.args);
        EXPECT_EQ(result.status, c.status) << result.err;
        for (const std::string& part : c.mentions) {
            EXPECT_TRUE(mentions(result.err, part)) << result.err;
        }
        // Empty brackets would mean that a reason was left blank, and "json.exception" that a
        // library's raw error text was passed on to the user.
        EXPECT_FALSE(mentions(result.err, "()")) << result.err;
        EXPECT_FALSE(mentions(result.err, "json.exception")) << result.err;
        EXPECT_FALSE(fs::exists(out));
    }
}
