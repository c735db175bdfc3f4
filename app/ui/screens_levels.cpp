// The levels panel: six save slots with their summaries, copying and pasting wall codes, and the note
// that reports how the last of these went.
#include "app/gfx/gfx.hpp"
#include "app/persist/persist.hpp"
#include "app/ui/ui.hpp"
#include "app/world/world.hpp"

namespace {

// Save uses 650..655 and load 660..665, one per slot index.
constexpr int32_t kCloseId = 640;
constexpr int32_t kSaveId = 650;  // + slot
constexpr int32_t kLoadId = 660;  // + slot
constexpr int32_t kCopyId = 670;
constexpr int32_t kPasteId = 671;
constexpr int32_t kIconClose = 12;
constexpr int32_t kInk = 4;
constexpr float kCloseSize = 76.0f;

/** Draws n and then text after it; returns the x after the text. */
float number_then_text(int32_t font, int32_t n, int32_t text, float x, float y) {
    draw_number(font, n, x, y, kInk);
    const float after = x + number_width(font, n);
    ui_ink_text(font, text, after, y, 1.0f);
    return after + text_width(font, text);
}

/** "Empty", or the slot's part count and its wall size W by H (16..40 by 8..20). */
void slot_summary(int32_t slot, float x, float y) {
    const int32_t font = app_res_font_small;
    if (slot_has_wall(slot) == 0) {
        ui_ink_text(font, text_id("Empty"), x, y, 1.0f);
        return;
    }
    number_then_text(font, app_persist_slot_parts[slot], text_id(" parts"), x, y);
    // Stored steps are clamped before use, so out-of-range restored values still give a size in
    // range. The size in hundredths is divided by 100 and truncated toward zero.
    const int32_t ws = clampi(app_persist_slot_width_step[slot], 0, kWallStepMax);
    const int32_t hs = clampi(app_persist_slot_height_step[slot], 0, kWallStepMax);
    const int32_t w = static_cast<int32_t>((kWallBaseWidth + kWallWidthPerStep * static_cast<float>(ws)) / 100.0f);
    const int32_t h = static_cast<int32_t>((kWallBaseHeight + kWallHeightPerStep * static_cast<float>(hs)) / 100.0f);
    const float after = number_then_text(font, w, text_id(" by "), x, y + 26.0f);
    draw_number(font, h, after, y + 26.0f, kInk);
}

// The buttons run on both passes, and only the panel, number and summary are limited to drawing.
// Load is enabled only when the slot holds a wall.
void slot_card(int32_t pass, int32_t s) {
    const float x = app_layout_slot_x[s];
    const float y = app_layout_slot_y[s];
    if (pass != 0) {
        draw_panel(1, 6, x, y, app_layout_slot_w, app_layout_slot_h, 16.0f);
        draw_number(app_res_font_label, s + 1, x + 18.0f, y + 14.0f, kInk);
        slot_summary(s, x + 76.0f, y + 16.0f);
    }
    const float by = app_layout_slot_button_y[s];
    const float bw = app_layout_slot_button_w;
    const float bh = app_layout_slot_button_h;
    if (ui_text_button(pass, kSaveId + s, text_id("Save"), 1, app_layout_slot_save_x[s], by, bw, bh) != 0) {
        slot_save(s);
    }
    if (ui_text_button(pass, kLoadId + s, text_id("Load"), slot_has_wall(s), app_layout_slot_load_x[s], by, bw, bh) !=
        0) {
        slot_load(s);
    }
}

/** The current note: its text, and for kinds 1..3 the slot number 8 units after it. */
void draw_note() {
    // The note packs a kind and a slot: kind = note / 10 and slot = note % 10. For example, 23 is
    // kind 2, slot 3, shown as slot number 4. Notes of zero or below draw nothing.
    const int32_t note = app_ui_levels_note;
    if (note <= 0) return;
    const int32_t kind = note / 10;
    const int32_t slot = note % 10;
    const int32_t font = app_res_font_small;
    const int32_t text = note_text(kind);
    ui_ink_text(font, text, app_layout_note_x, app_layout_note_y, 1.0f);
    if (kind >= kNoteSaved && kind <= kNoteSlotEmpty) {
        draw_number(font, slot + 1, app_layout_note_x + text_width(font, text) + 8.0f, app_layout_note_y, kInk);
    }
}

}  // namespace

// The close disc is 76 across and centred 38 into the button, with its shadow 2 lower. The
// headings are placed from the close button's y and the share row's y, both taken from the layout.
void screen_levels(int32_t pass) {
    if (app_ui_levels == 0) return;
    const float cx = app_layout_levels_close_x;
    const float cy = app_layout_levels_close_y;
    if (pass == 0) {
        if (ui_button(kLayerLevels, kCloseId, cx, cy, kCloseSize, kCloseSize) != 0) app_ui_levels = 0;
    } else {
        const float x = app_layout_levels_x;
        const float y = app_layout_levels_y;
        draw_panel(0, 6, x, y, app_layout_levels_w, app_layout_levels_h, 24.0f);
        draw_disc(6, cx + 38.0f, cy + 40.0f, kCloseSize);
        draw_disc(ui_is_hot(kLayerLevels, kCloseId) != 0 ? 2 : 1, cx + 38.0f, cy + 38.0f, kCloseSize);
        draw_icon(kIconClose, 0, 255, cx + 14.0f, cy + 14.0f, 48.0f);
        ui_ink_text(app_res_font_title, text_id("Levels"), x + 44.0f, y + 34.0f, 1.0f);
        ui_ink_text(app_res_font_label, text_id("Save slots"), x + 44.0f, cy + 72.0f, 1.0f);
        ui_ink_text(app_res_font_label, text_id("Share"), x + 44.0f, app_layout_share_y - 34.0f, 1.0f);
    }
    // Slot cards and share buttons take part in both passes. The note is drawn only on the draw
    // pass and last, after everything else.
    for (int32_t s = 0; s < kSlotCount; ++s) slot_card(pass, s);
    const float sy = app_layout_share_y;
    const float sw = app_layout_share_w;
    const float sh = app_layout_share_h;
    if (ui_text_button(pass, kCopyId, text_id("Copy code"), 1, app_layout_share_copy_x, sy, sw, sh) != 0) {
        share_copy_code();
    }
    if (ui_text_button(pass, kPasteId, text_id("Paste code"), 1, app_layout_share_paste_x, sy, sw, sh) != 0) {
        share_paste_code();
    }
    if (pass != 0) draw_note();
}
