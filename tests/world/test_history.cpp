// The undo history: snapshots of parts, hopper and size, 16 deep, restored newest first.
#include <climits>
#include <vector>

#include "app/interaction/interaction.hpp"
#include "world_support.hpp"

namespace {

using History = WorldTest;

/** What a snapshot holds: the part slots, the hopper position and the size steps. */
struct WallShape {
    // The six per-slot int arrays, each kPieceCapacity long and laid end to end, followed by the
    // width and height steps.
    std::vector<int32_t> ints;
    std::vector<float> floats;
    bool operator==(const WallShape&) const = default;
};

// Copies the live wall globals into one flat WallShape, so a single equality compares every part
// field, the size and the hopper position. Hopper dripping, hopper sequence, marbles and view are
// left out, and the tests check them separately.
WallShape wall_shape() {
    WallShape s;
    for (const int32_t* a : {app_wall_pieces_active, app_wall_pieces_kind, app_wall_pieces_angle,
                             app_wall_pieces_flipped, app_wall_pieces_note, app_wall_pieces_held}) {
        s.ints.insert(s.ints.end(), a, a + kPieceCapacity);
    }
    for (const float* a : {app_wall_pieces_x, app_wall_pieces_y})
        s.floats.insert(s.floats.end(), a, a + kPieceCapacity);
    s.ints.insert(s.ints.end(), {app_wall_width_step, app_wall_height_step});
    s.floats.insert(s.floats.end(), {app_wall_width, app_wall_height, app_wall_hopper_x, app_wall_hopper_y});
    return s;
}

// With a 16-deep history, the first of the 17 snapshots is pushed out. before_edit[i] is the wall
// just before edit i, so only before_edit[1] to before_edit[16] can come back.
TEST_F(History, SeventeenEditsThenSeventeenUndos) {
    std::vector<WallShape> before_edit;
    for (int32_t i = 0; i < 17; ++i) {
        before_edit.push_back(wall_shape());
        history_push();
        wall_add_piece(i % 9, 100.0f + 50.0f * i, 200.0f, 5 * i, i % 2, i % 6);
    }
    EXPECT_EQ(app_history_count, kHistoryDepth);
    // Newest first: the first undo returns the wall to before edit 16, and the sixteenth to before
    // edit 1.
    for (int32_t i = 16; i >= 1; --i) {
        ASSERT_EQ(history_undo(), 1) << i;
        EXPECT_EQ(wall_shape(), before_edit[static_cast<size_t>(i)]) << i;
    }
    EXPECT_EQ(app_history_count, 0);
    EXPECT_EQ(history_can_undo(), 0);
    // An undo on an empty history returns 0 and must not bump the revision.
    const int32_t revision = app_wall_revision;
    EXPECT_EQ(history_undo(), 0);
    EXPECT_EQ(app_wall_revision, revision);
    // The oldest snapshot was dropped: the wall stays as it was after the first edit.
    EXPECT_EQ(app_wall_pieces_active[0], 1);
    EXPECT_EQ(app_wall_pieces_active[1], 0);
}

// The push comes before lifting and moving the part, so the snapshot holds the part at 400, 300.
TEST_F(History, UndoPutsADraggedPartBack) {
    const int32_t slot = wall_add_piece(2, 400, 300, 10, 0, 0);
    history_push();
    piece_set_held(slot, 1);
    wall_move_piece(slot, 900, 500);
    piece_set_held(slot, 0);
    ASSERT_EQ(history_undo(), 1);
    EXPECT_EQ(app_wall_pieces_x[slot], 400.0f);
    EXPECT_EQ(app_wall_pieces_y[slot], 300.0f);
}

// The fixture's wall starts empty, so the dropped part takes slot 0. An undo of the snapshot taken
// before it leaves that slot inactive.
TEST_F(History, UndoRemovesADroppedPart) {
    history_push();
    const int32_t slot = wall_add_piece(6, 400, 300, 0, 0, 2);
    ASSERT_EQ(slot, 0);
    ASSERT_EQ(history_undo(), 1);
    EXPECT_EQ(app_wall_pieces_active[slot], 0);
}

// Each edit is pushed, applied and undone on the same part. The ASSERT_NE shows the edit really
// changed the snapshot, so a passing undo proves something.
TEST_F(History, UndoRestoresFlipNoteAngleAndRemoval) {
    const int32_t slot = wall_add_piece(6, 400, 300, 15, 0, 2);
    const WallShape before = wall_shape();
    struct Edit {
        void (*apply)(int32_t);
    };
    const Edit edits[] = {
        {piece_toggle_flip}, {piece_cycle_note}, {wall_remove_piece}, {[](int32_t s) { piece_set_angle(s, 95); }}};
    for (const Edit& e : edits) {
        history_push();
        e.apply(slot);
        ASSERT_NE(wall_shape(), before);
        ASSERT_EQ(history_undo(), 1);
        EXPECT_EQ(wall_shape(), before);
    }
}

// At size steps 6, 6 the wall is 4000 wide. Shrinking to 0, 0 pushes the part at x 3000 in to
// 1580, and one undo restores the size, the part and the hopper together.
TEST_F(History, UndoRestoresSizeAndThePartsTheSmallerSizePushedIn) {
    wall_set_size(6, 6);
    const int32_t slot = wall_add_piece(0, 3000, 1800, 0, 0, 0);
    hopper_move(3500, 1500);
    const WallShape before = wall_shape();
    history_push();
    wall_set_size(0, 0);
    EXPECT_EQ(app_wall_pieces_x[slot], 1580.0f);
    ASSERT_EQ(history_undo(), 1);
    EXPECT_EQ(wall_shape(), before);
    EXPECT_EQ(app_wall_width, 4000.0f);
    EXPECT_EQ(app_wall_pieces_x[slot], 3000.0f);
    EXPECT_EQ(app_wall_hopper_x, 3500.0f);
}

// Only the hopper position is in the snapshot, so it returns to 150, 70. The marble, zoom, view
// offset, dripping and sequence keep their new values.
TEST_F(History, UndoLeavesMarblesViewAndHopperDrippingAlone) {
    quiet();
    history_push();
    hopper_move(700, 300);
    ASSERT_GE(place_marble_at(500, 300), 0);
    app_view_zoom = 1.5f;
    app_view_x = 120;
    app_view_y = -40;
    app_wall_hopper_dripping = 1;
    app_wall_hopper_sequence = 9;
    ASSERT_EQ(history_undo(), 1);
    EXPECT_EQ(app_wall_hopper_x, 150.0f);
    EXPECT_EQ(app_wall_hopper_y, 70.0f);
    EXPECT_EQ(sim_live_count(), 1);
    EXPECT_EQ(app_view_zoom, 1.5f);
    EXPECT_EQ(app_view_x, 120.0f);
    EXPECT_EQ(app_view_y, -40.0f);
    EXPECT_EQ(app_wall_hopper_dripping, 1);
    EXPECT_EQ(app_wall_hopper_sequence, 9);
}

// The push stores held as 0 even for a lifted part. The forged 1 in the snapshot then shows that
// undo puts the part down anyway.
TEST_F(History, ALiftedPartIsStoredAndRestoredPutDown) {
    const int32_t slot = wall_add_piece(1, 400, 300, 0, 0, 0);
    piece_set_held(slot, 1);
    history_push();
    EXPECT_EQ(app_history_pieces_held[slot], 0);
    EXPECT_EQ(app_wall_pieces_held[slot], 1);
    app_history_pieces_held[slot] = 1;  // even a restored state never lifts a part on undo
    ASSERT_EQ(history_undo(), 1);
    EXPECT_EQ(app_wall_pieces_held[slot], 0);
    EXPECT_EQ(app_wall_pieces_active[slot], 1);
}

// Undo raises the revision. From INT_MAX it has to wrap instead of overflowing.
TEST_F(History, UndoGrowsTheRevision) {
    history_push();
    const int32_t revision = app_wall_revision;
    ASSERT_EQ(history_undo(), 1);
    EXPECT_GT(app_wall_revision, revision);
    app_wall_revision = INT_MAX;
    history_push();
    ASSERT_EQ(history_undo(), 1);  // wraps, no overflow
}

// A drop removes the newest push without restoring anything, and on an empty history it leaves the
// count at 0.
TEST_F(History, DropTakesBackAPush) {
    EXPECT_EQ(history_can_undo(), 0);
    history_drop();
    EXPECT_EQ(app_history_count, 0);
    history_push();
    history_push();
    EXPECT_EQ(history_can_undo(), 1);
    history_drop();
    EXPECT_EQ(app_history_count, 1);
    history_drop();
    EXPECT_EQ(app_history_count, 0);
    EXPECT_EQ(history_can_undo(), 0);
}

// The hopper x values 100 to 100 + depth + 2 are pushed in order. The three oldest fall out, so
// index 0 holds 103 and the last index holds the newest.
TEST_F(History, PushOntoAFullHistoryDropsTheOldest) {
    for (int32_t i = 0; i < kHistoryDepth + 3; ++i) {
        hopper_move(100.0f + i, 100.0f);
        history_push();
    }
    EXPECT_EQ(app_history_count, kHistoryDepth);
    EXPECT_EQ(app_history_metas_hopper_x[0], 103.0f);
    EXPECT_EQ(app_history_metas_hopper_x[kHistoryDepth - 1], 100.0f + kHistoryDepth + 2);
}

// Take count 17 as an example. Push treats it as full and leaves 16, while undo and drop read it
// as 16 and leave 15. A negative count becomes 1 after a push.
TEST_F(History, ACountOutsideItsRangeStaysInBounds) {
    // A negative count is an empty history that undo and drop leave as it is; a count past the depth
    // is read as full.
    struct Case {
        int32_t count;
        int32_t after_push;
        int32_t after_undo;
        int32_t after_drop;
    };
    const Case cases[] = {{-5, 1, -5, -5}, {INT_MIN, 1, INT_MIN, INT_MIN}, {17, 16, 15, 15}, {INT_MAX, 16, 15, 15}};
    for (const Case& c : cases) {
        app_history_count = c.count;
        history_push();
        EXPECT_EQ(app_history_count, c.after_push) << c.count;
        app_history_count = c.count;
        // Undo succeeds only when the count is positive.
        EXPECT_EQ(history_undo(), c.count > 0 ? 1 : 0) << c.count;
        EXPECT_EQ(app_history_count, c.after_undo) << c.count;
        app_history_count = c.count;
        history_drop();
        EXPECT_EQ(app_history_count, c.after_drop) << c.count;
    }
}

}  // namespace
