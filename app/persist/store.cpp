// The stored state of the toy: the current wall, the two settings and the six slots in preference
// storage, and the text transfers of app.persist.code to storage and to the clipboard.
#include <algorithm>
#include <iterator>

#include "app/persist/persist.hpp"
#include "app/world/world.hpp"
#include "tessel/services.h"

static_assert(std::size(app_persist_slot_text) == kSlotCount * kSlotBytes);
static_assert(std::size(app_persist_slot_len) == kSlotCount);
static_assert(kSlotBytes <= kCodeCapacity);

namespace {

constexpr int32_t kNamespace = text_id("pellam_marble_wall");
constexpr int32_t kWallKey = text_id("wall");
constexpr int32_t kSoundKey = text_id("sound");
constexpr int32_t kMarblesKey = text_id("marbles");
constexpr int32_t kCodeArray = path_hash("app.persist.code");
constexpr int32_t kMarbleModeMax = 3;

bool length_in_range() { return app_persist_code_length >= 0 && app_persist_code_length <= kCodeCapacity; }

/** A transfer's byte count when it fits the code, else -1 with the code emptied. */
int32_t take_length(int32_t n) {
    if (n < 0 || n > kCodeCapacity) {
        app_persist_code_length = 0;
        return -1;
    }
    app_persist_code_length = n;
    return n;
}

}  // namespace

int32_t slot_key(int32_t slot) {
    constexpr int32_t keys[kSlotCount] = {text_id("slot0"), text_id("slot1"), text_id("slot2"),
                                          text_id("slot3"), text_id("slot4"), text_id("slot5")};
    return keys[clampi(slot, 0, kSlotCount - 1)];
}

int32_t storage_load_text(int32_t key) {
    app_persist_code_length = 0;
    return take_length(tessel_jit_storage_load_ascii(kNamespace, key, kCodeArray, kCodeCapacity));
}

int32_t storage_save_text(int32_t key) {
    if (!length_in_range()) return 0;
    return tessel_jit_storage_save_ascii(kNamespace, key, kCodeArray, app_persist_code_length) != 0 ? 1 : 0;
}

int32_t clipboard_load_text() {
    app_persist_code_length = 0;
    return take_length(tessel_jit_clipboard_load_ascii(kCodeArray, kCodeCapacity));
}

int32_t clipboard_save_text() {
    if (!length_in_range()) return 0;
    return tessel_jit_clipboard_save_ascii(kCodeArray, app_persist_code_length) != 0 ? 1 : 0;
}

int32_t persist_load_all() {
    app_settings_sound_on = tessel_jit_storage_load_i32(kNamespace, kSoundKey, 1) != 0 ? 1 : 0;
    app_settings_marble_mode = clampi(tessel_jit_storage_load_i32(kNamespace, kMarblesKey, 0), 0, kMarbleModeMax);

    std::fill(std::begin(app_persist_slot_text), std::end(app_persist_slot_text), uint8_t{0});
    for (int32_t s = 0; s < kSlotCount; ++s) {
        app_persist_slot_len[s] = 0;
        app_persist_slot_parts[s] = 0;
        app_persist_slot_width_step[s] = 0;
        app_persist_slot_height_step[s] = 0;
        app_persist_slot_dirty[s] = 0;
        const int32_t n = storage_load_text(slot_key(s));
        // Anything else found under a slot's key leaves the slot empty.
        if (n > 0 && wall_code_scan() != 0 && n <= kSlotBytes) slot_store_code(s);
    }

    if (storage_load_text(kWallKey) > 0) return wall_code_load();
    return 0;
}

void persist_save_all() {
    wall_code_encode();
    storage_save_text(kWallKey);
    tessel_jit_storage_save_i32(kNamespace, kSoundKey, app_settings_sound_on != 0 ? 1 : 0);
    tessel_jit_storage_save_i32(kNamespace, kMarblesKey, app_settings_marble_mode);
    for (int32_t s = 0; s < kSlotCount; ++s) {
        if (app_persist_slot_dirty[s] == 0) continue;
        slot_copy_to_code(s);
        // A slot whose write failed stays marked, so the next save (at the latest, the one at quit)
        // tries again instead of losing it.
        if (storage_save_text(slot_key(s)) != 0) app_persist_slot_dirty[s] = 0;
    }
}
