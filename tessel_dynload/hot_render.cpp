// Hot-render metadata: what an earlier analysis of a program's rendering says about the images it
// draws often. Sprite loads look up atlas placement policies in it; hosts plan grouped loads from it.
//
// Sections: helpers; validation; installed state; host operations; planning.
#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "tessel_dynload/internal/shared_table.hpp"
#include "tessel_dynload/internal/sprite_atlas_policy.hpp"
#include "tessel_dynload/tessel_dynload.hpp"

using namespace tessel;
using namespace tessel::internal;

namespace {

// ---------------------------------------------------------------------------------------------
// Helpers

constexpr int32_t kMetadataVersion = 4;
// A complete analysis must declare exactly this transition limit, and no more than this many
// transitions are ever installed.
constexpr std::size_t kTransitionLimit = 4096;
// A complete analysis must declare exactly this interval limit, and each installed transition's
// interval must be at most this value.
constexpr uint64_t kIntervalLimit = 1000000000;

// Backslashes become forward slashes, so "a\\b.png" and "a/b.png" give the same key; stored keys
// and lookup keys both pass through here.
std::string with_slashes(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// The image's identity for lookups: its path with forward slashes plus its width and height, built
// the same way as the lookup key in hot_render_atlas_policy.
HotRenderImageKey key_of(const HotRenderRuntimeImage& image) {
    return {with_slashes(image.path), image.width, image.height};
}

// A missing hit count, or a count of 0 or 1, makes an image ineligible even when atlas_eligible is
// set.
bool eligible(const HotRenderRuntimeImage& image) {
    return image.atlas_eligible && image.hit_count.has_value() && *image.hit_count >= 2;
}

// Images share a group only when both normalized_path and group_label match.
std::string group_key_of(const HotRenderRuntimeImage& image) { return image.normalized_path + ":" + image.group_label; }

// The 64-bit FNV-1a hash, using its standard offset basis and prime.
uint64_t fnv1a64(std::string_view bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char b : bytes) {
        hash ^= b;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Sorting first puts equal keys side by side, so that std::unique can drop every repeat.
void sort_unique(std::vector<HotRenderImageKey>& keys) {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
}

// The std::map iterates in group key order, so the groups come out sorted by key. Each image list
// is moved out of the map after it is sorted and deduplicated.
std::vector<HotRenderGroup> groups_of(std::map<std::string, std::vector<HotRenderImageKey>>&& by_key) {
    std::vector<HotRenderGroup> out;
    out.reserve(by_key.size());
    for (auto& [key, images] : by_key) {
        sort_unique(images);
        out.push_back({key, std::move(images)});
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Validation

bool analysis_is_complete(const HotRenderRuntimeTransitionAnalysis& a) {
    // Every condition must hold. A single mismatch, such as one dropped transition or a different
    // declared limit, makes the analysis incomplete, and no transitions are installed.
    return a.status == "complete" && a.messages.empty() && a.format == 1 &&
           a.recorded_transitions == a.transition_count && a.bounded && a.dropped == 0 &&
           a.interval_limit == kIntervalLimit && a.transition_limit == kTransitionLimit;
}

/** Whether the transitions may be installed beside images (sorted by image id). */
bool transitions_are_valid(const std::vector<HotRenderRuntimeImage>& images,
                           const std::vector<HotRenderRuntimeTransition>& transitions,
                           const HotRenderRuntimeTransitionAnalysis& analysis) {
    if (!analysis_is_complete(analysis)) return false;
    // The declared count must equal the number of transitions supplied.
    if (analysis.transition_count != transitions.size() || transitions.size() > kTransitionLimit) return false;
    // The string_views point into images and transitions, which both outlive this call.
    std::set<std::string_view> ids;
    std::set<HotRenderImageKey> keys;
    for (const HotRenderRuntimeImage& image : images) {
        // A repeated image id or a repeated image key rejects every transition, not only the
        // duplicate.
        if (!ids.insert(image.image_id).second || !keys.insert(key_of(image)).second) return false;
    }
    std::set<std::pair<std::string_view, std::string_view>> pairs;
    for (const HotRenderRuntimeTransition& t : transitions) {
        // Each (from, to) pair may appear only once.
        if (!pairs.insert({t.from_image_id, t.to_image_id}).second) return false;
        // The interval must be present and at most kIntervalLimit, and the kind must be "finite".
        if (!t.interval || *t.interval > kIntervalLimit || t.kind != "finite") return false;
        // Both ends of a transition must name an image in this metadata.
        if (!ids.contains(t.from_image_id) || !ids.contains(t.to_image_id)) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Installed state

/** HotRenderPolicyState: images by image id, the index from image key into them, transitions by
 *  (from, to), the analysis. */
struct HotRenderPolicyState {
    std::vector<HotRenderRuntimeImage> images;
    // Holds positions in images. They stay valid because images is not reordered after
    // build_state.
    std::map<HotRenderImageKey, std::size_t> index;
    std::vector<HotRenderRuntimeTransition> transitions;
    HotRenderRuntimeTransitionAnalysis analysis;
};

struct PolicyTable {
    // A writer that leaves by an exception poisons the lock; every later reader or writer then
    // aborts the process with this message.
    PoisonableSharedMutex lock{"hot render policy state lock poisoned"};
    HotRenderPolicyState state;  // guarded by lock
};

PolicyTable& policy_table() {
    // Allocated on first use and never freed, so calls made during process exit still find the
    // table.
    static PolicyTable* table = new PolicyTable();
    return *table;
}

HotRenderPolicyState build_state(int32_t version, std::vector<HotRenderRuntimeImage> images,
                                 std::vector<HotRenderRuntimeTransition> transitions,
                                 HotRenderRuntimeTransitionAnalysis analysis) {
    HotRenderPolicyState state;
    // A version mismatch installs an empty state: no images, no index and no transitions, so every
    // policy lookup answers empty.
    if (version != kMetadataVersion) return state;
    // The stable sort keeps images with equal ids in their input order.
    std::stable_sort(images.begin(), images.end(),
                     [](const auto& a, const auto& b) { return a.image_id < b.image_id; });
    // When two images share a key, the index keeps the one later in id order.
    for (std::size_t i = 0; i < images.size(); ++i) state.index[key_of(images[i])] = i;  // the later one wins
    // Invalid transitions do not reject the images. The images are still installed, while the
    // transitions and analysis stay default-constructed.
    if (transitions_are_valid(images, transitions, analysis)) {
        std::stable_sort(transitions.begin(), transitions.end(), [](const auto& a, const auto& b) {
            return std::tie(a.from_image_id, a.to_image_id) < std::tie(b.from_image_id, b.to_image_id);
        });
        state.transitions = std::move(transitions);
        state.analysis = std::move(analysis);
    }
    state.images = std::move(images);
    return state;
}

// Snapshots hand out images ordered by key, while the installed state keeps them ordered by image
// id.
std::vector<HotRenderRuntimeImage> images_by_key(std::vector<HotRenderRuntimeImage> images) {
    std::stable_sort(images.begin(), images.end(), [](const auto& a, const auto& b) { return key_of(a) < key_of(b); });
    return images;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Host operations

namespace tessel {

void replace_hot_render_metadata_v4(int32_t version, std::vector<HotRenderRuntimeImage> images,
                                    std::vector<HotRenderRuntimeTransition> transitions,
                                    HotRenderRuntimeTransitionAnalysis analysis) {
    // The state is built before the lock is taken, so the write lock is held only for the swap.
    HotRenderPolicyState next = build_state(version, std::move(images), std::move(transitions), std::move(analysis));
    PolicyTable& table = policy_table();
    PoisonableSharedMutex::Writer writer(table.lock);
    std::swap(table.state, next);  // the old state is freed outside the lock, with next
}

void replace_hot_render_metadata(int32_t version, std::vector<HotRenderRuntimeImage> images,
                                 std::vector<HotRenderRuntimeTransition> transitions,
                                 HotRenderRuntimeTransitionAnalysis analysis) {
    replace_hot_render_metadata_v4(version, std::move(images), std::move(transitions), std::move(analysis));
}

// The state is copied under the read lock; the copy is sorted only after the lock is released.
HotRenderRuntimeMetadata snapshot_hot_render_runtime_metadata() {
    HotRenderRuntimeMetadata out;
    {
        PolicyTable& table = policy_table();
        PoisonableSharedMutex::Reader reader(table.lock);
        out.images = table.state.images;
        out.transitions = table.state.transitions;
        out.analysis = table.state.analysis;
    }
    out.images = images_by_key(std::move(out.images));
    return out;
}

std::vector<HotRenderRuntimeImage> snapshot_hot_render_metadata() {
    std::vector<HotRenderRuntimeImage> images;
    {
        PolicyTable& table = policy_table();
        PoisonableSharedMutex::Reader reader(table.lock);
        images = table.state.images;
    }
    return images_by_key(std::move(images));
}

HotRenderAtlasPolicy hot_render_atlas_policy(std::string_view path, uint32_t width, uint32_t height) {
    // The path is normalized the same way as the stored keys, so lookups with either slash style
    // match.
    const HotRenderImageKey key{with_slashes(path), width, height};
    PolicyTable& table = policy_table();
    PoisonableSharedMutex::Reader reader(table.lock);
    const auto found = table.state.index.find(key);
    if (found == table.state.index.end()) return {};
    const HotRenderRuntimeImage& image = table.state.images[found->second];
    // The image must be eligible, must share its group with at least one other image, and must
    // have a normalized path.
    if (!eligible(image) || image.group_size <= 1 || image.normalized_path.empty()) return {};
    const uint64_t hash = fnv1a64(image.normalized_path);
    // A hash of 0 is returned as 1, so a present policy never carries a zero hash. The final true
    // marks the policy as present.
    return {hash == 0 ? 1 : hash, image.group_id, image.group_size, image.policy_a, image.policy_b, true};
}

bool hot_render_atlas_eligible(std::string_view path, uint32_t width, uint32_t height) {
    return hot_render_atlas_policy(path, width, height).present;
}

// ---------------------------------------------------------------------------------------------
// Planning

std::vector<HotRenderGroup> plan_hot_render_groups(const std::vector<HotRenderRuntimeImage>& images) {
    // Ineligible images appear in no group at all and are not reported anywhere.
    std::map<std::string, std::vector<HotRenderImageKey>> by_key;
    for (const HotRenderRuntimeImage& image : images) {
        if (eligible(image)) by_key[group_key_of(image)].push_back(key_of(image));
    }
    return groups_of(std::move(by_key));
}

HotRenderLoadPlan plan_realized_hot_render_loads(const std::vector<HotRenderRealizedLoad>& loads, uint32_t width_limit,
                                                 uint32_t height_limit, uint32_t page_size) {
    // Each bound is the smaller of the limit and the page size. For example, width_limit 2048 with
    // page_size 1024 gives 1024.
    const uint64_t width_bound = std::min(width_limit, page_size);
    const uint64_t height_bound = std::min(height_limit, page_size);
    std::map<std::string, std::vector<HotRenderImageKey>> by_key;
    HotRenderLoadPlan plan;
    for (const HotRenderRealizedLoad& load : loads) {
        HotRenderImageKey key{with_slashes(load.image.path), load.width, load.height};
        // Four is added to each dimension before comparing. With a bound of 1024, a load 1020 wide
        // fits and one 1021 wide does not. The 64-bit sum cannot overflow even for a width near
        // UINT32_MAX.
        const bool fits = load.width != 0 && load.height != 0 && uint64_t{load.width} + 4 <= width_bound &&
                          uint64_t{load.height} + 4 <= height_bound;
        if (fits && eligible(load.image)) {
            by_key[group_key_of(load.image)].push_back(std::move(key));
        } else {
            // Loads that do not fit and ineligible loads both land here. The key uses the realized
            // width and height, not the image's own size.
            plan.ungrouped.push_back(std::move(key));
        }
    }
    plan.groups = groups_of(std::move(by_key));
    // Duplicate ungrouped keys are dropped, and the rest are sorted.
    sort_unique(plan.ungrouped);
    return plan;
}

}  // namespace tessel

// Sprite loads and requests pass this policy to the graphics runtime.
namespace tessel::internal {

// The graphics runtime receives the same policy that hot_render_atlas_policy computes from the
// installed metadata.
SpriteAtlasPolicy sprite_atlas_policy(std::string_view path, uint32_t width, uint32_t height) {
    return hot_render_atlas_policy(path, width, height);
}

}  // namespace tessel::internal
