// Steps not built yet keep their place in the frame cycle.
#include "app/persist/persist.hpp"

int32_t persist_load_all() { return 0; }
void persist_save_all() {}
void slot_save(int32_t) {}
void slot_load(int32_t) {}
int32_t slot_has_wall(int32_t) { return 0; }
void share_copy_code() {}
void share_paste_code() {}
void ui_show_note(int32_t, int32_t) {}
void ui_note_tick() {}
int32_t note_text(int32_t) { return 0; }
