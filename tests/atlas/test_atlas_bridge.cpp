// Native atlas bridge against a fake graphics runtime: the query cadence, the two-call query protocol,
// the gate, the last attempt, page and resident selection, stage and commit, the snapshot JSON and
// the C export, as tables of cases.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tessel/atlas.h"
#include "tessel_dynload/tessel_dynload.hpp"

namespace {

using tessel::NativeAtlasExportsV1;
using tessel::NativeAtlasSnapshotV1;

// ---------------------------------------------------------------------------------------------
// The fake runtime

/** The header words and counts one query call reports. */
struct QueryWords {
    // Each field mirrors one out-parameter of the query call, and the change hooks edit a copy of
    // these before it is written back, so a test can make one call report values that disagree
    // with the records or with the other call.
    uint64_t token = 0;
    uint32_t renderer_generation = 0;
    uint64_t asset_generation = 0;
    uint32_t flags = 0;
    uint64_t stage_peak_cap = 0;
    uint32_t residents = 0;
    uint32_t pages = 0;
    uint32_t pairs = 0;
};

/** An atlas the way the graphics runtime would report it, and what the bridge did with it. */
struct FakeAtlas {
    // The defaults form a snapshot the bridge accepts: a nonzero token, flags with only bit 0 set,
    // and a stage peak cap of 2^40 bytes, far above any page total in these tests.
    uint64_t token = 42;
    uint32_t flags = 1;
    uint64_t stage_peak_cap = uint64_t{1} << 40;
    std::vector<TesselNativeAtlasResidentV1> residents;
    std::vector<TesselNativeAtlasPageV1> pages;
    std::vector<TesselNativeAtlasPairV1> pairs;
    // These are the return codes of the call without buffers and of the call with them. The
    // protocol cases show that 1 and 2 from the first call both lead on to the second call, while
    // only 1 from the second call is accepted.
    int32_t first_result = 1;
    int32_t second_result = 1;
    // The hooks run after the words are computed and before they are written out, on the first and
    // second call respectively; the defaults change nothing.
    std::function<void(QueryWords&)> first_change = [](QueryWords&) {};
    std::function<void(QueryWords&)> second_change = [](QueryWords&) {};
    int32_t stage_result = 1;
    int32_t commit_result = 1;

    // The counters are atomic because the threaded test reaches the fake from four threads at
    // once; the staged and committed values below are guarded by mutex instead.
    std::atomic<int> query_calls{0};
    std::atomic<int> stage_calls{0};
    std::atomic<int> commit_calls{0};
    std::atomic<bool> calls_clean{true};  // out-values zeroed, first call without buffers
    std::mutex mutex;
    // These hold the tokens and copies from the last stage and commit, read by the tests after the
    // bridge returns.
    uint64_t staged_token = 0;
    uint64_t committed_token = 0;
    std::vector<TesselNativeAtlasPageV1> staged_pages;
    std::vector<TesselNativeAtlasPlacementV1> staged_placements;

    // The generations are fixed at 3 and 4 so a test can check them in the returned snapshot. The
    // counts follow the record vectors, so resizing a vector changes what both calls report.
    QueryWords words() const {
        return {token,
                3,
                4,
                flags,
                stage_peak_cap,
                static_cast<uint32_t>(residents.size()),
                static_cast<uint32_t>(pages.size()),
                static_cast<uint32_t>(pairs.size())};
    }

    int32_t query(uint64_t* token_out, uint32_t* renderer_generation, uint64_t* asset_generation, uint32_t* flags_out,
                  uint64_t* stage_peak_cap_out, TesselNativeAtlasResidentV1* resident_buffer,
                  uint32_t resident_capacity, uint32_t* resident_count, TesselNativeAtlasPageV1* page_buffer,
                  uint32_t page_capacity, uint32_t* page_count, TesselNativeAtlasPairV1* pair_buffer,
                  uint32_t pair_capacity, uint32_t* pair_count) {
        // This requires the bridge to zero every header out-value before each call, the second one
        // included, rather than passing back what the first call wrote.
        ++query_calls;
        if (*token_out != 0 || *renderer_generation != 0 || *asset_generation != 0 || *flags_out != 0 ||
            *stage_peak_cap_out != 0) {
            calls_clean = false;
        }
        QueryWords w = words();
        // A null resident buffer marks the sizing call. On that call every other buffer must also
        // be null and every capacity zero, or calls_clean drops.
        const bool first = resident_buffer == nullptr;
        if (first) {
            if (resident_capacity != 0 || page_buffer != nullptr || page_capacity != 0 || pair_buffer != nullptr ||
                pair_capacity != 0) {
                calls_clean = false;
            }
            first_change(w);
        } else {
            // On the second call the bridge's resident buffer must arrive with zeroed reserved
            // bytes in every slot up to its capacity. The copies below then overwrite them with
            // the runtime's own, such as 0x5A in reserved[0].
            for (uint32_t i = 0; i < resident_capacity; ++i) {
                for (uint8_t b : resident_buffer[i].reserved) calls_clean = calls_clean && b == 0;
            }
            // The copies stop at the smaller of capacity and record count. The counts written
            // below still come from the words, which lets a hook report, say, one resident fewer
            // than were copied.
            for (uint32_t i = 0; i < resident_capacity && i < residents.size(); ++i) resident_buffer[i] = residents[i];
            for (uint32_t i = 0; i < page_capacity && i < pages.size(); ++i) page_buffer[i] = pages[i];
            for (uint32_t i = 0; i < pair_capacity && i < pairs.size(); ++i) pair_buffer[i] = pairs[i];
            // second_change can alter only the header and the counts, since the records are
            // already in the buffers.
            second_change(w);
        }
        *token_out = w.token;
        *renderer_generation = w.renderer_generation;
        *asset_generation = w.asset_generation;
        *flags_out = w.flags;
        *stage_peak_cap_out = w.stage_peak_cap;
        *resident_count = w.residents;
        *page_count = w.pages;
        *pair_count = w.pairs;
        // The sizing call answers first_result and the record call answers second_result; in both
        // cases the out-values are written before returning.
        return first ? first_result : second_result;
    }

    // This copies exactly n pages and m placements so tests can inspect what was staged after the
    // bridge returns. The lock keeps each copy whole when several threads reach stage.
    int32_t stage(uint64_t t, const TesselNativeAtlasPageV1* p, uint32_t n, const TesselNativeAtlasPlacementV1* pl,
                  uint32_t m) {
        ++stage_calls;
        std::lock_guard lock(mutex);
        staged_token = t;
        staged_pages.assign(p, p + n);
        staged_placements.assign(pl, pl + m);
        return stage_result;
    }

    // Tests compare this token with staged_token; in the plan test both are 42.
    int32_t commit(uint64_t t) {
        ++commit_calls;
        std::lock_guard lock(mutex);
        committed_token = t;
        return commit_result;
    }
};

// The free functions below forward to this fake. Each test points it at its own FakeAtlas before
// calling the bridge, and the fixture clears it in TearDown.
FakeAtlas* fake = nullptr;

// The bridge tells query functions apart by address and remembers the last one, so every test takes
// query functions of its own.
template <int N>
int32_t fake_query(uint64_t* a, uint32_t* b, uint64_t* c, uint32_t* d, uint64_t* e, TesselNativeAtlasResidentV1* f,
                   uint32_t g, uint32_t* h, TesselNativeAtlasPageV1* i, uint32_t j, uint32_t* k,
                   TesselNativeAtlasPairV1* l, uint32_t m, uint32_t* n) {
    // Each instantiation owns a different static, so the 512 bodies are not identical and their
    // addresses stay distinct.
    static volatile int identity = N;  // keeps the instances apart
    (void)identity;
    return fake->query(a, b, c, d, e, f, g, h, i, j, k, l, m, n);
}

int32_t fake_stage(uint64_t t, const TesselNativeAtlasPageV1* p, uint32_t n, const TesselNativeAtlasPlacementV1* pl,
                   uint32_t m) {
    return fake->stage(t, p, n, pl, m);
}

int32_t fake_commit(uint64_t t) { return fake->commit(t); }

// This expands the index pack into one pointer per instantiation, fake_query<0> through
// fake_query<size-1>, at compile time.
template <std::size_t... I>
constexpr auto query_table(std::index_sequence<I...>) {
    return std::array<tessel_gfx_sprite_atlas_query_v1_fn, sizeof...(I)>{&fake_query<static_cast<int>(I)>...};
}
// These 512 query functions are shared by every test in the process through next_query.
constexpr auto kQueries = query_table(std::make_index_sequence<512>());
std::atomic<std::size_t> next_query{0};

/** A query function the bridge has not seen in this process. */
tessel_gfx_sprite_atlas_query_v1_fn fresh_query() {
    // The atomic increment hands each caller a different index even from several threads. Index
    // 512 and above aborts rather than reuse a function the bridge may remember.
    const std::size_t i = next_query++;
    if (i >= kQueries.size()) std::abort();  // more tests than query functions: enlarge the table
    return kQueries[i];
}

// Only the query function is fresh; stage and commit are the same two functions in every test.
NativeAtlasExportsV1 fresh_exports() { return {fresh_query(), fake_stage, fake_commit}; }

// ---------------------------------------------------------------------------------------------
// Snapshots

constexpr uint64_t kGroup = 9;
// A 64 x 64 page at 4 bytes per texel is 16384 bytes, which matches native_page's allocation_bytes
// at the default size.
constexpr uint64_t kPageBytes = 64 * 64 * 4;

// The defaults describe a page that selection accepts. allocation_bytes is size * size * 4, so a
// 32-unit page is 4096 bytes.
TesselNativeAtlasPageV1 native_page(uint32_t index, uint32_t size = 64, uint32_t padding = 1) {
    TesselNativeAtlasPageV1 p{};
    p.page_index = index;
    p.width = p.height = size;
    p.padding = padding;
    p.reserved_header_height = 2;
    p.flags = 0x10;
    p.compatibility_flags = 1;
    p.group_id = kGroup;
    p.allocation_bytes = uint64_t{size} * size * 4;
    return p;
}

// At the default 16 x 16 with padding 1, the allocation is 18 x 18. flags 1 marks the sprite
// movable; clearing bit 0 makes it a sprite that may not move.
TesselNativeAtlasResidentV1 resident(int32_t handle, uint32_t page_index, uint32_t x, uint32_t y, uint32_t width = 16,
                                     uint32_t height = 16, uint32_t padding = 1) {
    TesselNativeAtlasResidentV1 r{};
    r.handle = handle;
    r.width = r.logical_width = width;
    r.height = r.logical_height = height;
    r.page_index = page_index;
    r.x = x;
    r.y = y;
    r.allocation_width = width + 2 * padding;
    r.allocation_height = height + 2 * padding;
    r.padding = padding;
    r.flags = 1;
    r.group_id = kGroup;
    r.reserved[0] = 0x5A;  // the runtime's own
    // The path hash follows the handle, giving 1010 for handle 10, so byte comparisons of resident
    // records tell sprites apart.
    r.normalized_path_hash = 1000u + static_cast<uint32_t>(handle);
    return r;
}

/** Sprites 10 and 11 alone on pages 3 and 5, drawn one after the other five times. */
void two_pages_apart(FakeAtlas& f) {
    f.pages = {native_page(3), native_page(5)};
    f.residents = {resident(10, 3, 1, 1), resident(11, 5, 1, 1)};
    f.pairs = {{10, 11, 5}};
}

/** Installs a fresh fake for one test. */
class AtlasBridge : public ::testing::Test {
protected:
    // Each test starts from sprites 10 and 11 on pages 3 and 5 with one pair. Table tests build
    // their own FakeAtlas per case and repoint fake at it.
    void SetUp() override {
        atlas = std::make_unique<FakeAtlas>();
        two_pages_apart(*atlas);
        fake = atlas.get();
    }
    // This clears the pointer because the FakeAtlas it points to is freed with the fixture.
    void TearDown() override { fake = nullptr; }
    std::unique_ptr<FakeAtlas> atlas;
};

// ---------------------------------------------------------------------------------------------
// Plan, stage and commit

TEST_F(AtlasBridge, StagesAndCommitsThePlan) {
    // The bridge makes one sizing call and one record call, then stages and commits under the
    // token both calls reported, 42.
    EXPECT_TRUE(tessel::optimize_native_atlas_v1(fresh_exports()));
    EXPECT_EQ(atlas->query_calls, 2);
    EXPECT_TRUE(atlas->calls_clean);
    EXPECT_EQ(atlas->staged_token, 42u);
    EXPECT_EQ(atlas->committed_token, 42u);
    ASSERT_EQ(atlas->staged_pages.size(), 1u);
    // The staged page is byte for byte page 3 as the snapshot reported it. Only one page is
    // staged, because both sprites fit on page 3.
    EXPECT_EQ(0, std::memcmp(&atlas->staged_pages[0], &atlas->pages[0], sizeof(TesselNativeAtlasPageV1)));
    ASSERT_EQ(atlas->staged_placements.size(), 2u);
    // Both on page 3 (slot 0): sprite 11's 18 x 18 allocation goes right of sprite 10's.
    const auto& p = atlas->staged_placements;
    EXPECT_EQ((std::array<uint32_t, 4>{static_cast<uint32_t>(p[0].handle), p[0].page_slot, p[0].x, p[0].y}),
              (std::array<uint32_t, 4>{10, 0, 1, 1}));
    // Worked example: sprite 10's content at x 1 with padding 1 puts its allocation over x 0 to
    // 17. Sprite 11's allocation then starts at 18 and its content at 19.
    EXPECT_EQ((std::array<uint32_t, 4>{static_cast<uint32_t>(p[1].handle), p[1].page_slot, p[1].x, p[1].y}),
              (std::array<uint32_t, 4>{11, 0, 19, 1}));
}

TEST_F(AtlasBridge, StageAndCommitResults) {
    struct Case {
        const char* name;
        int32_t stage_result;
        int32_t commit_result;
        bool expected;
        int commits;
    };
    // Stage and commit count as success only when they return 1. Any other stage result skips the
    // commit, and any other commit result makes the bridge report failure after committing once.
    const Case cases[] = {
        {"both succeed", 1, 1, true, 1},    {"stage refused", 0, 1, false, 0},      {"stage answers 2", 2, 1, false, 0},
        {"commit refused", 1, 0, false, 1}, {"commit answers -1", 1, -1, false, 1},
    };
    // Each case uses a local FakeAtlas and a fresh query function, so no snapshot remembered from
    // one case affects the next.
    for (const Case& c : cases) {
        FakeAtlas f;
        two_pages_apart(f);
        f.stage_result = c.stage_result;
        f.commit_result = c.commit_result;
        fake = &f;
        EXPECT_EQ(tessel::optimize_native_atlas_v1(fresh_exports()), c.expected) << c.name;
        EXPECT_EQ(f.stage_calls, 1) << c.name;
        EXPECT_EQ(f.commit_calls, c.commits) << c.name;
    }
}

TEST_F(AtlasBridge, APlacementNamesTheSlotOfItsStagedPage) {
    // Pages 9, 4 and 7, in that snapshot order, each holding two 32 x 16 sprites; the pair (1, 3)
    // moves 1 and 3 together and every page stays in use. Staged pages go in page index order, so
    // page 9 is slot 2.
    atlas->pages = {native_page(9, 32, 0), native_page(4, 32, 0), native_page(7, 32, 0)};
    // Every page is full: two 32 x 16 sprites fill a 32 x 32 page with no padding, so moving a
    // sprite in means moving another out.
    atlas->residents = {resident(1, 4, 0, 0, 32, 16, 0), resident(2, 4, 0, 16, 32, 16, 0),
                        resident(3, 7, 0, 0, 32, 16, 0), resident(4, 7, 0, 16, 32, 16, 0),
                        resident(5, 9, 0, 0, 32, 16, 0), resident(6, 9, 0, 16, 32, 16, 0)};
    atlas->pairs = {{1, 3, 10}};
    ASSERT_TRUE(tessel::optimize_native_atlas_v1(fresh_exports()));
    ASSERT_EQ(atlas->staged_pages.size(), 3u);
    EXPECT_EQ(atlas->staged_pages[0].page_index, 4u);
    EXPECT_EQ(atlas->staged_pages[1].page_index, 7u);
    EXPECT_EQ(atlas->staged_pages[2].page_index, 9u);
    ASSERT_EQ(atlas->staged_placements.size(), 6u);
    std::vector<std::pair<int32_t, uint32_t>> slots;
    for (const auto& p : atlas->staged_placements) slots.push_back({p.handle, p.page_slot});
    // Placements come in resident order. Sprite 1 stays on page 4 (slot 0) and sprite 3 joins it
    // there. Sprite 2 takes sprite 3's place on page 7 (slot 1), while 5 and 6 stay on page 9
    // (slot 2).
    const std::vector<std::pair<int32_t, uint32_t>> expected = {{1, 0}, {2, 1}, {3, 0}, {4, 1}, {5, 2}, {6, 2}};
    EXPECT_EQ(slots, expected);
}

// ---------------------------------------------------------------------------------------------
// Query protocol

TEST_F(AtlasBridge, QueryProtocol) {
    struct Case {
        const char* name;
        std::function<void(FakeAtlas&)> change;
        int query_calls;
        bool planned;
    };
    // The first call is refused for zero or more than 65536 residents, zero or more than 256
    // pages, more than 8192 pairs, or flags bit 1 or 2; flags bit 3 is ignored. On the second
    // call, a result other than 1, or any header word or count that differs from the first call,
    // refuses the snapshot before anything is staged.
    const std::vector<Case> cases = {
        {"complete at once", [](FakeAtlas&) {}, 2, true},
        {"counts first, then records", [](FakeAtlas& f) { f.first_result = 2; }, 2, true},
        {"first call refuses with 0", [](FakeAtlas& f) { f.first_result = 0; }, 1, false},
        {"first call answers 3", [](FakeAtlas& f) { f.first_result = 3; }, 1, false},
        {"first call answers -1", [](FakeAtlas& f) { f.first_result = -1; }, 1, false},
        {"no residents", [](FakeAtlas& f) { f.first_change = [](QueryWords& w) { w.residents = 0; }; }, 1, false},
        {"65537 residents", [](FakeAtlas& f) { f.first_change = [](QueryWords& w) { w.residents = 65537; }; }, 1,
         false},
        {"no pages", [](FakeAtlas& f) { f.first_change = [](QueryWords& w) { w.pages = 0; }; }, 1, false},
        {"257 pages", [](FakeAtlas& f) { f.first_change = [](QueryWords& w) { w.pages = 257; }; }, 1, false},
        {"8193 pairs", [](FakeAtlas& f) { f.first_change = [](QueryWords& w) { w.pairs = 8193; }; }, 1, false},
        {"flags bit 1", [](FakeAtlas& f) { f.flags = 3; }, 1, false},
        {"flags bit 2", [](FakeAtlas& f) { f.flags = 5; }, 1, false},
        {"flags bit 3 is the runtime's", [](FakeAtlas& f) { f.flags = 9; }, 2, true},
        {"second call answers 2", [](FakeAtlas& f) { f.second_result = 2; }, 2, false},
        {"second call refuses", [](FakeAtlas& f) { f.second_result = 0; }, 2, false},
        {"token changed between the calls", [](FakeAtlas& f) { f.second_change = [](QueryWords& w) { ++w.token; }; }, 2,
         false},
        {"renderer generation changed",
         [](FakeAtlas& f) { f.second_change = [](QueryWords& w) { ++w.renderer_generation; }; }, 2, false},
        {"asset generation changed",
         [](FakeAtlas& f) { f.second_change = [](QueryWords& w) { ++w.asset_generation; }; }, 2, false},
        {"flags changed", [](FakeAtlas& f) { f.second_change = [](QueryWords& w) { w.flags |= 8; }; }, 2, false},
        {"stage peak cap changed", [](FakeAtlas& f) { f.second_change = [](QueryWords& w) { ++w.stage_peak_cap; }; }, 2,
         false},
        {"a resident fewer", [](FakeAtlas& f) { f.second_change = [](QueryWords& w) { --w.residents; }; }, 2, false},
        {"a page more", [](FakeAtlas& f) { f.second_change = [](QueryWords& w) { ++w.pages; }; }, 2, false},
        {"a pair more", [](FakeAtlas& f) { f.second_change = [](QueryWords& w) { ++w.pairs; }; }, 2, false},
    };
    for (const Case& c : cases) {
        FakeAtlas f;
        two_pages_apart(f);
        c.change(f);
        fake = &f;
        EXPECT_EQ(tessel::optimize_native_atlas_v1(fresh_exports()), c.planned) << c.name;
        EXPECT_EQ(f.query_calls, c.query_calls) << c.name;
        EXPECT_EQ(f.stage_calls, c.planned ? 1 : 0) << c.name;
        // Every case, refused or not, must keep the call discipline that calls_clean checks.
        EXPECT_TRUE(f.calls_clean) << c.name;
    }
}

TEST_F(AtlasBridge, QueryReturnsTheSnapshotBothCallsAgreeOn) {
    // query_native_atlas_v1 returns the agreed snapshot without planning. Its resident records
    // match the fake's byte for byte, reserved bytes included.
    const auto snapshot = tessel::query_native_atlas_v1(fresh_exports());
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->token, 42u);
    EXPECT_EQ(snapshot->renderer_generation, 3u);
    EXPECT_EQ(snapshot->asset_generation, 4u);
    EXPECT_EQ(snapshot->flags, 1u);
    EXPECT_EQ(snapshot->stage_peak_cap, uint64_t{1} << 40);
    ASSERT_EQ(snapshot->residents.size(), 2u);
    EXPECT_EQ(
        0, std::memcmp(snapshot->residents.data(), atlas->residents.data(), 2 * sizeof(TesselNativeAtlasResidentV1)));
    EXPECT_EQ(snapshot->pages.size(), 2u);
    EXPECT_EQ(snapshot->pairs.size(), 1u);
    // A null query function yields no snapshot, whatever stage and commit are.
    EXPECT_FALSE(tessel::query_native_atlas_v1({nullptr, fake_stage, fake_commit}).has_value());
}

// ---------------------------------------------------------------------------------------------
// Cadence, gate and last attempt

TEST_F(AtlasBridge, TheSameQueryFunctionIsAskedEvery64thCall) {
    // With the first call refusing, each attempt that queries costs exactly one query call, so a
    // change in query_calls marks the calls that queried.
    atlas->first_result = 0;  // every query is one call
    const NativeAtlasExportsV1 exports = fresh_exports();
    std::vector<int> querying_calls;
    for (int call = 1; call <= 130; ++call) {
        const int before = atlas->query_calls;
        (void)tessel::optimize_native_atlas_v1(exports);
        if (atlas->query_calls != before) querying_calls.push_back(call);
    }
    // With the same function the bridge queries once and then skips the next 63 calls, so only
    // calls 1, 65 and 129 query.
    EXPECT_EQ(querying_calls, (std::vector<int>{1, 65, 129}));
}

TEST_F(AtlasBridge, AnotherQueryFunctionIsAskedAtOnce) {
    atlas->first_result = 0;
    const NativeAtlasExportsV1 a = fresh_exports();
    const NativeAtlasExportsV1 b = fresh_exports();
    // Each pair holds the exports used and the expected query_calls total after the call.
    // Switching to b queries at once. Switching back to a also queries at once, because the bridge
    // compares against the last function it saw.
    const std::vector<std::pair<const NativeAtlasExportsV1*, int>> calls = {{&a, 1}, {&a, 1}, {&b, 2},
                                                                            {&a, 3}, {&a, 3}, {&b, 4}};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        (void)tessel::optimize_native_atlas_v1(*calls[i].first);
        EXPECT_EQ(atlas->query_calls, calls[i].second) << "call " << i;
    }
}

TEST_F(AtlasBridge, Gate) {
    // Pages 3 and 5 as always, and page 7 crowded with sprites that may not move.
    auto crowd = [](FakeAtlas& f, int count) {
        // The crowding residents all sit at (0, 0) on page 7 with flags bit 0 clear, so they count
        // toward the resident total without being movable.
        f.pages.push_back(native_page(7));
        for (int i = 0; i < count; ++i) {
            TesselNativeAtlasResidentV1 r = resident(100 + i, 7, 0, 0);
            r.flags = 0;
            f.residents.push_back(r);
        }
    };
    struct Case {
        const char* name;
        std::function<void(FakeAtlas&)> change;
        bool planned;
    };
    // The gate stops the plan for token 0, flags without bit 0, no pairs, or more than 512
    // residents. Worked example: 2 + 510 = 512 still plans, and 2 + 511 = 513 does not.
    const std::vector<Case> cases = {
        {"token 0", [](FakeAtlas& f) { f.token = 0; }, false},
        {"flags bit 0 clear", [](FakeAtlas& f) { f.flags = 8; }, false},
        {"no pairs", [](FakeAtlas& f) { f.pairs.clear(); }, false},
        {"512 residents", [&](FakeAtlas& f) { crowd(f, 510); }, true},
        {"513 residents", [&](FakeAtlas& f) { crowd(f, 511); }, false},
    };
    for (const Case& c : cases) {
        FakeAtlas f;
        two_pages_apart(f);
        c.change(f);
        fake = &f;
        EXPECT_EQ(tessel::optimize_native_atlas_v1(fresh_exports()), c.planned) << c.name;
        // Both query calls happen in every gate case, so the gate judges a complete, agreed
        // snapshot.
        EXPECT_EQ(f.query_calls, 2) << c.name;
        EXPECT_EQ(f.stage_calls, c.planned ? 1 : 0) << c.name;
    }
}

TEST_F(AtlasBridge, EachSnapshotIsTriedOnceEvenWhenItFailed) {
    // Staging fails every time, so any second stage call would show that the bridge attempted the
    // same snapshot again.
    atlas->stage_result = 0;
    const NativeAtlasExportsV1 exports = fresh_exports();
    auto run_calls = [&](int n) {
        for (int i = 0; i < n; ++i) (void)tessel::optimize_native_atlas_v1(exports);
    };
    run_calls(1);
    EXPECT_EQ(atlas->stage_calls, 1);
    run_calls(64);  // the 65th call queries the same token again
    // Calls 1 and 65 made two query calls each, yet token 42 is not staged again after its failed
    // attempt.
    EXPECT_EQ(atlas->query_calls, 4);
    EXPECT_EQ(atlas->stage_calls, 1);
    atlas->token = 43;
    run_calls(64);  // the 129th queries the new token
    EXPECT_EQ(atlas->stage_calls, 2);
    // The same token through another query function is another snapshot.
    atlas->stage_result = 1;
    // A fresh function with the unchanged token 43 is staged and committed, now that staging
    // succeeds.
    EXPECT_TRUE(tessel::optimize_native_atlas_v1(fresh_exports()));
}

// ---------------------------------------------------------------------------------------------
// Selection

TEST_F(AtlasBridge, PagesWithASpriteThatMayNotMoveAreLeftOut) {
    struct Case {
        const char* name;
        std::function<void(FakeAtlas&)> change;
        bool planned;
    };
    // This adds sprite 12 at (30, 30) on page 5 next to sprite 11, after letting the case alter
    // it. A resident that fails selection takes its whole page out, so sprite 11 cannot move and
    // nothing is planned.
    auto on_page_5 = [](std::function<void(TesselNativeAtlasResidentV1&)> change) {
        return [change](FakeAtlas& f) {
            TesselNativeAtlasResidentV1 r = resident(12, 5, 30, 30);
            change(r);
            f.residents.push_back(r);
        };
    };
    // Page 5 is pages[1] in two_pages_apart.
    auto page_5 = [](std::function<void(TesselNativeAtlasPageV1&)> change) {
        return [change](FakeAtlas& f) { change(f.pages[1]); };
    };
    // A resident needs flags bit 0, a positive handle, a nonzero group matching the others, and
    // the same padding of 1. A page needs its low six flag bits equal to 0x10 (0x50 keeps 0x10
    // there, 0x11 does not), compatibility flags 1 and a nonzero group.
    const std::vector<Case> cases = {
        {"a movable neighbour", on_page_5([](auto&) {}), true},
        {"a resident with flags bit 0 clear", on_page_5([](auto& r) { r.flags = 2; }), false},
        {"a resident with handle 0", on_page_5([](auto& r) { r.handle = 0; }), false},
        {"a resident with a negative handle", on_page_5([](auto& r) { r.handle = -12; }), false},
        {"a resident without group", on_page_5([](auto& r) { r.group_id = 0; }), false},
        {"a resident of another group", on_page_5([](auto& r) { r.group_id = kGroup + 1; }), false},
        {"a resident with another padding", on_page_5([](auto& r) { r.padding = 2; }), false},
        {"page flags other than 0x10", page_5([](auto& p) { p.flags = 0x11; }), false},
        {"page flags above the low six bits are the runtime's", page_5([](auto& p) { p.flags = 0x50; }), true},
        {"page compatibility flags 2", page_5([](auto& p) { p.compatibility_flags = 2; }), false},
        {"page without group", page_5([](auto& p) { p.group_id = 0; }), false},
        {"a resident on a page the snapshot lacks", [](FakeAtlas& f) { f.residents[1].page_index = 6; }, false},
        {"a pair to a sprite left out",
         [](FakeAtlas& f) {
             // Page 7 holds only sprite 20, which may not move, and the only pair joins sprite 10
             // to it, so no usable pair remains.
             f.pages.push_back(native_page(7));
             f.residents.push_back(resident(20, 7, 1, 1));
             f.residents.back().flags = 0;
             f.pairs = {{10, 20, 5}};
         },
         false},
    };
    for (const Case& c : cases) {
        FakeAtlas f;
        two_pages_apart(f);
        c.change(f);
        fake = &f;
        EXPECT_EQ(tessel::optimize_native_atlas_v1(fresh_exports()), c.planned) << c.name;
        EXPECT_EQ(f.stage_calls, c.planned ? 1 : 0) << c.name;
    }
}

TEST_F(AtlasBridge, TheByteBudgetCountsPagesLeftOut) {
    // Page 7 is left out (its sprite may not move) but stays resident: the budget is three pages, and
    // staging one page on top of it needs a stage peak cap of four.
    struct Case {
        uint64_t stage_peak_cap;
        bool planned;
    };
    // Worked example: pages 3, 5 and 7 make a budget of 3 * 16384 = 49152 bytes. Staging one more
    // page needs 65536 at peak, so a cap of 65535 refuses.
    for (const Case c : {Case{4 * kPageBytes, true}, Case{4 * kPageBytes - 1, false}}) {
        FakeAtlas f;
        two_pages_apart(f);
        f.pages.push_back(native_page(7));
        f.residents.push_back(resident(20, 7, 1, 1));
        f.residents.back().flags = 0;
        f.stage_peak_cap = c.stage_peak_cap;
        fake = &f;
        EXPECT_EQ(tessel::optimize_native_atlas_v1(fresh_exports()), c.planned) << c.stage_peak_cap;
        if (c.planned) {
            ASSERT_EQ(f.staged_placements.size(), 2u);
            EXPECT_EQ(f.staged_placements[1].handle, 11);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Snapshot JSON

TEST(AtlasSnapshotJson, OneLineWithEveryRecord) {
    // These extremes test number formatting: the largest 64-bit token and path hash and the
    // largest 32-bit generation must print in full, and a negative handle keeps its sign.
    NativeAtlasSnapshotV1 s;
    s.token = 18446744073709551615u;
    s.renderer_generation = 4294967295u;
    s.asset_generation = 7;
    s.flags = 1;
    s.stage_peak_cap = 65536;
    TesselNativeAtlasPageV1 p{};
    p.page_index = 3;
    p.width = 64;
    p.height = 32;
    p.usable_x = 1;
    p.usable_y = 2;
    p.padding = 1;
    p.reserved_header_height = 2;
    p.flags = 16;
    p.compatibility_flags = 1;
    p.group_id = 9;
    p.allocation_bytes = 8192;
    TesselNativeAtlasResidentV1 r{};
    r.handle = -5;
    r.width = 10;
    r.height = 6;
    r.logical_width = 20;
    r.logical_height = 12;
    r.page_index = 3;
    r.x = 2;
    r.y = 4;
    r.allocation_width = 14;
    r.allocation_height = 10;
    r.padding = 2;
    r.flags = 1;
    r.group_id = 9;
    // A reserved byte is set, yet the expected sprite object has no reserved field, so reserved
    // bytes are not written to the JSON.
    r.reserved[3] = 1;
    r.normalized_path_hash = 12345678901234567890u;
    // The same page twice shows that records are joined by commas in snapshot order.
    s.pages = {p, p};
    s.residents = {r};
    s.pairs = {{-5, 7, 1000000000}};
    const std::string page_json =
        R"({"page_index":3,"width":64,"height":32,"usable_x":1,"usable_y":2,"padding":1,"reserved_header_height":2,)"
        R"("flags":16,"compatibility_flags":1,"group_id":9,"allocation_bytes":8192})";
    // The key names and order are fixed. The token appears as snapshot_token, the cap as
    // stage_peak_cap_bytes and residents under sprites, and the schema and provenance strings are
    // constants.
    const std::string expected =
        R"({"schema":"atlas-affinity-native-query/v1","snapshot_token":18446744073709551615,)"
        R"("renderer_generation":4294967295,"asset_generation":7,"flags":1,"stage_peak_cap_bytes":65536,)"
        R"("evidence_provenance":"bounded-runtime-histogram","pages":[)" +
        page_json + "," + page_json +
        R"(],"sprites":[{"handle":-5,"width":10,"height":6,"logical_width":20,"logical_height":12,"page_index":3,)"
        R"("x":2,"y":4,"allocation_width":14,"allocation_height":10,"padding":2,"flags":1,"group_id":9,)"
        R"("normalized_path_hash":12345678901234567890}],"pairs":[{"from_handle":-5,"to_handle":7,)"
        R"("weight":1000000000}]})";
    EXPECT_EQ(tessel::native_atlas_snapshot_json(s), expected);

    // With no records, each array prints as [] and the object still closes after pairs.
    s.pages.clear();
    s.residents.clear();
    s.pairs.clear();
    EXPECT_NE(tessel::native_atlas_snapshot_json(s).find(R"("pages":[],"sprites":[],"pairs":[]})"), std::string::npos);
}

// A file that cannot be opened reads as an empty string, which the snapshot-file test treats as
// not written.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(AtlasBridge, TheSnapshotFileHoldsEverySnapshotThatPassedTheGate) {
    // The process id keeps concurrent test processes from sharing one file.
    const std::string path = ::testing::TempDir() + "atlas_snapshot_" + std::to_string(::getpid()) + ".json";
    struct Case {
        const char* name;
        std::function<void(FakeAtlas&)> change;
        bool written;
    };
    // A snapshot is written once it passes the gate, even when nothing is planned; with sprite 11
    // unable to move there is nothing to stage, yet the file appears.
    const std::vector<Case> cases = {
        {"planned", [](FakeAtlas&) {}, true},
        {"passes the gate, nothing to plan", [](FakeAtlas& f) { f.residents[1].flags = 0; }, true},
        {"stopped at the gate", [](FakeAtlas& f) { f.token = 0; }, false},
    };
    // The bridge takes the output path from this environment variable. Each case removes the file
    // first, so a stale snapshot cannot pass for a new one.
    ASSERT_EQ(::setenv("TESSEL_ATLAS_SNAPSHOT_OUT", path.c_str(), 1), 0);
    for (const Case& c : cases) {
        std::remove(path.c_str());
        FakeAtlas f;
        two_pages_apart(f);
        c.change(f);
        fake = &f;
        (void)tessel::optimize_native_atlas_v1(fresh_exports());
        if (!c.written) {
            EXPECT_TRUE(read_file(path).empty()) << c.name;
            continue;
        }
        // The expected text is the JSON of a fresh query of the same fake, so the file must hold
        // exactly that one snapshot's JSON.
        const auto snapshot = tessel::query_native_atlas_v1(fresh_exports());
        ASSERT_TRUE(snapshot.has_value()) << c.name;
        EXPECT_EQ(read_file(path), tessel::native_atlas_snapshot_json(*snapshot)) << c.name;
    }
    // A file that cannot be written changes nothing else.
    ASSERT_EQ(::setenv("TESSEL_ATLAS_SNAPSHOT_OUT", (path + ".missing/snapshot.json").c_str(), 1), 0);
    // The fixture's fake is restored because the last case's local FakeAtlas is gone. The target's
    // parent directory does not exist, yet planning still succeeds.
    fake = atlas.get();
    EXPECT_TRUE(tessel::optimize_native_atlas_v1(fresh_exports()));
    ::unsetenv("TESSEL_ATLAS_SNAPSHOT_OUT");
    std::remove(path.c_str());
}

// ---------------------------------------------------------------------------------------------
// The C export

TEST_F(AtlasBridge, CExportRefusesNullFunctionsAndRunsTheBridge) {
    const auto query = fresh_query();
    // Any null function makes the C export return 0 before querying, since query_calls stays 0
    // across these three calls.
    EXPECT_EQ(tessel_atlas_optimize_v1(nullptr, fake_stage, fake_commit), 0);
    EXPECT_EQ(tessel_atlas_optimize_v1(query, nullptr, fake_commit), 0);
    EXPECT_EQ(tessel_atlas_optimize_v1(query, fake_stage, nullptr), 0);
    EXPECT_EQ(atlas->query_calls, 0);
    // With all three functions the export runs the bridge and returns 1 after its single commit.
    EXPECT_EQ(tessel_atlas_optimize_v1(query, fake_stage, fake_commit), 1);
    EXPECT_EQ(atlas->commit_calls, 1);
}

TEST_F(AtlasBridge, ThreadsSubmittingAtOnceCommitEachSnapshotOnce) {
    const auto query = fresh_query();
    std::vector<std::thread> threads;
    std::atomic<int> committed{0};
    for (int t = 0; t < 4; ++t) {
        // All 800 calls share one query function and token 42. Whichever call queries first stages
        // and commits, and every later call either skips querying by the 64-call cadence or finds
        // the token already tried, so the results sum to 1.
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) committed += tessel_atlas_optimize_v1(query, fake_stage, fake_commit);
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(committed, 1);
    EXPECT_EQ(atlas->stage_calls, 1);
    EXPECT_EQ(atlas->commit_calls, 1);
}

}  // namespace
