// Which audio packets go with the frames written: a packet belongs to the
// span of frames when it starts within it.
#include <gtest/gtest.h>

#include <vector>

#include "AudioSpan.h"

using namespace pellux::cli;
using Verdict = AudioSpan::Verdict;

namespace {

// Video at 10 frames a second, its timestamps counting frames.
constexpr AVRational kVideoBase{1, 10};
constexpr AVRational kMilliseconds{1, 1000};
constexpr AVRational kSamples{1, 48000};

// Frames `first` to `last` written; with `close`, the last was the range's.
AudioSpan spanOf(bool dropsEarlier, std::int64_t first, std::int64_t last, bool close) {
    AudioSpan span(dropsEarlier, kVideoBase);
    for (std::int64_t pts = first; pts <= last; ++pts) span.frameWritten(pts);
    if (close) span.close(last + 1);
    return span;
}

const char* text(Verdict verdict) {
    switch (verdict) {
        case Verdict::Keep:
            return "keep";
        case Verdict::Drop:
            return "drop";
        case Verdict::Past:
            return "past";
        case Verdict::Wait:
            return "wait";
    }
    return "?";
}

}  // namespace

TEST(AudioSpan, PacketsBelongToTheSpanTheyStartIn) {
    struct Case {
        const char* what;
        AudioSpan span;
        std::int64_t time;
        AVRational base;
        bool videoEnded;
        Verdict expected;
    };
    // Frames 3 to 7 of a range: 0.3 s to 0.8 s.
    const AudioSpan closed = spanOf(true, 3, 7, true);
    // Frames 3 to 5 of a range written so far: frame 5 starts at 0.5 s.
    const AudioSpan open = spanOf(true, 3, 5, false);
    // Frames 0 to 4 of the whole file written so far.
    const AudioSpan whole = spanOf(false, 0, 4, false);
    const AudioSpan none(true, kVideoBase);
    // Frames 0 to 4 as the video's first span: it ends at 0.5 s.
    const AudioSpan firstSpan = spanOf(false, 0, 4, true);
    const Case cases[] = {
        {"before the span", closed, 250, kMilliseconds, false, Verdict::Drop},
        {"straddling the start", closed, 299, kMilliseconds, false, Verdict::Drop},
        {"at the start", closed, 300, kMilliseconds, false, Verdict::Keep},
        {"inside", closed, 550, kMilliseconds, false, Verdict::Keep},
        {"straddling the end", closed, 799, kMilliseconds, false, Verdict::Keep},
        {"at the end", closed, 800, kMilliseconds, false, Verdict::Past},
        {"after the span", closed, 900, kMilliseconds, true, Verdict::Past},
        {"a sample before the start", closed, 14399, kSamples, false, Verdict::Drop},
        {"the start's sample", closed, 14400, kSamples, false, Verdict::Keep},
        {"the last sample inside", closed, 38399, kSamples, false, Verdict::Keep},
        {"the end's sample", closed, 38400, kSamples, false, Verdict::Past},
        {"open span: before", open, 250, kMilliseconds, false, Verdict::Drop},
        {"open span: before the last frame", open, 450, kMilliseconds, false, Verdict::Keep},
        {"open span: at the last frame", open, 500, kMilliseconds, false, Verdict::Wait},
        {"open span: later", open, 700, kMilliseconds, false, Verdict::Wait},
        {"open span: later, video ended", open, 700, kMilliseconds, true, Verdict::Keep},
        {"no frame yet", none, 0, kMilliseconds, false, Verdict::Wait},
        {"no frame at all", none, 0, kMilliseconds, true, Verdict::Drop},
        {"whole file: before the first frame", whole, -20, kMilliseconds, false, Verdict::Keep},
        {"whole file: inside", whole, 350, kMilliseconds, false, Verdict::Keep},
        {"whole file: at the last frame", whole, 400, kMilliseconds, false, Verdict::Wait},
        {"whole file: later, video ended", whole, 5000, kMilliseconds, true, Verdict::Keep},
        {"first span: before its first frame", firstSpan, -20, kMilliseconds, false, Verdict::Keep},
        {"first span: at its end", firstSpan, 500, kMilliseconds, false, Verdict::Past},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(text(c.span.judge(c.time, c.base, c.videoEnded)), text(c.expected)) << c.what;
    }
}

namespace {

struct Written {
    int id;
    int stream;
    std::int64_t pts;
    std::int64_t dts;
    AVRational base;
};

// A packet of `stream` whose first byte is `id`.
PacketPtr packet(int id, int stream, std::int64_t pts, std::int64_t dts) {
    PacketPtr p(av_packet_alloc());
    EXPECT_EQ(av_new_packet(p.get(), 4), 0);
    p->data[0] = static_cast<std::uint8_t>(id);
    p->stream_index = stream;
    p->pts = pts;
    p->dts = dts;
    return p;
}

}  // namespace

TEST(AudioSpan, HeldPacketsGoOutUnchangedInOrderOnceDecided) {
    std::vector<Written> written;
    const HeldPackets::Writer write = [&written](AVPacket& p, AVRational base) {
        written.push_back({p.data[0], p.stream_index, p.pts, p.dts, base});
    };
    HeldPackets held(2);  // stream 1 in milliseconds, stream 2 in samples
    AudioSpan span(true, kVideoBase);
    held.hold(*packet(1, 1, 250, 250), kMilliseconds);
    held.hold(*packet(2, 1, 300, 290), kMilliseconds);
    held.hold(*packet(3, 2, 14400, 14400), kSamples);
    held.hold(*packet(4, 1, AV_NOPTS_VALUE, 450), kMilliseconds);  // judged by its dts
    held.hold(*packet(5, 1, 550, 550), kMilliseconds);

    held.release(span, false, write);  // no frame yet: all wait
    EXPECT_TRUE(written.empty());

    span.frameWritten(3);  // 1 starts before the span; the others wait for frame 4
    held.release(span, false, write);
    EXPECT_TRUE(written.empty());

    span.frameWritten(4);
    span.frameWritten(5);
    span.close(6);
    held.release(span, false, write);
    ASSERT_EQ(written.size(), 4u);
    const std::vector<int> ids = {written[0].id, written[1].id, written[2].id, written[3].id};
    EXPECT_EQ(ids, (std::vector<int>{2, 3, 4, 5}));
    EXPECT_EQ(written[0].pts, 300);
    EXPECT_EQ(written[0].dts, 290);
    EXPECT_EQ(written[0].base.den, 1000);
    EXPECT_EQ(written[1].stream, 2);
    EXPECT_EQ(written[1].pts, 14400);
    EXPECT_EQ(written[1].base.den, 48000);
    EXPECT_EQ(written[2].pts, AV_NOPTS_VALUE);
    EXPECT_EQ(written[2].dts, 450);
    EXPECT_EQ(written[3].pts, 550);
    EXPECT_FALSE(held.allPast());

    // Past the end (0.6 s): stream 1, then stream 2.
    written.clear();
    held.hold(*packet(6, 1, 600, 600), kMilliseconds);
    held.release(span, false, write);
    EXPECT_FALSE(held.allPast());
    held.hold(*packet(7, 2, 28800, 28800), kSamples);
    held.release(span, false, write);
    EXPECT_TRUE(held.allPast());
    EXPECT_TRUE(written.empty());
}
