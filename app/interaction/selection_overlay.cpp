// The selection overlay: the turn handle beyond the selected part's top side and the bar of its
// buttons (flip, next note, remove) below its bottom side, both following the part's angle.
#include <cmath>

#include "app/gfx/gfx.hpp"
#include "app/interaction/interaction.hpp"
#include "app/ui/ui.hpp"
#include "app/world/world.hpp"

namespace {

constexpr float kHandleSize = 84.0f;
constexpr float kButtonSize = 80.0f;
constexpr float kButtonStep = 88.0f;
// Reach in wall units is the larger of 58 wall units and 58 window units, so the handle never
// comes closer than 58 on screen when zoomed out. At scale 0.5 this is fmax(58, 116) = 116 wall
// units.
constexpr float kReach = 58.0f;        // logical units beyond the part's half height
constexpr float kChimeReach = 104.0f;  // at least, for a chime and its strings
constexpr int32_t kFlipIcon = 8;
constexpr int32_t kNoteIcon = 9;
constexpr int32_t kRemoveIcon = 7;

struct Overlay {
    float cx, cy;        // the part's centre on screen
    float hx, hy;        // the turn handle's centre on screen
    float bar_x, bar_y;  // top left of the button bar
    int32_t actions[3];  // available actions, in order
    int32_t count;
};

// The handle sits on the part's up direction (sin a, -cos a) at `reach` beyond its centre, and the
// button bar is centred on the opposite point. At angle 0 the handle is straight above and the bar
// straight below. Worked example: half height 20 at scale 0.5 gives reach 20 + 116 = 136 wall
// units.
Overlay overlay_of(int32_t slot) {
    Overlay o{};
    const int32_t kind = app_wall_pieces_kind[slot];
    const float x = app_wall_pieces_x[slot];
    const float y = app_wall_pieces_y[slot];
    const auto [cos_a, sin_a] = degrees_cos_sin(app_wall_pieces_angle[slot]);
    float reach = app_catalog_kinds_half_h[kind] + std::fmax(kReach, kReach / view_scale());
    // Chimes keep at least 104 wall units. This applies even when their half height plus the zoom
    // term is smaller.
    if (kind == kKindChime) reach = std::fmax(kChimeReach, reach);

    o.cx = view_to_screen_x(x);
    o.cy = view_to_screen_y(y);
    o.hx = view_to_screen_x(x + sin_a * reach);
    o.hy = view_to_screen_y(y - cos_a * reach);

    // Flip appears only for a turnaround and next note only for a chime. Remove is always last, so
    // `count` fits in `actions[3]`.
    if (kind == kKindTurnaround) o.actions[o.count++] = kEditorFlip;
    if (kind == kKindChime) o.actions[o.count++] = kEditorNextNote;
    o.actions[o.count++] = kEditorRemove;
    // Buttons sit 88 apart with an 8-unit gap after each except the last. Two buttons give 2 x 88
    // - 8 = 168, and one gives 80.
    const float bar_w = static_cast<float>(o.count) * kButtonStep - 8.0f;
    const float bx = app_layout_board_x;
    const float by = app_layout_board_y;
    o.bar_x =
        clampf(view_to_screen_x(x - sin_a * reach) - bar_w * 0.5f, bx + 6.0f, bx + app_layout_board_w - bar_w - 6.0f);
    // Subtracting 40, half a button, centres the bar on the point. It is then kept 6 units inside
    // the board, with room for the 80-tall buttons.
    o.bar_y = clampf(view_to_screen_y(y + cos_a * reach) - 40.0f, by + 6.0f, by + app_layout_board_h - 86.0f);
    return o;
}

// Any action other than flip or next note gets the remove icon.
int32_t action_icon(int32_t action) {
    if (action == kEditorFlip) return kFlipIcon;
    if (action == kEditorNextNote) return kNoteIcon;
    return kRemoveIcon;
}

void draw_overlay(const Overlay& o) {
    gfx_line(o.cx, o.cy, o.hx, o.hy, 0.49f, 0.62f, 0.525f, 0.9f);
    draw_disc(3, o.cx, o.cy, 12.0f);
    // While a turn is under way the handle is drawn 3 units larger on each side. Its hit area
    // stays at 84.
    const float grow = app_editor_mode == kEditorTurn ? 3.0f : 0.0f;
    const float half = kHandleSize * 0.5f + grow;
    draw_res_sprite(kSpriteKnob, 0.0f, 255, o.hx - half, o.hy - half, 2.0f * half, 2.0f * half);
    for (int32_t i = 0; i < o.count; ++i) {
        const int32_t action = o.actions[i];
        const float x = o.bar_x + kButtonStep * static_cast<float>(i);
        // A held button is drawn 2 units lower. It is looked up by the same id `kOverlayButtonId +
        // action` that the input pass registered.
        const float y = o.bar_y + (ui_is_held(kLayerBase, kOverlayButtonId + action) != 0 ? 2.0f : 0.0f);
        // The first disc is drawn 2 units lower and sits under the second, which is the button's
        // face.
        draw_disc(6, x + 40.0f, y + 42.0f, kButtonSize);
        draw_disc(2, x + 40.0f, y + 40.0f, kButtonSize);
        draw_icon(action_icon(action), 0, 255, x + 8.0f, y + 8.0f, 64.0f);
    }
}

}  // namespace

// Input and drawing both rebuild the overlay from the same state, so hit areas match what is
// drawn. There is no overlay while the part is held, and a kind outside the catalog is rejected
// before overlay_of indexes the catalog with it.
void editor_overlay(int32_t draw) {
    const int32_t slot = app_editor_selected;
    if (piece_valid(slot) == 0 || app_wall_pieces_held[slot] != 0) return;
    const int32_t kind = app_wall_pieces_kind[slot];
    if (kind < 0 || kind >= kKindCount) return;
    const Overlay o = overlay_of(slot);
    if (draw != 0) {
        draw_overlay(o);
        return;
    }
    const float half = kHandleSize * 0.5f;
    ui_button(kLayerBase, kOverlayKnobId, o.hx - half, o.hy - half, kHandleSize, kHandleSize);
    // A turn starts only on the tick the handle goes down, not while it stays held.
    if (ui_pressed_now(kLayerBase, kOverlayKnobId) != 0) editor_begin_turn();
    for (int32_t i = 0; i < o.count; ++i) {
        const int32_t action = o.actions[i];
        const float x = o.bar_x + kButtonStep * static_cast<float>(i);
        // Each button's id depends on its action, not on its place in the bar. A remove button
        // therefore keeps id 302 whether it is first or third.
        if (ui_button_in_pass(0, kLayerBase, kOverlayButtonId + action, x, o.bar_y, kButtonSize, kButtonSize) != 0) {
            editor_command(action);
        }
    }
}
