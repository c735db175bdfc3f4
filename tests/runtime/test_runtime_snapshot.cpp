// Runtime state snapshot: its size against a limit, what it copies, and restoring fallback values,
// runtime-owned cells and arrays, registrations and direct storage slots.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "runtime_tables.hpp"
#include "tessel/jit.h"

namespace tessel {
namespace {

using RuntimeSnapshotTest = testing::RuntimeTablesTest;

// n and other are variable names; f is the second name that, together with a variable name,
// identifies an array.
const int32_t n = name_hash("app.snap"), f = name_hash("cells"), other = name_hash("app.other");

std::string size_error(std::size_t size, std::size_t limit) {
    // Tests compare the error text exactly, so this must match the runtime's message character for
    // character.
    return "live runtime snapshot requires " + std::to_string(size) + " bytes; limit is " + std::to_string(limit) +
           " bytes";
}

// ---------------------------------------------------------------------------------------------
// Size

TEST_F(RuntimeSnapshotTest, LimitEqualToTheSizePassesAndOneLessFails) {
    tessel_jit_global_i32_store(n, 7);                     // 8
    tessel_jit_global_f64_array_store(n, f, 3, 2.5);       // 24
    ASSERT_TRUE(ensure_jit_u16_array_capacity(n, f, 10));  // 20
    struct Case {
        std::size_t limit;
        bool ok;
    };
    // The entries above add up to 52 bytes. Limits of 52 and 53 pass, while 51 and 0 fail with an
    // error that reports the size 52 and the limit that was given.
    for (const Case& c : {Case{52, true}, Case{53, true}, Case{51, false}, Case{0, false}}) {
        auto snapshot = snapshot_jit_runtime_state_bounded(c.limit);
        EXPECT_EQ(snapshot.ok(), c.ok) << c.limit;
        if (!c.ok) {
            EXPECT_EQ(snapshot.error(), size_error(52, c.limit));
        }
    }
}

TEST_F(RuntimeSnapshotTest, EachKindOfEntryCountsItsBytes) {
    struct Case {
        const char* what;
        std::function<void()> make;
        std::size_t bytes;
    };
    // From the cases: a fallback i32 or f32 scalar costs 8 bytes and an f64 one 16. A fallback
    // element costs 16 bytes for i32 or f32 and 24 for f64. Owned cells cost only their value
    // size, and owned arrays cost element size times capacity, for example 3 x 8 = 24 for f64.
    const Case cases[] = {
        {"fallback i32 scalar", [] { tessel_jit_global_i32_store(n, 1); }, 8},
        {"fallback f32 scalar", [] { tessel_jit_global_f32_store(n, 1); }, 8},
        {"fallback f64 scalar", [] { tessel_jit_global_f64_store(n, 1); }, 16},
        {"fallback i32 elements",
         [] { tessel_jit_global_i32_array_store(n, f, 0, 1), tessel_jit_global_i32_array_store(n, f, 9, 1); }, 32},
        {"fallback f32 element", [] { tessel_jit_global_f32_array_store(n, f, 4, 1); }, 16},
        {"fallback f64 element", [] { tessel_jit_global_f64_array_store(n, f, 4, 1); }, 24},
        {"owned i32 cell", [] { ASSERT_TRUE(provision_direct_scalar_storage(TESSEL_JIT_I32, n)); }, 4},
        {"owned f32 cell", [] { ASSERT_TRUE(provision_direct_scalar_storage(TESSEL_JIT_F32, n)); }, 4},
        {"owned f64 cell", [] { ASSERT_TRUE(provision_direct_scalar_storage(TESSEL_JIT_F64, n)); }, 8},
        {"owned i32 array", [] { ASSERT_TRUE(ensure_jit_i32_array_capacity(n, f, 3)); }, 12},
        {"owned f32 array", [] { ASSERT_TRUE(ensure_jit_f32_array_capacity(n, f, 3)); }, 12},
        {"owned f64 array", [] { ASSERT_TRUE(ensure_jit_f64_array_capacity(n, f, 3)); }, 24},
        {"owned u8 array", [] { ASSERT_TRUE(ensure_jit_u8_array_capacity(n, f, 3)); }, 3},
        {"owned u16 array", [] { ASSERT_TRUE(ensure_jit_u16_array_capacity(n, f, 3)); }, 6},
    };
    for (const Case& c : cases) {
        // Clears the tables so that each case measures one kind of entry on its own.
        testing::reset_runtime_tables();
        c.make();
        EXPECT_TRUE(snapshot_jit_runtime_state_bounded(c.bytes).ok()) << c.what;
        // Never underflows, because the smallest expected size is 3.
        auto short_by_one = snapshot_jit_runtime_state_bounded(c.bytes - 1);
        ASSERT_FALSE(short_by_one.ok()) << c.what;
        EXPECT_EQ(short_by_one.error(), size_error(c.bytes, c.bytes - 1)) << c.what;
    }
}

TEST_F(RuntimeSnapshotTest, EmptyTablesMakeAnEmptySnapshotWithinAZeroLimit) {
    // With nothing stored, the snapshot costs 0 bytes, so even a zero limit passes.
    auto snapshot = snapshot_jit_runtime_state_bounded(0);
    ASSERT_TRUE(snapshot.ok());
    EXPECT_TRUE(snapshot.value().fallback_i32_scalars.empty());
    EXPECT_TRUE(snapshot.value().owned_i32_arrays.empty());
}

// ---------------------------------------------------------------------------------------------
// Copy

TEST_F(RuntimeSnapshotTest, CopiesEveryTableIndependently) {
    // The same name n has i32, f32 and f64 fallback scalars, and each type goes to its own table
    // without replacing the others.
    tessel_jit_global_i32_store(n, -4);
    tessel_jit_global_f32_store(n, 1.25f);
    tessel_jit_global_f64_store(n, 0.5);
    tessel_jit_global_i32_array_store(other, f, 2, 9);
    ASSERT_TRUE(provision_direct_scalar_storage(TESSEL_JIT_F32, other));
    // other was provisioned as an owned f32 cell, so this value goes to owned_f32_scalars and not
    // to a fallback table.
    tessel_jit_global_f32_store(other, 6.5f);
    ASSERT_TRUE(ensure_jit_u8_array_capacity(n, f, 4));
    // Array (n, f) is an owned u8 array, so this i32 store writes byte 200 into it and creates no
    // fallback i32 element for n.
    tessel_jit_global_i32_array_store(n, f, 1, 200);

    const JitRuntimeSnapshot s = snapshot_jit_runtime_state();
    EXPECT_EQ(s.fallback_i32_scalars, (std::map<int32_t, int32_t>{{n, -4}}));
    EXPECT_EQ(s.fallback_f32_scalars, (std::map<int32_t, float>{{n, 1.25f}}));
    EXPECT_EQ(s.fallback_f64_scalars, (std::map<int32_t, double>{{n, 0.5}}));
    EXPECT_EQ(s.fallback_i32_array_elements, (std::map<JitArrayElementName, int32_t>{{{other, f, 2}, 9}}));
    EXPECT_EQ(s.owned_f32_scalars, (std::map<int32_t, float>{{other, 6.5f}}));
    EXPECT_EQ(s.owned_u8_arrays, (std::map<JitArrayName, std::vector<uint8_t>>{{{n, f}, {0, 200, 0, 0}}}));

    // Later changes do not reach the snapshot.
    tessel_jit_global_i32_array_store(n, f, 1, 7);
    // The snapshot holds its own copy; the store of 7 after it was taken leaves 200 in place.
    EXPECT_EQ(s.owned_u8_arrays.at({n, f})[1], 200);
}

// ---------------------------------------------------------------------------------------------
// Restore

TEST_F(RuntimeSnapshotTest, RestorePutsBackEveryValueAndDropsLaterOnes) {
    tessel_jit_global_i32_store(n, 1);
    tessel_jit_global_f64_array_store(n, f, 5, 1.5);
    // other becomes an owned i32 cell, so its 11 is kept as owned storage.
    ASSERT_TRUE(provision_direct_scalar_storage(TESSEL_JIT_I32, other));
    tessel_jit_global_i32_store(other, 11);
    ASSERT_TRUE(ensure_jit_f32_array_capacity(other, f, 3));
    tessel_jit_global_f32_array_store(other, f, 2, 3.5f);
    const JitRuntimeSnapshot s = snapshot_jit_runtime_state();

    tessel_jit_global_i32_store(n, 2);
    tessel_jit_global_i32_store(name_hash("app.later"), 5);
    tessel_jit_global_f64_array_store(n, f, 5, 9.0);
    tessel_jit_global_f64_array_store(n, f, 6, 9.0);
    tessel_jit_global_i32_store(other, 12);
    tessel_jit_global_f32_array_store(other, f, 2, 0.0f);

    // Restoring puts back n = 1, element 5 as 1.5, and other's 11 and 3.5. It removes the name
    // registered after the snapshot, and element 6, which the snapshot lacks, reads 0.0.
    for (int round = 0; round < 2; ++round) {  // a snapshot can be restored again
        ASSERT_TRUE(restore_jit_runtime_state(s));
        EXPECT_EQ(tessel_jit_global_i32_load(n), 1);
        EXPECT_FALSE(jit_i32_slot_is_registered(name_hash("app.later")));
        EXPECT_EQ(tessel_jit_global_f64_array_load(n, f, 5), 1.5);
        EXPECT_EQ(tessel_jit_global_f64_array_load(n, f, 6), 0.0);
        EXPECT_EQ(tessel_jit_global_i32_load(other), 11);
        EXPECT_EQ(tessel_jit_global_f32_array_load(other, f, 2), 3.5f);
        // A write between the two rounds must not reach s; the second round still reads 11.
        tessel_jit_global_i32_store(other, 13);
    }
}

TEST_F(RuntimeSnapshotTest, ShorterArrayReplacesLongerOneInRegistrationAndSlot) {
    // Capacity 5 is snapshotted, then grows to 8. Restoring must shrink both the registration and
    // the slot back to 5 and keep 44 at index 4.
    ASSERT_TRUE(ensure_jit_i32_array_capacity(n, f, 5));
    tessel_jit_global_i32_array_store(n, f, 4, 44);
    const JitRuntimeSnapshot s = snapshot_jit_runtime_state();
    ASSERT_TRUE(ensure_jit_i32_array_capacity(n, f, 8));
    // The slot pointer is taken once before the restore, so the checks below show the restore
    // updates this same slot in place.
    JitStorageSlot* slot = direct_array_storage_slot_address(TESSEL_JIT_I32, n, f);
    ASSERT_EQ(slot->count, 8u);

    ASSERT_TRUE(restore_jit_runtime_state(s));
    EXPECT_EQ(jit_i32_array_capacity(n, f), 5u);
    auto storage = registered_storage(TESSEL_JIT_I32, n, f);
    ASSERT_TRUE(storage.ok());
    EXPECT_EQ(storage.value().count, 5u);
    EXPECT_EQ(slot->count, 5u);
    EXPECT_EQ(slot->address, storage.value().address);
    EXPECT_EQ(static_cast<int32_t*>(slot->address)[4], 44);
}

TEST_F(RuntimeSnapshotTest, StorageMissingFromTheSnapshotIsFreedAndUnregistered) {
    // Taken before anything is stored. Restoring it must remove the runtime-owned u16 array and
    // f64 cell, but not the array registered from host memory.
    const JitRuntimeSnapshot empty = snapshot_jit_runtime_state();
    int32_t host[4] = {1, 2, 3, 4};
    tessel_jit_register_global_i32_array(other, f, host, 4);
    ASSERT_TRUE(ensure_jit_u16_array_capacity(n, f, 6));
    ASSERT_TRUE(provision_direct_scalar_storage(TESSEL_JIT_F64, n));
    JitStorageSlot* array_slot = direct_array_storage_slot_address(TESSEL_JIT_U16, n, f);
    JitStorageSlot* scalar_slot = direct_scalar_storage_slot_address(TESSEL_JIT_F64, n);
    ASSERT_NE(array_slot->address, nullptr);

    ASSERT_TRUE(restore_jit_runtime_state(empty));
    EXPECT_FALSE(registered_storage(TESSEL_JIT_U16, n, f).ok());
    // Scalar storage is looked up with 0 in the array-name position.
    EXPECT_FALSE(registered_storage(TESSEL_JIT_F64, n, 0).ok());
    // No slot keeps pointing at freed storage.
    EXPECT_EQ(array_slot->address, nullptr);
    EXPECT_EQ(array_slot->count, 0u);
    EXPECT_EQ(scalar_slot->address, nullptr);
    // Host storage is not the snapshot's business.
    EXPECT_EQ(registered_storage(TESSEL_JIT_I32, other, f).value().address, host);
    EXPECT_EQ(tessel_jit_global_i32_array_load(other, f, 3), 4);
}

TEST_F(RuntimeSnapshotTest, RestoredCellReplacesALaterHostRegistrationOfItsName) {
    ASSERT_TRUE(provision_direct_scalar_storage(TESSEL_JIT_I32, n));
    tessel_jit_global_i32_store(n, 21);
    const JitRuntimeSnapshot s = snapshot_jit_runtime_state();
    int32_t host = 99;
    tessel_jit_register_global_i32_ptr(n, &host);
    // Once the host registers its own pointer under n, the owned cell no longer appears in
    // snapshots.
    EXPECT_TRUE(snapshot_jit_runtime_state().owned_i32_scalars.empty());

    ASSERT_TRUE(restore_jit_runtime_state(s));
    EXPECT_EQ(tessel_jit_global_i32_load(n), 21);
    // Restoring s makes n a runtime-owned cell again with 21, and the host variable keeps 99.
    EXPECT_NE(registered_storage(TESSEL_JIT_I32, n, 0).value().address, &host);
    EXPECT_EQ(host, 99);
}

TEST_F(RuntimeSnapshotTest, RestoreInsideGuestCodeIsRefusedAndChangesNothing) {
    const JitRuntimeSnapshot empty = snapshot_jit_runtime_state();
    tessel_jit_global_i32_store(n, 3);
    ASSERT_TRUE(ensure_jit_i32_array_capacity(n, f, 2));
    // Declared before the guest window so leave_guest_execution runs before any assertion can
    // return early from the test.
    Status refused;
    enter_guest_execution();
    refused = restore_jit_runtime_state(empty);
    leave_guest_execution();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "storage rebinding is only allowed between guest execution windows");
    EXPECT_EQ(tessel_jit_global_i32_load(n), 3);
    EXPECT_EQ(jit_i32_array_capacity(n, f), 2u);
}

// ---------------------------------------------------------------------------------------------
// Threads

TEST_F(RuntimeSnapshotTest, SnapshotsAndRestoresWhileAnotherThreadReadsAndWrites) {
    // The writer stores into the owned array and cell and into fallback entries under other, while
    // the main thread snapshots and restores 200 times. Every snapshot must still show all 16
    // array elements.
    ASSERT_TRUE(ensure_jit_i32_array_capacity(n, f, 16));
    ASSERT_TRUE(provision_direct_scalar_storage(TESSEL_JIT_F32, n));
    const JitRuntimeSnapshot start = snapshot_jit_runtime_state();
    std::thread writer([] {
        for (int32_t i = 0; i < 2000; ++i) {
            tessel_jit_global_i32_array_store(n, f, i % 16, i);
            tessel_jit_global_f32_store(n, static_cast<float>(i));
            tessel_jit_global_i32_store(other, i);
            tessel_jit_global_f64_array_store(other, f, i % 8, i);
            (void)tessel_jit_global_i32_array_load(n, f, (i + 3) % 16);
            (void)tessel_jit_global_f32_load(n);
        }
    });
    for (int round = 0; round < 200; ++round) {
        const JitRuntimeSnapshot taken = snapshot_jit_runtime_state();
        ASSERT_EQ(taken.owned_i32_arrays.at({n, f}).size(), 16u);
        // Even rounds restore the snapshot just taken, and odd rounds go back to start, which was
        // taken before the writer ran.
        ASSERT_TRUE(restore_jit_runtime_state(round % 2 == 0 ? taken : start));
    }
    writer.join();
    // start was taken before any write, so restoring it brings back zeros and removes other's
    // fallback scalar.
    ASSERT_TRUE(restore_jit_runtime_state(start));
    EXPECT_EQ(tessel_jit_global_i32_array_load(n, f, 5), 0);
    EXPECT_EQ(tessel_jit_global_f32_load(n), 0.0f);
    EXPECT_FALSE(jit_i32_slot_is_registered(other));
}

}  // namespace
}  // namespace tessel
