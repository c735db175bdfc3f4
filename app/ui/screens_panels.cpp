// The two small panels over the board: the starter walls and the wall size.
#include <cmath>

#include "app/gfx/gfx.hpp"
#include "app/interaction/interaction.hpp"
#include "app/persist/persist.hpp"
#include "app/ui/ui.hpp"
#include "app/world/world.hpp"

namespace {

// Starter-wall button ids are 400 plus the wall index, so wall 2 is widget 402 on the
// starter-walls layer.
constexpr int32_t kItemId = 400;        // + starter wall
// For example, the plus button of the height row (axis 1) is 600 + 2 + 1 = 603.
constexpr int32_t kSizeButtonId = 600;  // + 2 x axis + (0 minus, 1 plus)
constexpr int32_t kIconPlus = 15;
constexpr int32_t kIconMinus = 16;
constexpr int32_t kThumbColor = 7;
constexpr int32_t kDotDisc = 3;

// ---------------------------------------------------------------------------------------------------
// Starter-wall thumbnails: lines in fractions of the picture area.

struct Stroke {
    float x1, y1, x2, y2;
};
constexpr Stroke kCascade[] = {
    {0.10f, 0.22f, 0.62f, 0.32f}, {0.38f, 0.48f, 0.90f, 0.40f}, {0.10f, 0.62f, 0.62f, 0.74f}};
constexpr Stroke kChimeGarden[] = {{0.18f, 0.30f, 0.42f, 0.30f}, {0.58f, 0.62f, 0.82f, 0.62f}};
constexpr float kChimeDots[3][2] = {{0.30f, 0.52f}, {0.50f, 0.38f}, {0.70f, 0.30f}};
constexpr Stroke kWorkshop[] = {{0.08f, 0.20f, 0.40f, 0.30f},
                                {0.40f, 0.30f, 0.44f, 0.52f},
                                {0.44f, 0.52f, 0.78f, 0.60f},
                                {0.78f, 0.60f, 0.77f, 0.76f}};

struct Area {
    float x, y, w, h;
};

// Maps a stroke's fractions into the area. With an area at x 100 and w 200, an x1 of 0.10 lands at
// 120.
void stroke(const Area& a, const Stroke& s) {
    gfx_line(a.x + s.x1 * a.w, a.y + s.y1 * a.h, a.x + s.x2 * a.w, a.y + s.y2 * a.h, 0.49f, 0.62f, 0.525f, 1.0f);
}

void draw_thumbnail(int32_t wall, const Area& a) {
    // The background goes in first so every stroke, disc and rectangle of the thumbnail draws over
    // it.
    draw_palette_rect(a.x, a.y, a.w, a.h, kThumbColor, 1.0f);
    switch (wall) {
        case 0:
            for (const Stroke& s : kCascade) stroke(a, s);
            break;
        case 1:
            // The dots are drawn before the strokes, so the strokes lie on top of them.
            for (const auto& d : kChimeDots) draw_disc(kDotDisc, a.x + d[0] * a.w, a.y + d[1] * a.h, 10.0f);
            for (const Stroke& s : kChimeGarden) stroke(a, s);
            break;
        case 2:
            for (const Stroke& s : kWorkshop) stroke(a, s);
            // This rectangle spans 0.72..0.82 across and 0.76..0.84 down, so it sits just under
            // the end of the last workshop stroke at (0.77, 0.76).
            draw_palette_rect(a.x + 0.72f * a.w, a.y + 0.76f * a.h, 0.10f * a.w, 0.08f * a.h, 3, 1.0f);
            break;
        default:
            break;  // the empty wall
    }
}

void choose_starter_wall(int32_t wall) {
    // This runs before the load, so the state it records is the wall as it was before the change.
    history_push();
    starter_wall_load(wall);
    view_reset();
    // After loading, the selection is set to -1 and the panel is closed; the save request comes
    // last, once the new wall is in place.
    app_editor_selected = -1;
    app_ui_popover = 0;
    persist_request_save();
}

}  // namespace

void screen_starter_walls(int32_t pass) {
    // Both passes return at once while the panel is closed. All items share one row y, width and
    // height, and each takes its x from the layout.
    if (app_ui_popover == 0) return;
    const float y = app_layout_pop_item_y;
    const float w = app_layout_pop_item_w;
    const float h = app_layout_pop_item_h;
    if (pass == 0) {
        for (int32_t i = 0; i < kStarterWallCount; ++i) {
            const float x = app_layout_pop_item_x[i];
            if (ui_button(kLayerStarterWalls, kItemId + i, x, y, w, h) != 0) {
                // As with every click, the tap event comes before the action.
                ui_tap_event(x);
                choose_starter_wall(i);
            }
        }
        return;
    }
    const float px = app_layout_pop_x;
    const float py = app_layout_pop_y;
    draw_panel(0, 6, px, py, app_layout_pop_w, app_layout_pop_h, 20.0f);
    for (int32_t i = 0; i < kStarterWallCount; ++i) {
        const float x = app_layout_pop_item_x[i];
        // An item shows its lit face when it is the current preset or when the pointer is over it.
        const bool lit = app_ui_preset == i || ui_is_hot(kLayerStarterWalls, kItemId + i) != 0;
        draw_panel(lit ? 2 : 1, 6, x, y, w, h, 14.0f);
        // The picture is inset 12 on the sides and top and leaves 76 at the bottom for the name (h
        // - 60) and the subtitle (h - 30). With h = 300, it runs from y + 12 to y + 236.
        draw_thumbnail(i, {x + 12.0f, y + 12.0f, w - 24.0f, h - 76.0f});
        ui_centred_text(app_res_font_label, starter_wall_name(i), x, w, y + h - 60.0f, 1.0f);
        ui_centred_text(app_res_font_small, starter_wall_subtitle(i), x, w, y + h - 30.0f, 1.0f);
    }
    const float line_y = app_layout_pop_y + app_layout_pop_h - 64.0f;
    ui_grey_text(app_res_font_small, text_id("Sounds: made by this toy's own generator, released under CC0 1.0."),
                 px + 22.0f, line_y);
    ui_grey_text(app_res_font_small, text_id("Full credits: About, in the Menu tab of the shelf."), px + 22.0f,
                 line_y + 26.0f);
}

void screen_wall_size(int32_t pass) {
    if (app_ui_size_pop == 0) return;
    const float x = app_layout_size_x;
    const float s = app_layout_size_button;
    const int32_t steps[2] = {app_wall_width_step, app_wall_height_step};
    // Pass 1 draws the panel before the buttons so they appear on it; the buttons run in both
    // passes because ui_icon_button takes the pass itself.
    if (pass != 0) draw_panel(0, 6, x, app_layout_size_y, app_layout_size_w, app_layout_size_h, 20.0f);
    for (int32_t axis = 0; axis < 2; ++axis) {
        const float y = app_layout_size_row_y[axis];
        const int32_t id = kSizeButtonId + 2 * axis;
        // Minus is enabled only while the step is above 0 and plus only below kWallStepMax, so
        // these buttons keep each step within 0..kWallStepMax.
        if (ui_icon_button(app_layout_size_minus_x, y, s, pass, kLayerWallSize, id, kIconMinus,
                           steps[axis] > 0 ? 1 : 0) != 0) {
            wall_step_size(axis, -1);
        }
        if (ui_icon_button(app_layout_size_plus_x, y, s, pass, kLayerWallSize, id + 1, kIconPlus,
                           steps[axis] < kWallStepMax ? 1 : 0) != 0) {
            wall_step_size(axis, 1);
        }
        // Pass 0 stops here, after the buttons, since labels and values are only drawn.
        if (pass == 0) continue;
        ui_ink_text(app_res_font_label, axis == 0 ? text_id("Width") : text_id("Height"), x + 22.0f, y + 14.0f, 1.0f);
        const float dimension = axis == 0 ? app_wall_width : app_wall_height;
        // Truncated as an integer: 16..40 wide, 8..20 high (a restored wall of any size stays drawable).
        const float units = dimension / 100.0f;
        // A non-finite quotient reads as 0, and the clamp keeps the float-to-int conversion in
        // range. For example, 2450 gives 24.5 and shows as 24.
        const int32_t value = std::isfinite(units) ? static_cast<int32_t>(clampf(units, 0.0f, 1.0e6f)) : 0;
        const float vw = number_width(app_res_font_label, value);
        // The number is centred in a 140-wide box that starts at the value column and is drawn in
        // palette colour 4.
        draw_number(app_res_font_label, value, ui_align(kUiAlignCenter, app_layout_size_value_x, 140.0f, vw),
                    y + s * 0.5f - 14.0f, 4);
    }
    // The hint line sits 52 above the panel's bottom and is drawn in pass 1 only.
    if (pass != 0) {
        ui_grey_text(app_res_font_small, text_id("Bigger walls scroll: drag the wall or use the arrow keys."),
                     x + 22.0f, app_layout_size_y + app_layout_size_h - 52.0f);
    }
}
