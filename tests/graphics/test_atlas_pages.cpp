// Sprite atlas pages: page sizes, sprites sharing pages, dedicated pages, draw-order pair weights and
// page switches, the query, stage and commit protocol, and frames drawn the same before and after a
// commit, on fixtures and on a starter wall with marbles.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "app/persist/persist.hpp"
#include "graphics_library.hpp"
#include "tessel/atlas.h"
#include "ui/screens_support.hpp"

namespace gfxtest {
namespace {

// Page flag of a page that holds sprites together; Plan::keep copies only pages with exactly this
// value.
constexpr uint32_t kShared = 0x10;
// Page flag of a page made for one sprite that is larger than the set page size.
constexpr uint32_t kDedicated = 0x20;

/** An atlas snapshot read as the bridge reads it: counts first, then the records. */
struct Snapshot {
    uint64_t token = 0;
    uint32_t renderer_generation = 0;
    uint64_t asset_generation = 0;
    uint32_t flags = 0;
    uint64_t stage_peak_cap = 0;
    std::vector<TesselNativeAtlasResidentV1> residents;
    std::vector<TesselNativeAtlasPageV1> pages;
    std::vector<TesselNativeAtlasPairV1> pairs;

    // Linear search by handle; null when the sprite is not resident, for example after it was
    // released.
    const TesselNativeAtlasResidentV1* resident(int32_t handle) const {
        for (const auto& r : residents) {
            if (r.handle == handle) return &r;
        }
        return nullptr;
    }
    const TesselNativeAtlasPageV1* page(uint32_t index) const {
        for (const auto& p : pages) {
            if (p.page_index == index) return &p;
        }
        return nullptr;
    }
    // Weight of the ordered pair from → to. A pair the snapshot does not list counts as 0, so a
    // released sprite's pairs read as 0.
    uint64_t weight(int32_t from, int32_t to) const {
        for (const auto& p : pairs) {
            if (p.from_handle == from && p.to_handle == to) return p.weight;
        }
        return 0;
    }
};

/** One snapshot, or none when the atlas changed between the two calls (sprites loading meanwhile). */
std::optional<Snapshot> query_once() {
    Snapshot s;
    // First call: null buffers with capacity 0 ask only for counts and the header fields.
    uint32_t residents = 0, pages = 0, pairs = 0;
    const int32_t counted = GFX(tessel_gfx_sprite_atlas_query_v1)(&s.token, &s.renderer_generation, &s.asset_generation,
                                                                  &s.flags, &s.stage_peak_cap, nullptr, 0, &residents,
                                                                  nullptr, 0, &pages, nullptr, 0, &pairs);
    // Counts alone give 2, unless every count is zero; then nothing needed copying and the call
    // gives 1. Any other result means the counting call itself failed.
    if (counted != (residents + pages + pairs == 0 ? 1 : 2)) return std::nullopt;
    s.residents.resize(residents);
    s.pages.resize(pages);
    s.pairs.resize(pairs);
    // The second call writes its header into a separate Snapshot so it can be compared with the
    // first. A changed token or generation, or a changed resident count, means the atlas moved
    // between the calls (for example a background load finished), and the snapshot is discarded.
    Snapshot again;
    const int32_t filled = GFX(tessel_gfx_sprite_atlas_query_v1)(
        &again.token, &again.renderer_generation, &again.asset_generation, &again.flags, &again.stage_peak_cap,
        s.residents.data(), residents, &residents, s.pages.data(), pages, &pages, s.pairs.data(), pairs, &pairs);
    if (filled != 1 || again.token != s.token || again.asset_generation != s.asset_generation ||
        again.renderer_generation != s.renderer_generation || residents != s.residents.size()) {
        return std::nullopt;
    }
    return s;
}

// For tests where nothing loads in the background: a changed atlas is reported as a test failure,
// and an empty Snapshot is returned in its place.
Snapshot query_atlas() {
    std::optional<Snapshot> s = query_once();
    EXPECT_TRUE(s.has_value()) << "the atlas changed between the two calls of one query";
    return s.value_or(Snapshot{});
}

/** Every sprite inside its page, no two sprites of a page overlapping, page bytes matching the size. */
::testing::AssertionResult sound(const Snapshot& s) {
    for (const auto& p : s.pages) {
        // A page's allocation is four bytes per pixel; a 64 x 64 page is 16384 bytes.
        if (p.allocation_bytes != uint64_t{4} * p.width * p.height) return ::testing::AssertionFailure() << "bytes";
    }
    for (size_t i = 0; i < s.residents.size(); ++i) {
        const auto& a = s.residents[i];
        const TesselNativeAtlasPageV1* page = s.page(a.page_index);
        if (page == nullptr) return ::testing::AssertionFailure() << "sprite " << a.handle << " on no page";
        // Only the far edges are checked, because x, y and the sizes are unsigned.
        if (a.x + a.width > page->width || a.y + a.height > page->height) {
            return ::testing::AssertionFailure() << "sprite " << a.handle << " outside its page";
        }
        for (size_t j = 0; j < i; ++j) {
            const auto& b = s.residents[j];
            // Half-open intervals: two sprites that only touch at an edge do not overlap.
            if (a.page_index == b.page_index && a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
                b.y < a.y + a.height) {
                return ::testing::AssertionFailure() << "sprites " << a.handle << " and " << b.handle << " overlap";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

/** A plan as the bridge stages it. */
struct Plan {
    std::vector<TesselNativeAtlasPageV1> pages;
    std::vector<TesselNativeAtlasPlacementV1> placements;

    /** Every sprite of the shared pages where it is now. */
    static Plan keep(const Snapshot& s) {
        Plan plan;
        for (const auto& p : s.pages) {
            // Exact comparison: dedicated pages, and pages with any extra flag bit set, stay out
            // of the plan.
            if (p.flags == kShared) plan.pages.push_back(p);
        }
        for (const auto& r : s.residents) {
            // Resident flag bit 1 marks a sprite on a shared page. It is placed at its current x,
            // y on the slot, the index within plan.pages, of its current page.
            if ((r.flags & 1) != 0) plan.placements.push_back({r.handle, plan.slot(r.page_index), r.x, r.y});
        }
        return plan;
    }
    uint32_t slot(uint32_t page_index) const {
        for (uint32_t i = 0; i < pages.size(); ++i) {
            if (pages[i].page_index == page_index) return i;
        }
        // UINT32_MAX marks a page that is not in the plan, such as a dedicated page;
        // gathering_plan skips moves to such a slot.
        return UINT32_MAX;
    }
    // Returns a reference so that callers can change a placement in place; a missing handle is
    // reported as a test failure.
    TesselNativeAtlasPlacementV1& placement(int32_t handle) {
        for (auto& p : placements) {
            if (p.handle == handle) return p;
        }
        ADD_FAILURE() << "no placement of " << handle;
        return placements.front();
    }
    // A plan is staged against the token of the snapshot it was built from; the library returns 1
    // when it accepts the plan.
    int32_t stage(uint64_t token) const {
        return GFX(tessel_gfx_sprite_atlas_stage_plan_v1)(token, pages.data(), static_cast<uint32_t>(pages.size()),
                                                          placements.data(), static_cast<uint32_t>(placements.size()));
    }
};

// A commit applies the plan staged under this token and gives 1 only once; a later token, or no
// staged plan, gives 0.
int32_t commit(uint64_t token) { return GFX(tessel_gfx_sprite_atlas_commit_plan_v1)(token); }

/** The last frame's page switches and the open pages, from the performance counters. */
struct AtlasCounters {
    uint32_t page_switches = 0;
    uint32_t pages = 0;
};
AtlasCounters atlas_counters() {
    TesselPerformanceMetricsV1 m{};
    // The metrics describe the latest submitted frame, so each submit() replaces what the next
    // atlas_counters() call reads.
    EXPECT_EQ(GFX(tessel_host_get_latest_performance_metrics_v1)(&m, sizeof m), 1);
    AtlasCounters c;
    // The page switch count sits in the first four bytes of the reserved area and the open page
    // count in the next four.
    std::memcpy(&c.page_switches, m.reserved, 4);
    std::memcpy(&c.pages, m.reserved + 4, 4);
    return c;
}

/** Starts from an empty atlas: releases whatever sprites earlier tests left loaded. */
void release_every_sprite() {
    // Snapshots are shared across tests within one process, so every test starts from an atlas
    // with no residents.
    for (const auto& r : query_atlas().residents) GFX(tessel_gfx_release_sprite)(r.handle);
    EXPECT_TRUE(query_atlas().residents.empty());
}

class AtlasPages : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        // A second init at 160 x 120 replaces the 64 x 48 window that GraphicsTest::SetUp opened.
        ASSERT_EQ(GFX(tessel_init_window)(160, 120, "atlas"), 1);
        release_every_sprite();
    }
    void TearDown() override {
        for (const int32_t h : loaded_) GFX(tessel_gfx_release_sprite)(h);
        // Restores the 2048 page size that other tests and suites take as given; tests here change
        // it.
        EXPECT_EQ(GFX(tessel_gfx_set_sprite_atlas_page_size)(2048), 1);
    }
    int32_t load(const std::string& name, int32_t w, int32_t h) {
        const int32_t handle = GFX(tessel_gfx_load_sprite)(fixture(name).c_str(), w, h);
        EXPECT_GT(handle, 0) << name;
        loaded_.push_back(handle);
        return handle;
    }
    std::vector<int32_t> loaded_;
};

// Only powers of two from 64 to 8192 are accepted: 32 and 16384 lie just outside, and 100 or 3000
// are not powers of two.
TEST_F(AtlasPages, PageSizesArePowersOfTwoFrom64To8192) {
    const struct {
        int32_t pixels;
        int32_t accepted;
    } cases[] = {{2048, 1}, {64, 1},  {256, 1},  {1024, 1},  {8192, 1},      {0, 0},        {-2048, 0},
                 {32, 0},   {100, 0}, {3000, 0}, {16384, 0}, {INT32_MIN, 0}, {INT32_MAX, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(GFX(tessel_gfx_set_sprite_atlas_page_size)(c.pixels), c.accepted) << c.pixels;
    }
}

TEST_F(AtlasPages, SpritesShareThePagesOfTheSetSize) {
    ASSERT_EQ(GFX(tessel_gfx_set_sprite_atlas_page_size)(64), 1);
    std::vector<int32_t> sprites;
    // Three 20 x 20 sprites fit across 64 pixels (60) and three rows fit down, so a page holds
    // nine; twelve sprites need two pages.
    for (int i = 0; i < 12; ++i) sprites.push_back(load("quadrants.svg", 20, 20));
    const Snapshot s = query_atlas();
    EXPECT_TRUE(sound(s));
    std::set<uint32_t> used;
    for (const int32_t h : sprites) {
        const TesselNativeAtlasResidentV1* r = s.resident(h);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->width, 20u);
        EXPECT_EQ(r->allocation_width, 20u);
        EXPECT_EQ(r->padding, 0u);
        // A shared-page sprite has flags 1 and group 1, and with padding 0 its allocation width
        // equals its width.
        EXPECT_EQ(r->flags, 1u);
        EXPECT_EQ(r->group_id, 1u);
        used.insert(r->page_index);
    }
    EXPECT_EQ(used.size(), 2u);  // nine 20 x 20 sprites fill a 64 x 64 page
    for (const uint32_t index : used) {
        const TesselNativeAtlasPageV1* p = s.page(index);
        EXPECT_EQ(p->width, 64u);
        EXPECT_EQ(p->flags, kShared);
        EXPECT_EQ(p->group_id, 1u);
        EXPECT_EQ(p->compatibility_flags, 1u);
    }
    EXPECT_EQ(s.flags & 1u, 1u);
    // Twice the page bytes times the page count: 2 x 16384 x 2 pages = 65536.
    EXPECT_EQ(s.stage_peak_cap, 2 * uint64_t{64 * 64 * 4} * s.pages.size());

    // Released sprites give their room back; a page left empty is closed.
    for (int i = 9; i < 12; ++i) GFX(tessel_gfx_release_sprite)(sprites[i]);
    EXPECT_EQ(query_atlas().pages.size(), 1u);
    // With the first page still full of nine, the new sprite reopens a second page.
    const int32_t again = load("quadrants.svg", 20, 20);
    EXPECT_EQ(query_atlas().pages.size(), 2u);  // the full page has no room
    GFX(tessel_gfx_release_sprite)(sprites[4]);
    // The freed slot of sprite 4 is reused at exactly its old page, x and y.
    const int32_t refill = load("quadrants.svg", 20, 20);
    const Snapshot after = query_atlas();
    EXPECT_EQ(after.resident(refill)->page_index, s.resident(sprites[4])->page_index);
    EXPECT_EQ(after.resident(refill)->x, s.resident(sprites[4])->x);
    EXPECT_EQ(after.resident(refill)->y, s.resident(sprites[4])->y);
    EXPECT_NE(after.resident(again)->page_index, after.resident(refill)->page_index);
    EXPECT_TRUE(sound(after));
}

TEST_F(AtlasPages, SpriteLargerThanAPageGetsADedicatedPageAndDrawsAsOnASharedOne) {
    // The same document drawn turned and scaled, once from a shared page between opaque neighbours
    // and once from a page of its own, gives the same pixels.
    const auto shot = [&](int32_t sprite) {
        Frame frame;
        frame.clear(0, 0, 0);
        frame.sprite(sprite, 0xFFFFFFFFu, {20, 30, 100, 30, 0, 0, 0, 0, 50, 15, 1.2f, 0.9f, 33});
        frame.sprite(sprite, 0xFFFFFFFFu, {10, 80, 60, 20, 7, 3, 50, 20, 30, 10, 1, 1, -12});
        frame.sprite_at(sprite, 90, 5, 100, 30);
        frame.complete();
        frame.submit();
        return capture();
    };
    ASSERT_EQ(GFX(tessel_gfx_set_sprite_atlas_page_size)(64), 1);
    // At page size 64 a 100 x 30 sprite cannot fit a page, so it gets a dedicated page of exactly
    // 100 x 30. The size is restored to 2048 before the shared copy loads.
    const int32_t own = load("quadrants.svg", 100, 30);
    ASSERT_EQ(GFX(tessel_gfx_set_sprite_atlas_page_size)(2048), 1);
    for (int i = 0; i < 3; ++i) load("ramp.svg", 100, 30);
    const int32_t shared = load("quadrants.svg", 100, 30);
    for (int i = 0; i < 3; ++i) load("ramp.svg", 100, 30);

    const Snapshot s = query_atlas();
    const TesselNativeAtlasResidentV1* a = s.resident(shared);
    const TesselNativeAtlasResidentV1* b = s.resident(own);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    EXPECT_EQ(s.page(a->page_index)->width, 2048u);
    EXPECT_EQ(s.page(a->page_index)->flags, kShared);
    EXPECT_GT(a->x, 0u);  // right of its neighbours
    EXPECT_EQ(b->flags, 0u);
    EXPECT_EQ(b->group_id, 0u);
    const TesselNativeAtlasPageV1* page = s.page(b->page_index);
    EXPECT_EQ(page->flags, kDedicated);
    EXPECT_EQ(page->group_id, 0u);
    EXPECT_EQ(page->width, 100u);
    EXPECT_EQ(page->height, 30u);
    EXPECT_TRUE(sound(s));

    const Image from_shared = shot(shared), from_own = shot(own);
    ASSERT_FALSE(from_shared.rgba.empty());
    EXPECT_TRUE(from_shared.rgba == from_own.rgba);
    // The whole-sprite draw starts at (90, 5); ten and five pixels in lies in the red quadrant.
    EXPECT_TRUE(pixel_near(from_own, 90 + 10, 5 + 5, 255, 0, 0, 0));
}

TEST_F(AtlasPages, FramesCountPairWeightsAndPageSwitches) {
    ASSERT_EQ(GFX(tessel_gfx_set_sprite_atlas_page_size)(64), 1);
    // 40 x 40 sprites: one to a 64 x 64 page.
    const int32_t a = load("quadrants.svg", 40, 40), b = load("marble.svg", 40, 40), c = load("ramp.svg", 40, 40);
    const int32_t stale = load("ramp.svg", 40, 40);
    GFX(tessel_gfx_release_sprite)(stale);
    Frame frame;
    // With the stale sprite skipped the drawn order is a, b, a, c, c, a. The c after stale still
    // pairs with the final a, and c then c is no switch.
    for (const int32_t h : {a, b, a, c, c, stale, a}) frame.sprite_at(h, 0, 0, 40, 40);  // stale: not drawn
    frame.complete();
    const Snapshot before = query_atlas();
    frame.submit();
    // The counters follow the last submit, which is the first frame only.
    EXPECT_EQ(atlas_counters().page_switches, 4u);  // a-b, b-a, a-c, c-a
    EXPECT_GE(atlas_counters().pages, 3u);
    frame.submit();
    const Snapshot s = query_atlas();
    // A submit that records pair weights advances the token, so any plan staged earlier is out of
    // date.
    EXPECT_NE(s.token, before.token);
    const struct {
        int32_t from, to;
        uint64_t weight;
    } pairs[] = {{a, b, 2}, {b, a, 2}, {a, c, 2}, {c, a, 2}, {c, c, 0}, {b, c, 0}};
    for (const auto& p : pairs) EXPECT_EQ(s.weight(p.from, p.to), p.weight) << p.from << " " << p.to;

    // A frame without sprites switches no page and adds no weight: the token stays.
    Frame empty;
    empty.complete();
    empty.submit();
    EXPECT_EQ(atlas_counters().page_switches, 0u);
    EXPECT_EQ(query_atlas().token, s.token);

    // A released sprite takes its pairs along.
    GFX(tessel_gfx_release_sprite)(b);
    const Snapshot gone = query_atlas();
    // Release drops every pair that names the sprite, in either direction, and leaves other pairs
    // as they were.
    EXPECT_EQ(gone.weight(a, b) + gone.weight(b, a), 0u);
    EXPECT_EQ(gone.weight(a, c), 2u);
}

TEST_F(AtlasPages, QueryGivesCountsUntilTheBuffersTakeEverything) {
    // At the default 2048 page size both sprites share one page, and one frame drawing a then b
    // gives one pair of weight 1.
    const int32_t a = load("quadrants.svg", 20, 20), b = load("quadrants.svg", 20, 20);
    Frame frame;
    frame.sprite_at(a, 0, 0, 20, 20);
    frame.sprite_at(b, 0, 0, 20, 20);
    frame.complete();
    frame.submit();
    uint64_t token = 0, assets = 0, cap = 0;
    uint32_t generation = 0, flags = 0, residents = 0, pages = 0, pairs = 0;
    const auto query = [&](TesselNativeAtlasResidentV1* r, uint32_t rc, TesselNativeAtlasPageV1* p, uint32_t pc,
                           TesselNativeAtlasPairV1* q, uint32_t qc) {
        return GFX(tessel_gfx_sprite_atlas_query_v1)(&token, &generation, &assets, &flags, &cap, r, rc, &residents, p,
                                                     pc, &pages, q, qc, &pairs);
    };
    // Counts only: 2 residents, 1 page, 1 pair.
    EXPECT_EQ(query(nullptr, 0, nullptr, 0, nullptr, 0), 2);
    EXPECT_EQ(residents, 2u);
    EXPECT_EQ(pages, 1u);
    EXPECT_EQ(pairs, 1u);
    std::vector<TesselNativeAtlasResidentV1> r(2);
    std::vector<TesselNativeAtlasPageV1> p(1);
    std::vector<TesselNativeAtlasPairV1> q(1);
    // Every buffer must hold its full count; a short capacity, or a null buffer with nonzero
    // capacity, still gives 2 and copies nothing usable.
    EXPECT_EQ(query(r.data(), 1, p.data(), 1, q.data(), 1), 2);  // one resident too few
    EXPECT_EQ(query(r.data(), 2, nullptr, 1, q.data(), 1), 2);   // no page buffer
    EXPECT_EQ(query(r.data(), 2, p.data(), 1, q.data(), 1), 1);
    EXPECT_EQ(q[0].from_handle, a);
    EXPECT_EQ(q[0].to_handle, b);
    EXPECT_EQ(q[0].weight, 1u);
    // A null token pointer is refused outright with 0.
    EXPECT_EQ(GFX(tessel_gfx_sprite_atlas_query_v1)(nullptr, &generation, &assets, &flags, &cap, nullptr, 0, &residents,
                                                    nullptr, 0, &pages, nullptr, 0, &pairs),
              0);
}

/** Ten 20 x 20 sprites on 64 x 64 pages: nine on the first page, the tenth alone on a second. */
class AtlasPlans : public AtlasPages {
protected:
    void SetUp() override {
        AtlasPages::SetUp();
        ASSERT_EQ(GFX(tessel_gfx_set_sprite_atlas_page_size)(64), 1);
        const char* names[] = {"quadrants.svg", "marble.svg", "ramp.svg"};
        // Handles go to sprites_ in load order, so sprites_[9] is the one alone on the second
        // page.
        for (int i = 0; i < 10; ++i) sprites_.push_back(load(names[i % 3], 20, 20));
    }
    /** The tenth sprite drawn before each of the first eight, then the ninth; turned, stretched and
     *  cut to a part in places. */
    Frame scene() const {
        Frame frame;
        frame.clear(0.1f, 0.2f, 0.3f);
        for (int i = 0; i < 8; ++i) {
            const float x = 5.0f + 18 * i, y = 10.0f + 6 * (i % 3);
            // The tenth sprite before each of the first eight gives t, s0, t, s1, ... t, s7: eight
            // switches into the first page and seven back, 15 in all. s7 to s8 stays on the first
            // page.
            frame.sprite(sprites_[9], 0xFFFFFFFFu, {x, y, 20, 20, 0, 0, 0, 0, 10, 10, 1.0f + 0.1f * i, 1, 11.0f * i});
            frame.sprite(sprites_[i], 0xFFFFFFFFu,
                         {x, y + 50, 20 + 4.0f * (i % 2), 20, 2.5f * (i % 3), 0, 20 - 2.5f * (i % 3), 20, 10, 10, 1,
                          1.3f, -9.0f * i});
        }
        frame.sprite_at(sprites_[8], 120, 90, 30, 25);
        frame.complete();
        return frame;
    }
    std::vector<int32_t> sprites_;
};

TEST_F(AtlasPlans, CommitGathersTheDrawnSpritesAndFramesKeepTheirPixels) {
    const Frame frame = scene();
    frame.submit();
    // The 15 switches traced in scene().
    EXPECT_EQ(atlas_counters().page_switches, 15u);  // between the tenth and each of the first eight
    const Image before = capture();
    const Snapshot s = query_atlas();
    const TesselNativeAtlasResidentV1 tenth = *s.resident(sprites_[9]), ninth = *s.resident(sprites_[8]);
    ASSERT_NE(tenth.page_index, ninth.page_index);

    // The tenth sprite changes place with the ninth, which is drawn once, last.
    Plan plan = Plan::keep(s);
    // Swapping page slot and position exchanges the two sprites' places; both have the same 20 x
    // 20 size, so neither new spot overlaps a neighbour.
    std::swap(plan.placement(sprites_[9]).page_slot, plan.placement(sprites_[8]).page_slot);
    std::swap(plan.placement(sprites_[9]).x, plan.placement(sprites_[8]).x);
    std::swap(plan.placement(sprites_[9]).y, plan.placement(sprites_[8]).y);
    ASSERT_EQ(plan.stage(s.token), 1);
    ASSERT_EQ(commit(s.token), 1);
    // A commit consumes the staged plan; a repeat with the same token has nothing to apply.
    EXPECT_EQ(commit(s.token), 0);  // committed once

    const Snapshot moved = query_atlas();
    EXPECT_TRUE(sound(moved));
    // A committed move bumps the renderer generation by one and issues a new token.
    EXPECT_EQ(moved.renderer_generation, s.renderer_generation + 1);
    EXPECT_NE(moved.token, s.token);
    EXPECT_EQ(moved.resident(sprites_[9])->page_index, ninth.page_index);
    EXPECT_EQ(moved.resident(sprites_[9])->x, ninth.x);
    EXPECT_EQ(moved.resident(sprites_[9])->y, ninth.y);
    EXPECT_EQ(moved.resident(sprites_[8])->page_index, tenth.page_index);

    frame.submit();
    // With the tenth on the first page, only s7 to s8 crosses to the second page.
    EXPECT_EQ(atlas_counters().page_switches, 1u);  // only to the ninth, at the end
    const Image after = capture();
    ASSERT_FALSE(before.rgba.empty());
    // Sprites are drawn from their new places with identical results, byte for byte.
    EXPECT_TRUE(before.rgba == after.rgba);
}

TEST_F(AtlasPlans, UnsoundPlansAreNotStaged) {
    scene().submit();
    const Snapshot s = query_atlas();
    const Plan keep = Plan::keep(s);
    ASSERT_EQ(keep.pages.size(), 2u);
    // Loading and releasing a sprite changes the token without moving the ten residents, so
    // s.token becomes stale.
    const int32_t released = load("quadrants.svg", 20, 20);
    GFX(tessel_gfx_release_sprite)(released);
    const Snapshot now = query_atlas();  // the release changed the token
    const int32_t first = sprites_[0], last = sprites_[9];
    const struct {
        const char* name;
        std::function<void(Plan&, uint64_t&)> change;
    } cases[] = {
        {"old token", [&](Plan&, uint64_t& t) { t = s.token; }},
        {"token 0", [](Plan&, uint64_t& t) { t = 0; }},
        {"no pages", [](Plan& p, uint64_t&) { p.pages.clear(); }},
        {"no placements", [](Plan& p, uint64_t&) { p.placements.clear(); }},
        {"unknown page", [](Plan& p, uint64_t&) { p.pages[1].page_index = 999; }},
        {"page of another size", [](Plan& p, uint64_t&) { p.pages[1].width = 128; }},
        {"page of another group", [](Plan& p, uint64_t&) { p.pages[1].group_id = 2; }},
        {"page twice", [](Plan& p, uint64_t&) { p.pages[1] = p.pages[0]; }},
        {"slot out of range", [&](Plan& p, uint64_t&) { p.placement(last).page_slot = 2; }},
        {"outside the page", [&](Plan& p, uint64_t&) { p.placement(last).x = 45; }},
        {"far outside the page", [&](Plan& p, uint64_t&) { p.placement(last).y = UINT32_MAX - 5; }},
        {"overlapping",
         [&](Plan& p, uint64_t&) {
             // Slot 0 is the full first page, so position 10, 10 overlaps sprites already placed
             // there.
             p.placement(last) = {last, 0, 10, 10};
         }},
        {"sprite twice", [&](Plan& p, uint64_t&) { p.placements.push_back(p.placement(last)); }},
        {"released sprite",
         [&](Plan& p, uint64_t&) {
             // A handle that was released must not be placed.
             p.placements.push_back({released, 1, 30, 30});
         }},
        {"sprite of a staged page left out",
         [&](Plan& p, uint64_t&) {
             // Every resident of a staged page needs a placement; dropping one sprite from the
             // first page makes the plan incomplete.
             p.placements.erase(std::remove_if(p.placements.begin(), p.placements.end(),
                                               [&](const auto& q) { return q.handle == first; }),
                                p.placements.end());
         }},
    };
    for (const auto& c : cases) {
        Plan plan = keep;
        uint64_t token = now.token;
        c.change(plan, token);
        EXPECT_EQ(plan.stage(token), 0) << c.name;
        // A refused stage keeps nothing, so a commit under the same token finds no plan.
        EXPECT_EQ(commit(token), 0) << c.name;  // nothing kept
    }
    // Refused stages leave the token as it was, so the unchanged plan can still be staged under
    // it.
    EXPECT_EQ(query_atlas().token, now.token);
    EXPECT_EQ(keep.stage(now.token), 1);
    // The commit token must match the staging token exactly.
    EXPECT_EQ(commit(now.token + 1), 0);
    EXPECT_EQ(commit(now.token), 1);
}

TEST_F(AtlasPlans, CommitAfterTheAtlasChangedMovesNothing) {
    scene().submit();
    const Snapshot s = query_atlas();
    Plan plan = Plan::keep(s);
    plan.placement(sprites_[9]) = {sprites_[9], 1, 40, 40};
    ASSERT_EQ(plan.stage(s.token), 1);
    const Frame frame = scene();
    // The frame adds pair weights and so moves the token; the commit under the staged token then
    // applies nothing.
    frame.submit();  // adds pair weight: the token moves on
    EXPECT_EQ(commit(s.token), 0);
    const Snapshot after = query_atlas();
    EXPECT_EQ(after.resident(sprites_[9])->x, s.resident(sprites_[9])->x);
    EXPECT_EQ(after.renderer_generation, s.renderer_generation);
}

TEST_F(AtlasPlans, PageLeftEmptyByACommitIsClosed) {
    const Snapshot s = query_atlas();
    ASSERT_EQ(s.pages.size(), 2u);
    Plan plan = Plan::keep(s);
    // The tenth sprite takes the place of the ninth, which is released.
    const TesselNativeAtlasPlacementV1 ninth = plan.placement(sprites_[8]);
    GFX(tessel_gfx_release_sprite)(sprites_[8]);
    const Snapshot now = query_atlas();
    plan = Plan::keep(now);
    // Filling the ninth's old spot leaves the tenth's old page with no sprites.
    plan.placement(sprites_[9]) = {sprites_[9], ninth.page_slot, ninth.x, ninth.y};
    ASSERT_EQ(plan.stage(now.token), 1);
    ASSERT_EQ(commit(now.token), 1);
    const Snapshot after = query_atlas();
    EXPECT_EQ(after.pages.size(), 1u);
    EXPECT_TRUE(sound(after));
    // The closed page also disappears from the open-page counter.
    EXPECT_EQ(atlas_counters().pages, 1u);
}

TEST_F(AtlasPages, ReloadAtAnotherSizeFindsNewRoom) {
    ASSERT_EQ(GFX(tessel_gfx_set_sprite_atlas_page_size)(64), 1);
    const std::string path = temp_path("grows.svg");
    std::filesystem::copy_file(fixture("quadrants.svg"), path);
    const int32_t neighbour = load("marble.svg", 20, 20);
    // Size 0, 0 rasterises the document at its own 20 x 20.
    const int32_t sprite = GFX(tessel_gfx_load_sprite)(path.c_str(), 0, 0);  // its own 20 x 20
    ASSERT_GT(sprite, 0);
    loaded_.push_back(sprite);
    // The rewritten document is 50 x 30 and solid green. It still fits a 64-pixel page, but not
    // its old 20 x 20 slot.
    std::ofstream(path) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="50" height="30">)"
                        << R"(<rect width="50" height="30" fill="#00ff00"/></svg>)";
    GFX(tessel_gfx_notify_file_changed)(path.c_str());
    // The same handle keeps working after a reload at the new size.
    EXPECT_EQ(GFX(tessel_gfx_poll_reload)(sprite), 1);
    const Snapshot s = query_atlas();
    EXPECT_EQ(s.resident(sprite)->width, 50u);
    EXPECT_EQ(s.resident(sprite)->height, 30u);
    EXPECT_NE(s.resident(neighbour), nullptr);
    EXPECT_TRUE(sound(s));
    Frame frame;
    frame.clear(0, 0, 0);
    frame.sprite_at(sprite, 0, 0, 50, 30);
    frame.complete();
    frame.submit();
    // (45, 25) lies inside the 50 x 30 draw but outside the old 20 x 20 area, so it is green only
    // if the new size is drawn.
    EXPECT_TRUE(pixel_near(capture(), 45, 25, 0, 255, 0, 0));
    std::filesystem::remove(path);
}

TEST_F(AtlasPages, ReloadInPlaceShowsInTheSameFrameDrawnAgain) {
    const std::string path = temp_path("recolour.svg");
    std::filesystem::copy_file(fixture("quadrants.svg"), path);
    const int32_t sprite = GFX(tessel_gfx_load_sprite)(path.c_str(), 20, 20);
    ASSERT_GT(sprite, 0);
    loaded_.push_back(sprite);
    Frame frame;
    frame.clear(0, 0, 0);
    frame.sprite_at(sprite, 0, 0, 20, 20);
    frame.complete();
    frame.submit();
    EXPECT_TRUE(pixel_near(capture(), 5, 5, 255, 0, 0, 0));
    std::ofstream(path) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20">)"
                        << R"(<rect width="20" height="20" fill="#00ff00"/></svg>)";
    GFX(tessel_gfx_notify_file_changed)(path.c_str());
    ASSERT_EQ(GFX(tessel_gfx_poll_reload)(sprite), 1);
    // Resubmitting the unchanged command stream picks up the reloaded pixels under the same
    // handle.
    frame.submit();  // the very same frame: the new pixels show
    EXPECT_TRUE(pixel_near(capture(), 5, 5, 0, 255, 0, 0));
    std::filesystem::remove(path);
}

TEST_F(AtlasPages, SpritesLoadedByTasksWhileFramesDrawAndPlansCommit) {
    ASSERT_EQ(GFX(tessel_gfx_set_sprite_atlas_page_size)(128), 1);
    const int32_t a = load("quadrants.svg", 30, 30), b = load("marble.svg", 30, 30);
    std::vector<int32_t> tasks;
    for (int i = 0; i < 24; ++i) {
        tasks.push_back(GFX(tessel_asset_request_sprite)(fixture(i % 2 ? "ramp.svg" : "marble.svg").c_str(), 30, 30));
    }
    Frame frame;
    frame.sprite_at(a, 0, 0, 30, 30);
    frame.sprite_at(b, 40, 0, 30, 30);
    frame.complete();
    const auto done = [&] {
        for (const int32_t t : tasks) {
            const int32_t state = GFX(tessel_asset_task_poll)(t);
            // 3 and 4 are the ready and failed poll states.
            if (state != 3 && state != 4) return false;
        }
        return true;
    };
    while (!done()) {
        frame.submit();
        // The two drawn sprites change places, whatever else is loading meanwhile.
        const std::optional<Snapshot> s = query_once();
        if (!s) continue;
        Plan plan = Plan::keep(*s);
        TesselNativeAtlasPlacementV1& pa = plan.placement(a);
        TesselNativeAtlasPlacementV1& pb = plan.placement(b);
        std::swap(pa.page_slot, pb.page_slot);
        std::swap(pa.x, pb.x);
        std::swap(pa.y, pb.y);
        // A finished load can change the token between query and stage, so the stage may be
        // refused; only an accepted stage is committed.
        if (plan.stage(s->token) == 1) commit(s->token);
        std::this_thread::yield();
    }
    for (const int32_t t : tasks) {
        const int32_t h = GFX(tessel_asset_task_take_handle)(t);
        EXPECT_GT(h, 0);
        loaded_.push_back(h);
    }
    const Snapshot s = query_atlas();
    // The two drawn sprites plus the 24 loaded by tasks.
    EXPECT_EQ(s.residents.size(), 26u);
    EXPECT_TRUE(sound(s));
    frame.clear(0, 0, 0);
    frame.submit();
    const Image image = capture();
    // Sprite a is drawn at the origin; after any number of swaps its red corner must still show at
    // (5, 5).
    EXPECT_TRUE(pixel_near(image, 5, 5, 255, 0, 0, 0));  // the quadrants' red corner
}

/** The handles of a frame's sprite instances in drawing order. */
std::vector<int32_t> drawn_handles(const int32_t* i32) {
    std::vector<int32_t> drawn;
    for (int32_t i = 0; i < i32[TESSEL_GFX_W_ORDER_LENGTH]; ++i) {
        const int32_t entry = i32[TESSEL_GFX_I32_ORDER + i];
        // The kind sits above TESSEL_GFX_ORDER_KIND_SHIFT and the record index in the masked low
        // bits; only batch entries draw sprites.
        if ((entry >> TESSEL_GFX_ORDER_KIND_SHIFT) != TESSEL_GFX_KIND_BATCH) continue;
        const int32_t* batch =
            i32 + TESSEL_GFX_I32_BATCHES + TESSEL_GFX_BATCH_STRIDE * (entry & TESSEL_GFX_ORDER_INDEX_MASK);
        // A batch is a first instance index and a count; each instance's first word is the sprite
        // handle.
        for (int32_t n = batch[0]; n < batch[0] + batch[1]; ++n) {
            drawn.push_back(i32[TESSEL_GFX_I32_INSTANCES + TESSEL_GFX_INSTANCE_I32_STRIDE * n]);
        }
    }
    return drawn;
}

/** The topmost, then leftmost spot for a w x h rectangle among taken ones on a page, if any. */
std::optional<std::pair<uint32_t, uint32_t>> free_spot(const TesselNativeAtlasPageV1& page,
                                                       const std::vector<TesselNativeAtlasResidentV1>& taken,
                                                       uint32_t w, uint32_t h) {
    // Candidate corners are 0 plus every taken right and bottom edge. Sorted rows scanned by y,
    // then x, give the topmost, then leftmost fit. Example: one 20 x 20 taken at 0, 0 on a 64 page
    // with w = 20 gives xs {0, 20}; (0, 0) overlaps, so (20, 0) is returned.
    std::vector<uint32_t> xs{0}, ys{0};
    for (const auto& t : taken) xs.push_back(t.x + t.width), ys.push_back(t.y + t.height);
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    for (const uint32_t y : ys) {
        for (const uint32_t x : xs) {
            if (x + w > page.width || y + h > page.height) continue;
            const bool clear = std::none_of(taken.begin(), taken.end(), [&](const auto& t) {
                return x < t.x + t.width && t.x < x + w && y < t.y + t.height && t.y < y + h;
            });
            if (clear) return std::make_pair(x, y);
        }
    }
    return std::nullopt;
}

/** Page switches of a drawing order with sprites on the given pages. */
uint32_t page_switches(const std::vector<int32_t>& drawn, const std::map<int32_t, uint32_t>& page_of) {
    uint32_t switches = 0;
    // map::at throws for a handle with no page, so every drawn handle must be resident.
    for (size_t i = 1; i < drawn.size(); ++i) switches += page_of.at(drawn[i - 1]) != page_of.at(drawn[i]) ? 1 : 0;
    return switches;
}

/** A plan that walks the drawing order and, where two sprites drawn one after the other sit on
 *  different shared pages, moves one of them to a free spot on the other's page whenever that lowers
 *  the frame's page switches; page_of ends with the planned pages. */
Plan gathering_plan(const Snapshot& s, const std::vector<int32_t>& drawn, std::map<int32_t, uint32_t>& page_of) {
    Plan plan = Plan::keep(s);
    // taken holds, per plan slot, the sprites placed there as the plan stands, so later moves see
    // room already used by earlier ones.
    std::vector<std::vector<TesselNativeAtlasResidentV1>> taken(plan.pages.size());
    for (const auto& r : s.residents) {
        page_of[r.handle] = r.page_index;
        if ((r.flags & 1) != 0) taken[plan.slot(r.page_index)].push_back(r);
    }
    for (size_t i = 1; i < drawn.size(); ++i) {
        // For each adjacent pair, the later sprite is first tried on the earlier sprite's page,
        // then the other way round; break stops after the first move that helps.
        for (const auto& [mover, stay] : {std::pair{drawn[i], drawn[i - 1]}, std::pair{drawn[i - 1], drawn[i]}}) {
            const TesselNativeAtlasResidentV1* r = s.resident(mover);
            const uint32_t from = plan.slot(page_of[mover]), to = plan.slot(page_of[stay]);
            // Only shared-page sprites move, only onto pages in the plan, and never onto the page
            // they already occupy.
            if ((r->flags & 1) == 0 || to == UINT32_MAX || from == to) continue;
            const auto spot = free_spot(plan.pages[to], taken[to], r->width, r->height);
            if (!spot) continue;
            std::map<int32_t, uint32_t> moved = page_of;
            moved[mover] = plan.pages[to].page_index;
            // Only a strict drop in total switches counts, so a move that trades one switch for
            // another is not made.
            if (page_switches(drawn, moved) >= page_switches(drawn, page_of)) continue;
            page_of = moved;
            std::erase_if(taken[from], [&](const auto& t) { return t.handle == mover; });
            TesselNativeAtlasResidentV1 placed = *r;
            placed.x = spot->first;
            placed.y = spot->second;
            taken[to].push_back(placed);
            // The slot index `to` names the planned page, as stage expects.
            plan.placement(mover) = {mover, to, placed.x, placed.y};
            break;
        }
    }
    return plan;
}

/** The application on a starter wall with marbles, drawn by the runtime headless. */
class AtlasOnStarterWall : public screens_test::ScreensTest, public ::testing::WithParamInterface<int32_t> {
protected:
    // Points the application's runtime at the same library the tests opened, so both see one
    // atlas.
    void bind_graphics() override {
        ::setenv("TESSEL_RUNTIME_LIBRARY_PATH", TESSEL_GRAPHICS_LIBRARY_PATH, 1);
        const std::filesystem::path candidates[] = {TESSEL_GRAPHICS_LIBRARY_PATH};
        tessel::internal::rebind_graphics_assets_for_test(candidates);
    }
    void SetUp() override {
        ASSERT_NE(library(), nullptr) << dlerror();
        release_every_sprite();
        ASSERT_EQ(GFX(tessel_set_asset_root)(TESSEL_SOURCE_DIR), 1);
        ASSERT_EQ(GFX(tessel_set_recording_config)(1, 0, 0), 1);
        ASSERT_EQ(GFX(tessel_init_window)(2000, 900, "wall"), 1);
        // The page size must be set before ScreensTest::SetUp, whose main loads the sprites into
        // pages of that size.
        ASSERT_EQ(GFX(tessel_gfx_set_sprite_atlas_page_size)(GetParam()), 1);
        ScreensTest::SetUp();  // main loads the sprites
        for (int32_t i = 0; i < kResSpriteCount; ++i) ASSERT_GT(app_res_sprites_sprite_ref[i], 0) << "sprite " << i;
        starter_wall_load(0);
        // 240 ticks let marbles settle on the wall, so a frame draws wall and marble sprites
        // interleaved.
        d.ticks(240);  // marbles dripped onto the wall
    }
    void TearDown() override {
        release_every_sprite();
        EXPECT_EQ(GFX(tessel_gfx_set_sprite_atlas_page_size)(2048), 1);
    }
    // Submits the command buffers that the application's last tick wrote.
    void submit() { GFX(tessel_gfx_submit_u8)(gfx_cmd_i32, gfx_cmd_f32, gfx_cmd_u8); }
};

TEST_P(AtlasOnStarterWall, GatheringPlanCutsPageSwitchesAndKeepsThePixels) {
    d.tick();
    ASSERT_NE(gfx_cmd_i32[TESSEL_GFX_W_FLAGS] & TESSEL_GFX_FLAG_COMPLETE, 0);
    int marbles = 0;
    for (const int32_t active : app_sim_marbles_active) marbles += active != 0 ? 1 : 0;
    ASSERT_GT(marbles, 0);
    submit();
    const uint32_t before = atlas_counters().page_switches;
    const Image shot_before = capture();
    const Snapshot s = query_atlas();
    EXPECT_TRUE(sound(s));
    const std::vector<int32_t> drawn = drawn_handles(gfx_cmd_i32);
    std::map<int32_t, uint32_t> page_of;
    const Plan plan = gathering_plan(s, drawn, page_of);
    std::map<int32_t, uint32_t> now;
    for (const auto& r : s.residents) now[r.handle] = r.page_index;
    // The library's counter must match page_switches() over the snapshot's pages; this checks the
    // model that gathering_plan relies on.
    EXPECT_EQ(before, page_switches(drawn, now));
    std::printf("page %d: %zu sprite draws, %zu pages, page switches %u\n", GetParam(), drawn.size(), s.pages.size(),
                before);
    // At some page sizes the order may already be as good as the greedy plan can make it.
    if (page_switches(drawn, page_of) == before) return;  // nothing to gain

    ASSERT_EQ(plan.stage(s.token), 1);
    ASSERT_EQ(commit(s.token), 1);
    // Resubmitting the same buffers isolates the effect of the move on switches and pixels.
    submit();  // the same frame again
    const uint32_t after = atlas_counters().page_switches;
    std::printf("page %d: page switches after the gathering plan %u\n", GetParam(), after);
    EXPECT_EQ(after, page_switches(drawn, page_of));
    EXPECT_LT(after, before);
    EXPECT_TRUE(sound(query_atlas()));
    const Image shot_after = capture();
    ASSERT_FALSE(shot_before.rgba.empty());
    EXPECT_TRUE(shot_before.rgba == shot_after.rgba);
}

TEST_P(AtlasOnStarterWall, RuntimeBridgePlansFewerPageSwitchesWithTheSamePixels) {
    d.tick();
    submit();
    const uint32_t before = atlas_counters().page_switches;
    const Image shot_before = capture();
    const Snapshot s = query_atlas();
    // Only shared pages can have sprites rearranged, so fewer than two leaves the bridge nothing
    // to gain.
    uint32_t eligible = 0;
    for (const auto& p : s.pages) eligible += p.flags == kShared ? 1 : 0;
    // The bridge queries on its first call and then on every 64th with the same query function.
    uint8_t committed = 0;
    // Up to 64 calls cover a query round; the loop stops at the first call that commits.
    for (int i = 0; i < 64 && committed == 0; ++i) {
        committed =
            tessel_atlas_optimize_v1(GFX(tessel_gfx_sprite_atlas_query_v1), GFX(tessel_gfx_sprite_atlas_stage_plan_v1),
                                     GFX(tessel_gfx_sprite_atlas_commit_plan_v1));
    }
    if (eligible < 2) {
        EXPECT_EQ(committed, 0);  // one shared page: nothing to rearrange
        return;
    }
    ASSERT_EQ(committed, 1);
    submit();
    const uint32_t after = atlas_counters().page_switches;
    std::printf("page %d: page switches %u, after the runtime's plan %u\n", GetParam(), before, after);
    EXPECT_LT(after, before);
    EXPECT_TRUE(sound(query_atlas()));
    const Image shot_after = capture();
    ASSERT_FALSE(shot_before.rgba.empty());
    EXPECT_TRUE(shot_before.rgba == shot_after.rgba);
}

// The test names become Pages2048, Pages1024 and Pages512.
INSTANTIATE_TEST_SUITE_P(PageSizes, AtlasOnStarterWall, ::testing::Values(2048, 1024, 512),
                         [](const auto& info) { return "Pages" + std::to_string(info.param); });

}  // namespace
}  // namespace gfxtest
