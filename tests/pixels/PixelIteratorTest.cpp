/*
 * Runs pixel functions and row functions through PixelIterator and checks which pixels or rows
 * were called, which error comes back and what the calling thread sees. The parameterised tests
 * repeat this for several thread counts. Pixel functions receive a refcon pointing to a shared
 * record, and since several workers may update it at once, its counters are atomic; the assertions
 * run on the calling thread after the iteration has returned. The remaining tests cover refused
 * arguments, nested calls, exceptions and how rows are shared between threads.
 */
#include "pixels/PixelIterator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "TestWorld.h"

namespace pellux::host {
namespace {

using testing::TestWorld;

constexpr A_long kWidth = 40;
constexpr A_long kHeight = 30;

// Per-pixel call counts and the checks that every call gets the right
// pointers, shared by all threads of an iteration.
struct Visits {
    // Must be set before the iteration starts, because record() dereferences it.
    PF_EffectWorld* world = nullptr;
    // Sized once, at construction: atomics can be neither copied nor moved, so the vector could
    // not grow later. Pixel (x, y) is counted at y * kWidth + x, so (3, 2) is element 83.
    std::vector<std::atomic<int>> count = std::vector<std::atomic<int>>(kWidth * kHeight);
    std::atomic<int> wrongArguments{0};

    template <class P>
    void record(A_long x, A_long y, P* in, P* out) {
        // These iterations have no input world, so `in` has to be null. The range tests come first
        // so that a bad coordinate never reaches pixelAt or the index into count.
        if (in != nullptr || x < 0 || y < 0 || x >= kWidth || y >= kHeight ||
            out != pixelAt<P>(*world, x, y)) {
            ++wrongArguments;
            return;
        }
        ++count[y * kWidth + x];
    }
};

template <class P>
PF_Err countAndPaint(void* refcon, A_long x, A_long y, P* in, P* out) {
    static_cast<Visits*>(refcon)->record(x, y, in, out);
    // The values depend only on the position, so the result is the same whichever thread paints
    // the pixel. Inside the 40 x 30 world they stay below 256 (the largest is 29 * 7 = 203), so
    // the casts lose nothing even at 8 bits.
    out->alpha = static_cast<decltype(out->alpha)>(x * 3 + y);
    out->red = static_cast<decltype(out->red)>(x ^ y);
    out->green = static_cast<decltype(out->green)>(y * 7);
    out->blue = static_cast<decltype(out->blue)>(x + 100);
    return PF_Err_NONE;
}

// countAndPaint over the area through the iteration of the world's depth.
PF_Err countAndPaintAt(PixelIterator& iterator, Depth depth, const PF_Rect& area,
                       PF_EffectWorld& world, Visits& visits) {
    switch (depth) {
        case Depth::Eight:
            return iterator.iterate8(area, world, &visits, countAndPaint<PF_Pixel>);
        case Depth::Sixteen:
            return iterator.iterate16(area, world, &visits, countAndPaint<PF_Pixel16>);
        case Depth::Float:
            return iterator.iterateFloat(area, world, &visits, countAndPaint<PF_PixelFloat>);
    }
    // Reached only when depth holds none of the three values handled above.
    return PF_Err_BAD_CALLBACK_PARAM;
}

constexpr Depth kDepths[] = {Depth::Eight, Depth::Sixteen, Depth::Float};

// The parameter is the thread count handed to the PixelIterator constructor.
class PixelIteratorThreads : public ::testing::TestWithParam<unsigned> {};

TEST_P(PixelIteratorThreads, CallsEveryPixelOfTheAreaExactlyOnce) {
    PixelIterator iterator(GetParam());
    // Right and bottom are exclusive: columns 3 to 36 and rows 2 to 28, leaving a margin on all
    // four sides where a call would be wrong.
    const PF_Rect area{3, 2, 37, 29};
    for (Depth depth : kDepths) {
        TestWorld w(kWidth, kHeight, depth);
        Visits visits;
        visits.world = &w.world;
        ASSERT_EQ(countAndPaintAt(iterator, depth, area, w.world, visits), PF_Err_NONE);
        EXPECT_EQ(visits.wrongArguments, 0);
        // Walks the whole world rather than the area, so a pixel called outside it is caught as
        // well as one missed or repeated inside.
        for (A_long y = 0; y < kHeight; ++y) {
            for (A_long x = 0; x < kWidth; ++x) {
                const bool inside =
                    x >= area.left && x < area.right && y >= area.top && y < area.bottom;
                EXPECT_EQ(visits.count[y * kWidth + x], inside ? 1 : 0) << x << "," << y;
            }
        }
    }
}

TEST_P(PixelIteratorThreads, WritesTheSameBytesAsOneThread) {
    PixelIterator single(1), many(GetParam());
    const PF_Rect whole{0, 0, kWidth, kHeight};
    for (Depth depth : {Depth::Sixteen, Depth::Float}) {
        TestWorld a(kWidth, kHeight, depth), b(kWidth, kHeight, depth);
        Visits va, vb;
        va.world = &a.world;
        vb.world = &b.world;
        ASSERT_EQ(countAndPaintAt(single, depth, whole, a.world, va), PF_Err_NONE);
        ASSERT_EQ(countAndPaintAt(many, depth, whole, b.world, vb), PF_Err_NONE);
        // Compares full rows of rowbytes, including bytes after the last pixel if a row has them.
        EXPECT_EQ(std::memcmp(a.world.data, b.world.data, size_t(a.world.rowbytes) * kHeight), 0);
    }
    TestWorld f(kWidth, kHeight, Depth::Float);
    Visits vf;
    vf.world = &f.world;
    ASSERT_EQ(countAndPaintAt(many, Depth::Float, whole, f.world, vf), PF_Err_NONE);
    // Whole numbers this small are exact in float, and values far above 1.0 have to arrive
    // unchanged.
    EXPECT_EQ(f.pf(5, 9).alpha, 5 * 3 + 9);
    EXPECT_EQ(f.pf(5, 9).blue, 105);
}

// Rows listed in `failing` fail at their pixel x = 4 with the error 1000 +
// row; every started row is recorded.
struct FailureScript {
    // Filled in before the iteration and only read during it, so unlike the counters it needs no
    // atomics.
    std::vector<char> failing = std::vector<char>(kHeight, 0);
    std::vector<std::atomic<int>> pixelsCalled = std::vector<std::atomic<int>>(kHeight);
};

PF_Err failScripted(void* refcon, A_long x, A_long y, PF_Pixel*, PF_Pixel*) {
    auto& script = *static_cast<FailureScript*>(refcon);
    // Counted before the error is returned, so the failing pixel is included: row 7 fails at x = 4
    // after 5 calls.
    ++script.pixelsCalled[y];
    return script.failing[y] && x == 4 ? 1000 + y : PF_Err_NONE;
}

TEST_P(PixelIteratorThreads, ReturnsTheErrorOfTheLowestFailingRow) {
    PixelIterator iterator(GetParam());
    TestWorld w(kWidth, kHeight, false);
    // Which worker meets which failing row varies with timing, so one passing run would prove
    // little.
    for (int attempt = 0; attempt < 20; ++attempt) {
        FailureScript script;
        script.failing[21] = script.failing[7] = script.failing[12] = 1;
        EXPECT_EQ(iterator.iterate8({0, 0, kWidth, kHeight}, w.world, &script, failScripted), 1007);
        // Rows above the lowest failure must be complete, otherwise an earlier error could have
        // been missed. Rows after 7 are not checked, since other workers may or may not have
        // started them.
        for (A_long y = 0; y < 7; ++y) EXPECT_EQ(script.pixelsCalled[y], kWidth) << y;
        EXPECT_EQ(script.pixelsCalled[7], 5);  // the row ends at its failing pixel
    }
}

TEST_P(PixelIteratorThreads, HandsOutNoFurtherRowsAfterAFailure) {
    // Every row from 10 on fails at its first pixel, so a worker that meets
    // one stops the iteration: at most one such row per worker is started.
    PixelIterator iterator(GetParam());
    TestWorld w(kWidth, kHeight, false);
    FailureScript script;
    for (A_long y = 10; y < kHeight; ++y) script.failing[y] = 1;
    // A lambda without captures converts to the plain function pointer iterate8 takes, so its
    // state has to travel through refcon.
    const auto failAtFirstPixel = [](void* refcon, A_long x, A_long y, PF_Pixel*,
                                     PF_Pixel*) -> PF_Err {
        auto& s = *static_cast<FailureScript*>(refcon);
        ++s.pixelsCalled[y];
        return s.failing[y] && x == 0 ? 1000 + y : PF_Err_NONE;
    };
    EXPECT_EQ(iterator.iterate8({0, 0, kWidth, kHeight}, w.world, &script, failAtFirstPixel), 1010);
    unsigned startedAfter = 0;
    for (A_long y = 0; y < kHeight; ++y) {
        if (y < 10) {
            EXPECT_EQ(script.pixelsCalled[y], kWidth) << y;
        } else {
            EXPECT_LE(script.pixelsCalled[y], 1) << y;
            startedAfter += script.pixelsCalled[y];
        }
    }
    // Row 10 always starts, because its error is the one returned. The upper limit comes from
    // threads() and not from the parameter, which is 0 when the iterator picks the count itself.
    EXPECT_GE(startedAfter, 1u);
    EXPECT_LE(startedAfter, iterator.threads());
}

TEST_P(PixelIteratorThreads, ProgressReachesTheTotalOnTheCallingThread) {
    PixelIterator iterator(GetParam());
    TestWorld w(kWidth, kHeight, false);
    Visits visits;
    visits.world = &w.world;
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<A_long> reports;
    bool otherThread = false, wrongTotal = false;
    // Progress counts rows, not pixels: 25 - 5 gives a total of 20.
    const PF_Rect area{0, 5, kWidth, 25};
    ASSERT_EQ(iterator.iterate8(area, w.world, &visits, countAndPaint<PF_Pixel>,
                                [&](A_long done, A_long total) {
                                    // Plain variables are enough here only because the callback
                                    // has to run on the calling thread, which is what this line
                                    // checks.
                                    otherThread |= std::this_thread::get_id() != caller;
                                    wrongTotal |= total != 20;
                                    reports.push_back(done);
                                }),
              PF_Err_NONE);
    EXPECT_FALSE(otherThread);
    EXPECT_FALSE(wrongTotal);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), 20);
    // Reports may skip values but must rise strictly, so no count is reported twice.
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_LT(reports[i - 1], reports[i]);
}

TEST_P(PixelIteratorThreads, CurrentPixelNamesThePixelBeingProduced) {
    PixelIterator iterator(GetParam());
    TestWorld w(kWidth, kHeight, false);
    std::atomic<int> mismatches{0};
    const auto check = [](void* refcon, A_long x, A_long y, PF_Pixel*, PF_Pixel*) -> PF_Err {
        A_long cx = -1, cy = -1;
        // currentPixel is static and is given no iterator, so it has to answer for the thread that
        // asks; with several workers, a position shared between them would show up as mismatches.
        if (!PixelIterator::currentPixel(cx, cy) || cx != x || cy != y) {
            ++*static_cast<std::atomic<int>*>(refcon);
        }
        return PF_Err_NONE;
    };
    ASSERT_EQ(iterator.iterate8({1, 1, 30, 20}, w.world, &mismatches, check), PF_Err_NONE);
    EXPECT_EQ(mismatches, 0);
    A_long x = 0, y = 0;
    // Once the iteration has returned, the calling thread must not still be marked as inside a
    // pixel.
    EXPECT_FALSE(PixelIterator::currentPixel(x, y));
}

// Without pixel tracking (a host that observes no samples) the row is still
// known, and the column stays the row's first.
TEST_P(PixelIteratorThreads, UntrackedIterationNamesTheRowAndItsFirstColumn) {
    PixelIterator iterator(GetParam(), false);
    TestWorld w(kWidth, kHeight, false);
    std::atomic<int> mismatches{0};
    const auto check = [](void* refcon, A_long, A_long y, PF_Pixel*, PF_Pixel*) -> PF_Err {
        A_long cx = -1, cy = -1;
        // The expected column is 3, the left edge of the area, for all pixels of the row.
        if (!PixelIterator::currentPixel(cx, cy) || cx != 3 || cy != y) {
            ++*static_cast<std::atomic<int>*>(refcon);
        }
        return PF_Err_NONE;
    };
    ASSERT_EQ(iterator.iterate8({3, 2, 30, 20}, w.world, &mismatches, check), PF_Err_NONE);
    EXPECT_EQ(mismatches, 0);
}

// The host's own row work: every row of the range once, on whatever thread,
// and the lowest failing row's error however the rows were shared out.
TEST_P(PixelIteratorThreads, EachRowRunsEveryRowOnceAndReportsTheLowestFailure) {
    PixelIterator iterator(GetParam());
    constexpr A_long kTop = 3, kBottom = 250;
    std::vector<std::atomic<int>> runs(kBottom);
    std::atomic<int> insidePixelFunction{0};
    const auto count = [&](A_long row) {
        A_long x = 0, y = 0;
        // Row work is not a pixel function, so currentPixel must report nothing here, even on a
        // thread that serves pixel iterations too.
        if (PixelIterator::currentPixel(x, y)) ++insidePixelFunction;
        ++runs[static_cast<std::size_t>(row)];
        return PF_Err_NONE;
    };
    ASSERT_EQ(iterator.eachRow(kTop, kBottom, count), PF_Err_NONE);
    // Counts from row 0 so that the three rows before kTop are shown to be left alone.
    for (A_long row = 0; row < kBottom; ++row) EXPECT_EQ(runs[row], row < kTop ? 0 : 1) << row;
    EXPECT_EQ(insidePixelFunction, 0);

    for (int attempt = 0; attempt < 20; ++attempt) {
        std::vector<std::atomic<int>> started(kBottom);
        const auto failSome = [&](A_long row) {
            ++started[static_cast<std::size_t>(row)];
            // Failures at 40, 130 and 240 lie far apart, so different workers can meet them; 2040
            // has to win even if a later row fails first.
            return row == 40 || row == 130 || row == 240 ? PF_Err{2000 + row} : PF_Err_NONE;
        };
        EXPECT_EQ(iterator.eachRow(0, kBottom, failSome), 2040);
        for (A_long row = 0; row <= 40; ++row) EXPECT_EQ(started[row], 1) << row;
    }
    // An empty range succeeds without doing anything, while one whose end lies before its start is
    // refused.
    EXPECT_EQ(iterator.eachRow(5, 5, count), PF_Err_NONE);
    EXPECT_EQ(iterator.eachRow(6, 5, count), PF_Err_BAD_CALLBACK_PARAM);
}

// 0 lets the iterator use the hardware's thread count; 7 does not divide the 30 rows evenly.
INSTANTIATE_TEST_SUITE_P(ThreadCounts, PixelIteratorThreads, ::testing::Values(1u, 2u, 7u, 0u));

// A thread held up in one row must not hold back the rows after it: the
// other thread runs them meanwhile.
TEST(PixelIterator, RowsAfterAHeldUpRowRunOnTheOtherThread) {
    PixelIterator iterator(2);
    constexpr A_long kRows = 64;  // taken a few rows at a time
    std::vector<std::atomic<int>> done(kRows);
    std::atomic<bool> lastFinishedFirst{false};
    // The middle row waits until the last row is done; a split that gives
    // each thread a fixed half would wait here until the deadline.
    const auto run = [&](A_long row) {
        // Row 32 waits for row 63. With fixed halves both would belong to the same thread, which
        // could not reach 63 while waiting in 32. The deadline turns such a hang into a failed
        // expectation.
        if (row == kRows / 2) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (done[kRows - 1] == 0 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
            // Read again after the loop, which may have ended by the deadline instead of by the
            // last row finishing.
            lastFinishedFirst = done[kRows - 1] == 1;
        }
        ++done[static_cast<std::size_t>(row)];
        return PF_Err_NONE;
    };
    ASSERT_EQ(iterator.eachRow(0, kRows, run), PF_Err_NONE);
    EXPECT_TRUE(lastFinishedFirst);
    for (A_long row = 0; row < kRows; ++row) EXPECT_EQ(done[row], 1) << row;
}

TEST(PixelIterator, RefusesRowWorkStartedFromItsOwnPixelFunction) {
    PixelIterator iterator(2);
    TestWorld w(3, 3, false);
    struct Nesting {
        PixelIterator* iterator;
        std::atomic<int> refused{0};
    } nesting{&iterator};
    const auto reenter = [](void* refcon, A_long, A_long, PF_Pixel*, PF_Pixel*) -> PF_Err {
        auto& n = *static_cast<Nesting*>(refcon);
        std::atomic<int> calls{0};
        const auto row = [&](A_long) {
            ++calls;
            return PF_Err_NONE;
        };
        // Only an outright refusal counts: the error code must come back and the row function must
        // not have run. With 3 x 3 pixels that makes 9 refusals.
        if (n.iterator->eachRow(0, 2, row) == PF_Err_BAD_CALLBACK_PARAM && calls == 0) ++n.refused;
        return PF_Err_NONE;
    };
    ASSERT_EQ(iterator.iterate8({0, 0, 3, 3}, w.world, &nesting, reenter), PF_Err_NONE);
    EXPECT_EQ(nesting.refused, 9);
}

// The refcon is an atomic call counter that has to stay 0. Each depth has its own variant because
// the function pointer type includes the pixel type.
PF_Err mustNotRun(void* refcon, A_long, A_long, PF_Pixel*, PF_Pixel*) {
    ++*static_cast<std::atomic<int>*>(refcon);
    return PF_Err_NONE;
}
PF_Err mustNotRun16(void* refcon, A_long, A_long, PF_Pixel16*, PF_Pixel16*) {
    ++*static_cast<std::atomic<int>*>(refcon);
    return PF_Err_NONE;
}
PF_Err mustNotRunFloat(void* refcon, A_long, A_long, PF_PixelFloat*, PF_PixelFloat*) {
    ++*static_cast<std::atomic<int>*>(refcon);
    return PF_Err_NONE;
}

TEST(PixelIterator, RefusesAreasOutsideTheWorldWithoutCallingTheFunction) {
    PixelIterator iterator(3);
    TestWorld w(10, 8, false);
    // The first four rectangles stick out by one pixel on one side each, the next two have their
    // edges reversed, and the last two lie wholly outside the world.
    const PF_Rect refused[] = {
        {-1, 0, 10, 8}, {0, -1, 10, 8}, {0, 0, 11, 8},  {0, 0, 10, 9},
        {5, 0, 4, 8},   {0, 5, 10, 4},  {10, 8, 11, 9}, {-100, -100, -90, -90},
    };
    std::atomic<int> calls{0};
    for (const PF_Rect& area : refused) {
        EXPECT_EQ(iterator.iterate8(area, w.world, &calls, mustNotRun), PF_Err_BAD_CALLBACK_PARAM)
            << area.left << "," << area.top << "," << area.right << "," << area.bottom;
    }
    // Empty areas inside the world are fine and call nothing.
    EXPECT_EQ(iterator.iterate8({4, 4, 4, 8}, w.world, &calls, mustNotRun), PF_Err_NONE);
    // An empty area may sit on the far corner, since its edges do not exceed the width and height;
    // {10, 8, 11, 9} starts at the same point but is refused because it reaches one pixel further.
    EXPECT_EQ(iterator.iterate8({10, 8, 10, 8}, w.world, &calls, mustNotRun), PF_Err_NONE);
    EXPECT_EQ(calls, 0);
}

TEST(PixelIterator, RefusesTheWrongDepthAMissingFunctionAndAWorldWithoutPixels) {
    PixelIterator iterator(2);
    TestWorld w8(4, 4, false), w16(4, 4, true), wf(4, 4, Depth::Float);
    PF_EffectWorld empty{};
    std::atomic<int> calls{0};
    const PF_Rect area{0, 0, 4, 4};
    // The pixel type has to match the world's depth, otherwise the function would step through the
    // buffer with the wrong pixel size.
    EXPECT_EQ(iterator.iterate8(area, w16.world, &calls, mustNotRun), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(iterator.iterate16(area, w8.world, &calls, mustNotRun16), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(iterator.iterate8(area, wf.world, &calls, mustNotRun), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(iterator.iterate16(area, wf.world, &calls, mustNotRun16), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(iterator.iterateFloat(area, w16.world, &calls, mustNotRunFloat),
              PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(iterator.iterateFloat(area, wf.world, &calls, nullptr), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(iterator.iterate8(area, w8.world, &calls, nullptr), PF_Err_BAD_CALLBACK_PARAM);
    // A world without pixels is refused even for an empty area, whereas an empty area inside a
    // real world succeeds.
    EXPECT_EQ(iterator.iterate8({0, 0, 0, 0}, empty, &calls, mustNotRun),
              PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(calls, 0);
}

// Carries the iterator and world into the pixel function, which has no captures and can reach them
// only through refcon.
struct Nested {
    PixelIterator* iterator;
    PF_EffectWorld* world;
    std::atomic<int> refused{0};
};

TEST(PixelIterator, RefusesAnIterationStartedFromItsOwnPixelFunction) {
    PixelIterator iterator(2);
    TestWorld w(3, 3, false);
    Nested nested{&iterator, &w.world};
    const auto reenter = [](void* refcon, A_long, A_long, PF_Pixel*, PF_Pixel*) -> PF_Err {
        auto& n = *static_cast<Nested*>(refcon);
        std::atomic<int> calls{0};
        // The inner area is valid by itself, so the refusal can only come from the nesting. A
        // pixel function that started an iteration on its own iterator would otherwise occupy a
        // worker while waiting for workers.
        if (n.iterator->iterate8({0, 0, 1, 1}, *n.world, &calls, mustNotRun) ==
                PF_Err_BAD_CALLBACK_PARAM &&
            calls == 0) {
            ++n.refused;
        }
        return PF_Err_NONE;
    };
    ASSERT_EQ(iterator.iterate8({0, 0, 3, 3}, w.world, &nested, reenter), PF_Err_NONE);
    EXPECT_EQ(nested.refused, 9);
}

TEST(PixelIterator, ThrowingPixelFunctionAndProgressLeaveTheIteratorUsable) {
    PixelIterator iterator(3);
    TestWorld w(kWidth, kHeight, false);
    const PF_Rect whole{0, 0, kWidth, kHeight};
    // An exception that leaves a std::thread's function ends the process, so the iterator has to
    // catch it on the worker and return an error code instead.
    const auto thrower = [](void*, A_long, A_long y, PF_Pixel*, PF_Pixel*) -> PF_Err {
        if (y == 3) throw std::runtime_error("pixel function failed");
        return PF_Err_NONE;
    };
    EXPECT_EQ(iterator.iterate8(whole, w.world, nullptr, thrower), PF_Err_INTERNAL_STRUCT_DAMAGED);
    Visits visits;
    visits.world = &w.world;
    // The progress callback runs on the calling thread, so its exception can pass through iterate8
    // to the caller unchanged.
    EXPECT_THROW(iterator.iterate8(whole, w.world, &visits, countAndPaint<PF_Pixel>,
                                   [](A_long, A_long) { throw std::runtime_error("cancelled"); }),
                 std::runtime_error);
    // A fresh record is needed because the interrupted iteration has already counted some pixels.
    // Exactly one call per pixel then shows that no work is left over from the two failed runs.
    Visits again;
    again.world = &w.world;
    ASSERT_EQ(iterator.iterate8(whole, w.world, &again, countAndPaint<PF_Pixel>), PF_Err_NONE);
    for (const auto& c : again.count) EXPECT_EQ(c, 1);
}

TEST(PixelIterator, ThreadCount) {
    EXPECT_EQ(PixelIterator(1).threads(), 1u);
    EXPECT_EQ(PixelIterator(5).threads(), 5u);
    // The standard lets hardware_concurrency return 0 when the number is unknown; the iterator
    // must then fall back to one thread.
    const unsigned hardware = std::thread::hardware_concurrency();
    EXPECT_EQ(PixelIterator(0).threads(), hardware == 0 ? 1u : hardware);
}

}  // namespace
}  // namespace pellux::host
