// The parts shelf: panel, tabs, the part cards and the menu rows, and the list's scroll gesture that
// tells a vertical swipe (scroll) from a sideways one (drag a part out).
//
// Sections: numbers · gesture · cards · menu rows · screen.
#include <cmath>

#include "app/gfx/gfx.hpp"
#include "app/interaction/interaction.hpp"
#include "app/ui/ui.hpp"
#include "app/world/world.hpp"

namespace {

// ---------------------------------------------------------------------------------------------------
// Numbers

constexpr int32_t kTabId = 700;     // + tab
constexpr int32_t kCardId = 200;    // + card
constexpr int32_t kActionId = 100;  // + action button
constexpr int32_t kCardCount = 10;  // part kinds 0..8 and the marble
constexpr int32_t kOpaque = 255;
constexpr float kMoveSquared = 144.0f;  // a pointer has moved once it is more than 12 units away
constexpr float kVerticalBias = 1.2f;   // a move is vertical when |dy| > 1.2 |dx|
constexpr float kHeldDrop = 2.0f;
constexpr int32_t kMenuButtons[6] = {kActionStarterWalls, kActionWallSize, kActionLevels,
                                     kActionMarbleMode,   kActionSound,    kActionCredits};

// Half the drawn height of each kind, wall units, as the scene draws its art.
constexpr float kDrawHalfH[kKindCount] = {8, 8, 7, 8, 37, 33, 6, 11, 27};
constexpr int32_t kCardChimeNote = 2;  // the chime a new part starts as

bool pointer_present() { return ui_input_pointer_id >= 0; }

float list_content_h(int32_t tab) { return tab == 1 ? kLayoutMenuContentH : kLayoutPartsContentH; }

/** The current tab as a list index (a restored value outside 0..1 reads as the parts list). */
int32_t current_tab() { return app_ui_tab == 1 ? 1 : 0; }

bool any_panel_open() {
    return app_ui_popover != 0 || app_ui_size_pop != 0 || app_ui_credits != 0 || app_ui_levels != 0;
}

/** Pointer offset from the gesture's press point. */
struct Move {
    float dx, dy;
    bool moved() const { return dx * dx + dy * dy > kMoveSquared; }
    bool vertical() const { return std::fabs(dy) > kVerticalBias * std::fabs(dx); }
};

Move move_from_press() {
    return {ui_input_pointer_x - app_ui_scroll_press_x, ui_input_pointer_y - app_ui_scroll_press_y};
}

/** The part of a list row inside the list area, as the rectangle it may be hit in; false when none of
 *  it shows. */
bool visible_part(float y, float h, float& top, float& height) {
    const float list_top = app_layout_list_y;
    const float list_bottom = app_layout_list_y + app_layout_list_h;
    top = std::fmax(y, list_top);
    const float bottom = std::fmin(y + h, list_bottom);
    height = bottom - top;
    return height > 0.0f;
}

/** Whether id names a widget of the shelf's lists (a part card or an action button's menu row). */
bool is_list_button(int32_t id) {
    return (id >= kCardId && id < kCardId + kCardCount) || (id >= kActionId && id < kActionId + 8);
}

/** Whether the list's buttons react: not while a scroll gesture runs. */
bool list_live() { return app_ui_scrolling == 0; }

// ---------------------------------------------------------------------------------------------------
// Cards

void draw_card_part(int32_t kind, float ax, float ay, float aw, float ah) {
    float dw = 2.0f * app_catalog_kinds_half_w[kind];
    if (kind == kKindChime) dw = dw * chime_length(kCardChimeNote) / 80.0f;
    const float dh = 2.0f * kDrawHalfH[kind];
    if (!(dw > 0.0f) || !(dh > 0.0f)) return;
    const float s = std::fmin(aw / dw, ah / dh);
    const float w = dw * s;
    const float h = dh * s;
    const float rotation = kind <= kKindClearChute ? 350.0f : 0.0f;
    draw_res_sprite(kSpritePart + kind, rotation, kOpaque, ax + (aw - w) * 0.5f, ay + (ah - h) * 0.5f, w, h);
}

void draw_card_marble(int32_t body, float cx, float cy, float radius) {
    const float d = 2.0f * radius;
    draw_res_sprite(body, 0.0f, kOpaque, cx - radius, cy - radius, d, d);
    draw_res_sprite(kSpriteMarbleShade, 0.0f, kOpaque, cx - radius, cy - radius, d, d);
}

void draw_card(int32_t card) {
    const float x = app_layout_card_x[card];
    const float y = app_layout_card_y[card];
    const float w = app_layout_card_w;
    const float h = app_layout_card_h;
    const bool dragged = app_editor_mode == kEditorShelfDrag && app_editor_new_kind == card;
    const int32_t face = dragged || ui_is_hot(kLayerBase, kCardId + card) != 0 ? 2 : 0;
    draw_panel(face, 6, x, y, w, h, 16.0f);
    const float ax = x + 10.0f;
    const float ay = y + 8.0f;
    const float aw = w - 20.0f;
    const float ah = h - 44.0f;
    if (card < kKindCount) {
        draw_card_part(card, ax, ay, aw, ah);
    } else {
        const float cx = ax + aw * 0.5f;
        const float cy = ay + ah * 0.5f;
        draw_card_marble(kSpriteGlass, cx - 20.0f, cy, 13.0f);
        draw_card_marble(kSpriteSteel, cx + 8.0f, cy + 4.0f, 12.0f);
        draw_card_marble(kSpriteClay + 1, cx + 32.0f, cy - 2.0f, 13.0f);
    }
    ui_centred_text(app_res_font_small, kind_display_name(card), x, w, y + h - 30.0f, 1.0f);
}

void parts_list(int32_t pass) {
    if (pass == 0) {
        shelf_card_drag_check();
        if (!list_live()) return;
        for (int32_t c = 0; c < kCardCount; ++c) {
            float top = 0.0f;
            float height = 0.0f;
            if (!visible_part(app_layout_card_y[c], app_layout_card_h, top, height)) continue;
            ui_button(kLayerBase, kCardId + c, app_layout_card_x[c], top, app_layout_card_w, height);
            if (ui_pressed_now(kLayerBase, kCardId + c) != 0) app_ui_press_card = c;
        }
        return;
    }
    for (int32_t c = 0; c < kCardCount; ++c) draw_card(c);
    const float hx = app_layout_hint_x + 6.0f;
    const float hy = app_layout_hint_y + 6.0f;
    ui_grey_text(app_res_font_small, text_id("Drag a part onto the wall."), hx, hy);
    ui_grey_text(app_res_font_small, text_id("Tap a part to turn it, flip it,"), hx, hy + 26.0f);
    ui_grey_text(app_res_font_small, text_id("or put it back on the shelf."), hx, hy + 52.0f);
}

// ---------------------------------------------------------------------------------------------------
// Menu rows

int32_t menu_label(int32_t button) {
    switch (button) {
        case kActionStarterWalls:
            return text_id("Starter walls");
        case kActionWallSize:
            return text_id("Wall size");
        case kActionLevels:
            return text_id("Levels");
        case kActionMarbleMode: {
            constexpr int32_t modes[4] = {text_id("Mixed marbles"), text_id("Glass marbles"), text_id("Steel marbles"),
                                          text_id("Clay marbles")};
            return modes[clampi(app_settings_marble_mode, 0, 3)];
        }
        case kActionSound:
            return app_settings_sound_on != 0 ? text_id("Sound on") : text_id("Sound off");
        default:
            return text_id("About");
    }
}

void menu_list(int32_t pass) {
    for (int32_t b : kMenuButtons) {
        const int32_t id = kActionId + b;
        const float x = app_layout_button_x[b];
        const float y = app_layout_button_y[b];
        const float w = app_layout_button_w[b];
        const float h = app_layout_button_h[b];
        if (pass == 0) {
            float top = 0.0f;
            float height = 0.0f;
            if (!list_live() || !visible_part(y, h, top, height)) continue;
            if (ui_button(kLayerBase, id, x, top, w, height) != 0) {
                ui_tap_event(x);
                ui_action(b);
            }
            continue;
        }
        const int32_t face = ui_action_open(b) != 0 ? 3 : ui_is_hot(kLayerBase, id) != 0 ? 2 : 0;
        const float dy = ui_is_held(kLayerBase, id) != 0 ? kHeldDrop : 0.0f;
        draw_panel(face, 6, x, y + dy, w, h, 18.0f);
        const float s = h - 24.0f;
        ui_draw_action_button(b, x + 12.0f, y + 12.0f, s);  // moves its own face while held
        ui_ink_text(app_res_font_label, menu_label(b), x + 12.0f + s + 16.0f, y + h * 0.5f - 14.0f + dy, 1.0f);
    }
}

void tabs(int32_t pass) {
    constexpr int32_t labels[2] = {text_id("Parts"), text_id("Menu")};
    for (int32_t t = 0; t < 2; ++t) {
        const float x = app_layout_tab_x[t];
        if (pass == 0) {
            if (ui_button(kLayerBase, kTabId + t, x, app_layout_tab_y, app_layout_tab_w, app_layout_tab_h) != 0) {
                ui_tap_event(x);
                app_ui_tab = t;
            }
            continue;
        }
        const int32_t face = current_tab() == t ? 0 : ui_is_hot(kLayerBase, kTabId + t) != 0 ? 2 : 6;
        draw_panel(face, 6, x, app_layout_tab_y, app_layout_tab_w, app_layout_tab_h, 16.0f);
        ui_centred_text(app_res_font_label, labels[t], x, app_layout_tab_w,
                        app_layout_tab_y + app_layout_tab_h * 0.5f - 14.0f, 1.0f);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Gesture

void shelf_scroll_update() {
    if (app_ui_scroll_end_pending != 0) {
        app_ui_scroll_end_pending = 0;
        app_ui_scrolling = 0;
    }
    if (!pointer_present()) {
        app_ui_scroll_track = 0;
        // A pointer that vanished mid-scroll never reports its release: end the gesture all the same.
        if (app_ui_scrolling != 0) app_ui_scroll_end_pending = 1;
        return;
    }
    if (ui_input_went_down != 0) {
        app_ui_scroll_track = 0;
        const float px = ui_input_pointer_x;
        const float py = ui_input_pointer_y;
        const bool in_list = px >= app_layout_list_x && px < app_layout_list_x + app_layout_list_w &&
                             py >= app_layout_list_y && py < app_layout_list_y + app_layout_list_h;
        if (!any_panel_open() && app_editor_mode != kEditorShelfDrag && in_list) {
            app_ui_scroll_track = 1;
            app_ui_scroll_press_x = px;
            app_ui_scroll_press_y = py;
            app_ui_scroll_start = app_ui_scroll[current_tab()];
        }
    }
    if (app_ui_scroll_track != 0 && ui_input_pointer_down != 0 && app_ui_scrolling == 0) {
        const Move m = move_from_press();
        if (app_editor_mode != kEditorShelfDrag && m.moved() && m.vertical()) {
            app_ui_scrolling = 1;
            // The press belonged to a list button that will not be tested again before the release;
            // left active, it would keep the editor from taking later presses.
            if (ui_active_layer == kLayerBase && is_list_button(ui_active_id)) {
                ui_active_layer = 0;
                ui_active_id = 0;
                ui_active_pointer = -1;
            }
        }
    }
    if (app_ui_scrolling != 0 && ui_input_pointer_down != 0) {
        const int32_t tab = current_tab();
        const float offset = app_ui_scroll_start - (ui_input_pointer_y - app_ui_scroll_press_y);
        app_ui_scroll[tab] = clampf(offset, 0.0f, list_content_h(tab) - app_layout_list_h);
        layout_screen();
    }
    if (ui_input_went_up != 0 || ui_input_pointer_down == 0) {
        app_ui_scroll_track = 0;
        if (app_ui_scrolling != 0) app_ui_scroll_end_pending = 1;
    }
}

void shelf_card_drag_check() {
    if (app_ui_press_card < 0) return;
    if (!pointer_present() || ui_input_pointer_down == 0 || app_ui_scrolling != 0) {
        app_ui_press_card = -1;
        return;
    }
    const Move m = move_from_press();
    if (!m.moved() || m.vertical()) return;
    const int32_t item = app_ui_press_card;
    app_ui_press_card = -1;
    editor_shelf_pick(item);
}

// ---------------------------------------------------------------------------------------------------
// Screen

void screen_shelf(int32_t pass) {
    if (pass != 0)
        draw_panel(1, 6, app_layout_shelf_x, app_layout_shelf_y, app_layout_shelf_w, app_layout_shelf_h, 22.0f);
    tabs(pass);
    if (pass != 0) gfx_push_clip(app_layout_list_x, app_layout_list_y, app_layout_list_w, app_layout_list_h);
    if (current_tab() == 0) {
        parts_list(pass);
    } else {
        menu_list(pass);
    }
    if (pass != 0) gfx_pop_clip();
}
