// The runtime state snapshot: copying the fallback tables and the runtime-owned storage out of the
// registry, and putting them back.
//
// Sections: table messages; size pass; copy pass; restore; library entry points.
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>

#include "tessel_dynload/internal/registry_tables.hpp"
#include "tessel_dynload/tessel_dynload.hpp"

namespace tessel::internal {

namespace {

// ---------------------------------------------------------------------------------------------
// Table messages

template <class T>
constexpr const char* fallback_scalar_message() {
    // The lock of each fallback scalar table passes the poison message of its element type; in
    // this file it is instantiated only for int32_t, float and double.
    if constexpr (std::is_same_v<T, int32_t>) return "jit i32 global table mutex poisoned";
    if constexpr (std::is_same_v<T, float>) return "jit f32 global table mutex poisoned";
    if constexpr (std::is_same_v<T, double>) return "jit f64 global table mutex poisoned";
}

template <class T>
constexpr const char* fallback_array_message() {
    if constexpr (std::is_same_v<T, int32_t>) return "jit i32 array global table mutex poisoned";
    if constexpr (std::is_same_v<T, float>) return "jit f32 array global table mutex poisoned";
    if constexpr (std::is_same_v<T, double>) return "jit f64 array global table mutex poisoned";
}

// The snapshot members of each type (const for a const snapshot).
template <class T>
auto& fallback_scalars_of(auto& s) {
    // Taking the snapshot as auto& lets the same accessor serve the copy pass, which fills a
    // mutable snapshot, and restore, which reads a const one; the deduced reference is then const.
    if constexpr (std::is_same_v<T, int32_t>) return s.fallback_i32_scalars;
    if constexpr (std::is_same_v<T, float>) return s.fallback_f32_scalars;
    if constexpr (std::is_same_v<T, double>) return s.fallback_f64_scalars;
}
template <class T>
auto& fallback_elements_of(auto& s) {
    if constexpr (std::is_same_v<T, int32_t>) return s.fallback_i32_array_elements;
    if constexpr (std::is_same_v<T, float>) return s.fallback_f32_array_elements;
    if constexpr (std::is_same_v<T, double>) return s.fallback_f64_array_elements;
}
template <class T>
auto& owned_scalars_of(auto& s) {
    if constexpr (std::is_same_v<T, int32_t>) return s.owned_i32_scalars;
    if constexpr (std::is_same_v<T, float>) return s.owned_f32_scalars;
    if constexpr (std::is_same_v<T, double>) return s.owned_f64_scalars;
}
template <class E>
auto& owned_arrays_of(auto& s) {
    if constexpr (std::is_same_v<E, int32_t>) return s.owned_i32_arrays;
    if constexpr (std::is_same_v<E, float>) return s.owned_f32_arrays;
    if constexpr (std::is_same_v<E, double>) return s.owned_f64_arrays;
    if constexpr (std::is_same_v<E, uint8_t>) return s.owned_u8_arrays;
    if constexpr (std::is_same_v<E, uint16_t>) return s.owned_u16_arrays;
}

// An ArrayKey carries the name hash in its high 32 bits and the field hash in its low 32. The step
// through uint32_t keeps the bit pattern, so a negative hash comes back unchanged: key
// 0xFFFFFFFF00000003 gives name -1 and field 3.
constexpr int32_t key_name(ArrayKey key) { return static_cast<int32_t>(static_cast<uint32_t>(key >> 32)); }
constexpr int32_t key_field(ArrayKey key) { return static_cast<int32_t>(static_cast<uint32_t>(key)); }

// ---------------------------------------------------------------------------------------------
// Size pass

/** Snapshot size in bytes, false once it no longer fits the machine word. */
class SnapshotSize {
public:
    // The product and the sum are both checked. Once either overflows, the flag stays set for
    // good, and total_ may hold a wrapped value that callers must ignore. For example, 3 entries
    // of 16 bytes add 48.
    void add(std::size_t entries, std::size_t bytes_each) {
        std::size_t bytes = 0;
        if (__builtin_mul_overflow(entries, bytes_each, &bytes) || __builtin_add_overflow(total_, bytes, &total_)) {
            overflowed_ = true;
        }
    }
    bool overflowed() const { return overflowed_; }
    std::size_t total() const { return total_; }

private:
    std::size_t total_ = 0;
    bool overflowed_ = false;
};

template <class T>
void size_fallback_scalars(SnapshotSize& size) {
    auto fallback = fallback_scalars<T>().lock(fallback_scalar_message<T>());
    // Each fallback scalar is charged 8 bytes, or 16 for double. A table of 5 f32 scalars adds 40
    // and one of 5 f64 scalars adds 80.
    size.add(fallback->size(), std::is_same_v<T, double> ? 16 : 8);
}

template <class T>
void size_fallback_arrays(SnapshotSize& size) {
    auto fallback = fallback_arrays<T>().lock(fallback_array_message<T>());
    fallback->for_each([&](ArrayKey, const FlatMap<int32_t, T>& elements) {
        // The charge is per element, summed over every array of the table: 16 bytes each, or 24
        // for double. Two i32 arrays holding 3 and 4 elements add 112.
        size.add(elements.size(), std::is_same_v<T, double> ? 24 : 16);
    });
}

template <class T>
void size_owned_scalars(SnapshotSize& size) {
    auto owned = owned_scalars<T>().lock(poisoned::owned_scalar);
    // Every owned cell is counted, even one the copy pass later skips because it is no longer
    // live. The size is therefore at least what the copy keeps.
    size.add(owned->size(), sizeof(T));
}

template <class E>
void size_owned_arrays(SnapshotSize& size) {
    auto owned = owned_arrays<E>().lock(poisoned::owned_array);
    owned->for_each([&](ArrayKey, const std::vector<E>& array) { size.add(array.size(), sizeof(E)); });
}

// ---------------------------------------------------------------------------------------------
// Copy pass

template <class T>
void copy_fallback_scalars(JitRuntimeSnapshot& out) {
    auto fallback = fallback_scalars<T>().lock(fallback_scalar_message<T>());
    // The source table has unique names, so each emplace inserts and none is dropped.
    fallback->for_each([&](int32_t name, T value) { fallback_scalars_of<T>(out).emplace(name, value); });
}

template <class T>
void copy_fallback_arrays(JitRuntimeSnapshot& out) {
    auto fallback = fallback_arrays<T>().lock(fallback_array_message<T>());
    fallback->for_each([&](ArrayKey key, const FlatMap<int32_t, T>& elements) {
        elements.for_each([&](int32_t index, T value) {
            // Every element becomes its own snapshot entry keyed by name, field and index. An
            // array with no elements therefore leaves nothing behind.
            fallback_elements_of<T>(out).emplace(JitArrayElementName{key_name(key), key_field(key), index}, value);
        });
    });
}

// Only live cells: a cell whose name is registered elsewhere no longer holds the name's value.
template <class T>
void copy_owned_scalars(JitRuntimeSnapshot& out) {
    auto owned = owned_scalars<T>().lock(poisoned::owned_scalar);
    auto registered = registered_scalars<T>().lock(poisoned::registered_scalar);
    owned->for_each([&](int32_t name, const std::unique_ptr<T>& cell) {
        // A cell is kept only when the registered table holds this very cell's address under its
        // name. Absence or any other address means the name is now served by other storage.
        T* const* address = registered->find(name);
        if (address != nullptr && *address == cell.get()) owned_scalars_of<T>(out).emplace(name, *cell);
    });
}

// The registered table is held too: stores into owned arrays are made under it.
template <class E>
void copy_owned_arrays(JitRuntimeSnapshot& out) {
    auto owned = owned_arrays<E>().lock(poisoned::owned_array);
    auto registered = registered_arrays<E>().lock(poisoned::registered_array);
    owned->for_each([&](ArrayKey key, const std::vector<E>& array) {
        // Every owned array is copied whole, whether or not it is still the registered storage of
        // its pair.
        owned_arrays_of<E>(out).emplace(JitArrayName{key_name(key), key_field(key)}, array);
    });
}

// ---------------------------------------------------------------------------------------------
// Restore

/** Storage freed by a restore, released only once no table points at it any more. */
struct Freed {
    // Each entry owns one moved-out cell or vector through a type-erased deleter, and addresses
    // records where its data lived. Nothing is released until the Freed object itself is
    // destroyed.
    std::vector<std::unique_ptr<void, void (*)(void*)>> storage;
    std::unordered_set<const void*> addresses;

    template <class V>
    void keep(V value, const void* address) {
        addresses.insert(address);
        // Moving a std::vector keeps its buffer, and moving the unique_ptr keeps its cell. The
        // recorded address therefore stays valid memory for as long as this entry exists.
        storage.emplace_back(new V(std::move(value)), [](void* p) { delete static_cast<V*>(p); });
    }
};

template <class T>
void restore_fallback_scalars(const JitRuntimeSnapshot& snapshot) {
    // The replacement is built before the lock is taken, so the lock covers only the swap. The old
    // table, now in replacement, is destroyed after unlocking.
    FallbackScalarMap<T> replacement;
    for (const auto& [name, value] : fallback_scalars_of<T>(snapshot)) {
        replacement.insert_or_assign(name, value);
    }
    auto fallback = fallback_scalars<T>().lock(fallback_scalar_message<T>());
    std::swap(*fallback, replacement);
    fallback.unlock();
}

template <class T>
void restore_fallback_arrays(const JitRuntimeSnapshot& snapshot) {
    FallbackArrayMap<T> replacement;
    for (const auto& [at, value] : fallback_elements_of<T>(snapshot)) {
        // try_emplace yields the existing inner map of the pair or creates an empty one. The
        // element is then set at its index.
        replacement.try_emplace(array_key(at.name, at.field)).first->insert_or_assign(at.index, value);
    }
    auto fallback = fallback_arrays<T>().lock(fallback_array_message<T>());
    std::swap(*fallback, replacement);
    fallback.unlock();
}

template <class T>
void restore_owned_scalars(const JitRuntimeSnapshot& snapshot, Freed& freed) {
    const auto& cells = owned_scalars_of<T>(snapshot);
    auto owned = owned_scalars<T>().lock(poisoned::owned_scalar);
    auto registered = registered_scalars<T>().lock(poisoned::registered_scalar);
    FlatMap<int32_t, T*> before;
    // The names and cell addresses are copied out first, because take() below removes entries from
    // owned while this loop runs.
    owned->for_each([&](int32_t name, const std::unique_ptr<T>& cell) { before.insert_or_assign(name, cell.get()); });
    before.for_each([&](int32_t name, T* cell) {
        if (cells.contains(name)) return;
        // A cell whose name the snapshot lacks is moved into freed, so a slot or guest pointer to
        // it stays valid until the restore ends.
        freed.keep(owned->take(name), cell);
        // A registration of the freed cell goes with it; one the host made elsewhere stays.
        if (T* const* address = registered->find(name); address != nullptr && *address == cell) registered->erase(name);
    });
    for (const auto& [name, value] : cells) {
        // An existing cell is reused, so its address, and any slot or registration pointing at it,
        // stays the same; only a name new to the table gets a fresh cell.
        auto [cell, created] = owned->try_emplace(name);
        if (created) *cell = std::make_unique<T>(value);
        **cell = value;
        // The registration is overwritten with the owned cell, even when the host had registered
        // other storage under this name.
        registered->insert_or_assign(name, cell->get());
    }
}

template <class E>
void restore_owned_arrays(const JitRuntimeSnapshot& snapshot, Freed& freed) {
    const auto& arrays = owned_arrays_of<E>(snapshot);
    auto owned = owned_arrays<E>().lock(poisoned::owned_array);
    auto registered = registered_arrays<E>().lock(poisoned::registered_array);
    FlatMap<ArrayKey, const E*> before;
    // Data addresses are collected before take() modifies owned during the loop, as for the scalar
    // cells.
    owned->for_each([&](ArrayKey key, const std::vector<E>& array) { before.insert_or_assign(key, array.data()); });
    before.for_each([&](ArrayKey key, const E* data) {
        if (arrays.contains(JitArrayName{key_name(key), key_field(key)})) return;
        freed.keep(owned->take(key), data);
        if (const auto* entry = registered->find(key); entry != nullptr && entry->address == data)
            registered->erase(key);
    });
    for (const auto& [at, elements] : arrays) {
        const ArrayKey key = array_key(at.name, at.field);
        std::vector<E>& array = *owned->try_emplace(key).first;
        // assign may reallocate. For example, an existing array of 4 elements restored from 10
        // moves to a new buffer, which is why the registration is rewritten with the current data
        // pointer and size.
        array.assign(elements.begin(), elements.end());
        registered->insert_or_assign(key, {array.data(), array.size()});
    }
}

// Every slot follows its key's registration; a slot whose storage the restore freed and that has no
// registration any more is emptied rather than left pointing at freed memory.
void refresh_direct_storage_slots(const Freed& freed) {
    // The slot keys and their current addresses are copied under the slot lock. The lock is then
    // released before the loop below calls update_direct_storage_slot.
    std::vector<std::pair<DirectStorageKey, const void*>> keys;
    {
        auto slots = direct_storage_slots().lock();
        slots->for_each([&](const DirectStorageKey& key, const std::unique_ptr<JitStorageSlot>& slot) {
            keys.emplace_back(key, slot->address);
        });
    }
    for (const auto& [key, address] : keys) {
        // A slot whose key is still registered takes that address and count. If not, it is emptied
        // only when its old address is storage this restore freed; any other slot is left
        // unchanged.
        if (auto storage = registered_storage(key.kind, key.name, key.field)) {
            update_direct_storage_slot(key, storage.value().address, storage.value().count);
        } else if (freed.addresses.contains(address)) {
            update_direct_storage_slot(key, nullptr, 0);
        }
    }
}

}  // namespace

}  // namespace tessel::internal

namespace tessel {

using namespace internal;

// Every table is sized first, each under its own lock. Only when the total fits the limit does the
// copy pass run, so an oversized request allocates nothing.
Result<JitRuntimeSnapshot> snapshot_jit_runtime_state_bounded(std::size_t limit) {
    SnapshotSize size;
    size_fallback_scalars<int32_t>(size);
    size_fallback_scalars<float>(size);
    size_fallback_scalars<double>(size);
    size_fallback_arrays<int32_t>(size);
    size_fallback_arrays<float>(size);
    size_fallback_arrays<double>(size);
    size_owned_scalars<int32_t>(size);
    size_owned_scalars<float>(size);
    size_owned_scalars<double>(size);
    size_owned_arrays<int32_t>(size);
    size_owned_arrays<float>(size);
    size_owned_arrays<double>(size);
    size_owned_arrays<uint8_t>(size);
    size_owned_arrays<uint16_t>(size);
    if (size.overflowed()) return Result<JitRuntimeSnapshot>::failure("live runtime snapshot size overflow");
    // With a limit of 100 and a total of 120, this fails with "live runtime snapshot requires 120
    // bytes; limit is 100 bytes".
    if (size.total() > limit) {
        return Result<JitRuntimeSnapshot>::failure("live runtime snapshot requires " + std::to_string(size.total()) +
                                                   " bytes; limit is " + std::to_string(limit) + " bytes");
    }

    JitRuntimeSnapshot out;
    copy_fallback_scalars<int32_t>(out);
    copy_fallback_scalars<float>(out);
    copy_fallback_scalars<double>(out);
    copy_fallback_arrays<int32_t>(out);
    copy_fallback_arrays<float>(out);
    copy_fallback_arrays<double>(out);
    copy_owned_scalars<int32_t>(out);
    copy_owned_scalars<float>(out);
    copy_owned_scalars<double>(out);
    copy_owned_arrays<int32_t>(out);
    copy_owned_arrays<float>(out);
    copy_owned_arrays<double>(out);
    copy_owned_arrays<uint8_t>(out);
    copy_owned_arrays<uint16_t>(out);
    return out;
}

JitRuntimeSnapshot snapshot_jit_runtime_state() {
    // The size is computed with overflow checks, so the largest limit is never exceeded.
    return std::move(snapshot_jit_runtime_state_bounded(std::numeric_limits<std::size_t>::max())).value();
}

Status restore_jit_runtime_state(const JitRuntimeSnapshot& snapshot) {
    // freed is declared outside the guard's scope. It is destroyed last, after the slots are
    // refreshed and the dispatch lock is released, so freed storage outlives every pointer the
    // restore rewrote.
    Freed freed;
    {
        auto guard = acquire_rebind_guard();
        // While guest code runs, the restore fails here, before any table has been touched.
        if (!guard) return Status::failure(guard.error());
        restore_fallback_scalars<int32_t>(snapshot);
        restore_fallback_scalars<float>(snapshot);
        restore_fallback_scalars<double>(snapshot);
        restore_fallback_arrays<int32_t>(snapshot);
        restore_fallback_arrays<float>(snapshot);
        restore_fallback_arrays<double>(snapshot);
        restore_owned_scalars<int32_t>(snapshot, freed);
        restore_owned_scalars<float>(snapshot, freed);
        restore_owned_scalars<double>(snapshot, freed);
        restore_owned_arrays<int32_t>(snapshot, freed);
        restore_owned_arrays<float>(snapshot, freed);
        restore_owned_arrays<double>(snapshot, freed);
        restore_owned_arrays<uint8_t>(snapshot, freed);
        restore_owned_arrays<uint16_t>(snapshot, freed);
        // The refresh runs after all the owned-storage restores. It therefore sees the final
        // registrations and the complete set of freed addresses.
        refresh_direct_storage_slots(freed);
    }
    return {};
}

}  // namespace tessel
