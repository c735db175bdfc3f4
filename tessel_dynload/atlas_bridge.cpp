// Native atlas bridge: asks the graphics runtime for a snapshot of its sprite atlas, picks the pages
// and sprites the planner may rearrange, plans, and hands an accepted plan back to be staged and
// committed. Every failure only means that the atlas stays as it is; nothing is reported.
//
// Sections: process-wide state (query cadence, last attempt); query; selection and planning; stage and
// commit; entry points (facade hook, C export).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <set>

#include "tessel/atlas.h"
#include "tessel_dynload/graphics_api.hpp"
#include "tessel_dynload/internal/native_atlas_hook.hpp"
#include "tessel_dynload/internal/tables.hpp"
#include "tessel_dynload/internal/try_catch.hpp"
#include "tessel_dynload/tessel_dynload.hpp"

namespace tessel {

namespace {

// ---------------------------------------------------------------------------------------------
// Process-wide state

// A snapshot is queried on the first call and then on every 64th call with the same query function.
constexpr uint8_t kQueryInterval = 64;

/** NativeAtlasQueryCadence: the query function seen last and the calls since it was queried. */
struct NativeAtlasQueryCadence {
    bool used = false;
    tessel_gfx_sprite_atlas_query_v1_fn query = nullptr;
    uint8_t counter = 0;
};

/** LAST_ATTEMPT: the query function and token of the last snapshot that was tried. */
struct LastAttempt {
    bool set = false;
    tessel_gfx_sprite_atlas_query_v1_fn query = nullptr;
    uint64_t token = 0;
};

internal::Table<NativeAtlasQueryCadence>& cadence_table() {
    static auto* table = new internal::Table<NativeAtlasQueryCadence>("native atlas query cadence lock poisoned");
    return *table;
}

internal::Table<LastAttempt>& last_attempt_table() {
    static auto* table = new internal::Table<LastAttempt>("native atlas last attempt lock poisoned");
    return *table;
}

/** Whether this call queries the runtime; counts the calls that do not. */
bool cadence_allows_query(tessel_gfx_sprite_atlas_query_v1_fn query) {
    auto cadence = cadence_table().lock();
    if (cadence->used && cadence->query == query && cadence->counter < kQueryInterval - 1) {
        ++cadence->counter;
        return false;
    }
    *cadence = {true, query, 0};
    return true;
}

/** Records the snapshot as tried; false when it was the last one tried already. */
bool first_attempt(tessel_gfx_sprite_atlas_query_v1_fn query, uint64_t token) {
    auto last = last_attempt_table().lock();
    if (last->set && last->query == query && last->token == token) return false;
    *last = {true, query, token};
    return true;
}

// ---------------------------------------------------------------------------------------------
// Query

constexpr uint32_t kMaxResidents = 65536;
constexpr uint32_t kMaxPages = 256;
constexpr uint32_t kMaxPairs = 8192;
constexpr uint32_t kFlagAcceptsPlans = 1u << 0;
constexpr uint32_t kFlagsRefused = (1u << 1) | (1u << 2);
constexpr int32_t kQueryComplete = 1;
constexpr int32_t kQueryCountsOnly = 2;

/** The snapshot header and counts as one query call returned them. */
struct QueryHeader {
    uint64_t token = 0;
    uint32_t renderer_generation = 0;
    uint64_t asset_generation = 0;
    uint32_t flags = 0;
    uint64_t stage_peak_cap = 0;
    uint32_t residents = 0;
    uint32_t pages = 0;
    uint32_t pairs = 0;
    bool operator==(const QueryHeader&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Selection and planning

// Page flags of a page the runtime lets the planner rearrange (low six bits).
constexpr uint32_t kPageFlagsMask = 0x3F;
constexpr uint32_t kPageFlagsMovable = 0x10;
constexpr uint32_t kResidentMovable = 1u << 0;
constexpr uint64_t kMaxPlannedResidents = 512;

uint64_t handle_of(int32_t handle) { return static_cast<uint64_t>(static_cast<int64_t>(handle)); }

AtlasCompatibilityKey key_of(uint64_t group_id) { return {group_id, {1u, 1u, 1u, 1u}}; }

bool page_is_plannable(const TesselNativeAtlasPageV1& page) {
    return page.group_id != 0 && (page.flags & kPageFlagsMask) == kPageFlagsMovable && page.compatibility_flags == 1;
}

bool movable_on(const TesselNativeAtlasResidentV1& r, const TesselNativeAtlasPageV1& page) {
    return r.handle >= 1 && (r.flags & kResidentMovable) != 0 && r.group_id != 0 && r.group_id == page.group_id &&
           page_is_plannable(page) && r.padding == page.padding;
}

/** The plan as the runtime stages it: pages in the plan's order and placements naming their slots. */
struct StagedPlan {
    std::vector<TesselNativeAtlasPageV1> pages;
    std::vector<TesselNativeAtlasPlacementV1> placements;
};

/** The planner's input from the snapshot, or none when fewer than two pages or two sprites may move,
 *  or no pair links two of them. Pages holding a sprite that may not move are left out whole. */
std::optional<AtlasPlanInput> planner_input(const NativeAtlasSnapshotV1& s,
                                            const std::map<uint32_t, const TesselNativeAtlasPageV1*>& page_map) {
    std::set<uint32_t> excluded;
    for (const TesselNativeAtlasResidentV1& r : s.residents) {
        const auto page = page_map.find(r.page_index);
        if (page == page_map.end()) return std::nullopt;
        if (!movable_on(r, *page->second)) excluded.insert(r.page_index);
    }

    AtlasPlanInput in;
    std::set<uint32_t> eligible;
    uint64_t budget = 0;
    for (const TesselNativeAtlasPageV1& p : s.pages) {
        if (p.allocation_bytes > UINT64_MAX - budget) return std::nullopt;
        budget += p.allocation_bytes;  // excluded pages stay resident too
        if (!page_is_plannable(p) || excluded.contains(p.page_index)) continue;
        eligible.insert(p.page_index);
        in.pages.push_back(
            {key_of(p.group_id), p.allocation_bytes, p.page_index, p.width, p.height, p.usable_x, p.usable_y});
    }
    if (in.pages.size() < 2) return std::nullopt;

    std::set<int32_t> selected;
    for (const TesselNativeAtlasResidentV1& r : s.residents) {
        if (!eligible.contains(r.page_index)) continue;
        selected.insert(r.handle);
        const auto padding = static_cast<int32_t>(r.padding);
        in.sprites.push_back({key_of(r.group_id), handle_of(r.handle), r.width, r.height, padding});
        in.baseline.push_back({handle_of(r.handle), r.page_index, r.x, r.y, r.width, r.height, padding});
    }
    if (in.sprites.size() < 2) return std::nullopt;
    for (const TesselNativeAtlasPairV1& p : s.pairs) {
        if (selected.contains(p.from_handle) && selected.contains(p.to_handle)) {
            in.pairs.push_back({handle_of(p.from_handle), handle_of(p.to_handle), p.weight});
        }
    }
    if (in.pairs.empty()) return std::nullopt;

    in.snapshot_token = s.token;
    in.expected_token = s.token;
    in.byte_budget = budget;
    in.kept_bytes_cap = budget;
    in.stage_peak_cap = s.stage_peak_cap;
    return in;
}

/** The planned pages as the snapshot described them, and every placement naming its page's slot. */
std::optional<StagedPlan> staged_plan(const AtlasPlan& plan, std::size_t selected,
                                      const std::map<uint32_t, const TesselNativeAtlasPageV1*>& page_map) {
    StagedPlan staged;
    std::map<uint32_t, uint32_t> slot_of;
    for (const AtlasPlannedPage& planned : plan.pages) {
        const auto page = page_map.find(planned.page.page_index);
        if (page == page_map.end()) continue;
        slot_of[planned.page.page_index] = static_cast<uint32_t>(staged.pages.size());
        staged.pages.push_back(*page->second);
    }
    if (staged.pages.size() != plan.pages.size()) return std::nullopt;
    for (const AtlasPlacement& p : plan.placements) {
        const auto slot = slot_of.find(p.page_index);
        if (slot == slot_of.end()) return std::nullopt;
        staged.placements.push_back({static_cast<int32_t>(static_cast<uint32_t>(p.handle)), slot->second, p.x, p.y});
    }
    if (staged.placements.size() != selected) return std::nullopt;
    return staged;
}

/** Writes the snapshot to the file TESSEL_ATLAS_SNAPSHOT_OUT names; a failed write changes nothing.
 *  Threads that plan at once write one after the other, so the file holds one whole snapshot. */
void write_snapshot_evidence(const NativeAtlasSnapshotV1& snapshot) {
    const char* path = std::getenv("TESSEL_ATLAS_SNAPSHOT_OUT");
    if (path == nullptr) return;
    const std::string json = native_atlas_snapshot_json(snapshot);
    static internal::Mutex* const file_lock = new internal::Mutex();
    internal::LockGuard lock(*file_lock);
    if (std::FILE* file = std::fopen(path, "wb")) {
        std::fwrite(json.data(), 1, json.size(), file);
        std::fclose(file);
    }
}

bool gate_passes(const NativeAtlasSnapshotV1& s) {
    return s.token != 0 && (s.flags & kFlagAcceptsPlans) != 0 && !s.pairs.empty() &&
           s.residents.size() <= kMaxPlannedResidents;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Query

std::optional<NativeAtlasSnapshotV1> query_native_atlas_v1(const NativeAtlasExportsV1& exports) {
    if (exports.query == nullptr) return std::nullopt;
    QueryHeader first;
    const int32_t counted = exports.query(&first.token, &first.renderer_generation, &first.asset_generation,
                                          &first.flags, &first.stage_peak_cap, nullptr, 0, &first.residents, nullptr, 0,
                                          &first.pages, nullptr, 0, &first.pairs);
    if (counted != kQueryComplete && counted != kQueryCountsOnly) return std::nullopt;
    if (first.residents < 1 || first.residents > kMaxResidents || first.pages < 1 || first.pages > kMaxPages ||
        first.pairs > kMaxPairs || (first.flags & kFlagsRefused) != 0) {
        return std::nullopt;
    }

    NativeAtlasSnapshotV1 s;
    s.residents.resize(first.residents);  // zero-filled, reserved bytes included
    s.pages.resize(first.pages);
    s.pairs.resize(first.pairs);
    QueryHeader second;
    second.residents = first.residents;
    second.pages = first.pages;
    second.pairs = first.pairs;
    const int32_t filled = exports.query(&second.token, &second.renderer_generation, &second.asset_generation,
                                         &second.flags, &second.stage_peak_cap, s.residents.data(), first.residents,
                                         &second.residents, s.pages.data(), first.pages, &second.pages,
                                         s.pairs.empty() ? nullptr : s.pairs.data(), first.pairs, &second.pairs);
    if (filled != kQueryComplete || !(second == first)) return std::nullopt;
    s.token = first.token;
    s.renderer_generation = first.renderer_generation;
    s.asset_generation = first.asset_generation;
    s.flags = first.flags;
    s.stage_peak_cap = first.stage_peak_cap;
    return s;
}

// ---------------------------------------------------------------------------------------------
// Stage and commit

bool optimize_native_atlas_v1(const NativeAtlasExportsV1& exports) {
    if (exports.query == nullptr || exports.stage == nullptr || exports.commit == nullptr) return false;
    if (!cadence_allows_query(exports.query)) return false;
    const std::optional<NativeAtlasSnapshotV1> snapshot = query_native_atlas_v1(exports);
    if (!snapshot || !gate_passes(*snapshot)) return false;
    // Recorded before planning, so that a snapshot is tried once whatever becomes of it.
    if (!first_attempt(exports.query, snapshot->token)) return false;
    write_snapshot_evidence(*snapshot);

    std::map<uint32_t, const TesselNativeAtlasPageV1*> page_map;
    for (const TesselNativeAtlasPageV1& p : snapshot->pages) page_map[p.page_index] = &p;  // the later one wins
    const std::optional<AtlasPlanInput> input = planner_input(*snapshot, page_map);
    if (!input) return false;
    const AtlasPlanOutcome outcome = plan_atlas_affinity(*input);
    if (outcome.reason != AtlasPlanReason::planned) return false;
    const std::optional<StagedPlan> staged = staged_plan(*outcome.plan, input->sprites.size(), page_map);
    if (!staged) return false;

    if (exports.stage(snapshot->token, staged->pages.data(), static_cast<uint32_t>(staged->pages.size()),
                      staged->placements.data(), static_cast<uint32_t>(staged->placements.size())) != 1) {
        return false;
    }
    return exports.commit(snapshot->token) == 1;
}

std::optional<NativeAtlasExportsV1> native_atlas_exports_v1(const TesselGraphicsApi& api) {
    const TesselGraphicsHostEntries& e = api.entries();
    if (e.gfx_sprite_atlas_query_v1 == nullptr || e.gfx_sprite_atlas_stage_plan_v1 == nullptr ||
        e.gfx_sprite_atlas_commit_plan_v1 == nullptr) {
        return std::nullopt;
    }
    return NativeAtlasExportsV1{e.gfx_sprite_atlas_query_v1, e.gfx_sprite_atlas_stage_plan_v1,
                                e.gfx_sprite_atlas_commit_plan_v1};
}

// ---------------------------------------------------------------------------------------------
// Entry points

namespace internal {

bool run_native_atlas_optimizer(tessel_gfx_sprite_atlas_query_v1_fn query,
                                tessel_gfx_sprite_atlas_stage_plan_v1_fn stage,
                                tessel_gfx_sprite_atlas_commit_plan_v1_fn commit) {
    TESSEL_TRY {
        return optimize_native_atlas_v1({query, stage, commit});
    } TESSEL_CATCH(const std::exception&) {
        return false;  // out of memory for the snapshot or the plan: the atlas stays as it is
    }
}

}  // namespace internal

}  // namespace tessel

extern "C" uint8_t tessel_atlas_optimize_v1(tessel_gfx_sprite_atlas_query_v1_fn query,
                                            tessel_gfx_sprite_atlas_stage_plan_v1_fn stage,
                                            tessel_gfx_sprite_atlas_commit_plan_v1_fn commit) noexcept {
    if (query == nullptr || stage == nullptr || commit == nullptr) return 0;
    return tessel::internal::run_native_atlas_optimizer(query, stage, commit) ? 1 : 0;
}
