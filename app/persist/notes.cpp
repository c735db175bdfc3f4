// Notes of the levels panel: what a slot or share action did, shown for a few seconds.
#include "app/persist/persist.hpp"

// Kind and slot share one number: kind 2 with slot 4 gives 24. This stays distinct only while the
// slot is 0..9.
void ui_show_note(int32_t kind, int32_t slot) {
    app_ui_levels_note = kind * 10 + slot;
    app_ui_levels_note_ticks = kNoteTicks;
}

// A note shown with 300 ticks is cleared on the 300th call. A count already at zero or below is
// left alone.
void ui_note_tick() {
    if (app_ui_levels_note_ticks <= 0) return;
    app_ui_levels_note_ticks -= 1;
    if (app_ui_levels_note_ticks == 0) app_ui_levels_note = 0;
}

int32_t note_text(int32_t kind) {
    switch (kind) {
        case kNoteSaved:
            return text_id("Saved to slot");
        case kNoteLoaded:
            return text_id("Loaded slot");
        case kNoteSlotEmpty:
            return text_id("Nothing saved in slot");
        case kNoteCopied:
            return text_id("Code copied. Paste it anywhere to share this wall.");
        case kNoteCopyFailed:
            return text_id("Could not copy the code.");
        case kNotePasted:
            return text_id("Loaded the wall from the clipboard.");
        case kNoteClipboardEmpty:
            return text_id("The clipboard has no wall code.");
        // This also covers kNoteNotACode and any unknown kind.
        default:
            return text_id("That is not a wall code.");
    }
}
