// Atlas affinity planner over many generated inputs: every planned placement lies in the usable area
// of a page of its group, no two overlap, the outcome agrees with the costs and caps it reports, and
// a second run gives the same outcome.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "atlas/atlas_support.hpp"

namespace {

using namespace atlas_test;
using tessel::AtlasPlacement;
using tessel::AtlasPlanOutcome;
using tessel::AtlasRect;
using tessel::plan_atlas_affinity;

/** A valid input: random pages of two groups, sprites dropped where they fit without overlapping,
 *  random pairs within and across groups, and caps that are sometimes tight. */
AtlasPlanInput generate(std::mt19937& rng) {
    // pick draws uniformly from the closed range [lo, hi] with both ends included, so pick(0, 3)
    // == 0 holds one time in four.
    auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
    AtlasPlanInput in;
    // At least one page always exists, so the later pick(0, page_count - 1) never draws from an
    // empty range.
    const uint32_t page_count = pick(1, 6);
    for (uint32_t i = 0; i < page_count; ++i) {
        // Page indices are i * 3 + 0..2, so they strictly increase and never repeat (page 0 gets
        // 0..2, page 1 gets 3..5). One page in four takes group 8 instead of kGroup, which puts
        // two groups in play.
        in.pages.push_back(page(i * 3 + pick(0, 2), pick(24, 160), pick(24, 160), pick(0, 3) == 0 ? 8 : kGroup,
                                pick(0, 6), pick(0, 6)));
    }
    // Holds the allocation rectangles (sprite plus padding) already dropped on each page, keyed by
    // page index, so a new sprite can be checked against them.
    std::map<uint32_t, std::vector<AtlasRect>> taken;
    const uint32_t wanted = pick(1, 40);
    // Stops at wanted sprites or 400 tries, whichever comes first, so crowded or small pages can
    // end up with fewer sprites than wanted.
    for (uint32_t tries = 0; in.sprites.size() < wanted && tries < 400; ++tries) {
        const AtlasPageExtent& p = in.pages[pick(0, page_count - 1)];
        // Padding is 1..3 one time in four and 0 otherwise. It widens the allocation by 2 * pad on
        // each axis: w 10 with pad 2 gives aw 14.
        const uint32_t pad = pick(0, 3) == 0 ? pick(1, 3) : 0;
        const uint32_t w = pick(1, 40), h = pick(1, 40);
        const uint32_t aw = w + 2 * pad, ah = h + 2 * pad;
        // Skips sizes that cannot fit the usable area. This also keeps p.width - aw from wrapping
        // below zero and keeps the next pick's upper bound at or above its lower bound.
        if (p.usable_x + aw > p.width || p.usable_y + ah > p.height) continue;
        // The allocation starts inside the usable area and ends at or before the page edge, so
        // every baseline allocation lies within its page.
        const AtlasRect a{pick(p.usable_x, p.width - aw), pick(p.usable_y, p.height - ah), aw, ah};
        bool free = true;
        for (const AtlasRect& r : taken[p.page_index]) {
            // The two rectangles are disjoint when one lies wholly left of, right of, above or
            // below the other. Touching edges count as free, which matches the strict inequalities
            // of overlap() below.
            free = free &&
                   (r.x + r.width <= a.x || a.x + a.width <= r.x || r.y + r.height <= a.y || a.y + a.height <= r.y);
        }
        if (!free) continue;
        taken[p.page_index].push_back(a);
        // The handle is 1000 + 7 * index + 0..6, so each sprite gets its own band of 7. Handles
        // are distinct and increase with insertion order.
        const uint64_t handle = 1000 + in.sprites.size() * 7 + pick(0, 6);
        in.sprites.push_back(sprite(handle, w, h, static_cast<int32_t>(pad), *p.key.group_id));
        // The baseline places the sprite's content inset by pad inside allocation a. This gives
        // the planner a valid starting layout whose split cost it must beat.
        in.baseline.push_back(at(handle, p.page_index, a.x + pad, a.y + pad, w, h, static_cast<int32_t>(pad)));
    }
    std::set<std::pair<uint64_t, uint64_t>> pairs;
    // With fewer than two sprites, no pair could join two distinct handles, so no pairs are drawn.
    const uint32_t pair_count = in.sprites.size() < 2 ? 0 : pick(0, 60);
    for (uint32_t i = 0; i < pair_count; ++i) {
        const auto n = static_cast<uint32_t>(in.sprites.size() - 1);
        const uint64_t from = in.sprites[pick(0, n)].handle, to = in.sprites[pick(0, n)].handle;
        // Self-pairs and repeats of the same ordered (from, to) are dropped, so fewer than
        // pair_count pairs can result. Both (a, b) and (b, a) may still appear.
        if (from == to || !pairs.insert({from, to}).second) continue;
        // One pair in four gets a weight of up to 1e9, the rest 1..50. A few heavy pairs then
        // dominate, and sums can pass 32 bits, hence the uint64 costs.
        in.pairs.push_back({from, to, pick(0, 4) == 0 ? pick(1, 1000000000) : pick(1, 50)});
    }
    in = with_open_caps(in);
    // The byte caps are sometimes tightened below or near the budget, so inputs also reach the
    // over-cap outcomes checked in check().
    if (pick(0, 3) == 0) in.kept_bytes_cap = in.byte_budget / pick(1, 3);
    if (pick(0, 3) == 0) in.stage_peak_cap = in.byte_budget + in.byte_budget / pick(1, 4);
    return in;
}

// Strict inequalities mean rectangles that only share an edge do not overlap: x 0 width 10 and x
// 10 width 5 are disjoint.
bool overlap(const AtlasRect& a, const AtlasRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Sums the weights of the pairs whose ends sit on different pages. at() throws for a handle
// missing from page_of, so every paired handle needs a page.
uint64_t split_weight(const AtlasPlanInput& in, const std::map<uint64_t, uint32_t>& page_of) {
    uint64_t cost = 0;
    for (const auto& p : in.pairs) cost += page_of.at(p.from) != page_of.at(p.to) ? p.weight : 0;
    return cost;
}

/** Checks one outcome against its input; the failures name the case. */
void check(const AtlasPlanInput& in, const AtlasPlanOutcome& outcome, const std::string& name) {
    std::map<uint64_t, uint32_t> baseline_page;
    for (const auto& b : in.baseline) baseline_page[b.handle] = b.page_index;
    std::map<uint32_t, const AtlasPageExtent*> pages;
    uint64_t page_bytes = 0;
    for (const auto& p : in.pages) {
        pages[p.page_index] = &p;
        page_bytes += p.allocation_bytes;
    }
    const auto& m = outcome.metrics;
    // Holds for every outcome reason: the reported baseline cost is the split weight of the
    // input's own layout.
    EXPECT_EQ(m.baseline_cost, split_weight(in, baseline_page)) << name;
    EXPECT_EQ(m.page_bytes, page_bytes) << name;

    using R = AtlasPlanReason;
    // Restates the two staging limits from the reported metrics. staging_budget_exceeded requires
    // this to be true; planned and no_improvement require it to be false.
    const bool over_caps =
        m.headroom + m.plan_bytes > in.kept_bytes_cap || m.plan_bytes + in.byte_budget > in.stage_peak_cap;
    switch (outcome.reason) {
        case R::planned:
            break;
        case R::staging_budget_exceeded:
            EXPECT_TRUE(over_caps) << name;
            return;
        case R::cluster_unplaceable:
            return;  // the shelf packer cannot always rebuild a free arrangement
        case R::no_improvement:
            EXPECT_FALSE(over_caps) << name;
            // No improvement means the best plan found is no cheaper than the baseline.
            EXPECT_GE(m.plan_cost, m.baseline_cost) << name;
            return;
        default:
            // generate only builds valid inputs, so any other reason code fails the case.
            FAIL() << name << ": valid input ended with code " << static_cast<int>(outcome.reason);
            return;
    }

    ASSERT_TRUE(outcome.plan.has_value()) << name;
    EXPECT_FALSE(over_caps) << name;
    EXPECT_LT(m.plan_cost, m.baseline_cost) << name;
    // Together with the handle order and lookup checks below, an equal count means each sprite is
    // placed exactly once.
    ASSERT_EQ(outcome.plan->placements.size(), in.sprites.size()) << name;
    std::map<uint64_t, const tessel::AtlasSpriteDescriptor*> sprites;
    for (const auto& s : in.sprites) sprites[s.handle] = &s;
    std::map<uint64_t, uint32_t> plan_page;
    std::map<uint32_t, std::vector<AtlasRect>> on_page;
    uint64_t previous = 0;
    for (const AtlasPlacement& p : outcome.plan->placements) {
        // Handles must strictly increase. The first placement skips this check because plan_page
        // is still empty.
        EXPECT_TRUE(previous < p.handle || plan_page.empty()) << name << ": placements out of handle order";
        previous = p.handle;
        ASSERT_TRUE(sprites.contains(p.handle)) << name;
        const auto& s = *sprites[p.handle];
        ASSERT_TRUE(pages.contains(p.page_index)) << name;
        const AtlasPageExtent& page = *pages[p.page_index];
        const auto pad = static_cast<uint32_t>(s.padding);
        EXPECT_EQ(page.key, s.key) << name;
        EXPECT_EQ(p.width, s.width) << name;
        EXPECT_EQ(p.height, s.height) << name;
        // The allocation is the content rectangle grown by the sprite's padding on every side, as
        // the generator built it.
        EXPECT_EQ(p.allocation, (AtlasRect{p.x - pad, p.y - pad, s.width + 2 * pad, s.height + 2 * pad})) << name;
        EXPECT_GE(p.allocation.x, page.usable_x) << name;
        EXPECT_GE(p.allocation.y, page.usable_y) << name;
        EXPECT_LE(p.allocation.x + p.allocation.width, page.width) << name;
        EXPECT_LE(p.allocation.y + p.allocation.height, page.height) << name;
        // Each allocation is compared with those placed earlier on the same page, so every
        // overlapping pair is caught once.
        for (const AtlasRect& r : on_page[p.page_index]) EXPECT_FALSE(overlap(r, p.allocation)) << name;
        on_page[p.page_index].push_back(p.allocation);
        plan_page[p.handle] = p.page_index;
    }
    EXPECT_EQ(m.plan_cost, split_weight(in, plan_page)) << name;
    uint64_t plan_bytes = 0;
    uint32_t last_index = 0;
    // The plan lists exactly the pages that received at least one placement.
    ASSERT_EQ(outcome.plan->pages.size(), on_page.size()) << name;
    for (std::size_t i = 0; i < outcome.plan->pages.size(); ++i) {
        const auto& planned = outcome.plan->pages[i];
        // Pages come in strictly increasing index order and match the input pages field for field.
        EXPECT_TRUE(i == 0 || planned.page.page_index > last_index) << name;
        last_index = planned.page.page_index;
        EXPECT_EQ(planned.page, *pages[planned.page.page_index]) << name;
        EXPECT_EQ(planned.sprite_count, on_page[planned.page.page_index].size()) << name;
        plan_bytes += planned.page.allocation_bytes;
    }
    // Plan bytes count only the pages in use, while page_bytes above counts every input page.
    EXPECT_EQ(m.plan_bytes, plan_bytes) << name;
}

TEST(AtlasPlannerProperties, GeneratedInputsGiveSoundDeterministicOutcomes) {
    // A fixed seed gives the same 2000 inputs on every run, so "input i" in a failure can be
    // reproduced.
    std::mt19937 rng(20261212);
    std::map<int, int> reasons;
    for (int i = 0; i < 2000; ++i) {
        const AtlasPlanInput in = generate(rng);
        const AtlasPlanOutcome outcome = plan_atlas_affinity(in);
        const std::string name = "input " + std::to_string(i);
        check(in, outcome, name);
        // Running the planner twice on the same input must give the same reason and the same
        // placements.
        const AtlasPlanOutcome again = plan_atlas_affinity(in);
        EXPECT_EQ(again.reason, outcome.reason) << name;
        if (outcome.plan && again.plan) {
            EXPECT_EQ(again.plan->placements, outcome.plan->placements) << name;
        }
        ++reasons[static_cast<int>(outcome.reason)];
        // Stops at the first failing input so one fault does not repeat across thousands of cases.
        if (HasFailure()) break;
    }
    // The generator reaches every outcome a valid input can have.
    EXPECT_GT(reasons[255], 100);
    EXPECT_GT(reasons[24], 100);
    EXPECT_GT(reasons[23], 20);
}

}  // namespace
