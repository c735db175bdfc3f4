// The wall editor driven as a person drives it: host input frames of pointers and keys, ticked and
// rendered as the host does, on an empty wall with the parts each scenario places.
#include <gtest/gtest.h>

#include "app/interaction/interaction.hpp"
#include "app/persist/persist.hpp"
#include "app/ui/ui.hpp"
#include "app/world/world.hpp"
#include "app_driver.hpp"

namespace {

using appdriver::Point;

// Each test begins from the same reset state, and the table-driven tests call SetUp again inside
// their loops so that every case starts from that state too. The storage member is declared before
// d, so it is constructed first and destroyed last.
class Editor : public ::testing::Test {
protected:
    // The shared globals are reset first: the wall, the hopper drip, the marbles, the undo history
    // and the view. The tick comes after the view reset so the layout picks up the reset view, as
    // the pinch test does after its own view_reset.
    void SetUp() override {
        d.start();
        starter_wall_load(3);  // the empty wall
        app_wall_hopper_dripping = 0;
        sim_clear_marbles();
        app_history_count = 0;
        view_reset();
        d.tick();
        d.forget();
    }

    // Returns the slot index of the new piece, which the tests use to index the parallel
    // app_wall_pieces_* arrays. The angle defaults to 0, and the last two arguments are always
    // passed as 0 and 2.
    static int32_t add(int32_t kind, float wx, float wy, int32_t angle = 0) {
        return wall_add_piece(kind, wx, wy, angle, 0, 2);
    }
    // Maps wall coordinates through the current pan and zoom. Screen points are therefore stale
    // after any view change, which is why the pinch test recomputes p after view_reset.
    static Point screen(float wx, float wy) { return {view_to_screen_x(wx), view_to_screen_y(wy)}; }
    // Sums the active flags over all kPieceCapacity slots. The sum is a count only while each flag
    // is 0 or 1, which is what the tests compare them against.
    static int32_t active_parts() {
        int32_t n = 0;
        for (int32_t s = 0; s < kPieceCapacity; ++s) n += app_wall_pieces_active[s];
        return n;
    }

    appdriver::TempStorage storage;
    appdriver::Driver d;
};

TEST_F(Editor, TapSelectsAndASecondTapDeselects) {
    const int32_t ramp = add(kKindMapleRamp, 800, 400);
    d.tap(screen(800, 400));
    EXPECT_EQ(app_editor_selected, ramp);
    EXPECT_EQ(d.count(kSoundSelect, 300.0f), 1);
    EXPECT_EQ(app_history_count, 0);  // a tap changes nothing
    // A second tap on the same spot toggles the selection off and leaves the editor idle rather
    // than in a pressed mode.
    d.tap(screen(800, 400));
    EXPECT_EQ(app_editor_selected, -1);
    EXPECT_EQ(app_editor_mode, kEditorIdle);
}

TEST_F(Editor, TapOnEmptyWallDropsAMarbleUnlessAPartIsSelected) {
    const int32_t ramp = add(kKindMapleRamp, 800, 400);
    // The selection is set directly rather than by a tap, so only the deselect rule is exercised.
    // The first empty-wall tap merely clears it, and the second drops the marble.
    app_editor_selected = ramp;
    d.tap(screen(400, 300));
    EXPECT_EQ(app_editor_selected, -1);
    EXPECT_EQ(sim_live_count(), 0);
    d.tap(screen(400, 300));
    EXPECT_EQ(sim_live_count(), 1);
    // Below the tray line no marble is placed.
    d.tap(screen(400, app_wall_height - 60.0f));
    // The count stays at the one marble from the earlier tap.
    EXPECT_EQ(sim_live_count(), 1);
}

// A finger on a touch screen rarely lifts where it landed: a tap that slides up to 12 units is still a
// tap, on a part (it selects) and on the empty wall (it drops a marble); beyond that it is a drag.
TEST_F(Editor, ATapMaySlideUpToTwelveUnits) {
    // slide is the offset between the press point and the release point.
    struct Case {
        Point slide;
        bool tap;
    };
    // The threshold is on distance, not on each axis: {8, 8} slides about 11.3 and stays a tap,
    // while {9, 9} slides about 12.7 and becomes a drag. -11.9 and 12.1 sit on either side of the
    // limit along one axis.
    const Case cases[] = {
        {{0.0f, 0.0f}, true},   {{4.0f, 0.0f}, true},   {{0.0f, -4.0f}, true},   {{8.0f, 8.0f}, true},
        {{-11.9f, 0.0f}, true}, {{12.1f, 0.0f}, false}, {{0.0f, -12.1f}, false}, {{9.0f, 9.0f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slide " << c.slide.x << ", " << c.slide.y);
        // Re-running SetUp restores the globals, and wall_clear_pieces empties the wall so each
        // case places its ramp on a bare wall.
        SetUp();
        wall_clear_pieces();
        const int32_t ramp = add(kKindMapleRamp, 800, 400);
        d.tap(screen(800, 400), c.slide);
        EXPECT_EQ(app_editor_selected, ramp);  // a drag selects the part it moves too
        EXPECT_EQ(d.count(kSoundSelect, 300.0f), c.tap ? 1 : 0);
        // A drag records one history entry and shifts the ramp off (800, 400), while a tap leaves
        // both the history and the position untouched.
        EXPECT_EQ(app_history_count, c.tap ? 0 : 1);
        EXPECT_EQ(app_wall_pieces_x[ramp] == 800.0f && app_wall_pieces_y[ramp] == 400.0f, c.tap);

        app_editor_selected = -1;  // a tap on the empty wall would only deselect
        d.tap(screen(400, 300), c.slide);
        EXPECT_EQ(sim_live_count(), c.tap ? 1 : 0);
        // Whether it was a tap or a drag, the gesture ends with the editor idle.
        EXPECT_EQ(app_editor_mode, kEditorIdle);
    }
}

TEST_F(Editor, DraggingAPartMovesItAsOneUndoableChange) {
    const int32_t ramp = add(kKindMapleRamp, 800, 400);
    d.drag(screen(800, 400), screen(1000, 300));
    // The tolerance of 1 allows for the mapping from screen back to wall coordinates.
    EXPECT_NEAR(app_wall_pieces_x[ramp], 1000.0f, 1.0f);
    EXPECT_NEAR(app_wall_pieces_y[ramp], 300.0f, 1.0f);
    EXPECT_EQ(app_wall_pieces_held[ramp], 0);
    EXPECT_EQ(app_editor_selected, ramp);
    EXPECT_EQ(app_history_count, 1);
    EXPECT_EQ(d.count(kSoundLift, 420.0f), 1);
    EXPECT_EQ(d.count(kSoundPutDown, 620.0f), 1);
    EXPECT_EQ(app_ui_save_countdown, kSaveDelayTicks - 2);  // armed on release, two ticks ago
    // Undo is checked with exact equality, not EXPECT_NEAR, so it must restore the stored position
    // rather than recompute it.
    d.press_key(TESSEL_KEY_Z);
    EXPECT_EQ(app_wall_pieces_x[ramp], 800.0f);
    EXPECT_EQ(app_wall_pieces_y[ramp], 400.0f);
}

// Undo takes back the hopper's move, and only that: the edit before it stays until the next undo.
TEST_F(Editor, DraggingTheHopperIsOneUndoableChange) {
    const int32_t ramp = add(kKindMapleRamp, 800, 400);
    d.drag(screen(800, 400), screen(900, 450));
    // ASSERT stops the test here, so the counts below rely on exactly one earlier entry.
    ASSERT_EQ(app_history_count, 1);
    // The hopper position is read in wall coordinates, and screen() maps it to the press point.
    const float hx = app_wall_hopper_x;
    const float hy = app_wall_hopper_y;
    d.forget();
    d.drag(screen(hx, hy), screen(hx + 300.0f, hy + 200.0f));
    EXPECT_NEAR(app_wall_hopper_x, hx + 300.0f, 1.0f);
    EXPECT_NEAR(app_wall_hopper_y, hy + 200.0f, 1.0f);
    EXPECT_EQ(app_wall_hopper_held, 0);
    EXPECT_EQ(app_history_count, 2);
    EXPECT_EQ(d.count(kSoundLift, 420.0f), 1);
    EXPECT_EQ(d.count(kSoundPutDown, 620.0f), 1);
    EXPECT_EQ(app_ui_save_countdown, kSaveDelayTicks - 2);
    EXPECT_EQ(sim_live_count(), 0);  // a drag is no tap on the hopper

    d.press_key(TESSEL_KEY_Z);
    // The first undo restores the hopper exactly while the ramp stays near 900, proving that the
    // two entries are separate.
    EXPECT_EQ(app_wall_hopper_x, hx);
    EXPECT_EQ(app_wall_hopper_y, hy);
    EXPECT_NEAR(app_wall_pieces_x[ramp], 900.0f, 1.0f);
    d.press_key(TESSEL_KEY_Z);
    EXPECT_EQ(app_wall_pieces_x[ramp], 800.0f);
}

// The turn handle and the button bar belong to a part that lies still: while it is dragged there is
// nothing to press, and once it is put down they are at its new place.
TEST_F(Editor, WhileAPartIsDraggedItsHandleAndButtonsAreGone) {
    add(kKindMapleRamp, 800, 400);
    d.tap(screen(800, 400));
    // Both widget positions are taken while the part is selected and lying still, and they serve
    // as the reference for after the second drag.
    const Point knob = d.find_widget(kLayerBase, kOverlayKnobId);
    const Point remove = d.find_widget(kLayerBase, kOverlayButtonId + kEditorRemove);

    const Point from = screen(800, 400);
    const Point to = screen(1000, 250);
    // The pointer is pressed and held for a tick before moving, so the motion is read as a drag of
    // the part under it.
    d.pointer(0, from, true);
    d.tick();
    d.move(from, to, 8);
    ASSERT_EQ(app_editor_mode, kEditorDragPart);
    EXPECT_FALSE(d.widget_at(kLayerBase, kOverlayKnobId));  // the scan lets go of the part at its end
    ASSERT_EQ(app_editor_mode, kEditorIdle);
    // The part is picked up again at its new place and dragged back to where it began.
    d.pointer(0, to, true);
    d.tick();
    d.move(to, from, 8);
    ASSERT_EQ(app_editor_mode, kEditorDragPart);
    // Mid-drag, the remove button is as absent as the knob was.
    EXPECT_FALSE(d.widget_at(kLayerBase, kOverlayButtonId + kEditorRemove));

    // Put down where it started: its handle and buttons are back where they were.
    const std::optional<Point> knob_after = d.widget_at(kLayerBase, kOverlayKnobId);
    // Afterwards the part lies still at from, so both widgets must exist again.
    ASSERT_TRUE(knob_after);
    EXPECT_NEAR(knob_after->x, knob.x, 8.0f);  // the scan's step
    EXPECT_NEAR(knob_after->y, knob.y, 8.0f);
    const std::optional<Point> remove_after = d.widget_at(kLayerBase, kOverlayButtonId + kEditorRemove);
    ASSERT_TRUE(remove_after);
    EXPECT_NEAR(remove_after->x, remove.x, 8.0f);
    EXPECT_NEAR(remove_after->y, remove.y, 8.0f);
}

TEST_F(Editor, APartDroppedOnTheShelfIsRemovedAndUndoBringsItBack) {
    const int32_t ramp = add(kKindMapleRamp, 800, 400);
    // The shelf centre comes straight from the layout in screen units, so it bypasses screen().
    const Point shelf{app_layout_shelf_x + app_layout_shelf_w / 2, app_layout_shelf_y + app_layout_shelf_h / 2};
    d.drag(screen(800, 400), shelf, 20);
    EXPECT_EQ(app_wall_pieces_active[ramp], 0);
    // Removing a part also clears the selection, so nothing points at an inactive slot.
    EXPECT_EQ(app_editor_selected, -1);
    EXPECT_EQ(d.count(kSoundLift, 380.0f), 1);
    EXPECT_EQ(app_history_count, 1);
    d.press_key(TESSEL_KEY_Z);
    // Undo must restore exactly one part, not a duplicate, with its old position and nothing held.
    ASSERT_EQ(active_parts(), 1);
    EXPECT_EQ(app_wall_pieces_x[ramp], 800.0f);
    EXPECT_EQ(app_wall_pieces_y[ramp], 400.0f);
    EXPECT_EQ(app_wall_pieces_held[ramp], 0);
}

TEST_F(Editor, ARampDraggedFromTheShelfLandsOnTheWall) {
    // The card centre is read from the layout arrays indexed by kind, in screen units.
    const Point card{app_layout_card_x[kKindMapleRamp] + app_layout_card_w / 2,
                     app_layout_card_y[kKindMapleRamp] + app_layout_card_h / 2};
    const Point target = screen(700, 450);
    d.pointer(0, card, true);
    d.tick();
    d.move(card, {card.x - 60.0f, card.y}, 4);  // sideways: a drag out of the shelf
    EXPECT_EQ(app_editor_mode, kEditorShelfDrag);
    EXPECT_EQ(app_editor_new_kind, kKindMapleRamp);
    // The sideways move has already begun the shelf drag; this leg carries it to the target.
    d.move({card.x - 60.0f, card.y}, target, 20);
    d.pointer(0, target, false);
    d.tick();
    ASSERT_EQ(active_parts(), 1);
    // The new slot is found through the selection, since the drop selects the part it places.
    const int32_t slot = app_editor_selected;
    ASSERT_GE(slot, 0);
    EXPECT_EQ(app_wall_pieces_kind[slot], kKindMapleRamp);
    EXPECT_NEAR(app_wall_pieces_x[slot], 700.0f, 2.0f);
    EXPECT_NEAR(app_wall_pieces_y[slot], 450.0f, 2.0f);
    // The new part takes the catalog's default angle for its kind rather than 0.
    EXPECT_EQ(app_wall_pieces_angle[slot], app_catalog_kinds_default_angle[kKindMapleRamp]);
    EXPECT_EQ(app_wall_pieces_note[slot], 2);
    EXPECT_EQ(app_history_count, 1);
    EXPECT_EQ(d.count(kSoundPutDown, 620.0f), 1);
    EXPECT_GE(app_ui_save_countdown, 0);
}

TEST_F(Editor, TurningBackToTheStartAngleLeavesNoUndoEntry) {
    const int32_t ramp = add(kKindMapleRamp, 800, 400);
    d.tap(screen(800, 400));
    const Point centre = screen(800, 400);
    // The knob is pressed 20 units below the widget's reported y.
    const Point knob{centre.x, d.find_widget(kLayerBase, kOverlayKnobId).y + 20.0f};  // straight above
    // r is centre.y - knob.y, and the point r to the right lies at the same radius a quarter turn
    // on; for example, a knob 100 above the centre gives a point 100 to the right of it.
    const Point right{centre.x + (centre.y - knob.y), centre.y};                      // a quarter turn clockwise
    d.pointer(0, knob, true);
    d.tick();
    EXPECT_EQ(app_editor_mode, kEditorTurn);
    d.move(knob, right, 6);
    // A quarter turn lands on exactly 90.
    EXPECT_EQ(app_wall_pieces_angle[ramp], 90);
    EXPECT_GT(d.count(kSoundSelect, 520.0f), 0);  // the ratchet clicks
    d.move(right, knob, 6);
    d.pointer(0, knob, false);
    d.tick();
    // Returning to 0 before release leaves no history entry, so an entry depends on the angle at
    // release differing from the angle at the press.
    EXPECT_EQ(app_wall_pieces_angle[ramp], 0);
    EXPECT_EQ(app_history_count, 0);

    // Let go elsewhere: one undo entry, and the save is armed.
    d.pointer(0, knob, true);
    d.tick();
    d.move(knob, right, 6);
    d.pointer(0, right, false);
    d.tick();
    EXPECT_EQ(app_wall_pieces_angle[ramp], 90);
    EXPECT_EQ(app_history_count, 1);
    EXPECT_GE(app_ui_save_countdown, 0);
}

TEST_F(Editor, OverlayButtonsFlipRetuneAndRemove) {
    struct Case {
        int32_t kind;
        int32_t action;
    };
    // Each kind is paired with the one action it is tested on.
    const Case cases[] = {
        {kKindTurnaround, kEditorFlip}, {kKindChime, kEditorNextNote}, {kKindWoodBlock, kEditorRemove}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // The loop resets the fixture and clears the wall, so each case begins with one part and
        // an empty history.
        SetUp();
        wall_clear_pieces();
        const int32_t slot = add(c.kind, 800, 400);
        d.tap(screen(800, 400));
        ASSERT_EQ(app_editor_selected, slot);
        // The button is located while its part is selected; the tap on it follows.
        const Point button = d.find_widget(kLayerBase, kOverlayButtonId + c.action);
        d.forget();
        d.tap(button);
        // Every one of the three actions counts as exactly one undoable change.
        EXPECT_EQ(app_history_count, 1);
        EXPECT_GE(app_ui_save_countdown, 0);
        if (c.action == kEditorFlip) {
            EXPECT_EQ(app_wall_pieces_flipped[slot], 1);
            EXPECT_EQ(d.count(kSoundPutDown, 350.0f), 1);
        } else if (c.action == kEditorNextNote) {
            // The note steps up by one to 3.
            EXPECT_EQ(app_wall_pieces_note[slot], 3);
            EXPECT_EQ(d.count(4, 420.0f), 1);  // the chime rings
        } else {
            EXPECT_EQ(app_wall_pieces_active[slot], 0);
            EXPECT_EQ(app_editor_selected, -1);
        }
    }
}

TEST_F(Editor, OnlyTheButtonsOfAKindAreOffered) {
    add(kKindMapleRamp, 800, 400);
    d.tap(screen(800, 400));
    // The remove button is looked up with its result ignored. The loop then checks the flip and
    // next-note buttons, which a ramp must not show.
    d.find_widget(kLayerBase, kOverlayButtonId + kEditorRemove);
    for (int32_t action : {kEditorFlip, kEditorNextNote}) {
        EXPECT_FALSE(d.widget_at(kLayerBase, kOverlayButtonId + action)) << "a ramp offers action " << action;
    }
}

TEST_F(Editor, ASecondFingerPinchesOnEmptyWallButNotWhileDraggingAPart) {
    const float zoom = app_view_zoom;
    const Point a = screen(600, 400);
    const Point b = screen(700, 400);
    d.pointer(0, a, true);
    d.tick();
    d.pointer(1, b, true);
    d.tick();
    // A second finger landing on the empty wall while the first is still down switches to
    // pinching.
    EXPECT_EQ(app_editor_mode, kEditorPinch);
    // Moving finger 1 100 units further from finger 0 widens the spread, so the zoom must grow.
    d.pointer(1, {b.x + 100.0f, b.y}, true);
    d.tick();
    EXPECT_GT(app_view_zoom, zoom);
    d.lift(1);
    d.tick();
    EXPECT_EQ(app_editor_mode, kEditorPressed);  // one finger stays down: nothing more happens
    // Finger 0 releases in place after the pinch; the assertion below shows that this drops no
    // marble.
    d.pointer(0, a, false);
    d.tick();
    d.lift(0);
    d.tick();
    EXPECT_EQ(app_editor_mode, kEditorIdle);
    EXPECT_EQ(sim_live_count(), 0);

    view_reset();
    d.tick();  // the layout takes the new zoom
    const int32_t ramp = add(kKindMapleRamp, 800, 400);
    const Point p = screen(800, 400);
    d.pointer(0, p, true);
    d.tick();
    // A 40-unit move is well past the 12-unit tap slide, so it starts a part drag.
    d.move(p, {p.x + 40.0f, p.y}, 4);
    ASSERT_EQ(app_editor_mode, kEditorDragPart);
    const float before = app_view_zoom;
    // A second finger spreading by 200 changes neither the mode nor the zoom, and the drag keeps
    // its target.
    d.pointer(1, b, true);
    d.tick();
    d.pointer(1, {b.x + 200.0f, b.y}, true);
    d.tick();
    EXPECT_EQ(app_editor_mode, kEditorDragPart);
    EXPECT_EQ(app_view_zoom, before);
    EXPECT_EQ(app_editor_target, ramp);
}

TEST_F(Editor, DraggingTheEmptyWallPansAWideWall) {
    // The wall is set to its widest step so that there is room to pan.
    wall_set_size(kWallStepMax, 0);
    view_reset();
    d.tick();
    // The pointer moves 400 screen units left across empty wall, which pans the view rather than
    // dropping a marble.
    d.drag(screen(900, 400), screen(500, 400));
    EXPECT_GT(app_view_x, 300.0f);
    EXPECT_EQ(sim_live_count(), 0);  // a drag is no tap
}

TEST_F(Editor, HoldingDeleteRemovesOnePart) {
    const int32_t first = add(kKindMapleRamp, 600, 300);
    const int32_t second = add(kKindMapleRamp, 900, 600);
    d.tap(screen(600, 300));
    ASSERT_EQ(app_editor_selected, first);
    // Delete is held down for three ticks rather than pressed once.
    d.key(TESSEL_KEY_DELETE, true);
    d.ticks(3);
    EXPECT_EQ(app_wall_pieces_active[first], 0);
    // Selecting another part while Delete is still held does not remove it.
    d.tap(screen(900, 600));
    // The selection moves to the second part while Delete is still down.
    EXPECT_EQ(app_editor_selected, second);
    d.ticks(3);
    // The held key does not carry over to the new selection: the second part survives.
    EXPECT_EQ(app_wall_pieces_active[second], 1);
    // Once Delete is released, a fresh Backspace press removes the selected part.
    d.key(TESSEL_KEY_DELETE, false);
    d.tick();
    d.press_key(TESSEL_KEY_BACKSPACE);
    EXPECT_EQ(app_wall_pieces_active[second], 0);
}

TEST_F(Editor, KeyboardShortcuts) {
    const int32_t ramp = add(kKindMapleRamp, 800, 400);
    struct Case {
        int usage;
        const char* what;
    };
    const Case cases[] = {{TESSEL_KEY_E, "turn +5"}, {TESSEL_KEY_Q, "turn -5"},    {TESSEL_KEY_SPACE, "drip"},
                          {TESSEL_KEY_M, "sound"},   {TESSEL_KEY_EQUALS, "zoom"},  {TESSEL_KEY_0, "fit"},
                          {TESSEL_KEY_L, "levels"},  {TESSEL_KEY_ESCAPE, "escape"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The selection is restored on each pass, and every watched value is captured just before
        // the key, so each check compares against the state the key met.
        app_editor_selected = ramp;
        const int32_t angle = app_wall_pieces_angle[ramp];
        const int32_t dripping = app_wall_hopper_dripping;
        const int32_t sound = app_settings_sound_on;
        const float zoom = app_view_zoom;
        const int32_t levels = app_ui_levels;
        d.press_key(c.usage);
        switch (c.usage) {
            case TESSEL_KEY_E:
                // angle_normalize is applied to the expected value too, so a turn across the wrap
                // point still matches.
                EXPECT_EQ(app_wall_pieces_angle[ramp], angle_normalize(angle + 5));
                break;
            case TESSEL_KEY_Q:
                EXPECT_EQ(app_wall_pieces_angle[ramp], angle_normalize(angle - 5));
                break;
            case TESSEL_KEY_SPACE:
                EXPECT_NE(app_wall_hopper_dripping, dripping);
                break;
            case TESSEL_KEY_M:
                EXPECT_NE(app_settings_sound_on, sound);
                break;
            case TESSEL_KEY_EQUALS:
                EXPECT_GT(app_view_zoom, zoom);
                break;
            case TESSEL_KEY_0:
                EXPECT_NE(app_view_zoom, zoom);
                break;
            case TESSEL_KEY_L:
                EXPECT_NE(app_ui_levels, levels);
                break;
            case TESSEL_KEY_ESCAPE:
                EXPECT_EQ(app_editor_selected, -1);
                // Escape closes every panel as well as clearing the selection, so the sum of the
                // four flags must be zero.
                EXPECT_EQ(app_ui_levels + app_ui_credits + app_ui_popover + app_ui_size_pop, 0);
                break;
        }
    }
    // Q and E were one undoable change each.
    EXPECT_EQ(app_history_count, 2);
}

TEST_F(Editor, APressOutsideAnOpenPanelClosesItAndDoesNothingElse) {
    app_ui_levels = 1;
    // The tap lands 10 units left of the levels panel's x and 10 below its y, in screen units.
    d.tap({app_layout_levels_x - 10.0f, app_layout_levels_y + 10.0f});
    EXPECT_EQ(app_ui_levels, 0);
    app_ui_popover = 1;
    // A tap on the wall with the popover open only closes it, so no marble appears.
    d.tap(screen(400, 300));
    EXPECT_EQ(app_ui_popover, 0);
    EXPECT_EQ(sim_live_count(), 0);
}

TEST_F(Editor, DraggingAPartToTheBoardEdgeScrollsAWideWall) {
    wall_set_size(kWallStepMax, 0);
    view_reset();
    d.tick();
    const int32_t ramp = add(kKindMapleRamp, 800, 400);
    const Point p = screen(800, 400);
    // The edge point lies 10 units inside the board's right edge, at the ramp's height.
    const Point edge{app_layout_board_x + app_layout_board_w - 10.0f, p.y};
    d.pointer(0, p, true);
    d.tick();
    d.move(p, edge, 10);
    const float x = app_view_x;
    // Holding the part at the edge for ten ticks scrolls the view, and the part moves with it
    // beyond wall x 1600.
    d.ticks(10);
    EXPECT_GT(app_view_x, x);
    EXPECT_GT(app_wall_pieces_x[ramp], 1600.0f);
    // The release ends the drag that is still in progress.
    d.pointer(0, edge, false);
    d.tick();
}

}  // namespace
