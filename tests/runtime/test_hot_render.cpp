// Hot-render metadata: which installs keep their transitions, the policy lookups, and the two load
// planners, as tables of cases.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tessel_dynload/tessel_dynload.hpp"

namespace {

using tessel::HotRenderAtlasPolicy;
using tessel::HotRenderImageKey;
using tessel::HotRenderRuntimeImage;
using tessel::HotRenderRuntimeTransition;
using tessel::HotRenderRuntimeTransitionAnalysis;

// Builds an image that passes every check the tests make: hit count 5, group size 3, atlas
// eligible, and a normalized path of "pieces/" plus the id. The group id 9, group size 3 and
// policy values 11 and 12 reappear in the expected policies below. Each case then changes one
// field to break one check.
HotRenderRuntimeImage image(std::string id, std::string path, uint32_t w = 32, uint32_t h = 32) {
    HotRenderRuntimeImage i;
    i.hit_count = 5;
    i.image_id = std::move(id);
    i.path = std::move(path);
    // Policies hash this normalized path, not the asset path, so image "a" is expected with the
    // FNV-1a hash of "pieces/a".
    i.normalized_path = "pieces/" + i.image_id;
    i.group_label = "shelf";
    i.auxiliary = 77;
    i.group_id = 9;
    i.width = w;
    i.height = h;
    i.group_size = 3;
    i.policy_a = 11;
    i.policy_b = 12;
    i.atlas_eligible = true;
    return i;
}

HotRenderRuntimeTransition transition(std::string from, std::string to) {
    // Every transition gets the same constant 1000 and the kind "finite", which the install
    // accepts. The Installs cases change the interval and the kind one at a time.
    return {1000, std::move(from), std::move(to), "finite", {}, std::nullopt};
}

// Gives the analysis that the install keeps, with the recorded and transition counts both set to
// count. Pass the number of transitions installed: the CountOfTransitions case shows that counts
// of 1 against two transitions drop them all.
HotRenderRuntimeTransitionAnalysis complete(uint32_t count) {
    HotRenderRuntimeTransitionAnalysis a;
    a.status = "complete";
    a.format = 1;
    a.recorded_transitions = count;
    a.bounded = true;
    a.dropped = 0;
    a.interval_limit = 1000000000;
    a.transition_count = count;
    a.transition_limit = 4096;
    return a;
}

std::vector<HotRenderRuntimeImage> three_images() {
    // Given in the order c, a, b. The first test expects image "a" first in the snapshot, so
    // images are not stored in the order they arrive.
    return {image("c", "assets/c.png"), image("a", "assets/a.png"), image("b", "assets/b.png")};
}

void install(std::vector<HotRenderRuntimeImage> images, std::vector<HotRenderRuntimeTransition> transitions,
             HotRenderRuntimeTransitionAnalysis analysis) {
    // Every install here passes 4. AnotherVersionEmptiesTheState shows that passing 3 to
    // replace_hot_render_metadata_v4 clears the state instead.
    tessel::replace_hot_render_metadata(4, std::move(images), std::move(transitions), std::move(analysis));
}

class HotRender : public ::testing::Test {
protected:
    // Installs an empty set after each test, so images and transitions from one test cannot answer
    // lookups in the next.
    void TearDown() override { install({}, {}, {}); }
};

TEST_F(HotRender, AValidSetKeepsItsTransitionsInOrder) {
    // Transitions come back sorted by from id and then to id. The given order (b,a), (a,c), (a,b)
    // becomes (a,b), (a,c), (b,a), which is exactly what the three checks below read.
    install(three_images(), {transition("b", "a"), transition("a", "c"), transition("a", "b")}, complete(3));
    const auto m = tessel::snapshot_hot_render_runtime_metadata();
    ASSERT_EQ(m.transitions.size(), 3u);
    EXPECT_EQ(m.transitions[0].to_image_id, "b");
    EXPECT_EQ(m.transitions[1].to_image_id, "c");
    EXPECT_EQ(m.transitions[2].from_image_id, "b");
    EXPECT_EQ(m.analysis, complete(3));
    ASSERT_EQ(m.images.size(), 3u);
    EXPECT_EQ(m.images[0].path, "assets/a.png");
    // The auxiliary value 77 set by image() survives the install, so fields the lookups never read
    // are still kept.
    EXPECT_EQ(m.images[0].auxiliary, 77u);
}

/** One change to a valid set of three images and two transitions, and whether its transitions stay. */
struct InstallCase {
    const char* name;
    // Edits the valid images, transitions and analysis in place before they are installed. The
    // name field becomes the test's suffix through the name generator of the instantiation.
    void (*change)(std::vector<HotRenderRuntimeImage>&, std::vector<HotRenderRuntimeTransition>&,
                   HotRenderRuntimeTransitionAnalysis&);
};

class Installs : public HotRender, public ::testing::WithParamInterface<InstallCase> {};

// Every invalid case must drop all transitions and reset the analysis to its default, yet still
// install every image it was given.
TEST_P(Installs, DropEveryTransitionButKeepTheImages) {
    auto images = three_images();
    std::vector<HotRenderRuntimeTransition> transitions{transition("a", "b"), transition("b", "c")};
    auto analysis = complete(2);
    // Starts from three images, the transitions (a,b) and (b,c), and an analysis counting 2, which
    // together would be kept. Then one case breaks one thing.
    GetParam().change(images, transitions, analysis);
    install(images, transitions, analysis);
    const auto m = tessel::snapshot_hot_render_runtime_metadata();
    EXPECT_TRUE(m.transitions.empty());
    EXPECT_EQ(m.analysis, HotRenderRuntimeTransitionAnalysis{});
    EXPECT_EQ(m.images.size(), images.size());
    // No case alters image "c", so its lookup at 32 x 32 still succeeds; a refused transition set
    // does not take the images down with it.
    EXPECT_TRUE(tessel::hot_render_atlas_eligible("assets/c.png", 32, 32));
}

using Images = std::vector<HotRenderRuntimeImage>;
using Transitions = std::vector<HotRenderRuntimeTransition>;
using Analysis = HotRenderRuntimeTransitionAnalysis;

// Each case moves one thing away from the valid set: a field of the analysis, one transition, or
// one extra image. Among the extra images, RepeatedImageId reuses id "a". SharedImageKey adds id
// "d" at "assets\\a.png" with the same 32 x 32 size, which the Policies cases show matches the
// same key as "assets/a.png".
INSTANTIATE_TEST_SUITE_P(
    Invalid, Installs,
    ::testing::Values(
        InstallCase{"PartialStatus", [](Images&, Transitions&, Analysis& a) { a.status = "partial"; }},
        InstallCase{"Messages", [](Images&, Transitions&, Analysis& a) { a.messages = {"late"}; }},
        InstallCase{"Format", [](Images&, Transitions&, Analysis& a) { a.format = 2; }},
        InstallCase{"RecordedCount", [](Images&, Transitions&, Analysis& a) { a.recorded_transitions = 3; }},
        InstallCase{"Unbounded", [](Images&, Transitions&, Analysis& a) { a.bounded = false; }},
        InstallCase{"Dropped", [](Images&, Transitions&, Analysis& a) { a.dropped = 1; }},
        InstallCase{"IntervalLimit", [](Images&, Transitions&, Analysis& a) { a.interval_limit = 999999999; }},
        InstallCase{"TransitionLimit", [](Images&, Transitions&, Analysis& a) { a.transition_limit = 4095; }},
        InstallCase{"CountOfTransitions",
                    [](Images&, Transitions&, Analysis& a) { a.transition_count = a.recorded_transitions = 1; }},
        InstallCase{"TooManyTransitions",
                    [](Images&, Transitions& t, Analysis& a) {
                        t.clear();
                        // 4097 copies of the same pair (a,b), so this set differs from the valid
                        // one both in its size and in repeating a pair.
                        for (int i = 0; i < 4097; ++i) t.push_back(transition("a", "b"));
                        // Both counts are raised to match the new size, so a count mismatch cannot
                        // be what causes the refusal.
                        a.transition_count = a.recorded_transitions = 4097;
                    }},
        InstallCase{"RepeatedPair", [](Images&, Transitions& t, Analysis&) { t[1] = transition("a", "b"); }},
        InstallCase{"UnknownTo", [](Images&, Transitions& t, Analysis&) { t[1].to_image_id = "z"; }},
        InstallCase{"UnknownFrom", [](Images&, Transitions& t, Analysis&) { t[0].from_image_id = "z"; }},
        InstallCase{"LongInterval", [](Images&, Transitions& t, Analysis&) { t[0].interval = 1000000001; }},
        InstallCase{"NoInterval", [](Images&, Transitions& t, Analysis&) { t[0].interval.reset(); }},
        InstallCase{"InfiniteKind", [](Images&, Transitions& t, Analysis&) { t[0].kind = "open"; }},
        InstallCase{"RepeatedImageId", [](Images& i, Transitions&, Analysis&) { i.push_back(image("a", "x.png")); }},
        InstallCase{"SharedImageKey",
                    [](Images& i, Transitions&, Analysis&) { i.push_back(image("d", "assets\\a.png")); }}),
    [](const auto& info) { return std::string(info.param.name); });

// An interval of exactly 1000000000 keeps the transition, while LongInterval's 1000000001 drops
// them all, so the bound is inclusive.
TEST_F(HotRender, TheLongestIntervalAllowedKeepsTheTransitions) {
    Transitions t{transition("a", "b")};
    t[0].interval = 1000000000;
    install(three_images(), t, complete(1));
    EXPECT_EQ(tessel::snapshot_hot_render_runtime_metadata().transitions.size(), 1u);
}

TEST_F(HotRender, AnotherVersionEmptiesTheState) {
    install(three_images(), {}, complete(0));
    ASSERT_TRUE(tessel::hot_render_atlas_eligible("assets/a.png", 32, 32));
    // Installing with 3 clears both the metadata snapshot and the policy lookups; the earlier
    // install with 4 is not left in place.
    tessel::replace_hot_render_metadata_v4(3, three_images(), {}, complete(0));
    EXPECT_TRUE(tessel::snapshot_hot_render_metadata().empty());
    EXPECT_EQ(tessel::hot_render_atlas_policy("assets/a.png", 32, 32), HotRenderAtlasPolicy{});
}

// Standard 64-bit FNV-1a with its usual offset basis and prime, used to predict the
// normalized_path_hash of a policy.
uint64_t fnv1a64(std::string_view s) {
    uint64_t h = 0xcbf29ce484222325ull;
    // Each byte is XORed in before the multiply, as FNV-1a requires. Taking bytes as unsigned char
    // stops bytes above 0x7f from sign-extending.
    for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

/** A policy lookup of "assets/a.png" at 32 x 32 after one change to the image registered there. */
struct PolicyCase {
    const char* name;
    void (*change)(HotRenderRuntimeImage&);
    // Path and width are what the lookup asks for. The height is always 32, the same as the
    // registered image.
    std::string_view path;
    uint32_t width;
    // When true, the lookup must return the full policy and the eligibility check must return
    // true. When false, the lookup returns the default policy and the check returns false.
    bool present;
};

class Policies : public HotRender, public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(Policies, AnswerOnlyForEligibleGroupedImages) {
    HotRenderRuntimeImage i = image("a", "assets/a.png");
    GetParam().change(i);
    install({i}, {}, {});
    const HotRenderAtlasPolicy policy = tessel::hot_render_atlas_policy(GetParam().path, GetParam().width, 32);
    if (GetParam().present) {
        // Field order: the hash of the normalized path, group id 9, group size 3, policy_a 11,
        // policy_b 12, then true. Every value comes from image().
        EXPECT_EQ(policy, (HotRenderAtlasPolicy{fnv1a64("pieces/a"), 9, 3, 11, 12, true}));
    } else {
        EXPECT_EQ(policy, HotRenderAtlasPolicy{});
    }
    EXPECT_EQ(tessel::hot_render_atlas_eligible(GetParam().path, GetParam().width, 32), GetParam().present);
}

// Slash and backslash match each other on both the query side and the registered side. A lookup
// fails for a different width, a different path, a group size of 1, a hit count of 1 or none,
// atlas_eligible false, or an empty normalized path.
INSTANTIATE_TEST_SUITE_P(
    Lookups, Policies,
    ::testing::Values(
        PolicyCase{"Registered", [](HotRenderRuntimeImage&) {}, "assets/a.png", 32, true},
        PolicyCase{"Backslashes", [](HotRenderRuntimeImage&) {}, "assets\\a.png", 32, true},
        PolicyCase{"RegisteredWithBackslashes", [](HotRenderRuntimeImage& i) { i.path = "assets\\a.png"; },
                   "assets/a.png", 32, true},
        PolicyCase{"OtherSize", [](HotRenderRuntimeImage&) {}, "assets/a.png", 31, false},
        PolicyCase{"OtherPath", [](HotRenderRuntimeImage&) {}, "assets/b.png", 32, false},
        PolicyCase{"GroupOfOne", [](HotRenderRuntimeImage& i) { i.group_size = 1; }, "assets/a.png", 32, false},
        PolicyCase{"OneHit", [](HotRenderRuntimeImage& i) { i.hit_count = 1; }, "assets/a.png", 32, false},
        PolicyCase{"NoHitCount", [](HotRenderRuntimeImage& i) { i.hit_count.reset(); }, "assets/a.png", 32, false},
        PolicyCase{"NotEligible", [](HotRenderRuntimeImage& i) { i.atlas_eligible = false; }, "assets/a.png", 32,
                   false},
        PolicyCase{"NoNormalizedPath", [](HotRenderRuntimeImage& i) { i.normalized_path.clear(); }, "assets/a.png", 32,
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HotRender, AHashOfZeroBecomesOne) {
    // The eight bytes whose 64-bit FNV-1a hash is 0.
    const std::string zero("\xd5\x6b\xb9\x53\x42\x87\x08\x36", 8);
    // Checks the premise: unless these bytes hash to 0, the lookup below would not test the zero
    // case.
    ASSERT_EQ(fnv1a64(zero), 0u);
    HotRenderRuntimeImage i = image("a", "a.png");
    i.normalized_path = zero;
    install({i}, {}, {});
    // The lookup reports a hash of 1 where the normalized path hashes to 0, so a found policy
    // never carries a hash of 0.
    EXPECT_EQ(tessel::hot_render_atlas_policy("a.png", 32, 32).normalized_path_hash, 1u);
}

TEST_F(HotRender, OfTwoImagesWithOneKeyTheLaterIdWins) {
    HotRenderRuntimeImage first = image("b", "a.png");
    HotRenderRuntimeImage second = image("a", "a.png");
    first.group_id = 1;
    second.group_id = 2;
    install({first, second}, {}, {});
    // Both images share the key "a.png" at 32 x 32. Group id 1 comes from id "b", which was given
    // first but sorts later. So the later id wins, not the later position in the list.
    EXPECT_EQ(tessel::hot_render_atlas_policy("a.png", 32, 32).group_id, 1u);
}

// A second thread keeps looking up image "a" while the main thread replaces the metadata 300
// times. Each lookup must see either the whole valid policy or the default, never a mix of the
// two, and the snapshot must never hold more than the three images.
TEST_F(HotRender, LookupsSeeOneWholeStateOrTheOtherWhileTheHostReplacesIt) {
    std::atomic<bool> done{false};
    std::thread sprites([&done] {
        const HotRenderAtlasPolicy full = {fnv1a64("pieces/a"), 9, 3, 11, 12, true};
        while (!done.load()) {
            const HotRenderAtlasPolicy p = tessel::hot_render_atlas_policy("assets\\a.png", 32, 32);
            EXPECT_TRUE(p == full || p == HotRenderAtlasPolicy{});
            EXPECT_LE(tessel::snapshot_hot_render_metadata().size(), 3u);
        }
    });
    // Even values of i pass 3, which empties the state; odd values pass 4, which installs the
    // three images. The lookups therefore keep switching between the two outcomes.
    for (int i = 0; i < 300; ++i) tessel::replace_hot_render_metadata_v4(3 + i % 2, three_images(), {}, complete(0));
    done.store(true);
    sprites.join();
}

TEST_F(HotRender, GroupPlanningSortsDeduplicatesAndSkipsIneligibleImages) {
    HotRenderRuntimeImage low = image("low", "p\\a.png", 8, 8);
    low.hit_count = 1;
    HotRenderRuntimeImage other = image("o", "q.png", 4, 4);
    other.group_label = "board";
    other.normalized_path = "pieces/a";
    std::vector<HotRenderRuntimeImage> images{image("a2", "p\\a.png", 16, 8), image("a", "p/a.png", 16, 4),
                                              image("a3", "p/a.png", 16, 8), low, other};
    // Every image gets the same normalized path, so group keys can differ only by label:
    // "pieces/a:board" and "pieces/a:shelf".
    for (auto& i : images) i.normalized_path = "pieces/a";
    // Traces to the expected result. Groups are sorted by key, so "board" comes before "shelf".
    // Backslashes become slashes, so a2 and a3 both become "p/a.png" at 16 x 8 and merge into one
    // key. Image "low" is dropped for its hit count of 1. Within a group, 16 x 4 comes before 16 x
    // 8.
    const auto groups = tessel::plan_hot_render_groups(images);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].key, "pieces/a:board");
    EXPECT_EQ(groups[0].images, (std::vector<HotRenderImageKey>{{"q.png", 4, 4}}));
    EXPECT_EQ(groups[1].key, "pieces/a:shelf");
    EXPECT_EQ(groups[1].images, (std::vector<HotRenderImageKey>{{"p/a.png", 16, 4}, {"p/a.png", 16, 8}}));
}

/** One realized load against a page of 64 with both limits at least 64, unless the case says. */
struct LoadCase {
    const char* name;
    uint32_t width, height;
    // The cases show an image is grouped only when both limits are at least the page: 63 against a
    // page of 64 ungroups an image that would otherwise fit.
    uint32_t width_limit, height_limit, page;
    bool eligible;
    bool grouped;
};

class Loads : public ::testing::TestWithParam<LoadCase> {};

// Against a page of 64, a 60 x 60 image is grouped, while 61 in either dimension, a zero
// dimension, or an image that is not atlas eligible is not. The Overflowing case, where width,
// limits and page all sit at the top of uint32_t, must also stay ungrouped.
TEST_P(Loads, GroupOnlyWhatFitsAPageWithItsMargin) {
    const LoadCase& c = GetParam();
    HotRenderRuntimeImage i = image("a", "dir\\a.png");
    i.atlas_eligible = c.eligible;
    // The same image and size are loaded twice, and both branches expect a single key, so the
    // planner removes the duplicate whether or not it groups it.
    const auto plan = tessel::plan_realized_hot_render_loads({{i, c.width, c.height}, {i, c.width, c.height}},
                                                             c.width_limit, c.height_limit, c.page);
    // The backslash in "dir\\a.png" comes out as a slash in the planned key.
    const std::vector<HotRenderImageKey> keys{{"dir/a.png", c.width, c.height}};
    if (c.grouped) {
        ASSERT_EQ(plan.groups.size(), 1u);
        EXPECT_EQ(plan.groups[0].key, "pieces/a:shelf");
        EXPECT_EQ(plan.groups[0].images, keys);
        EXPECT_TRUE(plan.ungrouped.empty());
    } else {
        EXPECT_TRUE(plan.groups.empty());
        EXPECT_EQ(plan.ungrouped, keys);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Loads,
                         ::testing::Values(LoadCase{"Fits", 60, 60, 64, 128, 64, true, true},
                                           LoadCase{"TooWide", 61, 60, 128, 64, 64, true, false},
                                           LoadCase{"TooHigh", 60, 61, 64, 64, 64, true, false},
                                           LoadCase{"WidthLimitBelowPage", 60, 60, 63, 64, 64, true, false},
                                           LoadCase{"HeightLimitBelowPage", 60, 60, 64, 63, 64, true, false},
                                           LoadCase{"ZeroWidth", 0, 60, 64, 64, 64, true, false},
                                           LoadCase{"ZeroHeight", 60, 0, 64, 64, 64, true, false},
                                           LoadCase{"Overflowing", 0xFFFFFFFFu, 8, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                                    0xFFFFFFFFu, true, false},
                                           LoadCase{"NotEligible", 8, 8, 64, 64, 64, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
