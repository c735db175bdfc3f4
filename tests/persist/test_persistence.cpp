// Saving and restoring as a person meets it: the automatic save of the wall and the settings, a
// restart finding everything as it was, the six slots, and codes through the clipboard. Each test
// keeps its own storage folder; the clipboard is our graphics runtime's (its own one when headless).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/interaction/interaction.hpp"
#include "app/persist/persist.hpp"
#include "app/ui/ui.hpp"
#include "app/world/world.hpp"
#include "app_driver.hpp"
#include "padded_wall_codes.hpp"

namespace {

namespace fs = std::filesystem;
using appdriver::Driver;
using appdriver::TempStorage;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

/** The code of the live wall, as the module writes it. */
std::string live_code() {
    wall_code_encode();
    return std::string(reinterpret_cast<const char*>(app_persist_code),
                       static_cast<std::size_t>(app_persist_code_length));
}

/** Puts text on our graphics runtime's clipboard, the one the module's services bind to. */
void set_clipboard(const std::string& text) {
    void* library = dlopen(TESSEL_BINARY_DIR "/bin/libtessel_graphics.so", RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Save = int32_t (*)(const char*, int32_t);
    auto save = reinterpret_cast<Save>(dlsym(library, "tessel_clipboard_save_ascii"));
    ASSERT_NE(save, nullptr);
    ASSERT_NE(save(text.data(), static_cast<int32_t>(text.size())), 0);
}

// The module's services find the graphics runtime here, whatever test runs first in this program.
const bool runtime_path_set = [] {
    ::setenv("TESSEL_RUNTIME_LIBRARY_PATH", TESSEL_BINARY_DIR "/bin/libtessel_graphics.so", 0);
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    return true;
}();

class Persistence : public ::testing::Test {
protected:
    fs::path wall_file() const { return storage.value("wall", "ascii"); }

    TempStorage storage;
    Driver d;
};

TEST_F(Persistence, AFirstRunWritesNothingUntilNinetyTicksAfterAChange) {
    d.start();
    EXPECT_EQ(app_settings_sound_on, 1);
    EXPECT_EQ(app_settings_marble_mode, 0);
    EXPECT_EQ(app_ui_preset, 0);  // starter wall 0
    for (int32_t s = 0; s < kSlotCount; ++s) EXPECT_EQ(slot_has_wall(s), 0);
    d.ticks(200);
    EXPECT_FALSE(fs::exists(storage.root() / "pellam_marble_wall"));

    ui_action(kActionMarbleMode);  // a change of a stored setting
    d.ticks(kSaveDelayTicks);
    EXPECT_FALSE(fs::exists(wall_file())) << "saved one tick early";
    d.tick();
    EXPECT_EQ(read_file(wall_file()), live_code());
    EXPECT_EQ(read_file(storage.value("marbles", "i32")).substr(0, 1), "1");
}

TEST_F(Persistence, QuitSavesAndARestartRestoresEverythingWithAnEmptyHistory) {
    d.start();
    starter_wall_load(1);
    history_push();  // something to undo before the quit
    app_settings_sound_on = 0;
    app_settings_marble_mode = 2;
    const std::string code = live_code();
    d.quit();
    EXPECT_EQ(d.tick(), 1);
    EXPECT_EQ(read_file(wall_file()), code);

    app_init();  // whatever the last run left in memory is gone
    Driver again;
    again.start();
    EXPECT_EQ(live_code(), code);
    EXPECT_EQ(app_settings_sound_on, 0);
    EXPECT_EQ(app_settings_marble_mode, 2);
    EXPECT_EQ(app_history_count, 0);
}

TEST_F(Persistence, StoredSettingsAreBroughtIntoRange) {
    struct Case {
        const char* sound;
        const char* marbles;
        int32_t sound_on, marble_mode;
    };
    const Case cases[] = {{"5", "7", 1, 3}, {"0", "-2", 0, 0}, {"1", "2", 1, 2}, {"junk", "junk", 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sound) + " " + c.marbles);
        write_file(storage.value("sound", "i32"), c.sound);
        write_file(storage.value("marbles", "i32"), c.marbles);
        d.start();
        EXPECT_EQ(app_settings_sound_on, c.sound_on);
        EXPECT_EQ(app_settings_marble_mode, c.marble_mode);
    }
}

// A slot keeps at most 768 bytes: a stored code that is longer, valid or not, leaves its slot empty
// rather than filling it with a cut-off copy that would not load.
TEST_F(Persistence, ADamagedStoredWallOrSlotCountsAsMissing) {
    struct Case {
        std::string stored;
        bool kept;
    };
    const Case cases[kSlotCount] = {
        {"MW9", false},
        {"MW2AACWBGB", true},
        {std::string(800, 'A'), false},
        {padded_codes::padded_code(kSlotBytes).code, true},
        {padded_codes::padded_code(kSlotBytes + 1).code, false},
        {padded_codes::padded_code(kCodeCapacity).code, false},
    };
    write_file(wall_file(), "MW2 not a wall");
    for (int32_t s = 0; s < kSlotCount; ++s)
        write_file(storage.value("slot" + std::to_string(s), "ascii"), cases[s].stored);
    d.start();
    EXPECT_EQ(app_ui_preset, 0);
    for (int32_t s = 0; s < kSlotCount; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(slot_has_wall(s), cases[s].kept ? 1 : 0);
        slot_load(s);
        EXPECT_EQ(app_ui_levels_note, (cases[s].kept ? kNoteLoaded : kNoteSlotEmpty) * 10 + s);
    }
    EXPECT_EQ(app_persist_slot_parts[1], 0);
    EXPECT_EQ(app_persist_slot_parts[3], padded_codes::padded_code(kSlotBytes).parts);
}

TEST_F(Persistence, ASlotSaveShowsItsNoteAndReachesStorageTwoTicksLater) {
    d.start();
    slot_save(2);
    EXPECT_EQ(app_ui_levels_note, kNoteSaved * 10 + 2);
    EXPECT_EQ(note_text(kNoteSaved), text_id("Saved to slot"));  // followed by the slot number 3
    EXPECT_EQ(app_persist_slot_dirty[2], 1);
    d.tick();
    EXPECT_FALSE(fs::exists(storage.value("slot2", "ascii")));
    d.ticks(2);
    EXPECT_EQ(read_file(storage.value("slot2", "ascii")), live_code());
    EXPECT_EQ(app_persist_slot_dirty[2], 0);
    EXPECT_EQ(app_persist_slot_parts[2], 7);  // Cascade
    // Out of range: nothing happens.
    slot_save(6);
    slot_save(-1);
    EXPECT_EQ(app_ui_levels_note, kNoteSaved * 10 + 2);
}

TEST_F(Persistence, ASlotLoadIsUndoableAndAnEmptySlotChangesNothing) {
    d.start();
    slot_load(5);
    EXPECT_EQ(app_ui_levels_note, kNoteSlotEmpty * 10 + 5);
    EXPECT_EQ(app_history_count, 0);

    starter_wall_load(2);
    const std::string workshop = live_code();
    slot_save(0);
    starter_wall_load(3);
    slot_load(0);
    EXPECT_EQ(live_code(), workshop);
    EXPECT_EQ(app_ui_levels_note, kNoteLoaded * 10 + 0);
    EXPECT_EQ(app_history_count, 1);
    EXPECT_EQ(sim_live_count(), 0);
    EXPECT_EQ(app_ui_save_countdown, kSaveDelayTicks);
    ASSERT_EQ(history_undo(), 1);
    EXPECT_EQ(app_wall_pieces_active[0], 0);  // back to the empty wall
}

TEST_F(Persistence, PastingACodeLoadsItAndCanBeUndone) {
    d.start();
    const std::string before = live_code();
    set_clipboard("MW2AACWBGB");
    share_paste_code();
    EXPECT_EQ(app_ui_levels_note, kNotePasted * 10);
    EXPECT_EQ(app_wall_width_step, 0);
    EXPECT_EQ(app_wall_height_step, 0);
    for (int32_t s = 0; s < kPieceCapacity; ++s) EXPECT_EQ(app_wall_pieces_active[s], 0);
    EXPECT_EQ(app_history_count, 1);
    ui_action(kActionUndo);
    EXPECT_EQ(live_code(), before);
}

TEST_F(Persistence, ClipboardTextThatIsNoWallCodeChangesNothing) {
    d.start();
    starter_wall_load(1);
    const std::string before = live_code();
    struct Case {
        std::string text;
        int32_t note;
    };
    const Case cases[] = {
        {"MW2AACWBGB!", kNoteNotACode},            // one stray character
        {"MW2AACWBGB MW2AACWBGB", kNoteNotACode},  // two codes
        {"hello", kNoteNotACode},
        {std::string(1801, 'A'), kNoteClipboardEmpty},  // longer than any code
        {"MW2AACWB\tGB", kNoteClipboardEmpty},          // not printable
        {"", kNoteClipboardEmpty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 24));
        set_clipboard(c.text);
        share_paste_code();
        EXPECT_EQ(app_ui_levels_note, c.note * 10);
        EXPECT_EQ(live_code(), before);
        EXPECT_EQ(app_history_count, 0);
    }
    // Our clipboard drops the white space around a copied line, so a code with its line break pastes.
    set_clipboard("MW2AACWBGB\n");
    share_paste_code();
    EXPECT_EQ(app_ui_levels_note, kNotePasted * 10);
}

TEST_F(Persistence, CopyPutsTheWallsCodeOnTheClipboard) {
    d.start();
    share_copy_code();
    EXPECT_EQ(app_ui_levels_note, kNoteCopied * 10);
    const std::string code = live_code();
    starter_wall_load(3);
    share_paste_code();
    EXPECT_EQ(live_code(), code);
}

TEST_F(Persistence, ASlotWhoseWriteFailedIsWrittenAtTheNextSave) {
    d.start();
    slot_save(4);
    // The namespace folder cannot be made: a file stands in its place.
    write_file(storage.root() / "pellam_marble_wall", "in the way");
    d.ticks(3);
    EXPECT_EQ(app_persist_slot_dirty[4], 1);
    fs::remove(storage.root() / "pellam_marble_wall");
    d.quit();
    EXPECT_EQ(d.tick(), 1);
    EXPECT_EQ(read_file(storage.value("slot4", "ascii")), live_code());
    EXPECT_EQ(app_persist_slot_dirty[4], 0);
}

TEST_F(Persistence, NotesFadeAfterTheirTicks) {
    d.start();
    ui_show_note(kNoteCopied, 0);
    d.ticks(kNoteTicks - 1);
    EXPECT_EQ(app_ui_levels_note, kNoteCopied * 10);
    d.tick();
    EXPECT_EQ(app_ui_levels_note, 0);
}

}  // namespace
