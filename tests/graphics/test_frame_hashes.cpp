// Every pixel of every frame of a long run stays as it was: the whole application drives the real
// graphics runtime headless through starter walls with marbles running, panels, the menu tab, zoom and
// pan, a selected part turned and a part dragged in from the shelf, and each phase's frames are hashed
// into one digest fixed below. A change to the rasteriser that moves one pixel of one frame fails here.
//
// The canvas is read back as a BMP file (colour only): every frame clears to an opaque colour, so the
// canvas is opaque throughout and the colour is all there is to compare. The digests hold for the
// fonts, librsvg and cairo of the setup script's Debian packages.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/interaction/interaction.hpp"
#include "app/persist/persist.hpp"
#include "graphics/graphics_library.hpp"
#include "ui/screens_support.hpp"

namespace {

namespace fs = std::filesystem;
using appdriver::Point;

constexpr int32_t kWidth = 2000;
constexpr int32_t kHeight = 900;

/** FNV-1a over 64-bit words (the tail byte by byte), continuing from h. */
uint64_t hash_bytes(uint64_t h, const std::vector<char>& bytes) {
    constexpr uint64_t prime = 1099511628211ull;
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t word = 0;
        for (size_t k = 0; k < 8; ++k) word |= uint64_t{static_cast<unsigned char>(bytes[i + k])} << (8 * k);
        h = (h ^ word) * prime;
    }
    for (; i < bytes.size(); ++i) h = (h ^ static_cast<unsigned char>(bytes[i])) * prime;
    return h;
}

class FrameHashes : public screens_test::ScreensTest {
protected:
    void bind_graphics() override {
        ::setenv("TESSEL_RUNTIME_LIBRARY_PATH", TESSEL_GRAPHICS_LIBRARY_PATH, 1);
        const fs::path candidates[] = {TESSEL_GRAPHICS_LIBRARY_PATH};
        tessel::internal::rebind_graphics_assets_for_test(candidates);
    }

    void SetUp() override {
        ASSERT_NE(gfxtest::library(), nullptr) << "cannot open " << TESSEL_GRAPHICS_LIBRARY_PATH << ": " << dlerror();
        ASSERT_EQ(GFX(tessel_set_asset_root)(TESSEL_SOURCE_DIR), 1);
        ASSERT_EQ(GFX(tessel_set_recording_config)(2, 60, 0), 1);
        ASSERT_EQ(GFX(tessel_init_window)(kWidth, kHeight, "frame hashes"), 1);
        GFX(tessel_host_set_performance_metrics_enabled)(0);  // the overlay shows timings
        ScreensTest::SetUp();
        ASSERT_EQ(app_res_ready, 1);
        ASSERT_GT(app_res_font_label, 0) << "label font not loaded (run scripts/setup.sh for the fonts)";
        for (int32_t i = 0; i < kResSpriteCount; ++i) ASSERT_GT(app_res_sprites_sprite_ref[i], 0) << "sprite " << i;
    }

    /** n frames: tick, render, submit to the runtime, read the canvas back and hash it into digest. */
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            d.tick();
            ASSERT_NE(gfx_cmd_i32[TESSEL_GFX_W_FLAGS] & TESSEL_GFX_FLAG_COMPLETE, 0) << "frame not complete";
            GFX(tessel_gfx_submit_u8)(gfx_cmd_i32, gfx_cmd_f32, gfx_cmd_u8);
            ASSERT_EQ(GFX(tessel_gfx_dump_bmp)(bmp_.c_str()), 1) << bmp_;
            ASSERT_EQ(fs::file_size(bmp_), bytes_.size());
            std::ifstream(bmp_, std::ios::binary).read(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
            digest_ = hash_bytes(digest_, bytes_);
            ++count_;
        }
    }

    /** Pointer 0 pressed at from, moved to to in steps frames, released there and lifted. */
    void drag(Point from, Point to, int steps) {
        d.pointer(0, from, true);
        frames(1);
        for (int i = 1; i <= steps; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(steps);
            d.pointer(0, {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}, true);
            frames(1);
        }
        d.pointer(0, to, false);
        frames(1);
        d.lift(0);
        frames(1);
    }

    /** A key held for held frames, then released for one. */
    void hold_key(int usage, int held) {
        d.key(usage, true);
        frames(held);
        d.key(usage, false);
        frames(1);
    }

    /** Checks the phase's digest and starts the next phase. */
    void phase(const char* name, uint64_t expected) {
        EXPECT_EQ(digest_, expected) << "phase \"" << name << "\" (" << count_
                                     << " frames) draws other pixels: digest 0x" << std::hex << digest_ << "ull";
        digest_ = kBasis;
        count_ = 0;
    }

    static constexpr uint64_t kBasis = 14695981039346656037ull;
    std::string bmp_ = gfxtest::temp_path("frame.bmp");
    std::vector<char> bytes_ = std::vector<char>(54 + size_t{kWidth} * 3 * kHeight);
    uint64_t digest_ = kBasis;
    int count_ = 0;

    /** Releases what the application loaded, so that later tests find the runtime as they expect. */
    void TearDown() override {
        fs::remove(bmp_);
        for (const int32_t sprite : app_res_sprites_sprite_ref) GFX(tessel_gfx_release_sprite)(sprite);
        GFX(tessel_gfx_release_sprite)(app_res_discs_sprite_ref);
        GFX(tessel_gfx_release_sprite)(app_res_ui_icons_sprite_ref);
        for (const int32_t font : {app_res_font_title, app_res_font_label, app_res_font_small}) {
            GFX(tessel_gfx_release_font)(font);
        }
    }
};

TEST_F(FrameHashes, LongRunDrawsTheSamePixels) {
    frames(150);  // starter wall 0 from a fresh start: the hopper drips, marbles roll
    phase("starter wall 0", 0x4a7bf3cc96715756ull);

    for (int32_t wall = 1; wall < 4; ++wall) {
        starter_wall_load(wall);
        frames(60);
    }
    phase("starter walls 1 to 3", 0x806e1a7d9321c10ull);

    starter_wall_load(0);
    for (const int32_t action : {kActionStarterWalls, kActionWallSize, kActionCredits, kActionLevels}) {
        ui_close_panels();
        ui_action(action);
        frames(12);
    }
    ui_close_panels();
    app_ui_tab = 1;
    frames(12);
    app_ui_tab = 0;
    frames(12);
    phase("panels and the menu tab", 0x13ff35f38fa7895dull);

    hold_key(TESSEL_KEY_EQUALS, 1);
    hold_key(TESSEL_KEY_EQUALS, 1);
    hold_key(TESSEL_KEY_RIGHT, 20);
    hold_key(TESSEL_KEY_DOWN, 12);
    frames(30);
    hold_key(TESSEL_KEY_MINUS, 1);
    frames(20);
    phase("zoom and pan", 0x404e328876abdf5aull);

    hold_key(TESSEL_KEY_0, 1);
    int32_t part = -1;
    for (int32_t i = 0; i < kPieceCapacity && part < 0; ++i) {
        if (app_wall_pieces_active[i] != 0) part = i;
    }
    ASSERT_GE(part, 0) << "starter wall 0 has no part";
    const Point at{view_to_screen_x(app_wall_pieces_x[part]), view_to_screen_y(app_wall_pieces_y[part])};
    d.pointer(0, at, true);
    frames(1);
    d.pointer(0, at, false);
    frames(1);
    d.lift(0);
    frames(1);
    EXPECT_EQ(app_editor_selected, part) << "the tap did not select the part";
    for (int i = 0; i < 6; ++i) hold_key(TESSEL_KEY_E, 1);
    frames(20);
    hold_key(TESSEL_KEY_Q, 1);
    frames(10);
    phase("a selected part turned", 0x7bcd070512dd961ull);

    hold_key(TESSEL_KEY_ESCAPE, 1);
    const Point card{app_layout_card_x[0] + app_layout_card_w * 0.5f, app_layout_card_y[0] + app_layout_card_h * 0.5f};
    drag(card, {700.0f, 420.0f}, 24);
    frames(60);
    phase("a part dragged in from the shelf", 0x98d8cd53bd5a2b4bull);
}

}  // namespace
