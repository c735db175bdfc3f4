// The frame profiler: regions of instrumented code timed per thread, added to process-wide counters
// per (root, site), or held per host frame until the host commits the frame.
//
// Sections: shared counters; per-thread state; C ABI; host operations.
#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "tessel/devtools.h"
#include "tessel_dynload/internal/shared_table.hpp"
#include "tessel_dynload/internal/try_catch.hpp"
#include "tessel_dynload/tessel_dynload.hpp"

using namespace tessel;
using namespace tessel::internal;

namespace {

// ---------------------------------------------------------------------------------------------
// Shared counters

constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();

// Clamps at the largest uint64_t instead of wrapping. For example, a = max - 5 and b = 10 gives
// max, because a > max - b.
uint64_t saturating_add(uint64_t a, uint64_t b) { return a > kU64Max - b ? kU64Max : a + b; }

/** The counters of one key, updated without a lock. */
struct JitProfileAggregate {
    // Each counter is a separate relaxed atomic, so a reader can see calls from one add and totals
    // from another. The counters are not one consistent cut.
    std::atomic<uint64_t> calls{0};
    std::atomic<uint64_t> total_ns{0};
    std::atomic<uint64_t> self_ns{0};
    std::atomic<uint64_t> max_ns{0};

    // The three sums use plain fetch_add. The maximum is raised by the loop below, so concurrent
    // adds from several threads all land without a lock.
    void add(uint64_t calls_, uint64_t total, uint64_t self, uint64_t max) {
        calls.fetch_add(calls_, std::memory_order_relaxed);
        total_ns.fetch_add(total, std::memory_order_relaxed);
        self_ns.fetch_add(self, std::memory_order_relaxed);
        uint64_t seen = max_ns.load(std::memory_order_relaxed);
        // On failure compare_exchange_weak reloads seen. If seen is 7 and max is 9, it stores 9.
        // If another thread stored 12 first, seen becomes 12 and the loop stops, since 12 is not
        // below 9.
        while (seen < max && !max_ns.compare_exchange_weak(seen, max, std::memory_order_relaxed)) {
        }
    }
};

/** jit_profile_aggregates: key → counters. JitProfileAggregates are never freed, so threads cache their
 *  addresses. */
struct JitProfileAggregates {
    // The lock guards only the map's shape (insertions). Counters inside an aggregate are changed
    // through their atomics, so a reader lock is enough to zero or read them.
    PoisonableSharedMutex lock{"jit_profile_aggregates lock poisoned"};
    std::map<JitProfileKey, std::unique_ptr<JitProfileAggregate>> map;  // guarded by lock
};

// Allocated once and never deleted, so the table stays valid through static destruction at exit.
JitProfileAggregates& jit_profile_aggregates() {
    static JitProfileAggregates* table = new JitProfileAggregates();
    return *table;
}

/** The key's aggregate; the caller holds the write lock. */
JitProfileAggregate& find_or_create_locked(JitProfileAggregates& table, JitProfileKey key) {
    // operator[] inserts an empty unique_ptr the first time a key is seen. That insertion is why
    // the write lock is required.
    auto& slot = table.map[key];
    if (!slot) slot = std::make_unique<JitProfileAggregate>();
    return *slot;
}

// Checked on every enter and leave; while it is false, both return at once and nothing is
// recorded.
std::atomic<bool> g_enabled{false};
// Bumped by each reset. Thread states and open regions tagged with an older value are discarded
// when next touched.
std::atomic<uint64_t> g_generation{0};

// A negative count since the clock's epoch is clamped to 0 so the result fits uint64_t.
uint64_t steady_now_ns() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    return ns < 0 ? 0 : static_cast<uint64_t>(ns);
}

// Replaceable through set_jit_profile_clock, and loaded afresh on each enter and leave.
std::atomic<JitProfileClock> g_clock{&steady_now_ns};

// ---------------------------------------------------------------------------------------------
// Per-thread state

struct JitProfilePendingAggregate {
    // Plain counters: a pending aggregate is only touched by the thread that owns it, so it needs
    // no atomics.
    uint64_t calls = 0;
    uint64_t total_ns = 0;
    uint64_t self_ns = 0;
    uint64_t max_ns = 0;
};

// One open region on a thread's stack, pushed by enter and popped by the matching leave.
struct Region {
    std::optional<uint64_t> frame;  // the host frame context at entry
    uint64_t start_ns = 0;
    uint64_t generation = 0;
    // Total elapsed time of nested regions already closed. It is subtracted from this region's
    // elapsed time to give its self time.
    uint64_t children_ns = 0;
    uint32_t site = 0;
    JitProfileRoot root = 0;
};

struct KeyHash {
    // Used only by the per-thread cache. The shared map is ordered and needs no hash.
    std::size_t operator()(JitProfileKey k) const noexcept { return (std::size_t{k.root} << 32) ^ k.site; }
};

struct JitProfileState {
    std::vector<Region> stack;
    // Points straight at shared aggregates, which are never freed. After the first leave of a key,
    // later leaves skip the shared lock.
    std::unordered_map<JitProfileKey, JitProfileAggregate*, KeyHash> cache;
    // Counters of regions entered inside a host frame. They are held until the frame guard commits
    // them or drops them.
    std::map<uint64_t, std::map<JitProfileKey, JitProfilePendingAggregate>> pending;  // host frame id → key → counters
    uint64_t generation = 0;

    /** Empties the state when the profile was reset since it was last used. */
    void bring_to(uint64_t current) {
        // All three containers refer to the old generation: cached pointers stay valid, but open
        // regions and pending counters predate the reset.
        if (generation == current) return;
        generation = current;
        stack.clear();
        cache.clear();
        pending.clear();
    }
};

// Owned by one thread. Host operations can clear only the calling thread's copy; other threads are
// cleared by bring_to on their next enter or leave.
thread_local JitProfileState t_state;
// Set by JitProfileRootGuard and copied into each region at entry.
thread_local JitProfileRoot t_root = kJitProfileDefaultRoot;
// Set by JitProfileFrameGuard. Regions entered while it holds a value go to pending, not the
// shared counters.
thread_local std::optional<uint64_t> t_frame;

// Copies counters in key order, so samples come out ordered by root, then site.
std::vector<JitProfileSample> samples_of(const std::map<JitProfileKey, JitProfilePendingAggregate>& counters) {
    std::vector<JitProfileSample> out;
    out.reserve(counters.size());
    for (const auto& [key, c] : counters) out.push_back({key.root, key.site, c.calls, c.total_ns, c.self_ns, c.max_ns});
    return out;
}

// Pops the innermost region, computes its elapsed and self time, charges elapsed to the parent,
// and records the counts.
void leave_region(uint32_t site) {
    const uint64_t generation = g_generation.load(std::memory_order_acquire);
    JitProfileState& state = t_state;
    state.bring_to(generation);
    // A leave with no open region is ignored, for example after a reset emptied the stack.
    if (state.stack.empty()) return;
    const Region region = state.stack.back();
    state.stack.pop_back();
    // A region from an older generation or another site means nesting is out of step. The whole
    // stack is dropped, and those regions go uncounted.
    if (region.generation != generation || region.site != site) {
        state.stack.clear();
        return;
    }
    const uint64_t now = g_clock.load(std::memory_order_relaxed)();
    // Clamped to 0 when a clock reports a time before the start.
    const uint64_t elapsed = now > region.start_ns ? now - region.start_ns : 0;
    // For example, elapsed 100 ns and children 30 ns give self 70 ns.
    const uint64_t self = elapsed > region.children_ns ? elapsed - region.children_ns : 0;
    // The parent is charged the full elapsed time, which includes this region's own children.
    if (!state.stack.empty()) state.stack.back().children_ns = saturating_add(state.stack.back().children_ns, elapsed);

    const JitProfileKey key{region.root, site};
    // Uses the frame captured at entry, not the current t_frame.
    if (region.frame) {
        JitProfilePendingAggregate& p = state.pending[*region.frame][key];
        p.calls = saturating_add(p.calls, 1);
        p.total_ns = saturating_add(p.total_ns, elapsed);
        p.self_ns = saturating_add(p.self_ns, self);
        p.max_ns = std::max(p.max_ns, elapsed);
        return;
    }
    // operator[] yields a null pointer for a new key, so the shared lock is taken only on a cache
    // miss.
    JitProfileAggregate*& cached = state.cache[key];
    if (cached == nullptr) {
        JitProfileAggregates& table = jit_profile_aggregates();
        // A writer is needed because find_or_create_locked may insert into the map.
        PoisonableSharedMutex::Writer writer(table.lock);
        cached = &find_or_create_locked(table, key);
    }
    // elapsed is passed as the max; add keeps the larger of it and the stored max.
    cached->add(1, elapsed, self, elapsed);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// C ABI

extern "C" TESSEL_EXPORT void tessel_jit_profile_frame_enter(uint32_t site) noexcept {
    if (!g_enabled.load(std::memory_order_relaxed)) return;
    // The region records the thread's current frame and root now, and leave uses these values.
    TESSEL_TRY {
        const uint64_t generation = g_generation.load(std::memory_order_acquire);
        const uint64_t now = g_clock.load(std::memory_order_relaxed)();
        JitProfileState& state = t_state;
        state.bring_to(generation);
        state.stack.push_back({t_frame, now, generation, 0, site, t_root});
    } TESSEL_CATCH(...) {
        // Out of memory: the region goes uncounted, and its leave finds a mismatch and starts afresh.
    }
}

// Pops and records the innermost region when it matches site; see leave_region.
extern "C" TESSEL_EXPORT void tessel_jit_profile_frame_leave(uint32_t site) noexcept {
    if (!g_enabled.load(std::memory_order_relaxed)) return;
    TESSEL_TRY {
        leave_region(site);
    } TESSEL_CATCH(...) {
        // Any exception drops the whole stack, so later leaves find no stale entries.
        t_state.stack.clear();
    }
}

// ---------------------------------------------------------------------------------------------
// Host operations

namespace tessel {

// Aggregates are zeroed in place rather than erased, because threads hold cached pointers to them.
// Zeroing does not change the map, so a reader lock is enough. Other threads discard their regions
// and pending counters through the new generation.
void reset_jit_profile() {
    g_generation.fetch_add(1, std::memory_order_acq_rel);
    t_state.stack.clear();
    t_state.pending.clear();
    JitProfileAggregates& table = jit_profile_aggregates();
    PoisonableSharedMutex::Reader reader(table.lock);
    for (auto& [key, aggregate] : table.map) {
        aggregate->calls.store(0, std::memory_order_relaxed);
        aggregate->total_ns.store(0, std::memory_order_relaxed);
        aggregate->self_ns.store(0, std::memory_order_relaxed);
        aggregate->max_ns.store(0, std::memory_order_relaxed);
    }
}

// Resetting first makes each enabled period start from zero counters.
void enable_jit_profiler() {
    reset_jit_profile();
    g_enabled.store(true, std::memory_order_release);
}

// Clears only the calling thread's state. Regions open on other threads are dropped by their next
// reset or by a mismatched leave.
void disable_jit_profiler() {
    g_enabled.store(false, std::memory_order_release);
    t_state.stack.clear();
    t_state.pending.clear();
}

// Keys with zero calls are skipped, such as those zeroed by a reset and not hit since.
std::vector<JitProfileSample> jit_profile_snapshot() {
    std::vector<JitProfileSample> out;
    JitProfileAggregates& table = jit_profile_aggregates();
    PoisonableSharedMutex::Reader reader(table.lock);
    for (const auto& [key, a] : table.map) {
        const uint64_t calls = a->calls.load(std::memory_order_relaxed);
        if (calls == 0) continue;
        out.push_back({key.root, key.site, calls, a->total_ns.load(std::memory_order_relaxed),
                       a->self_ns.load(std::memory_order_relaxed), a->max_ns.load(std::memory_order_relaxed)});
    }
    return out;
}

// A null clock restores the steady clock.
void set_jit_profile_clock(JitProfileClock now) { g_clock.store(now != nullptr ? now : &steady_now_ns); }

// The guard puts the previous root back when destroyed, so nested guards unwind in reverse order.
JitProfileRootGuard JitProfileRootGuard::enter(JitProfileRoot root) {
    const JitProfileRoot previous = t_root;
    t_root = root;
    return JitProfileRootGuard(previous);
}

JitProfileRootGuard::~JitProfileRootGuard() { t_root = previous_; }

// Regions entered while the guard lives are held under frame_id until commit.
JitProfileFrameGuard JitProfileFrameGuard::enter(uint64_t frame_id) {
    std::optional<uint64_t> previous = t_frame;
    t_frame = frame_id;
    return JitProfileFrameGuard(frame_id, previous);
}

// An uncommitted frame's counters are discarded, and nothing reaches the shared table.
JitProfileFrameGuard::~JitProfileFrameGuard() {
    if (committed_) return;
    t_frame = previous_;
    t_state.pending.erase(frame_id_);
}

// Only the first call moves the frame's counters into the shared table, under the write lock, and
// returns them as samples. Later calls return nothing.
std::vector<JitProfileSample> JitProfileFrameGuard::commit() {
    if (committed_) return {};
    t_frame = previous_;
    committed_ = true;
    auto node = t_state.pending.extract(frame_id_);
    // There is no node when no region closed in this frame on this thread.
    if (node.empty() || node.mapped().empty()) return {};
    const std::map<JitProfileKey, JitProfilePendingAggregate>& counters = node.mapped();
    {
        JitProfileAggregates& table = jit_profile_aggregates();
        PoisonableSharedMutex::Writer writer(table.lock);
        for (const auto& [key, c] : counters)
            find_or_create_locked(table, key).add(c.calls, c.total_ns, c.self_ns, c.max_ns);
    }
    return samples_of(counters);
}

}  // namespace tessel
