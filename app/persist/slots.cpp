// Save slots and sharing: walls kept in six slots, and codes moved through the clipboard. Every load
// is one undoable change; anything that is not a wall code leaves the wall and the history as they were.
#include <algorithm>

#include "app/interaction/interaction.hpp"
#include "app/persist/persist.hpp"
#include "app/world/world.hpp"

namespace {

// Two ticks instead of the usual automatic-save delay, so a saved slot reaches storage almost at
// once.
constexpr int32_t kSlotSaveDelayTicks = 2;  // a slot reaches storage almost at once

bool slot_in_range(int32_t slot) { return slot >= 0 && slot < kSlotCount; }

}  // namespace

// This records the size steps and part count of the last scan, so the code must have just been
// scanned; slot_save and persist_load_all do that. At most 768 bytes are kept, and a slot outside
// 0..5 is ignored.
void slot_store_code(int32_t slot) {
    if (!slot_in_range(slot)) return;
    const int32_t n = clampi(app_persist_code_length, 0, kSlotBytes);
    std::copy_n(app_persist_code, n, app_persist_slot_text + kSlotBytes * slot);
    app_persist_slot_len[slot] = n;
    app_persist_slot_width_step[slot] = app_persist_scan_width_step;
    app_persist_slot_height_step[slot] = app_persist_scan_height_step;
    app_persist_slot_parts[slot] = app_persist_scan_count;
}

void slot_copy_to_code(int32_t slot) {
    // The code is emptied before the range check, so an invalid slot leaves an empty code.
    app_persist_code_length = 0;
    if (!slot_in_range(slot)) return;
    const int32_t n = clampi(app_persist_slot_len[slot], 0, kSlotBytes);
    std::copy_n(app_persist_slot_text + kSlotBytes * slot, n, app_persist_code);
    app_persist_code_length = n;
}

int32_t slot_has_wall(int32_t slot) { return slot_in_range(slot) && app_persist_slot_len[slot] > 0 ? 1 : 0; }

void slot_save(int32_t slot) {
    if (!slot_in_range(slot)) return;
    wall_code_encode();
    // The scan fills the fields slot_store_code copies. A code longer than 768 bytes is not
    // stored, and no note is shown.
    if (wall_code_scan() == 0 || app_persist_code_length > kSlotBytes) return;
    slot_store_code(slot);
    app_persist_slot_dirty[slot] = 1;
    ui_show_note(kNoteSaved, slot);
    app_ui_save_countdown = kSlotSaveDelayTicks;
}

void slot_load(int32_t slot) {
    if (slot_has_wall(slot) == 0) {
        ui_show_note(kNoteSlotEmpty, slot);
        return;
    }
    // The snapshot is taken before the wall changes, so undo returns to it. It is dropped again if
    // the load fails, which leaves the history as it was.
    history_push();
    slot_copy_to_code(slot);
    if (wall_code_load() == 0) {
        history_drop();
        ui_show_note(kNoteNotACode, 0);
        return;
    }
    wall_after_load();
    ui_show_note(kNoteLoaded, slot);
    persist_request_save();
}

void share_copy_code() {
    wall_code_encode();
    ui_show_note(clipboard_save_text() != 0 ? kNoteCopied : kNoteCopyFailed, 0);
}

void share_paste_code() {
    // Values below 1 cover an empty clipboard as well as -1, a failed or oversized transfer.
    if (clipboard_load_text() < 1) {
        ui_show_note(kNoteClipboardEmpty, 0);
        return;
    }
    // Scanning first keeps a non-code from ever pushing a snapshot. wall_code_load scans again
    // itself.
    if (wall_code_scan() == 0) {
        ui_show_note(kNoteNotACode, 0);
        return;
    }
    history_push();
    if (wall_code_load() == 0) {
        history_drop();
        ui_show_note(kNoteNotACode, 0);
        return;
    }
    wall_after_load();
    ui_show_note(kNotePasted, 0);
    persist_request_save();
}
