// Atlas affinity planner: every validation code, the worked arrangements, clustering, shelf packing,
// the caps and the attempt budget, as tables of cases.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "atlas/atlas_support.hpp"

namespace {

using namespace atlas_test;
using tessel::AtlasPlacement;
using tessel::AtlasPlanOutcome;
using tessel::AtlasRect;
using tessel::plan_atlas_affinity;

// Turns the reason enum into an int, so EXPECT_EQ can compare and print it whatever the enum's own
// printing does.
int code(const AtlasPlanOutcome& outcome) { return static_cast<int>(outcome.reason); }

// ---------------------------------------------------------------------------------------------
// Validation

struct RejectionCase {
    // Labels the failing case in each EXPECT's message, since all cases share one loop.
    std::string name;
    // Edits a fresh two_pages_apart() input in place, so each case changes only the one thing it
    // tests.
    std::function<void(AtlasPlanInput&)> change;
    // The same struct serves the accepted-boundary table, where this holds planned or
    // no_improvement rather than a rejection.
    AtlasPlanReason expected;
};

// Builds n 8 x 8 sprites on one 4096 x 4096 page, 512 to a row, each with a baseline at its grid
// cell. For example, sprite index 513 lands at x 8, y 8. Handles start at 1 so none is 0.
AtlasPlanInput many_sprites(std::size_t n) {
    AtlasPlanInput in;
    in.pages = {page(0, 4096, 4096)};
    for (std::size_t i = 0; i < n; ++i) {
        const auto h = static_cast<uint64_t>(i + 1);
        in.sprites.push_back(sprite(h, 8, 8));
        // 512 * 8 = 4096, so a full row exactly spans the page width and no baseline crosses the
        // right edge.
        in.baseline.push_back(at(h, 0, static_cast<uint32_t>(i % 512) * 8, static_cast<uint32_t>(i / 512) * 8, 8, 8));
    }
    // Goes through with_open_caps like the other hand-built inputs, so the sprite count is the
    // only thing that differs from a plannable input.
    return with_open_caps(in);
}

// Every case starts from two_pages_apart(), applies one change, and must end with the stated
// reason and no plan.
TEST(AtlasPlannerValidation, EveryInvalidInputEndsWithItsCode) {
    const std::vector<RejectionCase> cases = {
        {"tokens differ", [](auto& in) { in.expected_token = 98; }, AtlasPlanReason::token_mismatch},
        {"no sprites", [](auto& in) { in.sprites.clear(); }, AtlasPlanReason::no_sprites},
        {"513 sprites", [](auto& in) { in = many_sprites(513); }, AtlasPlanReason::too_many_sprites},
        {"257 pages",
         [](auto& in) {
             // 257 pages, one more than the 256 pages that TheAttemptBudgetEndsALongRun plans
             // with.
             in.pages.clear();
             for (uint32_t i = 0; i < 257; ++i) in.pages.push_back(page(i));
         },
         AtlasPlanReason::too_many_pages},
        {"32769 pairs",
         [](auto& in) {
             // All 32769 entries are the same pair, yet the expected code is too_many_pairs, not
             // duplicate_pair. So the pair count is judged before pairs are checked one by one.
             in.pairs.assign(32769, {1, 2, 5});
         },
         AtlasPlanReason::too_many_pairs},
        {"no pages", [](auto& in) { in.pages.clear(); }, AtlasPlanReason::no_pages},
        {"no pages is told before too many pairs",
         [](auto& in) {
             // Both faults at once, with no_pages expected, pins the order: an empty page list is
             // reported ahead of the pair count.
             in.pages.clear();
             in.pairs.assign(32769, {1, 2, 5});
         },
         AtlasPlanReason::no_pages},
        {"baseline shorter than sprites", [](auto& in) { in.baseline.pop_back(); },
         AtlasPlanReason::baseline_incomplete},
        {"duplicate sprite handle", [](auto& in) { in.sprites[1].handle = 1; },
         AtlasPlanReason::duplicate_sprite_handle},
        {"sprite group 0", [](auto& in) { in.sprites[1].key.group_id = 0; },
         AtlasPlanReason::unknown_compatibility_key},
        {"sprite class absent", [](auto& in) { in.sprites[0].key.classes[3].reset(); },
         AtlasPlanReason::unknown_compatibility_key},
        {"sprite width 0", [](auto& in) { in.sprites[0].width = 0; }, AtlasPlanReason::zero_sized_sprite},
        {"sprite height 0", [](auto& in) { in.sprites[1].height = 0; }, AtlasPlanReason::zero_sized_sprite},
        {"negative sprite padding", [](auto& in) { in.sprites[0].padding = -1; }, AtlasPlanReason::arithmetic_overflow},
        {"allocation beyond 32 bits",
         [](auto& in) {
             // Padding counts on both sides, as the 10 x 6 sprite with padding 2 taking a 14 x 10
             // allocation shows. Here 0xFFFFFFF0 + 2 * 8 = 0x100000000 does not fit in 32 bits.
             in.sprites[0].width = 0xFFFFFFF0u;
             in.sprites[0].padding = 8;
         },
         AtlasPlanReason::arithmetic_overflow},
        {"duplicate page index", [](auto& in) { in.pages[1].page_index = 0; }, AtlasPlanReason::duplicate_page_index},
        {"page group absent", [](auto& in) { in.pages[1].key.group_id.reset(); },
         AtlasPlanReason::unknown_compatibility_key},
        {"page width 0", [](auto& in) { in.pages[1].width = 0; }, AtlasPlanReason::invalid_page_geometry},
        {"page width at usable x", [](auto& in) { in.pages[1].usable_x = 64; }, AtlasPlanReason::invalid_page_geometry},
        {"page height at usable y", [](auto& in) { in.pages[0].usable_y = 64; },
         AtlasPlanReason::invalid_page_geometry},
        {"page bytes not width x height x 4", [](auto& in) { in.pages[1].allocation_bytes -= 1; },
         AtlasPlanReason::page_bytes_mismatch},
        {"page bytes beyond 64 bits",
         [](auto& in) {
             // The page bytes would be 0xFFFFFFFF * 0xFFFFFFFF * 4, roughly 2^66, which does not
             // fit in 64 bits.
             in.pages[1].width = 0xFFFFFFFFu;
             in.pages[1].height = 0xFFFFFFFFu;
         },
         AtlasPlanReason::arithmetic_overflow},
        {"budget below the page bytes", [](auto& in) { in.byte_budget -= 1; }, AtlasPlanReason::pages_exceed_budget},
        {"duplicate baseline handle", [](auto& in) { in.baseline[1].handle = 1; },
         AtlasPlanReason::duplicate_baseline_handle},
        {"baseline of no sprite", [](auto& in) { in.baseline[1].handle = 3; }, AtlasPlanReason::unknown_handle},
        {"baseline on no page", [](auto& in) { in.baseline[1].page_index = 4; },
         AtlasPlanReason::invalid_baseline_placement},
        {"baseline on a page of another group",
         [](auto& in) {
             // The fourth argument of page() is the group, as page(0, 64, 64, kGroup, 4, 2) shows.
             // Group 8 makes this page incompatible with the sprite's key.
             in.pages.push_back(page(2, 64, 64, 8));
             // The budget grows by the new page's bytes, so pages_exceed_budget does not fire
             // first and the group mismatch is what gets reported.
             in.byte_budget += in.pages.back().allocation_bytes;
             in.baseline[1].page_index = 2;
         },
         AtlasPlanReason::baseline_page_incompatible},
        {"baseline width 0", [](auto& in) { in.baseline[0].width = 0; }, AtlasPlanReason::invalid_baseline_placement},
        {"baseline x inside the padding",
         [](auto& in) {
             // With padding 2 the drawn x must be at least 2, so the allocation starts inside the
             // page. At x = 1 it would start at -1.
             in.sprites[0].padding = 2;
             in.baseline[0].padding = 2;
             in.baseline[0].x = 1;
         },
         AtlasPlanReason::invalid_baseline_placement},
        {"baseline with negative padding", [](auto& in) { in.baseline[0].padding = -1; },
         AtlasPlanReason::invalid_baseline_placement},
        {"baseline past the page's right edge", [](auto& in) { in.baseline[0].x = 49; },
         AtlasPlanReason::invalid_baseline_placement},
        {"baseline above the usable area",
         [](auto& in) {
             // Rows above usable_y are off limits: y = 4 is above the usable area that starts at
             // 8.
             in.pages[0].usable_y = 8;
             in.baseline[0].y = 4;
         },
         AtlasPlanReason::invalid_baseline_placement},
        {"baseline allocation beyond 32 bits",
         [](auto& in) {
             // x and y are set to 8 so the padding-border check passes and the only fault left is
             // the width plus padding overflowing 32 bits.
             in.baseline[0].width = 0xFFFFFFF0u;
             in.baseline[0].padding = 8;
             in.baseline[0].x = 8;
             in.baseline[0].y = 8;
         },
         AtlasPlanReason::arithmetic_overflow},
        {"overlapping baselines", [](auto& in) { in.baseline[1] = at(2, 0, 15, 15, 16, 16); },
         AtlasPlanReason::overlapping_baseline},
        {"pair to itself", [](auto& in) { in.pairs[0].to = 1; }, AtlasPlanReason::invalid_pair},
        {"pair weight 0", [](auto& in) { in.pairs[0].weight = 0; }, AtlasPlanReason::invalid_pair},
        {"pair weight above 1000000000", [](auto& in) { in.pairs[0].weight = 1000000001; },
         AtlasPlanReason::invalid_pair},
        {"pair of no sprite", [](auto& in) { in.pairs[0].to = 3; }, AtlasPlanReason::unknown_handle},
        {"same pair twice",
         [](auto& in) {
             in.pairs.push_back({1, 2, 9});
         },
         AtlasPlanReason::duplicate_pair},
    };
    // Each iteration copies a new base input, so the changes never pile up across cases.
    for (const RejectionCase& c : cases) {
        AtlasPlanInput in = two_pages_apart();
        c.change(in);
        const AtlasPlanOutcome outcome = plan_atlas_affinity(in);
        EXPECT_EQ(code(outcome), static_cast<int>(c.expected)) << c.name;
        EXPECT_FALSE(outcome.plan.has_value()) << c.name;
    }
}

// Inputs exactly at a limit must not be rejected. They end as planned or no_improvement depending
// on whether moving anything helps.
TEST(AtlasPlannerValidation, ValidBoundaryInputsAreAccepted) {
    const std::vector<RejectionCase> cases = {
        {"pair weight 1000000000", [](auto& in) { in.pairs[0].weight = 1000000000; }, AtlasPlanReason::planned},
        {"pair in both orders",
         [](auto& in) {
             // The reversed pair (2, 1) is a different directed pair from (1, 2), so it is not a
             // duplicate.
             in.pairs.push_back({2, 1, 3});
         },
         AtlasPlanReason::planned},
        {"baselines that only touch", [](auto& in) { in.baseline[1] = at(2, 0, 16, 0, 16, 16); },
         AtlasPlanReason::no_improvement},
        {"baseline at the page's corner", [](auto& in) { in.baseline[0].x = in.baseline[0].y = 48; },
         AtlasPlanReason::planned},
        {"512 sprites", [](auto& in) { in = many_sprites(512); }, AtlasPlanReason::no_improvement},
    };
    // Only the reason is checked here; plan presence for these codes is covered in
    // OutcomesOfTheTwoSpriteArrangement.
    for (const RejectionCase& c : cases) {
        AtlasPlanInput in = two_pages_apart();
        c.change(in);
        EXPECT_EQ(code(plan_atlas_affinity(in)), static_cast<int>(c.expected)) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// Worked arrangements

TEST(AtlasPlanner, TwoSpritesApartMoveOntoTheLowerPage) {
    // The baseline cost is 5 because the one pair {1, 2, 5} is split across pages. Putting both on
    // page 0 drops the cost to 0 and leaves one page of 64 * 64 * 4 = 16384 bytes.
    const AtlasPlanOutcome outcome = plan_atlas_affinity(two_pages_apart());
    ASSERT_EQ(outcome.reason, AtlasPlanReason::planned);
    EXPECT_EQ(outcome.metrics.baseline_cost, 5u);
    EXPECT_EQ(outcome.metrics.plan_cost, 0u);
    EXPECT_EQ(outcome.metrics.plan_bytes, 64u * 64 * 4);
    EXPECT_EQ(outcome.metrics.clusters, 1u);
    ASSERT_EQ(outcome.plan->pages.size(), 1u);
    EXPECT_EQ(outcome.plan->pages[0].page, page(0));
    EXPECT_EQ(outcome.plan->pages[0].sprite_count, 2u);
    // Fields run handle, page, drawn x, y, width, height, then the allocation rectangle. Without
    // padding the two rectangles match, and sprite 2 sits at x 16 on sprite 1's shelf.
    const std::vector<AtlasPlacement> expected = {
        {1, 0, 0, 0, 16, 16, {0, 0, 16, 16}},
        {2, 0, 16, 0, 16, 16, {16, 0, 16, 16}},
    };
    EXPECT_EQ(outcome.plan->placements, expected);
}

// Each case also fixes the baseline and plan costs the planner reports, including when it declines
// to plan.
TEST(AtlasPlanner, OutcomesOfTheTwoSpriteArrangement) {
    struct Case {
        std::string name;
        std::function<void(AtlasPlanInput&)> change;
        AtlasPlanReason expected;
        uint64_t baseline_cost;
        uint64_t plan_cost;
    };
    // The bytes of one 64 x 64 RGBA page, 16384, which the kept-bytes and stage-peak caps are set
    // against.
    const uint64_t page_bytes = 64 * 64 * 4;
    const std::vector<Case> cases = {
        {"apart", [](auto&) {}, AtlasPlanReason::planned, 5, 0},
        {"already together", [](auto& in) { in.baseline[1] = at(2, 0, 16, 0, 16, 16); },
         AtlasPlanReason::no_improvement, 0, 0},
        {"pair in both orders counts both weights",
         [](auto& in) {
             // Costs add per directed pair: split, the pairs weigh 5 + 3 = 8.
             in.pairs.push_back({2, 1, 3});
         },
         AtlasPlanReason::planned, 8, 0},
        {"groups differ: never clustered",
         [](auto& in) {
             // Sprite 2 and page 1 move to group 8 together, so the baseline stays valid but the
             // two sprites can never share a page. The cost remains 5 either way.
             in.sprites[1].key = key(8);
             in.pages[1].key = key(8);
         },
         AtlasPlanReason::no_improvement, 5, 5},
        {"kept bytes cap just holds", [&](auto& in) { in.kept_bytes_cap = page_bytes; }, AtlasPlanReason::planned, 5,
         0},
        {"kept bytes cap one short", [&](auto& in) { in.kept_bytes_cap = page_bytes - 1; },
         AtlasPlanReason::staging_budget_exceeded, 5, 0},
        {"headroom counts against the kept bytes cap",
         [&](auto& in) {
             // 10 bytes of budget headroom count towards the kept bytes: 16384 + 10 exceeds a cap
             // of 16384 + 9.
             in.byte_budget += 10;
             in.kept_bytes_cap = page_bytes + 9;
         },
         AtlasPlanReason::staging_budget_exceeded, 5, 0},
        {"stage peak cap just holds", [&](auto& in) { in.stage_peak_cap = 3 * page_bytes; }, AtlasPlanReason::planned,
         5, 0},
        {"stage peak cap one short", [&](auto& in) { in.stage_peak_cap = 3 * page_bytes - 1; },
         AtlasPlanReason::staging_budget_exceeded, 5, 0},
        {"cap checked before improvement",
         [&](auto& in) {
             // This input alone would give no_improvement at cost 0. A zero stage-peak cap turns
             // it into staging_budget_exceeded, so the cap is checked before improvement is
             // judged.
             in.baseline[1] = at(2, 0, 16, 0, 16, 16);
             in.stage_peak_cap = 0;
         },
         AtlasPlanReason::staging_budget_exceeded, 0, 0},
    };
    // A plan is present exactly when the reason is planned, and the costs are reported on every
    // outcome.
    for (const Case& c : cases) {
        AtlasPlanInput in = two_pages_apart();
        c.change(in);
        const AtlasPlanOutcome outcome = plan_atlas_affinity(in);
        EXPECT_EQ(code(outcome), static_cast<int>(c.expected)) << c.name;
        EXPECT_EQ(outcome.metrics.baseline_cost, c.baseline_cost) << c.name;
        EXPECT_EQ(outcome.metrics.plan_cost, c.plan_cost) << c.name;
        EXPECT_EQ(outcome.plan.has_value(), c.expected == AtlasPlanReason::planned) << c.name;
    }
}

TEST(AtlasPlanner, PaddingKeepsABorderAroundTheDrawnRectangle) {
    AtlasPlanInput in = two_pages_apart();
    // Sprite 1 becomes 10 x 6 with padding 2, a 14 x 10 allocation. Its baseline at (2, 2) keeps
    // the allocation at the page origin.
    in.sprites[0] = sprite(1, 10, 6, 2);
    in.baseline[0] = at(1, 0, 2, 2, 10, 6, 2);
    const AtlasPlanOutcome outcome = plan_atlas_affinity(in);
    ASSERT_EQ(outcome.reason, AtlasPlanReason::planned);
    // Packing order is by allocation area: the 16 x 16 sprite 2 first; the 14 x 10 allocation then
    // takes a new shelf rather than waste height on the first one.
    const AtlasPlacement expected{1, 0, 2, 18, 10, 6, {0, 16, 14, 10}};
    // The allocation opens a shelf at y 16 below sprite 2, and the drawn rectangle sits 2 inside
    // it at (2, 18).
    EXPECT_EQ(outcome.plan->placements[0], expected);
}

TEST(AtlasPlanner, AUnionThatFitsNoPageStaysSplitAndIsNotTriedAgain) {
    // Two 64 x 40 sprites on 64 x 64 pages cannot share one; the second pair between the same two
    // components is skipped without packing. Attempts: the union on both pages (2 + 2), then each
    // cluster on both pages (2 + 2); trying the union again would add four more.
    AtlasPlanInput in;
    // Each sprite takes 40 of the page's 64 rows, so together they would need 80.
    in.sprites = {sprite(1, 64, 40), sprite(2, 64, 40)};
    in.pages = {page(0), page(1)};
    in.baseline = {at(1, 0, 0, 0, 64, 40), at(2, 1, 0, 0, 64, 40)};
    in.pairs = {{1, 2, 10}, {2, 1, 7}};
    const AtlasPlanOutcome outcome = plan_atlas_affinity(with_open_caps(in));
    EXPECT_EQ(outcome.reason, AtlasPlanReason::no_improvement);
    EXPECT_EQ(outcome.metrics.clusters, 2u);
    EXPECT_EQ(outcome.metrics.attempts, 8u);
    // Both directed weights, 10 + 7, stay split before and after, so the cost does not improve.
    EXPECT_EQ(outcome.metrics.baseline_cost, 17u);
    EXPECT_EQ(outcome.metrics.plan_cost, 17u);
}

TEST(AtlasPlanner, StrongerPairsClusterFirst) {
    // Three 32 x 64 sprites, two to a page: the heavier pair (2, 3) shares a page, the lighter pair
    // (1, 2) is left split.
    AtlasPlanInput in;
    // 32 x 64 sprites fill the page height, so a page holds exactly two side by side.
    in.sprites = {sprite(1, 32, 64), sprite(2, 32, 64), sprite(3, 32, 64)};
    in.pages = {page(0), page(1)};
    in.baseline = {at(1, 0, 0, 0, 32, 64), at(2, 0, 32, 0, 32, 64), at(3, 1, 0, 0, 32, 64)};
    in.pairs = {{1, 2, 4}, {2, 3, 9}};
    const AtlasPlanOutcome outcome = plan_atlas_affinity(with_open_caps(in));
    ASSERT_EQ(outcome.reason, AtlasPlanReason::planned);
    // At baseline, (1, 2) share page 0 and (2, 3) are split, costing 9. The plan splits the
    // lighter pair instead, costing 4.
    EXPECT_EQ(outcome.metrics.baseline_cost, 9u);
    EXPECT_EQ(outcome.metrics.plan_cost, 4u);
    // The placements come back in handle order, so p[0] is sprite 1, and so on.
    const auto& p = outcome.plan->placements;
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[1].page_index, p[2].page_index);
    EXPECT_NE(p[0].page_index, p[1].page_index);
    // The cluster {2, 3} goes first and takes page 0 (sprite 2 kept there); sprite 1 follows onto page 1.
    EXPECT_EQ(p[1].page_index, 0u);
}

TEST(AtlasPlanner, AClusterGoesWhereMostOfItsMembersAlreadySit) {
    // The pair (1, 2) draws sprite 3 into its cluster; two of the three sit on page 1 already, so the
    // cluster goes there although page 0 comes first.
    AtlasPlanInput in;
    // Pages of 128 x 128 hold all three sprites, so the cluster's page is chosen by where its
    // members sit, not by room.
    in.sprites = {sprite(1, 16, 16), sprite(2, 16, 16), sprite(3, 64, 64)};
    in.pages = {page(0, 128, 128), page(1, 128, 128)};
    in.baseline = {at(1, 1, 0, 0, 16, 16), at(2, 1, 16, 0, 16, 16), at(3, 0, 0, 0, 64, 64)};
    in.pairs = {{1, 2, 50}, {3, 1, 1}};
    const AtlasPlanOutcome outcome = plan_atlas_affinity(with_open_caps(in));
    ASSERT_EQ(outcome.reason, AtlasPlanReason::planned);
    EXPECT_EQ(outcome.metrics.clusters, 1u);
    // Only the pair (3, 1) of weight 1 is split at baseline; (1, 2) already share page 1.
    EXPECT_EQ(outcome.metrics.baseline_cost, 1u);
    for (const AtlasPlacement& p : outcome.plan->placements) EXPECT_EQ(p.page_index, 1u) << p.handle;
    ASSERT_EQ(outcome.plan->pages.size(), 1u);
    EXPECT_EQ(outcome.plan->pages[0].sprite_count, 3u);
}

TEST(AtlasPlanner, AffinityDrawsAClusterToThePageOfItsNeighbours) {
    // On a 64 x 40 page the 50 x 20 sprite 3 fits to the right of the 10 x 30 sprite 1 once 1 is
    // there, but packing the union {1, 2, 3} largest first leaves no room for 1: the pair (3, 1)
    // stays split in clustering. Placing {1, 2} first on page 0, sprite 3 then follows its neighbour
    // there (affinity 10) rather than stay on page 1 (kept 1).
    AtlasPlanInput in;
    // The union is packed largest first: sprite 3 (1000) takes a 50 x 20 shelf, sprite 1 (300)
    // cannot join it and needs 30 rows below, but only 20 remain.
    in.sprites = {sprite(1, 10, 30), sprite(2, 4, 4), sprite(3, 50, 20)};
    in.pages = {page(0, 64, 40), page(1, 64, 40)};
    in.baseline = {at(1, 0, 0, 0, 10, 30), at(2, 0, 20, 0, 4, 4), at(3, 1, 0, 0, 50, 20)};
    in.pairs = {{1, 2, 100}, {3, 1, 10}};
    const AtlasPlanOutcome outcome = plan_atlas_affinity(with_open_caps(in));
    ASSERT_EQ(outcome.reason, AtlasPlanReason::planned);
    EXPECT_EQ(outcome.metrics.clusters, 2u);
    // The baseline splits only (3, 1), of weight 10. The plan puts all three on page 0, so the
    // cost is 0.
    EXPECT_EQ(outcome.metrics.baseline_cost, 10u);
    EXPECT_EQ(outcome.metrics.plan_cost, 0u);
    // Sprite 1 opens a 30-high shelf. Sprite 2 starts a new shelf at y 30 in that cluster's
    // packing. Sprite 3 later fits beside sprite 1 at x 10, since 10 + 50 = 60 ≤ 64.
    const std::vector<AtlasPlacement> expected = {
        {1, 0, 0, 0, 10, 30, {0, 0, 10, 30}},
        {2, 0, 0, 30, 4, 4, {0, 30, 4, 4}},
        {3, 0, 10, 0, 50, 20, {10, 0, 50, 20}},
    };
    EXPECT_EQ(outcome.plan->placements, expected);
}

TEST(AtlasPlanner, ShelfPackingRules) {
    struct Case {
        std::string name;
        AtlasPlanInput input;
        uint32_t page_index;
        std::vector<AtlasRect> allocations;  // by handle
    };
    // Page 0 is usable from (4, 2) and holds 1, 2 and 3; sprite 4 sits on page 1. Packing order 1, 2, 3,
    // 4: sprite 2 takes a new shelf rather than waste height on the first; sprite 3 joins sprite 2's
    // shelf (no height waste beats a new shelf); sprite 4 takes a new shelf again.
    AtlasPlanInput offset;
    // Areas 600, 360, 240 and 64 give the packing order 1, 2, 3, 4.
    offset.sprites = {sprite(1, 30, 20), sprite(2, 30, 12), sprite(3, 20, 12), sprite(4, 8, 8)};
    offset.pages = {page(0, 64, 64, kGroup, 4, 2), page(1, 64, 64)};
    offset.baseline = {at(1, 0, 4, 2, 30, 20), at(2, 0, 34, 2, 30, 12), at(3, 0, 4, 22, 20, 12), at(4, 1, 0, 0, 8, 8)};
    // Pairs tie sprite 4 to each of the others, so all four end in one cluster, on page 0 where
    // three of them already sit.
    offset.pairs = {{1, 4, 3}, {2, 4, 3}, {3, 4, 3}, {1, 2, 2}, {2, 3, 2}};
    // 64 x 32 pages: after 1 and 2 no new shelf fits, and sprite 3 goes to the shelf with the least
    // height to spare although the other leaves less width.
    AtlasPlanInput full;
    // Areas 800, 240 and 200 set the order 1, 2, 3. Sprite 1's 20 rows plus sprite 2's 12 use all
    // 32 rows of a page.
    full.sprites = {sprite(1, 40, 20), sprite(2, 20, 12), sprite(3, 20, 10)};
    full.pages = {page(0, 64, 32), page(1, 64, 32)};
    full.baseline = {at(1, 0, 0, 0, 40, 20), at(2, 1, 0, 0, 20, 12), at(3, 1, 20, 0, 20, 10)};
    // Two of the three sprites sit on page 1, so the cluster goes there; both cases check the page
    // index.
    full.pairs = {{1, 2, 5}, {1, 3, 5}};
    const std::vector<Case> cases = {
        {"usable offset",
         with_open_caps(offset),
         0,
         {{4, 2, 30, 20}, {4, 22, 30, 12}, {34, 22, 20, 12}, {4, 34, 8, 8}}},
        {"no room for a new shelf", with_open_caps(full), 1, {{0, 0, 40, 20}, {0, 20, 20, 12}, {20, 20, 20, 10}}},
    };
    for (const Case& c : cases) {
        // Only the allocations are compared, so padding-free sprites stand in for their drawn
        // rectangles.
        const AtlasPlanOutcome outcome = plan_atlas_affinity(c.input);
        ASSERT_EQ(outcome.reason, AtlasPlanReason::planned) << c.name;
        std::vector<AtlasRect> allocations;
        for (const AtlasPlacement& p : outcome.plan->placements) {
            EXPECT_EQ(p.page_index, c.page_index) << c.name;
            allocations.push_back(p.allocation);
        }
        EXPECT_EQ(allocations, c.allocations) << c.name;
    }
}

TEST(AtlasPlanner, AClusterThatFitsNoPageAnyMoreIsRejected) {
    // One page holds three sprites in two columns; the shelf packer cannot rebuild that arrangement.
    AtlasPlanInput in;
    // Sprite 1 takes the full 64 rows, so one shelf spans the page. Sprite 3 fills the 24 columns
    // left beside it, and sprite 2 then fits neither there nor on a new shelf.
    in.sprites = {sprite(1, 40, 64), sprite(2, 24, 30), sprite(3, 24, 34)};
    in.pages = {page(0)};
    in.baseline = {at(1, 0, 0, 0, 40, 64), at(2, 0, 40, 0, 24, 30), at(3, 0, 40, 30, 24, 34)};
    // No pairs are given; the failure comes from replacing the existing arrangement alone.
    EXPECT_EQ(plan_atlas_affinity(with_open_caps(in)).reason, AtlasPlanReason::cluster_unplaceable);
}

TEST(AtlasPlanner, TheAttemptBudgetEndsALongRun) {
    // 512 sprites of 16 x 8, two to each of 256 pages, every sprite paired with its next 63: after
    // the pairs are joined, every union of two pairs fails on all 256 pages at three attempts each.
    AtlasPlanInput in;
    // Sprite i sits on page i / 2, on the top or bottom half as i is even or odd, so every 16 x 16
    // page starts full.
    for (uint32_t i = 0; i < 512; ++i) {
        in.sprites.push_back(sprite(i + 1, 16, 8));
        in.baseline.push_back(at(i + 1, i / 2, 0, (i % 2) * 8, 16, 8));
    }
    for (uint32_t i = 0; i < 256; ++i) in.pages.push_back(page(i, 16, 16));
    // j runs to i + 64, which gives 30688 pairs in all, under 32768, so the size guard never stops
    // the loop.
    for (uint32_t i = 0; i < 512 && in.pairs.size() < 32768; ++i) {
        // Weights 1 + (i * 7 + j) % 97 fall in 1..97, inside the accepted range.
        for (uint32_t j = i + 1; j < 512 && j <= i + 64; ++j) in.pairs.push_back({i + 1, j + 1, 1 + (i * 7 + j) % 97});
    }
    const AtlasPlanOutcome outcome = plan_atlas_affinity(with_open_caps(in));
    EXPECT_EQ(outcome.reason, AtlasPlanReason::attempt_budget_exhausted);
    // The count stops at exactly 1000000 attempts, and no partial plan is returned.
    EXPECT_EQ(outcome.metrics.attempts, 1000000u);
    EXPECT_FALSE(outcome.plan.has_value());
}

TEST(AtlasPlanner, TheSameInputGivesTheSamePlan) {
    AtlasPlanInput in;
    in.pages = {page(0, 128, 128), page(1, 128, 128), page(2, 128, 128)};
    for (uint32_t i = 0; i < 24; ++i) {
        // Handles count down from 100 and sizes and padding vary with i, so handle order, input
        // order and area order all differ.
        in.sprites.push_back(sprite(100 - i, 8 + i % 5, 6 + i % 7, static_cast<int32_t>(i % 2)));
        in.baseline.push_back(
            at(100 - i, i % 3, 1 + (i / 3) * 15, 1 + (i % 3) * 20, 8 + i % 5, 6 + i % 7, static_cast<int32_t>(i % 2)));
    }
    // Each handle is paired with the next lower one, a chain of 23 pairs with weights 1 + (i * 13)
    // % 11 in 1..11.
    for (uint32_t i = 0; i < 23; ++i) in.pairs.push_back({100 - i, 99 - i, 1 + i * 13 % 11});
    // Built once, so every run plans the very same input.
    const AtlasPlanInput shaped = with_open_caps(in);
    const AtlasPlanOutcome first = plan_atlas_affinity(shaped);
    ASSERT_EQ(first.reason, AtlasPlanReason::planned);
    // Three more runs must match the first in placements, pages and attempt count, not just in the
    // reason.
    for (int run = 0; run < 3; ++run) {
        const AtlasPlanOutcome again = plan_atlas_affinity(shaped);
        EXPECT_EQ(again.reason, first.reason);
        EXPECT_EQ(again.plan->placements, first.plan->placements);
        EXPECT_EQ(again.plan->pages, first.plan->pages);
        EXPECT_EQ(again.metrics.attempts, first.metrics.attempts);
    }
}

}  // namespace
