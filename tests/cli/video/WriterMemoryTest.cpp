// The video writer when memory runs out: each of FFmpeg's allocations on
// the way from an empty file to a finished one is made to fail in turn, and
// each failure must end in a JobError, never in a crash.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "FramePacker.h"
#include "Harness.h"
#include "UsageError.h"
#include "VideoReader.h"
#include "VideoWriter.h"

namespace {

// FFmpeg's av_malloc allocates through posix_memalign: the count of calls
// left before one fails, or -1 while none is to fail.
std::atomic<long> g_callsBeforeFailure{-1};

}  // namespace

// Takes the place of the C library's for the whole program; fails one call
// when a test asks for it, and otherwise hands every call on.
extern "C" int posix_memalign(void** memory, std::size_t alignment, std::size_t size) {
    using Allocate = int (*)(void**, std::size_t, std::size_t);
    static const auto next = reinterpret_cast<Allocate>(dlsym(RTLD_NEXT, "posix_memalign"));
    long left = g_callsBeforeFailure.load();
    while (left >= 0 && !g_callsBeforeFailure.compare_exchange_weak(left, left - 1)) {
    }
    if (left == 0) return ENOMEM;
    return next(memory, alignment, size);
}

using namespace pellux::cli;
using pellux::clitest::runFfmpeg;
using pellux::clitest::TempDir;
using pellux::host::World;

namespace {

// Writes a file of two frames with the audio of `source`, as the video job
// does, with the allocation numbered `failing` (from 0) failing. False when
// the writer made fewer allocations than that.
bool writeWithFailure(const std::filesystem::path& source, const std::filesystem::path& target,
                      long failing) {
    VideoReader reader(source, 1, false);
    const World picture(20, 10, false);
    EncodingOptions settings;
    settings.codec = Codec::FFV1;
    Encoding encoding;
    encoding.codec = Codec::FFV1;
    encoding.format = AV_PIX_FMT_YUV444P;
    g_callsBeforeFailure = failing;
    try {
        VideoWriter writer(target, reader, {20, 10}, encoding, settings, 1, nullptr);
        FramePacker packer(writer.encoder(), 1);
        for (const std::int64_t pts : {0, 100}) {
            writer.writeFrame(*packer.pack(picture, nullptr, pts, nullptr));
        }
        const PacketPtr packet(av_packet_alloc());
        if (!packet) throw JobError("out of memory");
        while (reader.read(*packet)) {
            const int index = packet->stream_index;
            if (writer.copies(index)) {
                writer.writeCopy(*packet, reader.container().streams[index]->time_base);
            }
            av_packet_unref(packet.get());
        }
        writer.drain();
        writer.finish();
    } catch (...) {
        g_callsBeforeFailure = -1;
        throw;
    }
    const bool failed = g_callsBeforeFailure.exchange(-1) < 0;
    return failed;
}

// FFmpeg's own complaints of each failure stay off the test's output.
struct QuietFfmpeg {
    int level = av_log_get_level();
    QuietFfmpeg() { av_log_set_level(AV_LOG_QUIET); }
    ~QuietFfmpeg() { av_log_set_level(level); }
};

}  // namespace

TEST(WriterMemory, EveryFailedAllocationEndsInAJobError) {
    TempDir dir;
    const std::filesystem::path source = dir / "source.mkv";
    runFfmpeg({"-f", "lavfi", "-i", "color=c=0x3366CC:size=32x16:rate=10:duration=0.2", "-f",
               "lavfi", "-i", "sine=frequency=440:duration=0.2", "-c:v", "ffv1", "-c:a", "flac",
               source.string()});
    const QuietFfmpeg quiet;
    // Until the allocation numbered `failing` is past the last one made; a
    // failure that FFmpeg works around may let the file be written.
    long failing = 0;
    int failures = 0;
    for (;; ++failing) {
        ASSERT_LT(failing, 100000) << "the writer never finished";
        try {
            if (!writeWithFailure(source, dir / "out.mkv", failing)) break;
        } catch (const JobError&) {
            ++failures;
        }
    }
    EXPECT_GT(failures, 10) << "few allocations failed: the failure never reached FFmpeg";
}
