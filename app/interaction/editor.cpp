// The wall editor: one state machine over pointer 0 and the keyboard, advanced once a tick after the
// interface's input pass.
//
// Sections: geometry · sounds · press, drag and release · turning · commands · pinch · keyboard ·
// the tick.
#include <cmath>
#include <iterator>

#include "app/interaction/interaction.hpp"
#include "app/persist/persist.hpp"
#include "app/ui/ui.hpp"
#include "app/world/world.hpp"
#include "tessel/host_frame.h"

// One previous-key slot is needed per shortcut. The 14 entries of kShortcuts fit in these 16
// slots, as checked below the table.
static_assert(std::size(app_editor_key_prev) == 16);

namespace {

// Compared against squared distances, so 144 corresponds to 12 units.
constexpr float kMoveThresholdSq = 144.0f;  // a pointer has moved beyond 12 logical units
constexpr float kPickMargin = 36.0f;        // logical units around a part that still pick it
// The pick margin in wall units never falls below this value, however far the view is zoomed in.
constexpr float kPickMarginMinWall = 10.0f;
constexpr float kEdgeBand = 80.0f;   // edge scrolling starts this close to the view's edge
constexpr float kEdgeSpeed = 18.0f;  // logical units a tick at the very edge
constexpr float kPinchMinDistance = 40.0f;
constexpr int32_t kNewPartNote = 2;
constexpr int32_t kChimeSurface = 4;  // a chime's own sound

// ---------------------------------------------------------------------------------------------
// Geometry

bool inside(float px, float py, float x, float y, float w, float h) {
    // The rectangle is half-open: the left and top edges count as inside and the right and bottom
    // edges do not. A zero width or height contains nothing.
    return x <= px && px < x + w && y <= py && py < y + h;
}

bool inside_board(float px, float py) {
    return inside(px, py, app_layout_board_x, app_layout_board_y, app_layout_board_w, app_layout_board_h);
}

bool inside_shelf(float px, float py) {
    return inside(px, py, app_layout_shelf_x, app_layout_shelf_y, app_layout_shelf_w, app_layout_shelf_h);
}

// Converts pointer 0's logical screen position into wall coordinates through the current view.
WallPoint pointer_wall() { return {view_to_wall_x(app_editor_pointer_sx), view_to_wall_y(app_editor_pointer_sy)}; }

bool pointer_moved() {
    const float dx = app_editor_pointer_sx - app_editor_press_sx;
    const float dy = app_editor_pointer_sy - app_editor_press_sy;
    // Squared distances avoid a square root. The test is strictly greater, so a movement of
    // exactly 12 units is not yet a move.
    return dx * dx + dy * dy > kMoveThresholdSq;
}

/** Half the pick width of a part: its catalog half width, or a chime's bar length + 12. */
float pick_half_w(int32_t slot) {
    // The catalog is indexed by kind without a range check here, so the caller must pass a slot
    // whose kind is in 0..kKindCount-1. pick_piece filters out other kinds first.
    const int32_t kind = app_wall_pieces_kind[slot];
    if (kind == kKindChime) return chime_length(app_wall_pieces_note[slot]) + 12.0f;
    return app_catalog_kinds_half_w[kind];
}

/** The part under a wall point within margin m, the one added last winning; -1 for none. */
int32_t pick_piece(float wx, float wy, float m) {
    // Scans from the highest slot down, so where parts overlap the highest active slot under the
    // point is returned.
    for (int32_t slot = kPieceCapacity - 1; slot >= 0; --slot) {
        if (app_wall_pieces_active[slot] == 0) continue;
        const int32_t kind = app_wall_pieces_kind[slot];
        if (kind < 0 || kind >= kKindCount) continue;
        const WallPoint local = piece_wall_to_local(slot, wx, wy);
        // A box test on the point's local offsets from piece_wall_to_local. For example, with a
        // half width of 20 and a margin of 10, |x| up to 30 picks the part.
        if (std::fabs(local.x) <= pick_half_w(slot) + m && std::fabs(local.y) <= app_catalog_kinds_half_h[kind] + m) {
            return slot;
        }
    }
    return -1;
}

bool selection_valid() { return piece_valid(app_editor_selected) != 0; }

void deselect() { app_editor_selected = -1; }

// ---------------------------------------------------------------------------------------------
// Sounds: short interface clicks at a wall point, as contact events

void sound_at_piece(int32_t sound, float strength, int32_t slot) {
    // The click is placed at the part's wall position, so it is positioned like any other contact
    // sound.
    ui_event_sound(strength, app_wall_pieces_x[slot], app_wall_pieces_y[slot], sound);
}

void sound_at_hopper(int32_t sound, float strength) {
    ui_event_sound(strength, app_wall_hopper_x, app_wall_hopper_y, sound);
}

// ---------------------------------------------------------------------------------------------
// Press, drag and release

void editor_press() {
    const float px = app_editor_pointer_sx;
    const float py = app_editor_pointer_sy;
    // Every press first becomes Pressed. If the press is swallowed by a panel, the editor stays
    // Pressed until release, and editor_release ignores that mode.
    app_editor_mode = kEditorPressed;
    // Disarmed on each press, so a drag that starts near the edge does not scroll until the
    // pointer has come well inside.
    app_editor_edge_armed = 0;
    // Open panels take the press before the wall does. A press outside the credits closes them,
    // and any press here ends the press handling.
    if (app_ui_credits != 0) {
        if (!inside(px, py, app_layout_credits_x, app_layout_credits_y, app_layout_credits_w, app_layout_credits_h)) {
            app_ui_credits = 0;
        }
        return;
    }
    if (app_ui_levels != 0) {
        if (!inside(px, py, app_layout_levels_x, app_layout_levels_y, app_layout_levels_w, app_layout_levels_h)) {
            app_ui_levels = 0;
        }
        return;
    }
    // Any press closes both popovers, wherever it lands, and does nothing else.
    if (app_ui_popover != 0 || app_ui_size_pop != 0) {
        app_ui_popover = 0;
        app_ui_size_pop = 0;
        return;
    }
    if (!inside_board(px, py)) return;
    const WallPoint w = pointer_wall();
    // The hopper is tested before the parts, so it wins where the two overlap.
    if (hopper_hit(w.x, w.y) != 0) {
        app_editor_mode = kEditorPressHopper;
        // The grab offset keeps the grabbed point under the pointer during the drag instead of
        // jumping the hopper's centre to it.
        app_editor_grab_dx = app_wall_hopper_x - w.x;
        app_editor_grab_dy = app_wall_hopper_y - w.y;
        return;
    }
    // The screen margin is converted into wall units, with a floor. For example, scale 2 gives 18
    // wall units, while scale 4 gives 9, which is raised to 10.
    const float margin = std::fmax(kPickMarginMinWall, kPickMargin / view_scale());
    const int32_t slot = pick_piece(w.x, w.y, margin);
    if (slot >= 0) {
        app_editor_mode = kEditorPressPart;
        app_editor_target = slot;
        app_editor_grab_dx = app_wall_pieces_x[slot] - w.x;
        app_editor_grab_dy = app_wall_pieces_y[slot] - w.y;
        return;
    }
    // A press on empty wall becomes a pan once it moves. Otherwise it is settled on release.
    app_editor_mode = kEditorPressWall;
}

/** Scrolls the view while something is dragged near its edge, once the pointer has been well inside. */
void edge_scroll() {
    const int32_t mode = app_editor_mode;
    // Only drags of a part, the hopper or a shelf item scroll the view. Pans and presses do not.
    if (mode != kEditorDragPart && mode != kEditorDragHopper && mode != kEditorShelfDrag) return;
    const float px = app_editor_pointer_sx;
    const float py = app_editor_pointer_sy;
    if (!inside_board(px, py)) return;
    const float dl = px - app_layout_board_x;
    const float dr = app_layout_board_x + app_layout_board_w - px;
    const float dt = py - app_layout_board_y;
    const float db = app_layout_board_y + app_layout_board_h - py;
    // The pointer must once have been more than kEdgeBand from all four edges before edge
    // scrolling starts.
    if (dl > kEdgeBand && dr > kEdgeBand && dt > kEdgeBand && db > kEdgeBand) {
        app_editor_edge_armed = 1;
        return;
    }
    if (app_editor_edge_armed == 0) return;
    // Gives -1..0 near the start edge and 0..1 near the end edge, and the start edge is tested
    // first. For example, 20 units from the left gives -(80-20)/80 = -0.75, so the view pans -13.5
    // screen units per tick.
    const auto factor = [](float near_start, float near_end) {
        if (near_start < kEdgeBand) return -(kEdgeBand - near_start) / kEdgeBand;
        if (near_end < kEdgeBand) return (kEdgeBand - near_end) / kEdgeBand;
        return 0.0f;
    };
    const float scale = view_scale();
    // Dividing by the scale turns the screen speed into wall units, so scrolling looks equally
    // fast at every zoom.
    view_pan_by(kEdgeSpeed * factor(dl, dr) / scale, kEdgeSpeed * factor(dt, db) / scale);
}

// Declared ahead so that editor_drag can call it. It is defined after editor_begin_turn.
void editor_turn_step();

void editor_drag() {
    edge_scroll();
    const WallPoint w = pointer_wall();
    // Recorded on every tick, including the tick of release, because editor_release reads these
    // fields and pointer_step calls the drag before the release.
    app_editor_drag_wx = w.x;
    app_editor_drag_wy = w.y;
    app_editor_over_shelf = inside_shelf(app_editor_pointer_sx, app_editor_pointer_sy) ? 1 : 0;
    app_editor_over_wall = inside_board(app_editor_pointer_sx, app_editor_pointer_sy) ? 1 : 0;

    // The anchor is the wall point under the pointer at the moment the press turns into a pan.
    if (app_editor_mode == kEditorPressWall && pointer_moved()) {
        app_editor_mode = kEditorPan;
        app_editor_anchor_wx = w.x;
        app_editor_anchor_wy = w.y;
    }
    if (app_editor_mode == kEditorPan) {
        // Keeps the anchored wall point under the pointer at the current zoom.
        view_anchor(app_editor_anchor_wx, app_editor_anchor_wy, app_editor_pointer_sx, app_editor_pointer_sy,
                    app_view_zoom);
    }

    // A part is lifted only once the pointer has moved. The history snapshot is taken before the
    // part is held, so undo restores the part as it was before the drag.
    if (app_editor_mode == kEditorPressPart && pointer_moved()) {
        const int32_t slot = app_editor_target;
        // If the target has vanished since the press, the mode drops back to Pressed, so the
        // release does nothing.
        if (piece_valid(slot) == 0) {
            app_editor_mode = kEditorPressed;
            return;
        }
        history_push();
        piece_set_held(slot, 1);
        app_editor_selected = slot;
        app_editor_mode = kEditorDragPart;
        sound_at_piece(kSoundLift, 420.0f, slot);
    } else if (app_editor_mode == kEditorPressHopper && pointer_moved()) {
        history_push();
        app_wall_hopper_held = 1;
        deselect();
        app_editor_mode = kEditorDragHopper;
        sound_at_hopper(kSoundLift, 420.0f);
    }

    if (app_editor_mode == kEditorDragPart) {
        // The target is checked again on every tick because it may be removed while it is being
        // dragged.
        if (piece_valid(app_editor_target) != 0) {
            wall_move_piece(app_editor_target, app_editor_drag_wx + app_editor_grab_dx,
                            app_editor_drag_wy + app_editor_grab_dy);
        }
    } else if (app_editor_mode == kEditorDragHopper) {
        hopper_move(app_editor_drag_wx + app_editor_grab_dx, app_editor_drag_wy + app_editor_grab_dy);
    } else if (app_editor_mode == kEditorTurn) {
        editor_turn_step();
    }
}

void editor_release() {
    const int32_t mode = app_editor_mode;
    const WallPoint w = pointer_wall();
    const int32_t target = app_editor_target;
    // The mode is read and then reset before dispatch, so every case ends idle, including the
    // early breaks.
    app_editor_mode = kEditorIdle;
    switch (mode) {
        case kEditorPressPart:
            if (piece_valid(target) == 0) break;
            // Tapping the part that is already selected deselects it.
            if (app_editor_selected == target) {
                deselect();
            } else {
                app_editor_selected = target;
                sound_at_piece(kSoundSelect, 300.0f, target);
            }
            break;
        case kEditorDragPart:
            if (piece_valid(target) == 0) break;
            // A drop over the shelf removes the part. The snapshot taken when it was lifted lets
            // undo bring it back.
            if (app_editor_over_shelf != 0) {
                sound_at_piece(kSoundLift, 380.0f, target);
                wall_remove_piece(target);
                deselect();
            } else {
                piece_set_held(target, 0);
                sound_at_piece(kSoundPutDown, 620.0f, target);
            }
            persist_request_save();
            break;
        case kEditorPressHopper:
            hopper_drop();
            break;
        case kEditorDragHopper:
            app_wall_hopper_held = 0;
            sound_at_hopper(kSoundPutDown, 620.0f);
            persist_request_save();
            break;
        case kEditorShelfDrag: {
            // A shelf item released anywhere other than the wall is discarded without a snapshot.
            if (app_editor_over_wall == 0) break;
            const int32_t item = app_editor_new_kind;
            // A marble is placed without a history snapshot or a save request.
            if (item == kShelfItemMarble) {
                place_marble_at(w.x, w.y);
                break;
            }
            if (item < 0 || item >= kKindCount) break;
            history_push();
            const int32_t slot = wall_add_piece(item, w.x, w.y, app_catalog_kinds_default_angle[item], 0, kNewPartNote);
            if (slot < 0) break;  // the wall is full: the snapshot stays and nothing else happens
            app_editor_selected = slot;
            sound_at_piece(kSoundPutDown, 620.0f, slot);
            persist_request_save();
            break;
        }
        case kEditorTurn:
            // If the part ends at the angle it started from, the snapshot pushed in
            // editor_begin_turn is dropped.
            if (selection_valid() && app_wall_pieces_angle[app_editor_selected] == app_editor_rotate_start_angle) {
                history_drop();  // turned back to where it started: nothing to undo
            } else {
                persist_request_save();
            }
            break;
        case kEditorPressWall:
            // A tap on empty wall first clears a selection, and only a tap with nothing selected
            // places a marble.
            if (app_editor_selected >= 0) {
                deselect();
            } else {
                place_marble_at(w.x, w.y);
            }
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------------------------------------
// Turning

/** atan2 in degrees (y, x) by a polynomial, as the turn handle has always measured it. */
float atan2_degrees(float y, float x) {
    const float ax = std::fabs(x);
    const float ay = std::fabs(y);
    // A pointer at the centre itself gives 0 instead of dividing zero by zero.
    if (ax < 0.000001f && ay < 0.000001f) return 0.0f;
    const float t = std::fmin(ax, ay) / std::fmax(ax, ay);
    const float s = t * t;
    // Arctangent of a ratio t in 0..1 by an odd polynomial. For example, (1, 1) gives t = 1 and p
    // ≈ 0.78519 rad, which is about 44.99 degrees.
    float p = ((-0.046496473f * s + 0.15931422f) * s - 0.32762277f) * s * t + t;
    // The result is then reflected into the right octant, half-plane and sign from the magnitudes
    // and signs of x and y.
    if (ay > ax) p = 1.5707963f - p;
    if (x < 0.0f) p = 3.1415927f - p;
    if (y < 0.0f) p = -p;
    return p * 57.29578f;
}

/** An angle in degrees snapped to the nearest multiple of 5 and brought into 0..359. */
int32_t snap_to_5(float a) {
    const float q = a / 5.0f;
    // Saturate first: the pointer may hold any float after a restore.
    if (!(std::fabs(q) < 1.0e8f)) return 0;
    int32_t i = static_cast<int32_t>(q);
    const float frac = q - static_cast<float>(i);
    // Positive halves round up and negative halves round toward zero. For example, 12.5 gives 15,
    // but -12.5 gives -10, which becomes 350.
    if (frac >= 0.5f) i += 1;
    if (frac < -0.5f) i -= 1;
    return angle_normalize(5 * i);
}

}  // namespace

void editor_begin_turn() {
    // A turn only starts from idle with a valid selection. The starting angle is kept so that the
    // release can tell whether anything changed.
    if (app_editor_mode != kEditorIdle || !selection_valid()) return;
    history_push();
    app_editor_mode = kEditorTurn;
    app_editor_rotate_start_angle = app_wall_pieces_angle[app_editor_selected];
}

namespace {

void editor_turn_step() {
    const int32_t slot = app_editor_selected;
    if (piece_valid(slot) == 0) return;
    const float cx = view_to_screen_x(app_wall_pieces_x[slot]);
    const float cy = view_to_screen_y(app_wall_pieces_y[slot]);
    // The +90 makes the angle 0 when the pointer is straight above the part's centre: screen y
    // grows downward, so atan2 gives -90 there. A pointer straight to the right gives 90.
    const int32_t angle = snap_to_5(atan2_degrees(app_editor_pointer_sy - cy, app_editor_pointer_sx - cx) + 90.0f);
    const int32_t old = app_wall_pieces_angle[slot];
    if (angle == old) return;
    piece_set_angle(slot, angle);
    // Uses the shorter way round. For example, from 355 to 10, d = normalize(-345) = 15, which
    // makes 3 clicks, and a d of 200 becomes 160.
    int32_t d = angle_normalize(angle - old);
    if (d > 180) d = 360 - d;
    // Snapping makes any real change at least 5 degrees, so at least one click sounds.
    const int32_t clicks = clampi(d / 5, 1, 4);
    // A ratchet: one click per 5 degrees turned, up to four, spread over the tick's sound.
    for (int32_t i = 0; i < clicks; ++i) {
        events_push(kSoundSelect, 0, -1, 520.0f, app_wall_pieces_x[slot], app_wall_pieces_y[slot], 180 * i, -1);
    }
}

// ---------------------------------------------------------------------------------------------
// Pinch

float finger_distance() {
    const float dx = app_frame_pointers_x_logical[1] - app_frame_pointers_x_logical[0];
    const float dy = app_frame_pointers_y_logical[1] - app_frame_pointers_y_logical[0];
    // Floored at kPinchMinDistance, so a pinch that starts with the fingers almost touching does
    // not make the zoom ratio jump.
    return std::fmax(kPinchMinDistance, sqrt_approx(dx * dx + dy * dy));
}

void pinch_step() {
    const float mx = (app_frame_pointers_x_logical[0] + app_frame_pointers_x_logical[1]) * 0.5f;
    const float my = (app_frame_pointers_y_logical[0] + app_frame_pointers_y_logical[1]) * 0.5f;
    const float distance = finger_distance();
    // The first pinch tick records the baseline distance, the zoom and the wall point under the
    // midpoint. Later ticks scale the zoom by the distance ratio, so 100 growing to 150 at zoom 1
    // gives zoom 1.5.
    if (app_editor_mode != kEditorPinch) {
        app_editor_mode = kEditorPinch;
        app_editor_pinch_dist = distance;
        app_editor_pinch_zoom = app_view_zoom;
        app_editor_anchor_wx = view_to_wall_x(mx);
        app_editor_anchor_wy = view_to_wall_y(my);
    }
    view_anchor(app_editor_anchor_wx, app_editor_anchor_wy, mx, my,
                app_editor_pinch_zoom * distance / app_editor_pinch_dist);
}

bool pinch_applies() {
    // Needs two fingers down and a press, pan or pinch in progress. A second finger during a drag
    // or turn does not zoom.
    if (app_frame_pointer_count <= 1) return false;
    if (app_frame_pointers_is_down[0] == 0 || app_frame_pointers_is_down[1] == 0) return false;
    const int32_t mode = app_editor_mode;
    return mode == kEditorPinch || mode == kEditorPressPart || mode == kEditorPressHopper || mode == kEditorPressWall ||
           mode == kEditorPan;
}

// ---------------------------------------------------------------------------------------------
// Pointer and keyboard steps

void pointer_step() {
    int32_t down = 0;
    int32_t released = 0;
    int32_t pressed = 0;
    // Only pointer 0 drives the editor. With no pointers, down stays 0, so any gesture in progress
    // is released.
    if (app_frame_pointer_count >= 1) {
        app_editor_pointer_sx = app_frame_pointers_x_logical[0];
        app_editor_pointer_sy = app_frame_pointers_y_logical[0];
        down = app_frame_pointers_is_down[0];
        released = app_frame_pointers_went_up[0];
        pressed = app_frame_pointers_went_down[0];
    }
    if (pinch_applies()) {
        pinch_step();
        app_editor_pointer_was_down = 1;
        return;
    }
    // After a pinch the mode becomes Pressed, so lifting the last finger neither places a marble
    // nor deselects.
    if (app_editor_mode == kEditorPinch) app_editor_mode = kEditorPressed;  // one finger stays down
    if (pressed != 0) {
        app_editor_press_sx = app_editor_pointer_sx;
        app_editor_press_sy = app_editor_pointer_sy;
        // A press starts a gesture only when the editor is idle and no interface widget holds the
        // input.
        if (app_editor_mode == kEditorIdle && ui_active_id == 0) editor_press();
    }
    if (app_editor_mode != kEditorIdle) {
        editor_drag();
        // A pointer that is no longer down ends the gesture even when no release was reported. The
        // drag step runs first on that tick.
        if (released != 0 || down == 0) editor_release();
    }
    app_editor_pointer_was_down = down;
}

void delete_selected() {
    // Delete and Backspace do nothing without a valid selection.
    if (selection_valid()) editor_command(kEditorRemove);
}

void escape() {
    deselect();
    ui_close_panels();
}

struct Shortcut {
    int32_t usage;  // USB HID keyboard usage
    void (*action)();
};

// One slot of app.editor.key_prev each, in slot order.
constexpr Shortcut kShortcuts[] = {
    {TESSEL_KEY_SPACE, [] { ui_action(kActionDrip); }},
    {TESSEL_KEY_M, [] { ui_action(kActionSound); }},
    {TESSEL_KEY_Z, [] { ui_action(kActionUndo); }},
    {TESSEL_KEY_DELETE, delete_selected},
    {TESSEL_KEY_BACKSPACE, delete_selected},
    {TESSEL_KEY_Q, [] { editor_turn_by(-5); }},
    {TESSEL_KEY_E, [] { editor_turn_by(5); }},
    {TESSEL_KEY_ESCAPE, escape},
    {TESSEL_KEY_EQUALS, [] { view_command(0); }},
    {TESSEL_KEY_KP_PLUS, [] { view_command(0); }},
    {TESSEL_KEY_MINUS, [] { view_command(1); }},
    {TESSEL_KEY_KP_MINUS, [] { view_command(1); }},
    {TESSEL_KEY_0, [] { view_command(2); }},
    {TESSEL_KEY_L, [] { ui_action(kActionLevels); }},
};
static_assert(std::size(kShortcuts) <= std::size(app_editor_key_prev));

void keyboard_step() {
    for (int32_t slot = 0; slot < static_cast<int32_t>(std::size(kShortcuts)); ++slot) {
        // Each slot keeps its own previous state, so an action fires only on the tick its key goes
        // down, and holding the key does not repeat it.
        const int32_t now = app_frame_keys[kShortcuts[slot].usage] != 0 ? 1 : 0;
        const int32_t before = app_editor_key_prev[slot];
        app_editor_key_prev[slot] = now;
        if (now != 0 && before == 0) kShortcuts[slot].action();
    }
    // Keyboard panning runs after the shortcuts on every tick.
    view_keyboard_pan();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Commands

void editor_command(int32_t action) {
    const int32_t slot = app_editor_selected;
    if (piece_valid(slot) == 0) return;
    // Other actions are refused before the snapshot, so they leave no empty undo step.
    if (action != kEditorFlip && action != kEditorNextNote && action != kEditorRemove) return;
    history_push();
    if (action == kEditorFlip) {
        piece_toggle_flip(slot);
        sound_at_piece(kSoundPutDown, 350.0f, slot);
    } else if (action == kEditorNextNote) {
        piece_cycle_note(slot);
        // The chime rings its new note and swings.
        events_push(kChimeSurface, 0, -1, 420.0f, app_wall_pieces_x[slot], app_wall_pieces_y[slot], 0, slot);
        // A swing is started on the chime by raising its wobble velocity.
        app_fx_wobble_v[slot] += 2.5f;
    } else {
        sound_at_piece(kSoundLift, 500.0f, slot);
        wall_remove_piece(slot);
        deselect();
    }
    persist_request_save();
}

void editor_turn_by(int32_t degrees) {
    const int32_t slot = app_editor_selected;
    if (piece_valid(slot) == 0) return;
    history_push();
    // Snapshots first so that each key press is one undo step, then saves.
    piece_set_angle(slot, wrap_add(app_wall_pieces_angle[slot], degrees));
    sound_at_piece(kSoundSelect, 500.0f, slot);
    persist_request_save();
}

void editor_shelf_pick(int32_t item) {
    // A shelf pick is ignored while another gesture is in progress. It clears the selection and
    // the edge-scroll arming.
    if (app_editor_mode != kEditorIdle) return;
    app_editor_mode = kEditorShelfDrag;
    app_editor_new_kind = item;
    deselect();
    app_editor_edge_armed = 0;
    ui_event_sound(260.0f, app_wall_width, 0.0f, kSoundLift);
}

void editor_update() {
    // Within the tick the order is the note ticker, then the pointer, then the keyboard.
    ui_note_tick();
    pointer_step();
    keyboard_step();
    // A selection whose part vanished during the tick, through removal, undo or a load, is cleared
    // here.
    if (!selection_valid()) app_editor_selected = -1;
}
