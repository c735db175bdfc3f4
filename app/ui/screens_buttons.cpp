// The tick's interface pass, the action buttons and their actions, the board and zoom buttons, and
// the widget helpers the screens share (tap event, texts, text and icon buttons).
//
// Sections: widget helpers · action buttons · board and zoom buttons · interface pass.
#include "app/gfx/gfx.hpp"
#include "app/interaction/interaction.hpp"
#include "app/persist/persist.hpp"
#include "app/ui/ui.hpp"
#include "app/world/world.hpp"

namespace {

constexpr int32_t kInk = 4;
constexpr float kTapStrength = 500.0f;
constexpr int32_t kOpaque = 255;
constexpr int32_t kDimmed = 90;
// Action buttons use ids 100..107 and zoom buttons 620..622. The credits (500, 510..523) and
// levels (640..671) ids lie outside both ranges.
constexpr int32_t kActionButtonId = 100;  // + b
constexpr int32_t kZoomButtonId = 620;    // + view command
constexpr int32_t kIconPlus = 15;
constexpr int32_t kIconMinus = 16;
constexpr int32_t kIconFit = 17;
constexpr int32_t kShadowDisc = 6;
constexpr float kHeldDrop = 2.0f;
// Zoom in stays enabled only while app_view_zoom is below this value.
constexpr float kZoomInLimit = 2.499f;

/** Icon cell of action button b (button 5 draws marbles instead). */
int32_t action_icon(int32_t button) {
    // Drip and sound icons switch cells with their setting. Marble mode and any other index fall
    // to -1, and ui_draw_action_button returns before drawing an icon for marble mode.
    switch (button) {
        case kActionUndo:
            return 2;
        case kActionStarterWalls:
            return 5;
        case kActionWallSize:
            return 13;
        case kActionLevels:
            return 14;
        case kActionDrip:
            return app_wall_hopper_dripping != 0 ? 1 : 0;
        case kActionSound:
            return app_settings_sound_on != 0 ? 3 : 4;
        case kActionCredits:
            return 11;
        default:
            return -1;
    }
}

/** A marble body with the shade over it, centred at (cx, cy). */
void draw_marble(int32_t body, float cx, float cy, float radius) {
    // The shade is drawn second on the same square, so it lies over the body.
    const float d = 2.0f * radius;
    draw_res_sprite(body, 0.0f, kOpaque, cx - radius, cy - radius, d, d);
    draw_res_sprite(kSpriteMarbleShade, 0.0f, kOpaque, cx - radius, cy - radius, d, d);
}

/** The marble mode's picture of button 5 centred at (cx, cy): the three materials side by side for
 *  mixed marbles, else one marble of the mode's material. */
void draw_mode_marbles(float cx, float cy) {
    // Modes 1..3 draw one radius-15 marble. Any other value, including 0, draws three radius-9
    // marbles 19 apart, so the 18-wide marbles leave 1 unit between them.
    switch (app_settings_marble_mode) {
        case 1:
            draw_marble(kSpriteGlass + 1, cx, cy, 15.0f);
            break;
        case 2:
            draw_marble(kSpriteSteel, cx, cy, 15.0f);
            break;
        case 3:
            draw_marble(kSpriteClay + 1, cx, cy, 15.0f);
            break;
        default:
            draw_marble(kSpriteGlass + 1, cx - 19.0f, cy, 9.0f);
            draw_marble(kSpriteSteel, cx, cy, 9.0f);
            draw_marble(kSpriteClay + 1, cx + 19.0f, cy, 9.0f);
            break;
    }
}

/** Opens the panel behind flag when it was closed; closes every panel either way. */
void toggle_panel(int32_t& flag) {
    // The flag is read before ui_close_panels clears it. Pressing an open panel's button therefore
    // closes everything, and pressing a closed one opens only that panel.
    const int32_t was_open = flag;
    ui_close_panels();
    if (was_open == 0) flag = 1;
}

// Pass 0 handles input and any other pass draws. Drawing uses the layout width as the square size,
// while the height only matters for the hit test.
void action_button(int32_t pass, int32_t button) {
    const float x = app_layout_button_x[button];
    const float y = app_layout_button_y[button];
    const float w = app_layout_button_w[button];
    if (pass == 0) {
        if (ui_button(kLayerBase, kActionButtonId + button, x, y, w, app_layout_button_h[button]) != 0) {
            ui_tap_event(x);
            ui_action(button);
        }
        return;
    }
    ui_draw_action_button(button, x, y, w);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Widget helpers

void ui_tap_event(float x) { ui_event_sound(kTapStrength, view_to_wall_x(x), 0.0f, kSoundUiTap); }

void ui_ink_text(int32_t font, int32_t text, float x, float y, float alpha) {
    const PaletteColor c = palette_color(kInk);
    gfx_text(font, text, x, y, c.r, c.g, c.b, alpha);
}

void ui_grey_text(int32_t font, int32_t text, float x, float y) {
    gfx_text(font, text, x, y, 0.478f, 0.514f, 0.549f, 1.0f);
}

void ui_centred_text(int32_t font, int32_t text, float x, float w, float y, float alpha) {
    ui_ink_text(font, text, ui_align(kUiAlignCenter, x, w, text_width(font, text)), y, alpha);
}

// The function returns 1 only on pass 0 for an enabled, triggered button, and the draw pass always
// returns 0. A disabled button is never hit-tested, gets no hot face or press drop, and draws its
// label at alpha 0.4. The layer is always kLayerLevels.
int32_t ui_text_button(int32_t pass, int32_t id, int32_t label, int32_t enabled, float x, float y, float w, float h) {
    if (pass == 0) {
        if (enabled == 0 || ui_button(kLayerLevels, id, x, y, w, h) == 0) return 0;
        ui_tap_event(x);
        return 1;
    }
    const bool live = enabled != 0;
    const float dy = live && ui_is_held(kLayerLevels, id) != 0 ? kHeldDrop : 0.0f;
    const int32_t face = live && ui_is_hot(kLayerLevels, id) != 0 ? 2 : 0;
    draw_panel(face, kShadowDisc, x, y + dy, w, h, 14.0f);
    ui_centred_text(app_res_font_label, label, x, w, y + h * 0.5f - 14.0f + dy, live ? 1.0f : 0.4f);
    return 0;
}

// The shadow disc sits 3 lower and does not move with the press drop. The icon covers the middle
// 60%, inset 20% from each edge, and is dimmed to alpha 90 when disabled.
int32_t ui_icon_button(float x, float y, float size, int32_t pass, int32_t layer, int32_t id, int32_t icon,
                       int32_t enabled) {
    if (pass == 0) {
        if (enabled == 0 || ui_button(layer, id, x, y, size, size) == 0) return 0;
        ui_tap_event(x);
        return 1;
    }
    const bool live = enabled != 0;
    const float dy = live && ui_is_held(layer, id) != 0 ? kHeldDrop : 0.0f;
    const float cx = x + size * 0.5f;
    const float cy = y + size * 0.5f;
    draw_disc(kShadowDisc, cx, cy + 3.0f, size);
    draw_disc(live && ui_is_hot(layer, id) != 0 ? 2 : 0, cx, cy + dy, size);
    draw_icon(icon, 0, live ? kOpaque : kDimmed, x + 0.2f * size, y + 0.2f * size + dy, 0.6f * size);
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// Action buttons

int32_t ui_action_open(int32_t button) {
    // Only the four panel buttons can report open, and each reads its own panel flag.
    switch (button) {
        case kActionStarterWalls:
            return app_ui_popover != 0 ? 1 : 0;
        case kActionWallSize:
            return app_ui_size_pop != 0 ? 1 : 0;
        case kActionLevels:
            return app_ui_levels != 0 ? 1 : 0;
        case kActionCredits:
            return app_ui_credits != 0 ? 1 : 0;
        default:
            return 0;
    }
}

void ui_draw_action_button(int32_t button, float x, float y, float size) {
    const int32_t id = kActionButtonId + button;
    const bool open = ui_action_open(button) != 0;
    const float dy = ui_is_held(kLayerBase, id) != 0 ? kHeldDrop : 0.0f;
    const float cx = x + size * 0.5f;
    const float cy = y + size * 0.5f;
    draw_disc(kShadowDisc, cx, cy + 3.0f, size);
    // The open face (3) takes precedence over hot (2), and hot over plain (0).
    draw_disc(open ? 3 : ui_is_hot(kLayerBase, id) != 0 ? 2 : 0, cx, cy + dy, size);
    if (button == kActionMarbleMode) {
        draw_mode_marbles(cx, cy + dy);
        return;
    }
    // Undo is dimmed whenever history_can_undo reports nothing to undo. The button is still drawn
    // and still hit-tested.
    const int32_t alpha = button == kActionUndo && history_can_undo() == 0 ? kDimmed : kOpaque;
    draw_icon(action_icon(button), open ? 1 : 0, alpha, x + 0.18f * size, y + 0.18f * size + dy, 0.64f * size);
}

void ui_close_panels() {
    app_ui_popover = 0;
    app_ui_size_pop = 0;
    app_ui_credits = 0;
    app_ui_levels = 0;
}

// Every branch that changes saved state ends in persist_request_save.
void ui_action(int32_t button) {
    switch (button) {
        case kActionUndo:
            // The selection is cleared and a save requested only when history_undo reports that it
            // undid something.
            if (history_undo() != 0) {
                app_editor_selected = -1;
                persist_request_save();
            }
            break;
        case kActionStarterWalls:
            toggle_panel(app_ui_popover);
            break;
        case kActionWallSize:
            toggle_panel(app_ui_size_pop);
            break;
        case kActionLevels:
            toggle_panel(app_ui_levels);
            // Opening the levels panel clears any old note. Closing it leaves the note as it is.
            if (app_ui_levels != 0) {
                app_ui_levels_note = 0;
                app_ui_levels_note_ticks = 0;
            }
            break;
        case kActionDrip:
            hopper_toggle_dripping();
            persist_request_save();
            break;
        case kActionMarbleMode:
            // A mode restored from arbitrary bytes still steps into 0..3.
            app_settings_marble_mode = mod_floor(clampi(app_settings_marble_mode, 0, 3) + 1, 4);
            persist_request_save();
            break;
        case kActionSound:
            app_settings_sound_on = app_settings_sound_on != 0 ? 0 : 1;
            app_ui_sound_toggled = 1;
            persist_request_save();
            break;
        case kActionCredits:
            toggle_panel(app_ui_credits);
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------------------------------------------
// Board and zoom buttons

void screen_board_buttons(int32_t pass) {
    // Drip is handled before undo on both passes.
    action_button(pass, kActionDrip);
    action_button(pass, kActionUndo);
}

void screen_zoom_buttons(int32_t pass) {
    const int32_t icons[3] = {kIconPlus, kIconMinus, kIconFit};
    // Zoom out is enabled only more than 0.001 above view_min_zoom. Fit is always enabled. Index i
    // matches the icon order and is passed unchanged to view_command.
    const int32_t enabled[3] = {app_view_zoom < kZoomInLimit ? 1 : 0, app_view_zoom > view_min_zoom() + 0.001f ? 1 : 0,
                                1};
    for (int32_t i = 0; i < 3; ++i) {
        if (ui_icon_button(app_layout_zoom_x, app_layout_zoom_y[i], app_layout_zoom_size, pass, kLayerBase,
                           kZoomButtonId + i, icons[i], enabled[i]) != 0) {
            view_command(i);
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Interface pass

void ui_update() {
    // When several flags are set, credits wins over levels, levels over the popover, and the
    // popover over the size panel. With none set, modal is 0.
    const int32_t modal = app_ui_credits != 0    ? kLayerCredits
                          : app_ui_levels != 0   ? kLayerLevels
                          : app_ui_popover != 0  ? kLayerStarterWalls
                          : app_ui_size_pop != 0 ? kLayerWallSize
                                                 : 0;
    // The modal layer is set before input is read and before any screen runs its pass 0. The
    // screens run from the panels down to the shelf and the board and zoom buttons.
    ui_set_modal(modal);
    ui_input_from_frame();
    shelf_scroll_update();
    screen_credits(0);
    screen_levels(0);
    screen_starter_walls(0);
    screen_wall_size(0);
    editor_overlay(0);
    screen_shelf(0);
    screen_board_buttons(0);
    screen_zoom_buttons(0);
}
