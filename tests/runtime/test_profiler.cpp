// Frame profiler: nested regions timed against a clock the test advances by hand, mismatched leaves,
// resets under open regions, host frames committed or dropped, roots, and threads that profile at
// once while the host resets and snapshots.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/entry/entry.hpp"
#include "app/persist/persist.hpp"
#include "tessel/devtools.h"
#include "tessel/module.h"
#include "tessel/profile_sites.h"
#include "tessel_dynload/tessel_dynload.hpp"

namespace {

using tessel::jit_profile_snapshot;
using tessel::JitProfileFrameGuard;
using tessel::JitProfileRootGuard;
using tessel::JitProfileSample;

// Clock ticks in one millisecond as the tests count time. The profiler only sees the values that
// advance() adds.
constexpr uint64_t kMs = 1000000;

// Atomic because the thread tests advance and read the clock from several threads at once.
std::atomic<uint64_t> g_now{0};
uint64_t fake_now() { return g_now.load(); }
void advance(uint64_t ns) { g_now.fetch_add(ns); }

void enter(uint32_t site) { tessel_jit_profile_frame_enter(site); }
void leave(uint32_t site) { tessel_jit_profile_frame_leave(site); }

// Fields follow the order the samples compare in: root, site, calls, total, self, max. The root
// defaults to kJitProfileDefaultRoot, the root that regions use when no root guard is active.
JitProfileSample sample(uint32_t site, uint64_t calls, uint64_t total, uint64_t self, uint64_t max,
                        uint8_t root = tessel::kJitProfileDefaultRoot) {
    return {root, site, calls, total, self, max};
}

class Profiler : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake clock is installed before the profiler is enabled, so every region is timed
        // against it.
        tessel::set_jit_profile_clock(&fake_now);
        tessel::enable_jit_profiler();
    }
    void TearDown() override {
        // Undoes SetUp in reverse order, so the fake clock does not outlive the fixture.
        tessel::disable_jit_profiler();
        tessel::set_jit_profile_clock(nullptr);
    }
};

// Three levels: a region's self time leaves out the whole time of the region inside it, that region's
// own inner region included.
TEST_F(Profiler, NestedRegionsSplitTotalAndSelfTime) {
    enter(7);
    advance(1 * kMs);
    enter(8);
    advance(2 * kMs);
    enter(9);
    advance(3 * kMs);
    leave(9);
    advance(1 * kMs);
    leave(8);
    advance(1 * kMs);
    leave(7);
    // Traced: site 7 spans 1+2+3+1+1 = 8 ms, and its self time is the 1 ms before 8 opens plus the
    // 1 ms after 8 closes, 2 ms. Site 8 spans 2+3+1 = 6 ms with 2+1 = 3 ms self. Site 9 is 3 ms of
    // both.
    EXPECT_EQ(jit_profile_snapshot(), (std::vector<JitProfileSample>{sample(7, 1, 8 * kMs, 2 * kMs, 8 * kMs),
                                                                     sample(8, 1, 6 * kMs, 3 * kMs, 6 * kMs),
                                                                     sample(9, 1, 3 * kMs, 3 * kMs, 3 * kMs)}));
}

TEST_F(Profiler, RepeatedCallsAddUpAndKeepTheLongest) {
    for (uint64_t ms : {2, 7, 3}) {
        enter(4);
        advance(ms * kMs);
        leave(4);
    }
    // Three calls of 2, 7 and 3 ms give a total of 12 ms, and self time equals total because
    // nothing is nested. max keeps the longest single call, 7 ms.
    EXPECT_EQ(jit_profile_snapshot(), (std::vector<JitProfileSample>{sample(4, 3, 12 * kMs, 12 * kMs, 7 * kMs)}));
}

TEST_F(Profiler, AMismatchedLeaveDropsEveryOpenRegion) {
    enter(7);
    advance(kMs);
    // Leaving site 9 while 7 is open throws away the whole open stack. The later leave(7) then
    // finds nothing open, and no partial time for 7 is recorded.
    leave(9);
    leave(7);
    EXPECT_TRUE(jit_profile_snapshot().empty());
}

TEST_F(Profiler, ALeaveWithNothingOpenDoesNothing) {
    leave(3);
    EXPECT_TRUE(jit_profile_snapshot().empty());
}

TEST_F(Profiler, ARegionOpenAcrossAResetIsNotCounted) {
    enter(7);
    advance(kMs);
    // The reset forgets the open region, so the leave that follows counts nothing.
    tessel::reset_jit_profile();
    leave(7);
    EXPECT_TRUE(jit_profile_snapshot().empty());
}

TEST_F(Profiler, SnapshotOmitsKeysWithoutCallsSinceTheReset) {
    enter(1);
    leave(1);
    enter(2);
    leave(2);
    tessel::reset_jit_profile();
    enter(2);
    advance(kMs);
    leave(2);
    // Sites 1 and 2 had calls before the reset. Afterwards the snapshot lists only site 2, with
    // its single 1 ms call, so a reset zeroes the counts and the snapshot skips keys that have no
    // calls.
    EXPECT_EQ(jit_profile_snapshot(), (std::vector<JitProfileSample>{sample(2, 1, kMs, kMs, kMs)}));
}

TEST_F(Profiler, OffLeavesEveryCounterUnchanged) {
    enter(5);
    advance(kMs);
    leave(5);
    const auto before = jit_profile_snapshot();
    // Once the profiler is off, neither site 5, which already exists, nor site 6, which is new,
    // changes. The snapshot still returns the earlier totals.
    tessel::disable_jit_profiler();
    enter(5);
    advance(kMs);
    leave(5);
    enter(6);
    leave(6);
    EXPECT_EQ(jit_profile_snapshot(), before);
}

TEST_F(Profiler, RootsKeyTheRegionsAndComeBackWhenTheGuardGoes) {
    {
        const auto root = JitProfileRootGuard::enter(9);
        enter(1);
        advance(kMs);
        leave(1);
    }
    enter(1);
    advance(2 * kMs);
    leave(1);
    // The same site gives two samples, one under root 9 and one under the default root. The 2 ms
    // call made after the guard is destroyed goes back to the default root, and the snapshot lists
    // that sample first.
    EXPECT_EQ(jit_profile_snapshot(),
              (std::vector<JitProfileSample>{sample(1, 1, 2 * kMs, 2 * kMs, 2 * kMs), sample(1, 1, kMs, kMs, kMs, 9)}));
}

TEST_F(Profiler, AFrameShowsOnlyWhenCommittedAndOnlyOnce) {
    // While a frame is the current context, regions collect in it and not in the totals, so the
    // snapshot stays empty until commit. Commit returns the frame's samples and merges them into
    // the totals.
    auto frame = JitProfileFrameGuard::enter(42);
    enter(3);
    advance(kMs);
    leave(3);
    EXPECT_TRUE(jit_profile_snapshot().empty());
    const std::vector<JitProfileSample> expected{sample(3, 1, kMs, kMs, kMs)};
    EXPECT_EQ(frame.commit(), expected);
    EXPECT_EQ(jit_profile_snapshot(), expected);
    // A second commit returns nothing, so committing the frame twice cannot count its samples
    // twice.
    EXPECT_TRUE(frame.commit().empty());
    // Committed, the frame is no longer the context: this region goes straight to the totals.
    enter(3);
    advance(kMs);
    leave(3);
    // The region from inside the frame and the one after it merge into one sample: 2 calls, 2 ms
    // total, and a max of 1 ms.
    EXPECT_EQ(jit_profile_snapshot(), (std::vector<JitProfileSample>{sample(3, 2, 2 * kMs, 2 * kMs, kMs)}));
}

TEST_F(Profiler, AFrameDroppedUncommittedIsDiscarded) {
    {
        auto frame = JitProfileFrameGuard::enter(1);
        enter(3);
        leave(3);
    }
    // Destroying a frame that was never committed discards its samples. A new frame with the same
    // id 1 starts empty, so nothing is carried over by id.
    EXPECT_TRUE(jit_profile_snapshot().empty());
    auto frame = JitProfileFrameGuard::enter(1);
    EXPECT_TRUE(frame.commit().empty());
}

TEST_F(Profiler, NestedFramesRestoreTheOuterContext) {
    auto outer = JitProfileFrameGuard::enter(1);
    {
        auto inner = JitProfileFrameGuard::enter(2);
        enter(5);
        leave(5);
        // The inner frame's commit takes site 5. The outer commit below lists only site 6, so what
        // an inner frame commits goes to the totals and not into the frame around it.
        EXPECT_EQ(inner.commit().size(), 1u);
    }
    enter(6);
    leave(6);
    // All values are zero because the clock never moves during this test.
    EXPECT_EQ(outer.commit(), (std::vector<JitProfileSample>{sample(6, 1, 0, 0, 0)}));
}

TEST_F(Profiler, ARegionCountsInTheFrameItWasEnteredIn) {
    // The frame that was current when enter(1) ran keeps the region even after the commit. The
    // leave after the commit therefore appears neither in the commit nor in the totals.
    auto frame = JitProfileFrameGuard::enter(7);
    enter(1);
    advance(kMs);
    EXPECT_TRUE(frame.commit().empty());  // the region is still open
    leave(1);
    EXPECT_TRUE(jit_profile_snapshot().empty());  // it belongs to frame 7, whose commit is past
}

TEST_F(Profiler, ThreadsProfileAtOnceWhileTheHostReadsAndFramesCommit) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each round runs sites 1 and 2 inside a fresh frame and commits on even rounds only. Site
        // 3 goes to the totals after a commit, and on odd rounds it falls into the uncommitted
        // frame and is dropped. So every site counts kRounds / 2 = 1000 calls per thread.
        threads.emplace_back([t] {
            // Each thread uses its own root, 10 to 13. The expected 3 x 4 = 12 samples require
            // that one thread's root guard does not affect another thread.
            const auto root = JitProfileRootGuard::enter(static_cast<uint8_t>(10 + t));
            for (int i = 0; i < kRounds; ++i) {
                auto frame = JitProfileFrameGuard::enter(static_cast<uint64_t>(i));
                enter(1);
                enter(2);
                leave(2);
                leave(1);
                if (i % 2 == 0) (void)frame.commit();
                enter(3);  // after a commit straight to the totals; otherwise dropped with the frame
                leave(3);
            }
        });
    }
    // Snapshots taken while the threads run must not lose or add calls to the final counts.
    for (int i = 0; i < 200; ++i) (void)jit_profile_snapshot();
    for (auto& thread : threads) thread.join();
    const auto samples = jit_profile_snapshot();
    ASSERT_EQ(samples.size(), 3u * kThreads);
    for (const JitProfileSample& s : samples) {
        EXPECT_EQ(s.calls, kRounds / 2) << int(s.root) << ":" << s.site;
    }
}

// Two threads keep timing site 1 while the host resets and snapshots 200 times. Once the threads
// are joined, one more reset must leave the snapshot empty.
TEST_F(Profiler, ResetsFromTheHostWhileThreadsProfile) {
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&done] {
            while (!done.load()) {
                enter(1);
                advance(1);
                leave(1);
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        tessel::reset_jit_profile();
        (void)jit_profile_snapshot();
    }
    done.store(true);
    for (auto& thread : threads) thread.join();
    tessel::reset_jit_profile();
    EXPECT_TRUE(jit_profile_snapshot().empty());
}

/** The replay record after ticks of the application from record, with the profiler on or off. */
std::vector<uint8_t> record_after_ticks(const std::vector<uint8_t>& record, bool profiling, int ticks) {
    // Every run starts from the same full record, so profiled and unprofiled runs can be compared
    // byte for byte. The restore returns how many bytes it consumed, which must be the whole
    // record.
    EXPECT_EQ(tessel_replay_state_snapshot_restore(record.data(), TESSEL_REPLAY_RECORD_SIZE),
              TESSEL_REPLAY_RECORD_SIZE);
    if (profiling) tessel::enable_jit_profiler();
    for (int t = 0; t < ticks; ++t) app_tick();
    // Leaves the profiler off on return in both modes.
    tessel::disable_jit_profiler();
    std::vector<uint8_t> after(TESSEL_REPLAY_RECORD_SIZE);
    EXPECT_EQ(tessel_replay_state_snapshot_write(after.data(), TESSEL_REPLAY_RECORD_SIZE), TESSEL_REPLAY_RECORD_SIZE);
    return after;
}

TEST(ProfiledTick, TimesEveryStepAndChangesNoApplicationState) {
    app_init();
    starter_wall_load(0);
    std::vector<uint8_t> start(TESSEL_REPLAY_RECORD_SIZE);
    ASSERT_EQ(tessel_replay_state_snapshot_write(start.data(), TESSEL_REPLAY_RECORD_SIZE), TESSEL_REPLAY_RECORD_SIZE);
    const std::vector<uint8_t> unprofiled = record_after_ticks(start, false, 300);
    // Proves the ticks changed the record, so the equality check below has something to compare.
    ASSERT_FALSE(unprofiled == start);  // the ticks did run the world
    tessel::enable_jit_profiler();
    const std::vector<uint8_t> profiled = record_after_ticks(start, true, 300);
    // Byte equality of the two records shows that turning on the profiler changes no application
    // state.
    EXPECT_TRUE(profiled == unprofiled);

    tessel::enable_jit_profiler();
    app_tick();
    std::vector<uint32_t> sites;
    for (const JitProfileSample& s : jit_profile_snapshot()) {
        // Each sample must show exactly one call, so counts from the 300 profiled ticks above are
        // not carried into this single tick.
        EXPECT_EQ(s.calls, 1u);
        sites.push_back(s.site);
    }
    tessel::disable_jit_profiler();
    // One tick enters all seven sites once, and the snapshot lists them in this order.
    EXPECT_EQ(sites,
              (std::vector<uint32_t>{TESSEL_PROFILE_SITE_LAYOUT, TESSEL_PROFILE_SITE_EVENTS, TESSEL_PROFILE_SITE_UI,
                                     TESSEL_PROFILE_SITE_EDITOR, TESSEL_PROFILE_SITE_SIMULATION,
                                     TESSEL_PROFILE_SITE_EFFECTS, TESSEL_PROFILE_SITE_SOUND}));
}

}  // namespace
