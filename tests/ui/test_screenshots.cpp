// Pictures of the screens as the graphics runtime draws them, headless: the shelf on each tab and each
// panel open, written to <build>/screenshots/ for a person to look at, and checked for the panel's
// face where it must be.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "graphics/graphics_library.hpp"
#include "screens_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace screens_test;

constexpr int32_t kWidth = 2000;
constexpr int32_t kHeight = 900;

/** The application running on the real graphics runtime: headless window, assets of this checkout. */
class Screenshots : public ScreensTest {
protected:
    /** The module's services find the runtime by this variable; the services may already be bound to
     *  another candidate or to none, so they are bound to this one explicitly. */
    void bind_graphics() override {
        ::setenv("TESSEL_RUNTIME_LIBRARY_PATH", TESSEL_GRAPHICS_LIBRARY_PATH, 1);
        const fs::path candidates[] = {TESSEL_GRAPHICS_LIBRARY_PATH};
        tessel::internal::rebind_graphics_assets_for_test(candidates);
    }

    void SetUp() override {
        ASSERT_NE(gfxtest::library(), nullptr) << "cannot open " << TESSEL_GRAPHICS_LIBRARY_PATH << ": " << dlerror();
        ASSERT_NE(GFX(tessel_set_asset_root), nullptr);
        ASSERT_EQ(GFX(tessel_set_asset_root)(TESSEL_SOURCE_DIR), 1) << "asset root " << TESSEL_SOURCE_DIR;
        ASSERT_EQ(GFX(tessel_set_recording_config)(2, 60, 0), 1) << "headless recording refused";
        ASSERT_EQ(GFX(tessel_init_window)(kWidth, kHeight, "screens"), 1) << "no headless canvas";

        ScreensTest::SetUp();  // main loads fonts, sprites and sheets through the runtime
        ASSERT_EQ(app_res_ready, 1);
        ASSERT_GT(app_res_font_title, 0) << "title font not loaded (fonts missing: run scripts/setup.sh)";
        ASSERT_GT(app_res_font_label, 0) << "label font not loaded (run scripts/setup.sh for the fonts)";
        ASSERT_GT(app_res_font_small, 0);
        for (int32_t i = 0; i < kResSpriteCount; ++i) ASSERT_GT(app_res_sprites_sprite_ref[i], 0) << "sprite " << i;
        ASSERT_EQ(app_res_discs_columns, 11) << "disc sheet not loaded";
        ASSERT_EQ(app_res_ui_icons_columns, 18) << "icon sheet not loaded";
        d.ticks(90);  // a few marbles on the wall
    }

    /** Renders the current state through the runtime and writes <build>/screenshots/<name>.png. */
    gfxtest::Image shoot(const std::string& name) {
        d.tick();
        EXPECT_NE(gfx_cmd_i32[TESSEL_GFX_W_FLAGS] & TESSEL_GFX_FLAG_COMPLETE, 0) << name << ": frame not complete";
        GFX(tessel_gfx_submit_u8)(gfx_cmd_i32, gfx_cmd_f32, gfx_cmd_u8);
        const fs::path dir = fs::path(TESSEL_BINARY_DIR) / "screenshots";
        fs::create_directories(dir);
        const fs::path file = dir / (name + ".png");
        fs::remove(file);
        EXPECT_EQ(GFX(tessel_gfx_dump_png)(file.c_str()), 1) << file;
        gfxtest::Image image = gfxtest::Image::load_png(file);
        EXPECT_EQ(image.width, kWidth) << file;
        EXPECT_EQ(image.height, kHeight) << file;
        return image;
    }
};

/** Palette colour 0, the face of every panel. */
constexpr int kFace[3] = {248, 244, 236};

struct Shot {
    const char* name;
    std::function<void()> setup;
    // A point that shows the panel's face: inside the panel, clear of its contents.
    std::function<appdriver::Point()> face;
};

TEST_F(Screenshots, ShelfAndPanels) {
    const Shot shots[] = {
        {"shelf_parts", [] { app_ui_tab = 0; },
         [] {
             return appdriver::Point{app_layout_card_x[0] + 8.0f, app_layout_card_y[0] + 100.0f};
         }},
        {"shelf_menu", [] { app_ui_tab = 1; },
         [] {
             return appdriver::Point{app_layout_button_x[1] + app_layout_button_w[1] - 12.0f,
                                     app_layout_button_y[1] + 12.0f};
         }},
        {"starter_walls", [] { ui_action(kActionStarterWalls); },
         [] {
             return appdriver::Point{app_layout_pop_x + 8.0f, app_layout_pop_y + app_layout_pop_h * 0.5f};
         }},
        {"wall_size", [] { ui_action(kActionWallSize); },
         [] {
             return appdriver::Point{app_layout_size_x + 8.0f, app_layout_size_y + app_layout_size_h * 0.5f};
         }},
        {"credits", [] { ui_action(kActionCredits); },
         [] {
             return appdriver::Point{app_layout_credits_x + 20.0f, app_layout_credits_y + app_layout_credits_h - 20.0f};
         }},
        {"levels", [] { ui_action(kActionLevels); },
         [] {
             return appdriver::Point{app_layout_levels_x + 20.0f, app_layout_levels_y + app_layout_levels_h - 20.0f};
         }},
    };
    for (const Shot& s : shots) {
        SCOPED_TRACE(s.name);
        ui_close_panels();
        s.setup();
        const gfxtest::Image image = shoot(s.name);
        if (image.width != kWidth || image.height != kHeight) continue;
        const appdriver::Point p = s.face();
        EXPECT_TRUE(
            gfxtest::pixel_near(image, static_cast<int>(p.x), static_cast<int>(p.y), kFace[0], kFace[1], kFace[2], 3));
    }
}

}  // namespace
