// Host-facing library operations of the tessel_dynload runtime.
//
// Sections: registry (tables, registration, clear operations, rebind guard), typed array storage
// (owned storage, direct storage slots), string literals and text ids, runtime state snapshot, host
// entry and code swap, command-stream production copy, render trace, development aids (profiler,
// debugger, hot-render metadata), atlas planning (affinity planner, native atlas bridge). The C ABI
// for compiled code is in include/tessel/jit.h and include/tessel/devtools.h; for hosts swapping
// code, in include/tessel/host_entry.h; for hosts rearranging atlas pages, in include/tessel/atlas.h.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result.hpp"
#include "tessel_dynload/internal/locks.hpp"
#include "tessel/export.h"
#include "tessel/graphics.h"
#include "tessel/host_entry.h"
#include "tessel/jit.h"

namespace tessel {

// ---------------------------------------------------------------------------------------------
// Registry
//
// The process-wide map of module state under 32-bit FNV-1a name hashes (and field hashes for the
// columns of record arrays). Registered entries borrow module memory; names nobody registered keep
// their values in fallback tables, so a missing name reads as zero. Every table has its own mutex,
// held only for one lookup or update; any thread may call any operation.

/** Registered storage: borrowed address of element 0 and element count (1 for a scalar). */
struct RegisteredStorage {
    void* address = nullptr;
    std::size_t count = 0;
};

/** Registers the scalar at address under name, replacing an earlier registration; a runtime-owned
 *  cell of the name at another address is freed (its value is not copied). A null address is
 *  ignored, and so is every registration while guest code runs. */
TESSEL_EXPORT void register_global_i32_ptr(int32_t name, int32_t* address);
TESSEL_EXPORT void register_global_f32_ptr(int32_t name, float* address);
TESSEL_EXPORT void register_global_f64_ptr(int32_t name, double* address);

/** Registers count elements at address under (name, field), replacing an earlier registration and
 *  freeing a runtime-owned array of the pair at another address. The lanes i32, u8 and u16 share one
 *  key space: registering in one removes the pair from the other two. Ignored for a null address, a
 *  count of 0, a count below a length promised by provision_direct_array_storage, and while guest
 *  code runs. */
TESSEL_EXPORT void register_global_i32_array(int32_t name, int32_t field, int32_t* address, std::size_t count);
TESSEL_EXPORT void register_global_f32_array(int32_t name, int32_t field, float* address, std::size_t count);
TESSEL_EXPORT void register_global_f64_array(int32_t name, int32_t field, double* address, std::size_t count);
TESSEL_EXPORT void register_global_u8_array(int32_t name, int32_t field, uint8_t* address, std::size_t count);
TESSEL_EXPORT void register_global_u16_array(int32_t name, int32_t field, uint16_t* address, std::size_t count);

/** Registered storage of (kind, name, field): for I32, F32 and F64 with field 0 the registered scalar
 *  (count 1) if there is one, else the registered array; otherwise the registered array. Fails with
 *  "direct storage backing was not provisioned". */
TESSEL_EXPORT Result<RegisteredStorage> registered_storage(TesselJitStorageKind kind, int32_t name, int32_t field);

/** True when name is a registered i32 scalar or has a fallback i32 value. */
TESSEL_EXPORT bool jit_i32_slot_is_registered(int32_t name);

/** Element count of the i32 array (name, field): the registered count, else the length of the
 *  runtime-owned array, else one more than the largest fallback index; none when nothing is known. */
TESSEL_EXPORT std::optional<std::size_t> jit_i32_array_capacity(int32_t name, int32_t field);

/** Sets elements start..start+count (exclusive) of the registered i32 array (name, field) to value.
 *  Errors: "registered i32 array range overflowed", "registered i32 array was not found",
 *  "registered i32 array range {start}..{end} exceeds length {count}". */
TESSEL_EXPORT Status fill_registered_global_i32_array(int32_t name, int32_t field, std::size_t start, std::size_t count, int32_t value);

/** The byte-array twin of tessel_jit_global_i32_array_ptr. */
TESSEL_EXPORT uint8_t* global_u8_array_ptr(int32_t name, int32_t field, int32_t minimum);

/** Remove every fallback scalar of the type, then set every runtime-owned cell of the type to zero
 *  (the cells and their registrations stay). */
TESSEL_EXPORT void clear_jit_i32_global_table();
TESSEL_EXPORT void clear_jit_f32_global_table();
TESSEL_EXPORT void clear_jit_f64_global_table();
/** Remove every fallback array element of the type, then zero every runtime-owned array of the type,
 *  keeping its length. */
TESSEL_EXPORT void clear_jit_i32_array_global_table();
TESSEL_EXPORT void clear_jit_f32_array_global_table();
TESSEL_EXPORT void clear_jit_f64_array_global_table();
/** Empties the registered, owned, slot and promised-length tables (freeing what the runtime owns),
 *  then resets the platform service state. Fallback and literal tables stay. Does nothing while guest
 *  code runs. A host that reloads code calls this and binds again. */
TESSEL_EXPORT void clear_registered_global_memory();

class RebindGuard;

/** The rebind guard, or "storage rebinding is only allowed between guest execution windows" while
 *  guest code runs. While a window is open the call fails at once without waiting for the dispatch
 *  lock, so guest code calling back into the registry never waits for the lock its caller holds. */
TESSEL_EXPORT Result<RebindGuard> acquire_rebind_guard();

/** The held dispatch lock (jit_dispatch_lock), keeping guest code out while storage is rebound.
 *  Move-only; destroying or resetting it unlocks. Unwinding by an exception while it is held poisons
 *  the dispatch lock ("jit dispatch lock mutex poisoned"). */
class TESSEL_EXPORT RebindGuard {
public:
    RebindGuard(RebindGuard&& other) noexcept;
    RebindGuard& operator=(RebindGuard&& other) noexcept;
    ~RebindGuard();

    /** True until the guard is reset or moved from. */
    bool owns_lock() const noexcept { return held_; }
    /** Unlocks now. */
    void reset() noexcept;

private:
    friend Result<RebindGuard> acquire_rebind_guard();
    explicit RebindGuard(int exceptions) noexcept : held_(true), exceptions_(exceptions) {}
    bool held_;
    int exceptions_;  // uncaught exceptions when the lock was taken
};

/** Opens a guest execution window: locks the dispatch lock (blocking) and increments
 *  guest_execution_count, so that every rebinding is refused until leave_guest_execution. The invoke
 *  operations of code swap bracket each guest call with these two. Not reentrant: the same thread
 *  must not open a second window inside the first. */
TESSEL_EXPORT void enter_guest_execution();
/** Closes the window opened by enter_guest_execution on this thread: decrements the counter and
 *  unlocks. Called while an exception unwinds (from a scope guard), it poisons the dispatch lock. */
TESSEL_EXPORT void leave_guest_execution();

/** Number of open guest execution windows (0 or 1). */
TESSEL_EXPORT unsigned guest_execution_count_value();

/** Puts text under the literal id, replacing an earlier text (the last upsert wins); while literal
 *  staging is active on this thread the text goes to the stage instead. */
TESSEL_EXPORT void upsert_jit_string_literal(int32_t id, std::string text);
/** Empties the literal table; touches no stage. */
TESSEL_EXPORT void clear_jit_string_literal_table();
/** A copy of the literal's text, or none. */
TESSEL_EXPORT std::optional<std::string> jit_string_literal_value(int32_t id);

// ---------------------------------------------------------------------------------------------
// Typed array storage
//
// Runtime-owned arrays and scalar cells for state nobody registered (or registered too short), and
// direct storage slots: fixed cells holding the current address and count of one piece of state,
// rewritten whenever it is rebound, so compiled code reaches it without hashing.

/** Makes (name, field) hold at least required elements: grows (zero-filled, to exactly required) or
 *  creates the runtime-owned array and registers it, moving fallback elements that fall inside it.
 *  Fails with "cannot grow host-owned collection storage from {count} to {required}" when a shorter
 *  host registration is in place, and with the rebinding text while guest code runs if compiled code
 *  holds a slot of the pair. The integer kinds first discard the pair from the other two lanes. */
TESSEL_EXPORT Status ensure_jit_i32_array_capacity(int32_t name, int32_t field, std::size_t required);
TESSEL_EXPORT Status ensure_jit_f32_array_capacity(int32_t name, int32_t field, std::size_t required);
TESSEL_EXPORT Status ensure_jit_f64_array_capacity(int32_t name, int32_t field, std::size_t required);
TESSEL_EXPORT Status ensure_jit_u8_array_capacity(int32_t name, int32_t field, std::size_t required);
TESSEL_EXPORT Status ensure_jit_u16_array_capacity(int32_t name, int32_t field, std::size_t required);
/** The ensure operations without any guard, for callers that already hold the rebind guard. */
TESSEL_EXPORT Status ensure_jit_i32_array_capacity_unlocked(int32_t name, int32_t field, std::size_t required);
TESSEL_EXPORT Status ensure_jit_f32_array_capacity_unlocked(int32_t name, int32_t field, std::size_t required);
TESSEL_EXPORT Status ensure_jit_f64_array_capacity_unlocked(int32_t name, int32_t field, std::size_t required);
TESSEL_EXPORT Status ensure_jit_u8_array_capacity_unlocked(int32_t name, int32_t field, std::size_t required);
TESSEL_EXPORT Status ensure_jit_u16_array_capacity_unlocked(int32_t name, int32_t field, std::size_t required);
/** Whether the ensure operation would succeed, changing nothing: fails only with the host-owned
 *  growth text. */
TESSEL_EXPORT Status preflight_jit_i32_array_capacity(int32_t name, int32_t field, std::size_t required);
TESSEL_EXPORT Status preflight_jit_f32_array_capacity(int32_t name, int32_t field, std::size_t required);
TESSEL_EXPORT Status preflight_jit_f64_array_capacity(int32_t name, int32_t field, std::size_t required);
TESSEL_EXPORT Status preflight_jit_u8_array_capacity(int32_t name, int32_t field, std::size_t required);
TESSEL_EXPORT Status preflight_jit_u16_array_capacity(int32_t name, int32_t field, std::size_t required);

/** Key of a direct storage slot or a promised length; a scalar's key has field 0. */
struct DirectStorageKey {
    TesselJitStorageKind kind;
    int32_t name;
    int32_t field;
    auto operator<=>(const DirectStorageKey&) const = default;
};

/** A direct storage slot: the current data address and element count of one piece of state. Its
 *  own address never changes while it exists; its words change only under the rebind guard, so
 *  compiled code may read them without locking inside a guest execution window. */
struct JitStorageSlot {
    void* address;
    std::size_t count;
};

/** What direct_array_rebind_guard decided: a held guard, or none needed (no slot for the key). */
using OptionalRebindGuard = std::optional<RebindGuard>;

/** The rebind guard when compiled code may hold a slot of the pair (for the integer kinds, a slot in
 *  any of the lanes i32, u8 and u16, since growth discards the other two), none when no slot exists,
 *  or the rebinding text while guest code runs. */
TESSEL_EXPORT Result<OptionalRebindGuard> direct_array_rebind_guard(TesselJitStorageKind kind, int32_t name, int32_t field);
/** Removes the registration and frees the owned array of (name, field) in the integer lanes other
 *  than keep; a slot of a lane that lost its registration is set to (null, 0). */
TESSEL_EXPORT void discard_integer_array_lane(int32_t name, int32_t field, TesselJitStorageKind keep);
/** Ensures required elements (any kind value other than F32, F64, U8, U16 takes the i32 path),
 *  promises that length to compiled code (later registrations shorter than it are refused) and
 *  updates the slot. Errors: the rebinding text, the ensure errors, "direct storage backing was not
 *  provisioned". */
TESSEL_EXPORT Status provision_direct_array_storage(TesselJitStorageKind kind, int32_t name, int32_t field, std::size_t required);
/** Makes name a registered scalar (F32, F64, else I32): a host registration stays; otherwise a
 *  runtime-owned cell takes over the fallback value. Updates the slot; fails with the rebinding text
 *  while guest code runs. */
TESSEL_EXPORT Status provision_direct_scalar_storage(TesselJitStorageKind kind, int32_t name);
/** The slot of (kind, name, field), created on first request with the current registration (or
 *  null and 0); an existing slot is returned as it is. Slots live until clear_registered_global_memory. */
TESSEL_EXPORT JitStorageSlot* direct_storage_slot_address(TesselJitStorageKind kind, int32_t name, int32_t field);
TESSEL_EXPORT JitStorageSlot* direct_array_storage_slot_address(TesselJitStorageKind kind, int32_t name, int32_t field);
/** The slot of (kind, name, 0). */
TESSEL_EXPORT JitStorageSlot* direct_scalar_storage_slot_address(TesselJitStorageKind kind, int32_t name);
/** Overwrites the slot of key, if there is one. */
TESSEL_EXPORT void update_direct_storage_slot(DirectStorageKey key, void* address, std::size_t count);
/** True when no length is promised for key or count reaches it. */
TESSEL_EXPORT bool accepts_direct_array_rebind(DirectStorageKey key, std::size_t count);
/** The count word of the slot of (kind, name, field), or none without a slot. */
TESSEL_EXPORT std::optional<std::size_t> direct_array_storage_slot_len_for_test(TesselJitStorageKind kind, int32_t name, int32_t field);

// ---------------------------------------------------------------------------------------------
// String literals and text ids
//
// A text id names a string literal (FNV-1a of its bytes) or a registered text buffer: state at path
// hash id whose field-0 elements are bytes, with ".length" and ".max_length" collection scalars.

/** Literal id → text, as staged or as held by the literal table. */
using LiteralMap = std::map<int32_t, std::string>;

/** Starts staging literals on this thread: upserts made here go to the stage until finish. Fails with
 *  "JIT string literal staging is already active on this thread". */
TESSEL_EXPORT Status begin_jit_string_literal_staging();
/** Ends staging on this thread and returns the staged literals, or fails with "JIT string literal
 *  staging is not active" or with the first collision "JIT string literal hash collision for id {id}:
 *  '{staged}' vs '{new}'" (the stage is dropped either way). */
TESSEL_EXPORT Result<LiteralMap> finish_jit_string_literal_staging();
/** Makes the literal table an exact copy of map in one step. */
TESSEL_EXPORT void replace_jit_string_literal_table(const LiteralMap& map);
/** True when id is a registered text buffer: its ".max_length" scalar is known, or (id, 0) is a
 *  registered u8 or i32 array or has fallback i32 elements. */
TESSEL_EXPORT bool jit_text_buffer_is_registered(int32_t id);
/** The bytes of id: the buffer's ".length" elements if it is a text buffer whose length is not
 *  negative and whose elements are all 0..255, else the literal's bytes, else none. */
TESSEL_EXPORT std::optional<std::string> jit_text_arg_bytes(int32_t id);
/** Like jit_text_arg_bytes with at most maximum bytes, but a text buffer never falls back to a
 *  literal: a negative or too long length or an element outside 0..255 gives none. */
TESSEL_EXPORT std::optional<std::string> bounded_jit_text_arg_bytes(int32_t id, std::size_t maximum);
/** The text of id with a terminating NUL (std::string::c_str), or "missing jit text handle for id={id}
 *  (neither literal nor utf8 buffer)" or "string contains interior NUL byte; cannot pass to C
 *  runtime". */
TESSEL_EXPORT Result<std::string> jit_text_arg_to_cstring(int32_t id);
/** The UTF-8 text of id of at most 1048576 bytes, or "invalid or oversized JIT string handle {id}" or
 *  "JIT string handle {id} contains invalid UTF-8". */
TESSEL_EXPORT Result<std::string> jit_string_value(int32_t id);

// ---------------------------------------------------------------------------------------------
// Runtime state snapshot
//
// The state that lives inside the runtime rather than in the module's globals: fallback values of
// names nobody registered and the runtime-owned cells and arrays. A snapshot is an in-memory value,
// independent of the live tables once taken; it can be restored any number of times.

/** (name hash, field hash) of an array in a snapshot. */
struct JitArrayName {
    int32_t name;
    int32_t field;
    auto operator<=>(const JitArrayName&) const = default;
};

/** (name hash, field hash, index) of a fallback array element in a snapshot. */
struct JitArrayElementName {
    int32_t name;
    int32_t field;
    int32_t index;
    auto operator<=>(const JitArrayElementName&) const = default;
};

/** Fourteen independent copies: the fallback scalars and array elements of each type, the live
 *  runtime-owned scalar cells (those still registered at their own address) and every runtime-owned
 *  array. */
struct JitRuntimeSnapshot {
    std::map<int32_t, int32_t> fallback_i32_scalars;
    std::map<int32_t, float> fallback_f32_scalars;
    std::map<int32_t, double> fallback_f64_scalars;
    std::map<JitArrayElementName, int32_t> fallback_i32_array_elements;
    std::map<JitArrayElementName, float> fallback_f32_array_elements;
    std::map<JitArrayElementName, double> fallback_f64_array_elements;
    std::map<int32_t, int32_t> owned_i32_scalars;
    std::map<int32_t, float> owned_f32_scalars;
    std::map<int32_t, double> owned_f64_scalars;
    std::map<JitArrayName, std::vector<int32_t>> owned_i32_arrays;
    std::map<JitArrayName, std::vector<float>> owned_f32_arrays;
    std::map<JitArrayName, std::vector<double>> owned_f64_arrays;
    std::map<JitArrayName, std::vector<uint8_t>> owned_u8_arrays;
    std::map<JitArrayName, std::vector<uint16_t>> owned_u16_arrays;
};

/** Copies the runtime's state when its size in bytes is at most limit: 8 per fallback i32 or f32
 *  scalar, 16 per fallback f64 scalar and per fallback i32 or f32 element, 24 per fallback f64
 *  element, 4 (8 for f64) per owned cell, live or not, and the bytes of every owned array. Errors:
 *  "live runtime snapshot requires {size} bytes; limit is {limit} bytes", "live runtime snapshot size
 *  overflow". Tables are copied one after another, so the copy is not atomic across tables. */
TESSEL_EXPORT Result<JitRuntimeSnapshot> snapshot_jit_runtime_state_bounded(std::size_t limit);
/** The bounded snapshot without a limit. */
TESSEL_EXPORT JitRuntimeSnapshot snapshot_jit_runtime_state();
/** Makes the fallback tables and the runtime-owned storage exactly what the snapshot holds (storage
 *  the snapshot lacks is freed and unregistered), registers every owned cell and array and refreshes
 *  the direct storage slots; host-registered storage of other names is left alone. Fails with the
 *  rebinding text while guest code runs, changing nothing. */
TESSEL_EXPORT Status restore_jit_runtime_state(const JitRuntimeSnapshot& snapshot);

// ---------------------------------------------------------------------------------------------
// Host entry and code swap
//
// One active record of entry targets per process, behind the trampolines of tessel/host_entry.h;
// guest calls through the invoke operations, which keep storage rebinding out while they run; the
// code swap hook protocol. The build fingerprint checks are in graphics_api.hpp.

/** Success, or "JIT host-entry publication requires non-zero main, tick, and render targets". */
TESSEL_EXPORT Status validate_jit_host_entry_targets(const TesselJitHostEntryTargets& targets);
/** Validates, then makes a copy of targets the active record whatever its revision (a host starting
 *  over with new code). */
TESSEL_EXPORT Status begin_jit_host_entry_session(const TesselJitHostEntryTargets& targets);
/** Validates, then makes a copy of targets the active record when no record is active or its revision
 *  is greater than the active one's; else fails with "stale JIT host-entry revision {new} cannot
 *  replace active revision {active}". A failure leaves the active record as it was. Replaced records
 *  are never freed, so a trampoline that read one keeps calling valid code. */
TESSEL_EXPORT Status publish_jit_host_entry_targets(const TesselJitHostEntryTargets& targets);
/** A copy of the active record, or a record whose render_mode is TESSEL_RENDER_MODE_NONE. */
TESSEL_EXPORT TesselJitHostEntryTargets jit_host_entry_targets();

/** Invoke operations: call a guest function inside a guest execution window (the dispatch lock held,
 *  guest_execution_count raised), so that storage rebinding is refused meanwhile. A null function
 *  fails with "cannot invoke null function pointer" and nothing is locked or called. Not reentrant:
 *  guest code called this way must not call an invoke operation. */
TESSEL_EXPORT Status invoke_noarg_void(void (*fn)());
TESSEL_EXPORT Result<int32_t> invoke_noarg_i32(int32_t (*fn)());
TESSEL_EXPORT Result<uint64_t> invoke_noarg_u64(uint64_t (*fn)());
TESSEL_EXPORT Status invoke_i32_to_void(void (*fn)(int32_t), int32_t a);
TESSEL_EXPORT Result<int32_t> invoke_i32_to_i32(int32_t (*fn)(int32_t), int32_t a);
TESSEL_EXPORT Status invoke_i32_i32_to_void(void (*fn)(int32_t, int32_t), int32_t a, int32_t b);
TESSEL_EXPORT Result<int32_t> invoke_i32_i32_to_i32(int32_t (*fn)(int32_t, int32_t), int32_t a, int32_t b);
TESSEL_EXPORT Status invoke_i32_i32_i32_to_void(void (*fn)(int32_t, int32_t, int32_t), int32_t a, int32_t b, int32_t c);
TESSEL_EXPORT Result<int32_t> invoke_i32_i32_i32_to_i32(int32_t (*fn)(int32_t, int32_t, int32_t), int32_t a, int32_t b,
                                                        int32_t c);
TESSEL_EXPORT Status invoke_i32_i32_i32_f32_to_void(void (*fn)(int32_t, int32_t, int32_t, float), int32_t a, int32_t b,
                                                    int32_t c, float d);
TESSEL_EXPORT Status invoke_i32_i32_i32_i32_to_void(void (*fn)(int32_t, int32_t, int32_t, int32_t), int32_t a,
                                                    int32_t b, int32_t c, int32_t d);

/** Runs the guest's code swap hook through invoke_noarg_void with link requests suppressed on this
 *  thread: none when the guest accepted, the rejection text ("hook requested rejection") when it
 *  called tessel_jit_reject_code_swap during the call, or the invoke error for a null hook. */
TESSEL_EXPORT Result<std::optional<std::string>> invoke_code_swap_hook(void (*hook)());

// ---------------------------------------------------------------------------------------------
// Command stream: production copy and render trace

/** What a production copy found. */
enum class ProductionFrame {
    copied,       // a new frame was validated and copied
    not_complete  // a version 8 frame without the complete bit: no new frame, nothing copied
};

/** Copies the module's current command-stream frame (the registered gfx_cmd_* arrays) into the host's
 *  buffers after validating it; error texts as documented for consumers of the stream. */
TESSEL_EXPORT Result<ProductionFrame> copy_production_render_frame(std::span<int32_t> dst_i32, std::span<float> dst_f32, std::span<uint8_t> dst_u8);

/** Trace of three slices; 0 unless they have exactly the stream capacities and a valid frame. */
TESSEL_EXPORT uint32_t current_render_trace(std::span<const int32_t> i32, std::span<const float> f32, std::span<const uint8_t> u8);

// ---------------------------------------------------------------------------------------------
// Development aids: frame profiler, debugger control, hot-render metadata
//
// Instrumented code reaches the profiler and the debugger through include/tessel/devtools.h; a
// development host drives them with the operations below, from any thread.

/** The entry point a host marks as running, in numbers of its own choosing. */
using JitProfileRoot = uint8_t;

/** A profiled region's key: the root (the entry point the host marked as running) and the site id. */
struct JitProfileKey {
    JitProfileRoot root = 0;
    uint32_t site = 0;
    auto operator<=>(const JitProfileKey&) const = default;
};

/** Counters of one key: calls, total and self time and the longest single call, in nanoseconds. */
struct JitProfileSample {
    JitProfileRoot root = 0;
    uint32_t site = 0;
    uint64_t calls = 0;
    uint64_t total_ns = 0;
    uint64_t self_ns = 0;
    uint64_t max_ns = 0;
    bool operator==(const JitProfileSample&) const = default;
};

/** The root of every thread until a JitProfileRootGuard sets another. */
inline constexpr JitProfileRoot kJitProfileDefaultRoot = 2;

/** Resets, then switches the profiler on. */
TESSEL_EXPORT void enable_jit_profiler();
/** Switches the profiler off and drops the calling thread's open regions and uncommitted frames. */
TESSEL_EXPORT void disable_jit_profiler();
/** Zeroes every counter (keys stay) and makes every thread drop its open regions, key cache and
 *  uncommitted frames, the calling thread at once and the others at their next region. */
TESSEL_EXPORT void reset_jit_profile();
/** Every key with at least one call, in key order. */
TESSEL_EXPORT std::vector<JitProfileSample> jit_profile_snapshot();

/** The profiler's clock in nanoseconds; a monotonic clock unless set_jit_profile_clock gave another. */
using JitProfileClock = uint64_t (*)();
/** Makes now the profiler's clock (tests use a clock they advance by hand); null restores the
 *  monotonic clock. */
TESSEL_EXPORT void set_jit_profile_clock(JitProfileClock now);

/** Makes root the calling thread's current root until the guard goes, then restores the previous one. */
class TESSEL_EXPORT JitProfileRootGuard {
public:
    static JitProfileRootGuard enter(JitProfileRoot root);
    JitProfileRootGuard(const JitProfileRootGuard&) = delete;
    JitProfileRootGuard& operator=(const JitProfileRootGuard&) = delete;
    ~JitProfileRootGuard();

private:
    explicit JitProfileRootGuard(JitProfileRoot previous) : previous_(previous) {}
    JitProfileRoot previous_;
};

/** Makes a host frame the calling thread's frame context: regions left inside it are counted apart
 *  until commit adds them to the totals. Dropped uncommitted, the guard discards them. Either way the
 *  previous context comes back. */
class TESSEL_EXPORT JitProfileFrameGuard {
public:
    static JitProfileFrameGuard enter(uint64_t frame_id);
    JitProfileFrameGuard(const JitProfileFrameGuard&) = delete;
    JitProfileFrameGuard& operator=(const JitProfileFrameGuard&) = delete;
    ~JitProfileFrameGuard();

    /** Adds the frame's counters to the totals and returns them in key order; empty when already
     *  committed or when nothing ran in the frame. */
    std::vector<JitProfileSample> commit();

private:
    JitProfileFrameGuard(uint64_t frame_id, std::optional<uint64_t> previous)
        : frame_id_(frame_id), previous_(previous) {}
    uint64_t frame_id_;
    std::optional<uint64_t> previous_;
    bool committed_ = false;
};

/** One variable's value as instrumented code reported it: tag 0 integer, 1 floating point. */
struct JitDebugValue {
    uint8_t tag = 0;
    uint32_t type_code = 0;
    int64_t integer = 0;    // with tag 0
    double floating = 0.0;  // with tag 1
    bool operator==(const JitDebugValue&) const = default;
};

/** One active call: its function, the line it is on (0 before its first statement) and its values. */
struct JitDebugFrame {
    uint32_t function_id = 0;
    uint32_t line = 0;
    std::map<uint32_t, JitDebugValue> values;
    bool operator==(const JitDebugFrame&) const = default;
};

/** Resume modes: run; stop at the next statement (step in); stop at the next statement no deeper than
 *  the resume depth (step over); stop at the next statement above it (step out). */
enum JitDebugMode : uint8_t {
    kJitDebugRun = 0,
    kJitDebugStepIn = 1,
    kJitDebugStepOver = 2,
    kJitDebugStepOut = 3,
};

/** Where and when the program stopped. */
struct JitDebugStopLocation {
    uint64_t sequence = 0;
    uint32_t unit = 0;
    uint32_t line = 0;
};

/** The debugger's state, reached only under the controller's lock. */
struct JitDebugState {
    uint8_t mode = kJitDebugRun;
    uint64_t resume_depth = 0;
    std::vector<JitDebugFrame> frames;                        // the live call stack
    std::optional<std::vector<JitDebugFrame>> stopped_frames;  // present while stopped
    JitDebugStopLocation stop_location;
    std::set<std::pair<uint32_t, uint32_t>> breakpoints;  // (unit, line)
    uint64_t stop_counter = 0;
    bool enabled = false;
};

/** A stop as the host sees it: a copy of the stopped call stack and the stop's location. */
struct JitDebugStop {
    std::vector<JitDebugFrame> frames;
    uint64_t sequence = 0;
    uint32_t unit = 0;
    uint32_t line = 0;
};

/** The hooks act only while this is set (and the state's enabled flag too). */
TESSEL_EXPORT extern std::atomic<bool> JIT_DEBUG_ENABLED;

/** The process-wide debugger: its state behind one mutex, with a condition variable that every stop
 *  and every change that can end a stop notifies. */
class TESSEL_EXPORT JitDebugController {
public:
    /** The state while the lock is held. */
    class TESSEL_EXPORT Locked {
    public:
        JitDebugState& operator*() const noexcept { return controller_->state_; }
        JitDebugState* operator->() const noexcept { return &controller_->state_; }
        /** Wakes every thread waiting on the controller (call after a change that can end a stop). */
        void notify_all() const noexcept { controller_->changed_.notify_all(); }
        /** Waits for a notification with the lock released; false at the deadline. */
        bool wait_until(std::chrono::steady_clock::time_point deadline);
        void wait();
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;
        ~Locked();

    private:
        friend class JitDebugController;
        explicit Locked(JitDebugController& controller);
        JitDebugController* controller_;
        internal::UniqueLock<internal::Mutex> lock_;
        int exceptions_;
    };

    /** Locks the controller; a controller left poisoned by an earlier failure stops the process. */
    Locked lock() { return Locked(*this); }

private:
    internal::Mutex mutex_;
    internal::ConditionVariable changed_;
    JitDebugState state_;
    bool poisoned_ = false;  // guarded by mutex_
};

/** The controller, created on first use with the state's initial values. A host switches debugging
 *  on by setting the state's enabled flag and JIT_DEBUG_ENABLED under the lock. */
TESSEL_EXPORT JitDebugController& jit_debug_controller();
/** Makes the program stop at its next statement. Fails with "JIT debugger is not enabled". */
TESSEL_EXPORT Status pause_jit_debugger();
/** Lets a stopped program go on in mode, from the current stack depth. Fails with "JIT debugger is
 *  not enabled". */
TESSEL_EXPORT Status resume_jit_debugger(uint8_t mode);
/** Switches debugging off, releasing a stopped program and emptying the live stack; breakpoints stay. */
TESSEL_EXPORT void disable_jit_debugger();
/** The current stop, or none while the program runs. */
TESSEL_EXPORT std::optional<JitDebugStop> jit_debug_stop();
/** The first stop whose sequence number is above after, waiting for it at most timeout; none at the
 *  timeout or when debugging is switched off. */
TESSEL_EXPORT std::optional<JitDebugStop> wait_for_jit_debug_stop(uint64_t after, std::chrono::nanoseconds timeout);

/** One image a program draws often, from an earlier analysis of its rendering. */
struct HotRenderRuntimeImage {
    std::optional<uint64_t> hit_count;
    std::string image_id;         // unique in one metadata set
    std::string path;             // as the program requests it
    std::string normalized_path;  // hashed into the policy; first part of the group key
    std::string group_label;      // second part of the group key
    uint64_t auxiliary = 0;       // the host's, returned as given
    uint64_t group_id = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t group_size = 0;
    uint32_t policy_a = 0;
    uint32_t policy_b = 0;
    bool atlas_eligible = false;
    bool operator==(const HotRenderRuntimeImage&) const = default;
};

/** An observed change from one image to another. */
struct HotRenderRuntimeTransition {
    std::optional<uint64_t> interval;
    std::string from_image_id;
    std::string to_image_id;
    std::string kind;
    std::vector<std::string> notes;
    std::optional<std::string> note;
    bool operator==(const HotRenderRuntimeTransition&) const = default;
};

/** The analysis the transitions came from; transitions are kept only when it says the recording is
 *  complete and bounded (see replace_hot_render_metadata_v4). */
struct HotRenderRuntimeTransitionAnalysis {
    std::string status;
    std::vector<std::string> messages;
    uint32_t format = 0;               // 1
    uint32_t recorded_transitions = 0;  // equal to transition_count
    bool bounded = false;              // true
    uint32_t dropped = 0;              // 0
    uint64_t interval_limit = 0;       // 1000000000
    uint32_t transition_count = 0;     // the number of transitions
    uint32_t transition_limit = 0;     // 4096
    bool operator==(const HotRenderRuntimeTransitionAnalysis&) const = default;
};

/** Everything the module holds: images by path and size, transitions by (from, to), the analysis. */
struct HotRenderRuntimeMetadata {
    std::vector<HotRenderRuntimeImage> images;
    std::vector<HotRenderRuntimeTransition> transitions;
    HotRenderRuntimeTransitionAnalysis analysis;
};

/** An atlas placement policy; all zero with present false when an image has none. */
struct HotRenderAtlasPolicy {
    uint64_t normalized_path_hash = 0;
    uint64_t group_id = 0;
    uint32_t group_size = 0;
    uint32_t policy_a = 0;
    uint32_t policy_b = 0;
    bool present = false;
    bool operator==(const HotRenderAtlasPolicy&) const = default;
};

/** An image as a sprite request names it: path with backslashes made slashes, width, height. */
struct HotRenderImageKey {
    std::string path;
    uint32_t width = 0;
    uint32_t height = 0;
    auto operator<=>(const HotRenderImageKey&) const = default;
};

/** Images to load together: the group key ("normalized path:group label") and their keys. */
struct HotRenderGroup {
    std::string key;
    std::vector<HotRenderImageKey> images;
    bool operator==(const HotRenderGroup&) const = default;
};

/** An image as loaded, at its realized size. */
struct HotRenderRealizedLoad {
    HotRenderRuntimeImage image;
    uint32_t width = 0;
    uint32_t height = 0;
};

/** Realized loads split into groups that fit an atlas page and images loaded on their own. */
struct HotRenderLoadPlan {
    std::vector<HotRenderGroup> groups;
    std::vector<HotRenderImageKey> ungrouped;
};

/** Replaces the metadata whole. A version other than 4 installs empty metadata; transitions and the
 *  analysis are kept only when they pass every check, the images always. */
TESSEL_EXPORT void replace_hot_render_metadata_v4(int32_t version, std::vector<HotRenderRuntimeImage> images,
                                                  std::vector<HotRenderRuntimeTransition> transitions,
                                                  HotRenderRuntimeTransitionAnalysis analysis);
TESSEL_EXPORT void replace_hot_render_metadata(int32_t version, std::vector<HotRenderRuntimeImage> images,
                                               std::vector<HotRenderRuntimeTransition> transitions,
                                               HotRenderRuntimeTransitionAnalysis analysis);
/** Copies of the installed metadata, images ordered by path, width, height. */
TESSEL_EXPORT HotRenderRuntimeMetadata snapshot_hot_render_runtime_metadata();
/** The installed images alone, in the same order. */
TESSEL_EXPORT std::vector<HotRenderRuntimeImage> snapshot_hot_render_metadata();
/** The placement policy of the image at path requested at width x height, or the empty policy. */
TESSEL_EXPORT HotRenderAtlasPolicy hot_render_atlas_policy(std::string_view path, uint32_t width, uint32_t height);
/** Whether that image has a placement policy. */
TESSEL_EXPORT bool hot_render_atlas_eligible(std::string_view path, uint32_t width, uint32_t height);
/** The eligible images grouped by group key, in key order, each group's keys sorted and unique. */
TESSEL_EXPORT std::vector<HotRenderGroup> plan_hot_render_groups(const std::vector<HotRenderRuntimeImage>& images);
/** Realized loads grouped as plan_hot_render_groups does when they fit a page with a 4-unit margin
 *  (within the limits and the page size), the others ungrouped. */
TESSEL_EXPORT HotRenderLoadPlan plan_realized_hot_render_loads(const std::vector<HotRenderRealizedLoad>& loads,
                                                               uint32_t width_limit, uint32_t height_limit,
                                                               uint32_t page_size);

// ---------------------------------------------------------------------------------------------
// Atlas planning: affinity planner and native atlas bridge
//
// The planner rearranges resident sprites over texture atlas pages so that sprites often drawn one
// after the other share a page: it groups them into affinity clusters, packs each cluster onto one
// page with a shelf packer and accepts the result only when fewer pair weights cross pages and the
// byte caps hold. It is a pure function of its input. The bridge feeds it from the graphics runtime's
// atlas snapshot and hands an accepted plan back to be staged and committed; the graphics facade runs
// it before every submission when the library offers the three atlas functions.

/** Which sprites may share a page: a group id and four class values, each present or absent. Equal
 *  when every component is equal (absent matching only absent). */
struct AtlasCompatibilityKey {
    std::optional<uint64_t> group_id;
    std::array<std::optional<uint32_t>, 4> classes;
    /** All five present and a nonzero group id. */
    bool is_known() const {
        if (!group_id || *group_id == 0) return false;
        for (const std::optional<uint32_t>& c : classes) {
            if (!c) return false;
        }
        return true;
    }
    bool operator==(const AtlasCompatibilityKey&) const = default;
};

/** A resident sprite: its drawn size and the border kept free on every side. Its allocation is
 *  width + 2 x padding by height + 2 x padding. */
struct AtlasSpriteDescriptor {
    AtlasCompatibilityKey key;
    uint64_t handle = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t padding = 0;
};

/** An atlas page: sprites may use the area from (usable_x, usable_y) to (width, height);
 *  allocation_bytes must be width x height x 4. */
struct AtlasPageExtent {
    AtlasCompatibilityKey key;
    uint64_t allocation_bytes = 0;
    uint32_t page_index = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t usable_x = 0;
    uint32_t usable_y = 0;
    bool operator==(const AtlasPageExtent&) const = default;
};

/** Where a sprite sits now: the drawn rectangle on a page and its padding. */
struct AtlasBaselinePlacement {
    uint64_t handle = 0;
    uint32_t page_index = 0;
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t padding = 0;
};

/** How often sprite to was drawn right after sprite from (1..1000000000). */
struct AtlasPairWeight {
    uint64_t from = 0;
    uint64_t to = 0;
    uint64_t weight = 0;
};

/** Everything the planner sees. The tokens must be equal; byte_budget is what the pages may keep
 *  resident, kept_bytes_cap caps the used pages' bytes plus what the budget leaves over, and
 *  stage_peak_cap caps old plus new page bytes while a plan is staged. */
struct AtlasPlanInput {
    std::vector<AtlasSpriteDescriptor> sprites;    // 1..512
    std::vector<AtlasPageExtent> pages;            // 1..256
    std::vector<AtlasBaselinePlacement> baseline;  // one per sprite
    std::vector<AtlasPairWeight> pairs;            // at most 32768
    uint64_t snapshot_token = 0;
    uint64_t expected_token = 0;
    uint64_t byte_budget = 0;
    uint64_t kept_bytes_cap = 0;
    uint64_t stage_peak_cap = 0;
};

/** A rectangle on a page. */
struct AtlasRect {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const AtlasRect&) const = default;
};

/** A sprite's planned place: the drawn rectangle (allocation corner plus padding) and the allocation. */
struct AtlasPlacement {
    uint64_t handle = 0;
    uint32_t page_index = 0;
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    AtlasRect allocation;
    bool operator==(const AtlasPlacement&) const = default;
};

/** A page the plan puts sprites on, and how many. */
struct AtlasPlannedPage {
    AtlasPageExtent page;
    uint32_t sprite_count = 0;
    bool operator==(const AtlasPlannedPage&) const = default;
};

/** An accepted plan: the used pages in ascending page index, the placements in ascending handle. */
struct AtlasPlan {
    std::vector<AtlasPlannedPage> pages;
    std::vector<AtlasPlacement> placements;
};

/** Why a planning run ended. */
enum class AtlasPlanReason : uint8_t {
    token_mismatch = 0,
    no_sprites = 1,
    too_many_sprites = 2,
    too_many_pages = 3,
    too_many_pairs = 4,
    no_pages = 5,
    duplicate_sprite_handle = 6,
    duplicate_page_index = 7,
    duplicate_baseline_handle = 8,
    baseline_incomplete = 9,
    unknown_compatibility_key = 10,
    zero_sized_sprite = 11,
    invalid_page_geometry = 12,
    page_bytes_mismatch = 13,
    invalid_baseline_placement = 14,
    overlapping_baseline = 15,
    baseline_page_incompatible = 16,
    unknown_handle = 17,
    invalid_pair = 18,
    duplicate_pair = 19,
    arithmetic_overflow = 20,
    cluster_unplaceable = 21,
    pages_exceed_budget = 22,
    staging_budget_exceeded = 23,
    no_improvement = 24,
    attempt_budget_exhausted = 25,
    planned = 255,
};

/** Figures of a run, as far as it got: the summed weight of pairs split across pages before and after,
 *  the bytes of all pages and of the pages the plan uses, what the budget leaves over, the packing
 *  attempts spent and the number of clusters. */
struct AtlasPlanMetrics {
    uint64_t baseline_cost = 0;
    uint64_t plan_cost = 0;
    uint64_t page_bytes = 0;
    uint64_t plan_bytes = 0;
    uint64_t headroom = 0;
    uint32_t attempts = 0;
    uint32_t clusters = 0;
};

/** The outcome of a run: the reason, the metrics, and the plan when the reason is planned. */
struct AtlasPlanOutcome {
    AtlasPlanReason reason = AtlasPlanReason::planned;
    AtlasPlanMetrics metrics;
    std::optional<AtlasPlan> plan;
};

/** Plans a new arrangement. Deterministic: the same input always gives the same outcome. */
TESSEL_EXPORT AtlasPlanOutcome plan_atlas_affinity(const AtlasPlanInput& input);

/** The graphics runtime's three atlas functions. */
struct NativeAtlasExportsV1 {
    tessel_gfx_sprite_atlas_query_v1_fn query = nullptr;
    tessel_gfx_sprite_atlas_stage_plan_v1_fn stage = nullptr;
    tessel_gfx_sprite_atlas_commit_plan_v1_fn commit = nullptr;
};

/** A snapshot of the graphics runtime's sprite atlas. */
struct NativeAtlasSnapshotV1 {
    uint64_t token = 0;
    uint32_t renderer_generation = 0;
    uint64_t asset_generation = 0;
    uint32_t flags = 0;  // bit 0: the runtime accepts plans
    uint64_t stage_peak_cap = 0;
    std::vector<TesselNativeAtlasResidentV1> residents;
    std::vector<TesselNativeAtlasPageV1> pages;
    std::vector<TesselNativeAtlasPairV1> pairs;
};

class TesselGraphicsApi;

/** The loaded library's atlas functions, present only when it has all three. */
TESSEL_EXPORT std::optional<NativeAtlasExportsV1> native_atlas_exports_v1(const TesselGraphicsApi& api);

/** Asks for a snapshot in two calls (counts, then records) and checks that both calls agree and that
 *  the counts are within the bounds (1..65536 residents, 1..256 pages, at most 8192 pairs); none
 *  otherwise. */
TESSEL_EXPORT std::optional<NativeAtlasSnapshotV1> query_native_atlas_v1(const NativeAtlasExportsV1& exports);

/** One optimisation attempt (cadence, query, gate, planning, stage, commit); true only when a plan
 *  was staged and committed. Never reports errors. With TESSEL_ATLAS_SNAPSHOT_OUT set, every snapshot
 *  tried for planning (each token once) is written as JSON to the file it names. */
TESSEL_EXPORT bool optimize_native_atlas_v1(const NativeAtlasExportsV1& exports);

/** The snapshot as one line of JSON, schema "atlas-affinity-native-query/v1". */
TESSEL_EXPORT std::string native_atlas_snapshot_json(const NativeAtlasSnapshotV1& snapshot);

}  // namespace tessel
