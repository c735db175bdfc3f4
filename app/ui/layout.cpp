// Screen layout: every rectangle of app.layout, recomputed from the display's safe area at the start of
// each tick and each render.
//
// Sections, in the order they are computed: safe area · shelf and board · scale and view · frame ·
// shelf contents · board buttons · popover · size panel · zoom buttons · credits · levels.
#include <cmath>
#include <iterator>

#include "app/interaction/interaction.hpp"
#include "app/ui/ui.hpp"
#include "app/world/world.hpp"

// Each loop below fills one of these arrays by a fixed count: 5 rows by 2 cards, the six menu rows
// plus buttons 4 and 0 (indices up to 7), 4 popover items, 2 size rows, 3 zoom buttons, 2 by 3
// save slots, 2 tabs and 2 scroll offsets. The asserts tie those counts to the array sizes.
static_assert(std::size(app_layout_card_x) == 10);
static_assert(std::size(app_layout_button_x) == 8);
static_assert(std::size(app_layout_pop_item_x) == 4);
static_assert(std::size(app_layout_size_row_y) == 2);
static_assert(std::size(app_layout_zoom_y) == 3);
static_assert(std::size(app_layout_slot_x) == 6);
static_assert(std::size(app_layout_tab_x) == 2);
static_assert(std::size(app_ui_scroll) == 2);

namespace {

// The canvas size used when the display gives no usable safe area, or when a full-canvas capture
// is requested.
constexpr float kFallbackW = 2000.0f;
constexpr float kFallbackH = 900.0f;
constexpr float kCardH = 156.0f;
constexpr float kMenuRowH = 92.0f;
constexpr float kPanelButton = 76.0f;
constexpr float kSlotsH = 360.0f;
// Two slot rows share kSlotsH with one 16-unit gap between them, which matches the 16 spacing of
// the slot column in levels(): (360 - 16) / 2 = 172 per row.
constexpr float kSlotH = (kSlotsH - 16.0f) / 2.0f;

// Menu rows of the shelf's second list, top to bottom, as action button indices.
constexpr int32_t kMenuButtons[6] = {1, 2, 3, 5, 6, 7};

// False for NaN, infinity, zero and negatives. It decides whether last layout's board size and
// scale can be divided by when keeping the view centre.
bool positive(float v) { return std::isfinite(v) && v > 0.0f; }

// Scroll offsets live in state and may hold anything after a restore.
float clamp_scroll(float v, float content, float list_h) {
    // The largest offset is content minus visible height, floored at 0, so a list taller than its
    // content cannot scroll. For example, content 1000 in a 700 list with v = 500 clamps to 300. A
    // non-finite v resets to 0.
    const float max = std::fmax(0.0f, content - list_h);
    return std::isfinite(v) ? clampf(v, 0.0f, max) : 0.0f;
}

void safe_area() {
    float x = app_frame_display_safe_x;
    float y = app_frame_display_safe_y;
    float w = app_frame_display_safe_width;
    float h = app_frame_display_safe_height;
    // No display yet (or a display record that is not a number): lay out the full canvas.
    const bool usable = std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h) &&
                        w > 1.0f && h > 1.0f;
    // Width and height must exceed 1 as well as be finite. A full-canvas capture overrides even a
    // usable display area.
    if (!usable || app_ui_capture_full_canvas != 0) {
        x = 0.0f;
        y = 0.0f;
        w = kFallbackW;
        h = kFallbackH;
    }
    app_layout_safe_x = x;
    app_layout_safe_y = y;
    app_layout_safe_w = w;
    app_layout_safe_h = h;
    // ui_begin receives the same rectangle that app_layout_safe_* now records, so every later
    // placement starts from it.
    ui_begin(x, y, w, h);
}

// Shelf, board, scale, view and frame (steps 2 to 6).
void shelf_and_board() {
    // The shelf width is 24% of the safe width, clamped to 300..420, and is taken first from the
    // row's end with an 18-unit gap. A 2000-wide safe area gives 480, clamped to 420, and a
    // 1000-wide one gives 240, raised to 300.
    ui_inset(app_layout_safe_x, app_layout_safe_y, app_layout_safe_w, app_layout_safe_h, 22.0f, 12.0f, 22.0f,
             16.0f);
    ui_push_row_here(kUiFromEnd, 18.0f);
    ui_take(clampf(0.24f * app_layout_safe_w, 300.0f, 420.0f));
    app_layout_shelf_x = ui_rect_x;
    app_layout_shelf_y = ui_rect_y;
    app_layout_shelf_w = ui_rect_w;
    app_layout_shelf_h = ui_rect_h;
    // Whatever the shelf leaves in the row becomes the area that holds the board and its frame.
    ui_take_rest();
    const float area_x = ui_rect_x;
    const float area_y = ui_rect_y;
    const float area_w = ui_rect_w;
    const float area_h = ui_rect_h;
    ui_pop_scope();

    // This is read before the board fields are overwritten. Last layout's board size and total
    // scale give the visible centre in view units. For example, view_x 0, old_w 1000 and old_scale
    // 2 give centre_x 250.
    const float old_w = app_layout_board_w;
    const float old_h = app_layout_board_h;
    const float old_scale = app_layout_base_scale * app_view_zoom;
    const bool keep_centre = positive(old_w) && positive(old_h) && positive(old_scale);
    const float centre_x = app_view_x + old_w / old_scale / 2.0f;
    const float centre_y = app_view_y + old_h / old_scale / 2.0f;

    ui_inset(area_x, area_y, area_w, area_h, 16.0f, 16.0f, 16.0f, 16.0f);
    app_layout_board_x = ui_rect_x;
    app_layout_board_y = ui_rect_y;
    app_layout_board_w = ui_rect_w;
    app_layout_board_h = ui_rect_h;
    // The smaller of the two ratios fits both kViewUnitsW and kViewUnitsH inside the board. The
    // 0.01 floor keeps the scale above zero, which the next layout's old_scale division relies on.
    app_layout_base_scale = std::fmax(
        0.01f, std::fmin(app_layout_board_w / kViewUnitsW, app_layout_board_h / kViewUnitsH));

    // The view is re-centred only on a real size change beyond 0.01, so an unchanged board leaves
    // app_view_x and app_view_y as panning left them. On the first layout keep_centre is false and
    // no re-centring happens.
    const bool resized = std::fabs(app_layout_board_w - old_w) > 0.01f ||
                         std::fabs(app_layout_board_h - old_h) > 0.01f;
    if (keep_centre && resized) {
        app_view_x = centre_x - view_visible_w() / 2.0f;
        app_view_y = centre_y - view_visible_h() / 2.0f;
    }
    view_clamp();
    // This is computed after view_clamp, so it uses app_view_zoom as it stands after that call.
    app_layout_scale = app_layout_base_scale * app_view_zoom;

    // The frame extends 16 beyond the board on every side, which undoes the 16-unit inset above,
    // so the frame covers the whole board area.
    app_layout_frame_x = app_layout_board_x - 16.0f;
    app_layout_frame_y = app_layout_board_y - 16.0f;
    app_layout_frame_w = app_layout_board_w + 32.0f;
    app_layout_frame_h = app_layout_board_h + 32.0f;
}

// Tabs, list area, part cards, hint box and menu buttons (steps 7 to 9).
void shelf_contents() {
    ui_inset(app_layout_shelf_x, app_layout_shelf_y, app_layout_shelf_w, app_layout_shelf_h, 16.0f, 16.0f, 16.0f,
             16.0f);
    // A column holds an 84-tall tab strip, then the list area with 12 between them.
    ui_push_column_here(kUiFromStart, 12.0f);
    ui_take(84.0f);
    app_layout_tab_y = ui_rect_y;
    app_layout_tab_h = ui_rect_h;
    // Two tabs split the strip with one 10-unit gap: (w - 10) / 2 each.
    app_layout_tab_w = (ui_rect_w - 10.0f) / 2.0f;
    ui_push_row_here(kUiFromStart, 10.0f);
    for (float& tab_x : app_layout_tab_x) {
        ui_take(app_layout_tab_w);
        tab_x = ui_rect_x;
    }
    ui_pop_scope();
    ui_take_rest();
    app_layout_list_x = ui_rect_x;
    app_layout_list_y = ui_rect_y;
    app_layout_list_w = ui_rect_w;
    app_layout_list_h = ui_rect_h;
    ui_pop_scope();

    app_layout_parts_content_h = kLayoutPartsContentH;
    app_layout_menu_content_h = kLayoutMenuContentH;
    // Both offsets are clamped against their content heights on every layout, before the lists are
    // placed with them, so a restored or stale value stays in range.
    app_ui_scroll[0] = clamp_scroll(app_ui_scroll[0], kLayoutPartsContentH, app_layout_list_h);
    app_ui_scroll[1] = clamp_scroll(app_ui_scroll[1], kLayoutMenuContentH, app_layout_list_h);
    // Two card columns split the list width with a 12-unit gap.
    app_layout_card_w = (app_layout_list_w - 12.0f) / 2.0f;
    app_layout_card_h = kCardH;

    // The column starts scroll units above the list top and is as tall as the content, not the
    // list, so scrolled rectangles can lie above or below the visible list area.
    ui_push_column(kUiFromStart, app_layout_list_x, app_layout_list_y - app_ui_scroll[0], app_layout_list_w,
                   kLayoutPartsContentH, 12.0f);
    // Card index 2 * row + col runs 0..9 row by row. For example, row 3, col 1 is card 7. A
    // 100-tall hint box follows the last row.
    for (int32_t row = 0; row < 5; ++row) {
        ui_take(kCardH);
        ui_push_row_here(kUiFromStart, 12.0f);
        for (int32_t col = 0; col < 2; ++col) {
            ui_take(app_layout_card_w);
            app_layout_card_x[2 * row + col] = ui_rect_x;
            app_layout_card_y[2 * row + col] = ui_rect_y;
        }
        ui_pop_scope();
    }
    ui_take(100.0f);
    app_layout_hint_x = ui_rect_x;
    app_layout_hint_y = ui_rect_y;
    app_layout_hint_w = ui_rect_w;
    app_layout_hint_h = ui_rect_h;
    ui_pop_scope();

    // The second list reuses the same list rectangle with its own offset, app_ui_scroll[1], so the
    // two lists occupy the same area.
    ui_push_column(kUiFromStart, app_layout_list_x, app_layout_list_y - app_ui_scroll[1], app_layout_list_w,
                   kLayoutMenuContentH, 12.0f);
    // Only these six indices are placed here. Buttons 4 and 0 are placed in board_buttons, so
    // together the two functions set all 8 entries.
    for (int32_t b : kMenuButtons) {
        ui_take(kMenuRowH);
        app_layout_button_x[b] = ui_rect_x;
        app_layout_button_y[b] = ui_rect_y;
        app_layout_button_w[b] = ui_rect_w;
        app_layout_button_h[b] = ui_rect_h;
    }
    ui_pop_scope();
}

// Buttons 4 and 0 at the board's bottom left (step 10).
void board_buttons() {
    ui_inset(app_layout_board_x, app_layout_board_y, app_layout_board_w, app_layout_board_h, 14.0f, 14.0f, 14.0f,
             14.0f);
    // The 180 by 84 box holds exactly two 84-wide buttons with a 12 gap (84 + 12 + 84), aligned to
    // the start and end corner of the board inset by 14.
    ui_place(kUiAlignStart, kUiAlignEnd, ui_rect_x, ui_rect_y, ui_rect_w, ui_rect_h, 180.0f, 84.0f);
    ui_push_row_here(kUiFromStart, 12.0f);
    for (int32_t b : {4, 0}) {
        ui_take(84.0f);
        app_layout_button_x[b] = ui_rect_x;
        app_layout_button_y[b] = ui_rect_y;
        app_layout_button_w[b] = ui_rect_w;
        app_layout_button_h[b] = ui_rect_h;
    }
    ui_pop_scope();
}

// A panel centred over the board, kept inside the safe area with a margin of 12.
float panel_x(float width) {
    // The lower bound is safe_x + 12 and the upper bound leaves 12 after the panel's right edge.
    // For example, with a safe area of 0..2000, a board centre of 790 and width 640, the result is
    // 790 - 320 = 470, which lies inside [12, 1348].
    const float board_centre = app_layout_board_x + app_layout_board_w / 2.0f;
    return clampf(board_centre - width / 2.0f, app_layout_safe_x + 12.0f,
                  app_layout_safe_x + app_layout_safe_w - width - 12.0f);
}

// Starter-walls popover and its four items (step 11).
void popover() {
    app_layout_pop_w = 640.0f;
    app_layout_pop_h = 256.0f;
    app_layout_pop_x = panel_x(app_layout_pop_w);
    app_layout_pop_y = app_layout_board_y + 10.0f;
    // The fourth inset, 76, is larger than the other three 16s and leaves a band free of items.
    // Four items share the inner width with three 12 gaps. For example, 640 - 32 = 608, and (608 -
    // 36) / 4 = 143 per item.
    ui_inset(app_layout_pop_x, app_layout_pop_y, app_layout_pop_w, app_layout_pop_h, 16.0f, 16.0f, 16.0f, 76.0f);
    app_layout_pop_item_y = ui_rect_y;
    app_layout_pop_item_h = ui_rect_h;
    app_layout_pop_item_w = (ui_rect_w - 36.0f) / 4.0f;
    ui_push_row_here(kUiFromStart, 12.0f);
    for (float& item_x : app_layout_pop_item_x) {
        ui_take(app_layout_pop_item_w);
        item_x = ui_rect_x;
    }
    ui_pop_scope();
}

// Wall-size panel: two rows of label, minus, value and plus (step 12).
void size_panel() {
    app_layout_size_w = 560.0f;
    app_layout_size_h = 264.0f;
    app_layout_size_x = panel_x(app_layout_size_w);
    app_layout_size_y = app_layout_board_y + 10.0f;
    app_layout_size_button = kPanelButton;
    ui_inset(app_layout_size_x, app_layout_size_y, app_layout_size_w, app_layout_size_h, 22.0f, 20.0f, 22.0f,
             70.0f);
    ui_push_column_here(kUiFromStart, 14.0f);
    // Each 76-tall row takes a 170-wide label cell, then minus, a 140-wide value and plus, all 10
    // apart. Both rows produce the same x values, so the single minus, value and plus fields are
    // simply rewritten, and only row_y differs per row.
    for (float& row_y : app_layout_size_row_y) {
        ui_take(kPanelButton);
        row_y = ui_rect_y;
        ui_push_row_here(kUiFromStart, 10.0f);
        ui_take(170.0f);
        ui_take(kPanelButton);
        app_layout_size_minus_x = ui_rect_x;
        ui_take(140.0f);
        app_layout_size_value_x = ui_rect_x;
        ui_take(kPanelButton);
        app_layout_size_plus_x = ui_rect_x;
        ui_pop_scope();
    }
    ui_pop_scope();
}

// Three zoom buttons at the board's top right (step 13).
void zoom_buttons() {
    app_layout_zoom_size = kPanelButton;
    ui_inset(app_layout_board_x, app_layout_board_y, app_layout_board_w, app_layout_board_h, 14.0f, 14.0f, 14.0f,
             14.0f);
    // The box height of 3 * 76 + 16 fits three buttons and the column's two 8-unit gaps, placed at
    // the end and start corner of the board inset by 14.
    ui_place(kUiAlignEnd, kUiAlignStart, ui_rect_x, ui_rect_y, ui_rect_w, ui_rect_h, kPanelButton,
             3.0f * kPanelButton + 16.0f);
    app_layout_zoom_x = ui_rect_x;
    ui_push_column_here(kUiFromStart, 8.0f);
    for (float& zoom_y : app_layout_zoom_y) {
        ui_take(kPanelButton);
        zoom_y = ui_rect_y;
    }
    ui_pop_scope();
}

// Credits and levels panels share one size, centred in the safe area (steps 14, 15).
void centred_panel() {
    // The panel is at most 1480 by 780, keeping 40 and 30 free on each side in smaller areas. The
    // 2000 by 900 fallback gives exactly 1480 by 780.
    ui_place(kUiAlignCenter, kUiAlignCenter, app_layout_safe_x, app_layout_safe_y, app_layout_safe_w,
             app_layout_safe_h, std::fmin(1480.0f, app_layout_safe_w - 80.0f),
             std::fmin(780.0f, app_layout_safe_h - 60.0f));
}

void credits() {
    centred_panel();
    app_layout_credits_x = ui_rect_x;
    app_layout_credits_y = ui_rect_y;
    app_layout_credits_w = ui_rect_w;
    app_layout_credits_h = ui_rect_h;
}

void levels() {
    centred_panel();
    app_layout_levels_x = ui_rect_x;
    app_layout_levels_y = ui_rect_y;
    app_layout_levels_w = ui_rect_w;
    app_layout_levels_h = ui_rect_h;
    // The levels content is laid out inside the panel with these insets, in a column of 10-unit
    // gaps.
    ui_inset(ui_rect_x, ui_rect_y, ui_rect_w, ui_rect_h, 44.0f, 30.0f, 44.0f, 26.0f);
    ui_push_column_here(kUiFromStart, 10.0f);

    // A 76-tall header row takes the close button from its end.
    ui_take(kPanelButton);
    ui_push_row_here(kUiFromEnd, 16.0f);
    ui_take(kPanelButton);
    app_layout_levels_close_x = ui_rect_x;
    app_layout_levels_close_y = ui_rect_y;
    ui_pop_scope();

    // A 40-unit band is left empty. screens_levels draws its "Save slots" label around here.
    ui_take(40.0f);
    ui_take(kSlotsH);
    // Three slots per row share the width with two 16 gaps. Each slot holds two buttons with a 16
    // margin at each side and 12 between them. For example, slot_w 400 gives buttons of (400 - 44)
    // / 2 = 178, save at x+16 and load at x+206, ending at x+384, which is 16 before the slot
    // edge.
    app_layout_slot_w = (ui_rect_w - 32.0f) / 3.0f;
    app_layout_slot_h = kSlotH;
    app_layout_slot_button_w = (app_layout_slot_w - 32.0f - 12.0f) / 2.0f;
    app_layout_slot_button_h = kPanelButton;
    ui_push_column_here(kUiFromStart, 16.0f);
    for (int32_t row = 0; row < 2; ++row) {
        ui_take(kSlotH);
        ui_push_row_here(kUiFromStart, 16.0f);
        for (int32_t col = 0; col < 3; ++col) {
            ui_take(app_layout_slot_w);
            const int32_t s = 3 * row + col;
            app_layout_slot_x[s] = ui_rect_x;
            app_layout_slot_y[s] = ui_rect_y;
            app_layout_slot_save_x[s] = ui_rect_x + 16.0f;
            app_layout_slot_load_x[s] = app_layout_slot_save_x[s] + app_layout_slot_button_w + 12.0f;
            // Buttons sit 14 above the slot's bottom edge.
            app_layout_slot_button_y[s] = ui_rect_y + kSlotH - kPanelButton - 14.0f;
        }
        ui_pop_scope();
    }
    ui_pop_scope();

    // Another empty 40 band, then a 76-tall share row with two 330-wide buttons 16 apart. The
    // "Share" label is drawn 34 above share_y.
    ui_take(40.0f);
    ui_take(kPanelButton);
    app_layout_share_y = ui_rect_y;
    app_layout_share_h = ui_rect_h;
    app_layout_share_w = 330.0f;
    ui_push_row_here(kUiFromStart, 16.0f);
    ui_take(app_layout_share_w);
    app_layout_share_copy_x = ui_rect_x;
    ui_take(app_layout_share_w);
    app_layout_share_paste_x = ui_rect_x;
    ui_pop_scope();

    // The note gets whatever height remains. Only its top-left corner is stored, because draw_note
    // needs nothing more.
    ui_take_rest();
    app_layout_note_x = ui_rect_x;
    app_layout_note_y = ui_rect_y;
    ui_pop_scope();
}

}  // namespace

// Every tick and every frame lay the screen out anew through some seventy small scope calls; inlined
// here, they cost about a third of the instructions they cost as calls.
[[gnu::flatten]] void layout_screen() {
    // Order matters: safe_area fills the safe rectangle every later step reads, and
    // shelf_and_board fills the shelf and board that shelf_contents, board_buttons, panel_x and
    // zoom_buttons read.
    safe_area();
    shelf_and_board();
    shelf_contents();
    board_buttons();
    popover();
    size_panel();
    zoom_buttons();
    credits();
    levels();
}
