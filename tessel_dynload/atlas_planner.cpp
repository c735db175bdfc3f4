// Atlas affinity planner: groups sprites often drawn one after the other into clusters, packs each
// cluster onto one page with a shelf packer, and accepts the arrangement only when fewer pair weights
// cross pages than now and the byte caps hold. A pure function of its input; every map is ordered or
// indexed by handle order, so the same input always gives the same plan.
//
// Sections: limits and working records; shelf packing; validation; clustering; placement; the run.
#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "tessel_dynload/tessel_dynload.hpp"

namespace tessel {

namespace {

using Reason = AtlasPlanReason;

// ---------------------------------------------------------------------------------------------
// Limits and working records

constexpr std::size_t kMaxSprites = 512;
constexpr std::size_t kMaxPages = 256;
constexpr std::size_t kMaxPairs = 32768;
constexpr uint64_t kMaxPairWeight = 1000000000;
// Shelf searches per run, counted across every packing trial.
constexpr uint32_t kMaxAttempts = 1000000;
constexpr uint64_t kU32Max = std::numeric_limits<uint32_t>::max();
constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();

/** A horizontal strip of a page; sprites are appended left to right. */
struct Shelf {
    uint32_t y = 0;
    uint32_t height = 0;
    uint32_t cursor_x = 0;
};

/** A page and the shelves packed on it so far. */
struct PagePackingState {
    const AtlasPageExtent* page = nullptr;
    std::vector<Shelf> shelves;
};

/** A validated sprite, indexed in ascending handle order. */
struct Sprite {
    const AtlasSpriteDescriptor* descriptor = nullptr;
    uint32_t allocation_width = 0;
    uint32_t allocation_height = 0;
    uint64_t area = 0;
    std::size_t baseline_page = 0;                             // position in the sorted page list
    std::vector<std::pair<std::size_t, uint64_t>> neighbours;  // (sprite index, weight) by neighbour handle
};

/** A pair by sprite indices. */
struct Edge {
    std::size_t from = 0;
    std::size_t to = 0;
    uint64_t weight = 0;
};

/** Sprites packed together onto one page. */
struct AffinityCluster {
    std::vector<std::size_t> members;  // ascending sprite index, so ascending handle
    uint64_t strongest = 0;
    uint64_t total = 0;
    uint64_t area = 0;
    const AtlasCompatibilityKey* key = nullptr;  // that of the smallest-handle member
};

/** One allocation as the shelf packer placed it, with the two waste values of its choice. */
struct ShelfSlot {
    AtlasRect allocation;
    uint64_t height_waste = 0;
    uint64_t width_waste = 0;
};

/** What a packing step says: done, does not fit, or the run ends with the context's reason. */
enum class Step { done, no_fit, failed };

/** State of one run shared by every step. */
struct PlanContext {
    std::vector<Sprite> sprites;
    std::vector<const AtlasPageExtent*> pages;  // ascending page index
    std::vector<Edge> edges;
    uint32_t attempts = 0;
    Reason failure = Reason::planned;

    Step fail(Reason reason) {
        failure = reason;
        return Step::failed;
    }
};

bool add_checked(uint64_t& sum, uint64_t value) {
    if (value > kU64Max - sum) return false;
    sum += value;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Shelf packing

/** Places an allocation of w x h on the best shelf of state, or on a new shelf below the others. */
Step counted_try_place(PagePackingState& state, uint32_t w, uint32_t h, PlanContext& ctx, ShelfSlot& slot) {
    if (ctx.attempts >= kMaxAttempts) return ctx.fail(Reason::attempt_budget_exhausted);
    ++ctx.attempts;

    const AtlasPageExtent& page = *state.page;
    using Key = std::tuple<uint64_t, uint64_t, uint32_t, uint32_t>;  // height waste, width waste, y, x
    std::optional<std::size_t> best;
    Key best_key{};
    uint64_t top = page.usable_y;
    for (std::size_t i = 0; i < state.shelves.size(); ++i) {
        const Shelf& s = state.shelves[i];
        const uint64_t bottom = uint64_t{s.y} + s.height;
        top = std::max(top, bottom);
        if (uint64_t{s.cursor_x} + w > page.width || h > s.height || bottom > page.height) continue;
        const Key key{s.height - h, uint64_t{page.width} - w - s.cursor_x, s.y, s.cursor_x};
        if (!best || key < best_key) {
            best = i;
            best_key = key;
        }
    }

    const bool new_shelf_fits = w <= page.width - page.usable_x && top <= page.height && h <= page.height - top;
    if (new_shelf_fits) {
        const Key key{0, uint64_t{page.width} - page.usable_x - w, static_cast<uint32_t>(top), page.usable_x};
        if (!best || std::get<0>(best_key) != 0 || key < best_key) {
            state.shelves.push_back({static_cast<uint32_t>(top), h, page.usable_x + w});
            slot = {{page.usable_x, static_cast<uint32_t>(top), w, h}, 0, std::get<1>(key)};
            return Step::done;
        }
    }
    if (!best) return Step::no_fit;
    Shelf& s = state.shelves[*best];
    slot = {{s.cursor_x, s.y, w, h}, std::get<0>(best_key), std::get<1>(best_key)};
    s.cursor_x += w;
    return Step::done;
}

/** Members in packing order: allocation area, height and width descending, then handle ascending. */
std::vector<std::size_t> ordered_cluster_members(const std::vector<std::size_t>& members,
                                                 const std::vector<Sprite>& sprites) {
    std::vector<std::size_t> ordered = members;
    std::sort(ordered.begin(), ordered.end(), [&](std::size_t a, std::size_t b) {
        const Sprite& x = sprites[a];
        const Sprite& y = sprites[b];
        if (x.area != y.area) return x.area > y.area;
        if (x.allocation_height != y.allocation_height) return x.allocation_height > y.allocation_height;
        if (x.allocation_width != y.allocation_width) return x.allocation_width > y.allocation_width;
        return a < b;  // indices follow handles
    });
    return ordered;
}

/** Whether some empty page with the cluster's key takes all its members. */
Step cluster_fits_any_page(const std::vector<std::size_t>& members, const AtlasCompatibilityKey& key,
                           PlanContext& ctx) {
    const std::vector<std::size_t> ordered = ordered_cluster_members(members, ctx.sprites);
    for (const AtlasPageExtent* page : ctx.pages) {
        if (!(page->key == key)) continue;
        PagePackingState state{page, {}};
        Step step = Step::done;
        for (std::size_t m : ordered) {
            ShelfSlot slot;
            step =
                counted_try_place(state, ctx.sprites[m].allocation_width, ctx.sprites[m].allocation_height, ctx, slot);
            if (step != Step::done) break;
        }
        if (step != Step::no_fit) return step;
    }
    return Step::no_fit;
}

// ---------------------------------------------------------------------------------------------
// Validation

/** Validates the input in the documented order and fills the context; the first failure's reason. */
std::optional<Reason> validate(const AtlasPlanInput& in, PlanContext& ctx, AtlasPlanMetrics& metrics) {
    if (in.snapshot_token != in.expected_token) return Reason::token_mismatch;
    if (in.sprites.empty()) return Reason::no_sprites;
    if (in.sprites.size() > kMaxSprites) return Reason::too_many_sprites;
    if (in.pages.empty()) return Reason::no_pages;
    if (in.pages.size() > kMaxPages) return Reason::too_many_pages;
    if (in.pairs.size() > kMaxPairs) return Reason::too_many_pairs;
    if (in.baseline.size() != in.sprites.size()) return Reason::baseline_incomplete;

    // Sprites, then indexed by handle.
    std::map<uint64_t, const AtlasSpriteDescriptor*> by_handle;
    std::map<uint64_t, std::pair<uint32_t, uint32_t>> allocation_size;
    for (const AtlasSpriteDescriptor& s : in.sprites) {
        if (!by_handle.emplace(s.handle, &s).second) return Reason::duplicate_sprite_handle;
        if (!s.key.is_known()) return Reason::unknown_compatibility_key;
        if (s.width == 0 || s.height == 0) return Reason::zero_sized_sprite;
        if (s.padding < 0) return Reason::arithmetic_overflow;
        const uint64_t w = uint64_t{s.width} + 2 * uint64_t(s.padding);
        const uint64_t h = uint64_t{s.height} + 2 * uint64_t(s.padding);
        if (w > kU32Max || h > kU32Max) return Reason::arithmetic_overflow;
        allocation_size[s.handle] = {static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
    }
    std::map<uint64_t, std::size_t> index_of;
    for (const auto& [handle, descriptor] : by_handle) {
        index_of[handle] = ctx.sprites.size();
        Sprite sprite;
        sprite.descriptor = descriptor;
        std::tie(sprite.allocation_width, sprite.allocation_height) = allocation_size[handle];
        sprite.area = uint64_t{sprite.allocation_width} * sprite.allocation_height;
        ctx.sprites.push_back(std::move(sprite));
    }

    // Pages.
    std::map<uint32_t, const AtlasPageExtent*> pages;
    uint64_t page_bytes = 0;
    for (const AtlasPageExtent& p : in.pages) {
        if (!pages.emplace(p.page_index, &p).second) return Reason::duplicate_page_index;
        if (!p.key.is_known()) return Reason::unknown_compatibility_key;
        if (p.width == 0 || p.height == 0 || p.width <= p.usable_x || p.height <= p.usable_y) {
            return Reason::invalid_page_geometry;
        }
        const uint64_t pixels = uint64_t{p.width} * p.height;
        if (pixels > kU64Max / 4) return Reason::arithmetic_overflow;
        if (pixels * 4 != p.allocation_bytes) return Reason::page_bytes_mismatch;
        if (!add_checked(page_bytes, p.allocation_bytes)) return Reason::arithmetic_overflow;
    }
    metrics.page_bytes = page_bytes;
    if (in.byte_budget < page_bytes) return Reason::pages_exceed_budget;
    metrics.headroom = in.byte_budget - page_bytes;
    std::map<uint32_t, std::size_t> page_position;
    for (const auto& [index, page] : pages) {
        page_position[index] = ctx.pages.size();
        ctx.pages.push_back(page);
    }

    // Baseline: every allocation inside its page's usable area, none overlapping another.
    std::set<uint64_t> placed;
    std::vector<std::vector<AtlasRect>> taken(ctx.pages.size());
    for (const AtlasBaselinePlacement& b : in.baseline) {
        if (!placed.insert(b.handle).second) return Reason::duplicate_baseline_handle;
        const auto sprite = index_of.find(b.handle);
        if (sprite == index_of.end()) return Reason::unknown_handle;
        const auto position = page_position.find(b.page_index);
        if (position == page_position.end()) return Reason::invalid_baseline_placement;
        const AtlasPageExtent& page = *ctx.pages[position->second];
        if (!(page.key == ctx.sprites[sprite->second].descriptor->key)) return Reason::baseline_page_incompatible;
        // A negative padding would put the allocation inside the drawn rectangle.
        if (b.width == 0 || b.height == 0 || b.padding < 0) return Reason::invalid_baseline_placement;
        const uint64_t pad = static_cast<uint64_t>(b.padding);
        if (b.x < pad || b.y < pad) return Reason::invalid_baseline_placement;
        const uint64_t ax = b.x - pad;
        const uint64_t ay = b.y - pad;
        const uint64_t aw = uint64_t{b.width} + 2 * pad;
        const uint64_t ah = uint64_t{b.height} + 2 * pad;
        if (aw > kU32Max || ah > kU32Max) return Reason::arithmetic_overflow;
        if (ax < page.usable_x || ay < page.usable_y || ax + aw > page.width || ay + ah > page.height) {
            return Reason::invalid_baseline_placement;
        }
        const AtlasRect rect{static_cast<uint32_t>(ax), static_cast<uint32_t>(ay), static_cast<uint32_t>(aw),
                             static_cast<uint32_t>(ah)};
        for (const AtlasRect& r : taken[position->second]) {
            const bool apart = uint64_t{r.x} + r.width <= rect.x || uint64_t{rect.x} + rect.width <= r.x ||
                               uint64_t{r.y} + r.height <= rect.y || uint64_t{rect.y} + rect.height <= r.y;
            if (!apart) return Reason::overlapping_baseline;
        }
        taken[position->second].push_back(rect);
        ctx.sprites[sprite->second].baseline_page = position->second;
    }
    if (placed.size() != ctx.sprites.size()) return Reason::baseline_incomplete;

    // Pairs: ordered (from, to) pairs, each at most once.
    std::set<std::pair<uint64_t, uint64_t>> seen;
    uint64_t total_weight = 0;
    for (const AtlasPairWeight& p : in.pairs) {
        if (p.from == p.to || p.weight == 0 || p.weight > kMaxPairWeight) return Reason::invalid_pair;
        const auto from = index_of.find(p.from);
        const auto to = index_of.find(p.to);
        if (from == index_of.end() || to == index_of.end()) return Reason::unknown_handle;
        if (!seen.insert({p.from, p.to}).second) return Reason::duplicate_pair;
        ctx.sprites[from->second].neighbours.push_back({to->second, p.weight});
        ctx.sprites[to->second].neighbours.push_back({from->second, p.weight});
        ctx.edges.push_back({from->second, to->second, p.weight});
        if (!add_checked(total_weight, p.weight)) return Reason::arithmetic_overflow;
    }
    for (Sprite& s : ctx.sprites)
        std::stable_sort(s.neighbours.begin(), s.neighbours.end(), [](auto& a, auto& b) { return a.first < b.first; });
    return std::nullopt;
}

/** Summed weight of the pairs whose sprites sit on different pages. */
uint64_t split_cost(const std::vector<Edge>& edges, const std::vector<std::size_t>& page_of) {
    uint64_t cost = 0;
    for (const Edge& e : edges) {
        if (page_of[e.from] != page_of[e.to]) cost += e.weight;  // bounded by the validated total
    }
    return cost;
}

// ---------------------------------------------------------------------------------------------
// Clustering

/** Joins the components of the heaviest pairs first, as long as the union still fits an empty page. */
Step cluster_sprites(PlanContext& ctx, std::vector<AffinityCluster>& clusters) {
    const std::size_t n = ctx.sprites.size();
    std::vector<std::vector<std::size_t>> components(n);  // by component number; emptied when joined
    std::vector<std::size_t> component_of(n);
    for (std::size_t i = 0; i < n; ++i) {
        components[i] = {i};
        component_of[i] = i;
    }

    std::vector<Edge> edges = ctx.edges;
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
        if (a.weight != b.weight) return a.weight > b.weight;
        if (a.from != b.from) return a.from < b.from;
        return a.to < b.to;
    });
    std::set<std::pair<std::size_t, std::size_t>> unfit;
    for (const Edge& e : edges) {
        const std::size_t a = std::min(component_of[e.from], component_of[e.to]);
        const std::size_t b = std::max(component_of[e.from], component_of[e.to]);
        if (a == b || unfit.contains({a, b})) continue;
        const AtlasCompatibilityKey& key = ctx.sprites[components[a].front()].descriptor->key;
        if (!(key == ctx.sprites[components[b].front()].descriptor->key)) continue;
        std::vector<std::size_t> joined;
        std::merge(components[a].begin(), components[a].end(), components[b].begin(), components[b].end(),
                   std::back_inserter(joined));
        const Step fits = cluster_fits_any_page(joined, key, ctx);
        if (fits == Step::failed) return fits;
        if (fits == Step::no_fit) {
            unfit.insert({a, b});
            continue;
        }
        const std::size_t number = components.size();
        for (std::size_t m : joined) component_of[m] = number;
        components[a].clear();
        components[b].clear();
        components.push_back(std::move(joined));
    }

    for (std::vector<std::size_t>& members : components) {
        if (members.empty()) continue;
        AffinityCluster c;
        c.key = &ctx.sprites[members.front()].descriptor->key;
        for (std::size_t m : members) {
            if (!add_checked(c.area, ctx.sprites[m].area)) return ctx.fail(Reason::arithmetic_overflow);
        }
        c.members = std::move(members);
        clusters.push_back(std::move(c));
    }
    std::vector<std::size_t> cluster_of(n);
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        for (std::size_t m : clusters[i].members) cluster_of[m] = i;
    }
    for (const Edge& e : ctx.edges) {
        if (cluster_of[e.from] != cluster_of[e.to]) continue;
        AffinityCluster& c = clusters[cluster_of[e.from]];
        c.strongest = std::max(c.strongest, e.weight);
        c.total += e.weight;  // bounded by the validated total
    }
    std::stable_sort(clusters.begin(), clusters.end(), [](const AffinityCluster& a, const AffinityCluster& b) {
        if (a.strongest != b.strongest) return a.strongest > b.strongest;
        if (a.total != b.total) return a.total > b.total;
        if (a.area != b.area) return a.area > b.area;
        return a.members.front() < b.members.front();
    });
    return Step::done;
}

// ---------------------------------------------------------------------------------------------
// Placement

/** A cluster packed onto a copy of one page, with the scores that rank it against other pages. */
struct ClusterTrial {
    PagePackingState state;
    std::vector<std::pair<std::size_t, AtlasRect>> allocations;  // (sprite index, allocation)
    uint64_t affinity = 0;
    uint64_t kept = 0;
    uint64_t waste = 0;
};

/** Packs the ordered members onto state (a copy of a page's current state) and scores the result:
 *  affinity is the weight towards sprites already placed on the page, kept the members staying on
 *  their baseline page, waste the shelf space left around each allocation. */
Step pack_cluster_on_page(const std::vector<std::size_t>& ordered, std::size_t page,
                          const std::vector<std::optional<std::size_t>>& placed_page, PlanContext& ctx,
                          ClusterTrial& trial) {
    for (std::size_t m : ordered) {
        const Sprite& s = ctx.sprites[m];
        ShelfSlot slot;
        const Step step = counted_try_place(trial.state, s.allocation_width, s.allocation_height, ctx, slot);
        if (step != Step::done) return step;
        trial.allocations.push_back({m, slot.allocation});
        if (!add_checked(trial.waste, slot.height_waste) || !add_checked(trial.waste, slot.width_waste)) {
            return ctx.fail(Reason::arithmetic_overflow);
        }
        if (s.baseline_page == page) ++trial.kept;
        for (const auto& [neighbour, weight] : s.neighbours) {
            if (placed_page[neighbour] == page) trial.affinity += weight;  // bounded by the validated total
        }
    }
    return Step::done;
}

bool better_trial(const ClusterTrial& a, const ClusterTrial& b) {
    if (a.affinity != b.affinity) return a.affinity > b.affinity;
    if (a.kept != b.kept) return a.kept > b.kept;
    return a.waste < b.waste;  // on a full tie the earlier page, tried first, stays
}

/** Puts every cluster, in order, on the page where its trial scores best. */
Step place_clusters(const std::vector<AffinityCluster>& clusters, PlanContext& ctx,
                    std::vector<std::optional<std::size_t>>& placed_page, std::vector<AtlasRect>& allocation) {
    std::vector<PagePackingState> states;
    for (const AtlasPageExtent* page : ctx.pages) states.push_back({page, {}});
    for (const AffinityCluster& cluster : clusters) {
        const std::vector<std::size_t> ordered = ordered_cluster_members(cluster.members, ctx.sprites);
        std::optional<ClusterTrial> best;
        std::size_t best_page = 0;
        for (std::size_t p = 0; p < ctx.pages.size(); ++p) {
            if (!(ctx.pages[p]->key == *cluster.key)) continue;
            ClusterTrial trial{states[p], {}, 0, 0, 0};
            const Step step = pack_cluster_on_page(ordered, p, placed_page, ctx, trial);
            if (step == Step::failed) return step;
            if (step == Step::no_fit) continue;
            if (!best || better_trial(trial, *best)) {
                best = std::move(trial);
                best_page = p;
            }
        }
        if (!best) return ctx.fail(Reason::cluster_unplaceable);
        states[best_page] = std::move(best->state);
        for (const auto& [m, rect] : best->allocations) {
            placed_page[m] = best_page;
            allocation[m] = rect;
        }
    }
    return Step::done;
}

// ---------------------------------------------------------------------------------------------
// The run

AtlasPlanOutcome rejected(Reason reason, const AtlasPlanMetrics& metrics) { return {reason, metrics, std::nullopt}; }

}  // namespace

AtlasPlanOutcome plan_atlas_affinity(const AtlasPlanInput& input) {
    PlanContext ctx;
    AtlasPlanMetrics metrics;
    if (const std::optional<Reason> invalid = validate(input, ctx, metrics)) return rejected(*invalid, metrics);

    const std::size_t n = ctx.sprites.size();
    std::vector<std::size_t> baseline_page(n);
    for (std::size_t i = 0; i < n; ++i) baseline_page[i] = ctx.sprites[i].baseline_page;
    metrics.baseline_cost = split_cost(ctx.edges, baseline_page);

    std::vector<AffinityCluster> clusters;
    const Step clustered = cluster_sprites(ctx, clusters);
    metrics.attempts = ctx.attempts;
    if (clustered == Step::failed) return rejected(ctx.failure, metrics);
    metrics.clusters = static_cast<uint32_t>(clusters.size());

    std::vector<std::optional<std::size_t>> placed_page(n);
    std::vector<AtlasRect> allocation(n);
    const Step placed = place_clusters(clusters, ctx, placed_page, allocation);
    metrics.attempts = ctx.attempts;
    if (placed == Step::failed) return rejected(ctx.failure, metrics);

    std::vector<std::size_t> plan_page(n);
    std::vector<uint32_t> sprites_on(ctx.pages.size(), 0);
    for (std::size_t i = 0; i < n; ++i) {
        plan_page[i] = *placed_page[i];
        ++sprites_on[plan_page[i]];
    }
    metrics.plan_cost = split_cost(ctx.edges, plan_page);
    for (std::size_t p = 0; p < ctx.pages.size(); ++p) {
        if (sprites_on[p] > 0) metrics.plan_bytes += ctx.pages[p]->allocation_bytes;  // within the page sum
    }

    uint64_t kept_bytes = metrics.headroom;
    uint64_t stage_peak = metrics.plan_bytes;
    if (!add_checked(kept_bytes, metrics.plan_bytes) || !add_checked(stage_peak, input.byte_budget)) {
        return rejected(Reason::arithmetic_overflow, metrics);
    }
    if (kept_bytes > input.kept_bytes_cap || stage_peak > input.stage_peak_cap) {
        return rejected(Reason::staging_budget_exceeded, metrics);
    }
    if (metrics.plan_cost >= metrics.baseline_cost) return rejected(Reason::no_improvement, metrics);

    AtlasPlan plan;
    for (std::size_t p = 0; p < ctx.pages.size(); ++p) {
        if (sprites_on[p] > 0) plan.pages.push_back({*ctx.pages[p], sprites_on[p]});
    }
    for (std::size_t i = 0; i < n; ++i) {
        const AtlasSpriteDescriptor& s = *ctx.sprites[i].descriptor;
        const AtlasRect& a = allocation[i];
        const auto pad = static_cast<uint32_t>(s.padding);
        plan.placements.push_back(
            {s.handle, ctx.pages[plan_page[i]]->page_index, a.x + pad, a.y + pad, s.width, s.height, a});
    }
    return {Reason::planned, metrics, std::move(plan)};
}

}  // namespace tessel
