// Frames that repeat their leading entries start from a canvas saved after them; whatever changes in
// or under those entries is still drawn: a leading entry that changes, an opaque rectangle after the
// saved entries that goes away, a sprite released or reloaded in place between two equal frames, a new
// canvas size.
#include <filesystem>
#include <fstream>
#include <functional>

#include "graphics_library.hpp"

namespace gfxtest {
namespace {

using SavedCanvas = GraphicsTest;

constexpr int kSide = 160;  // large enough for rectangles worth leaving covered pixels alone

/** A frame on a kSide x kSide canvas: a blue clear, a large red rectangle, a small rectangle of grey
 *  level g (a different g in each frame makes the saved entries end after the red one), then, when
 *  covered, a green rectangle over most of the red one. */
Frame scene(float g, bool covered, float red = 1.0f) {
    Frame f;
    f.clear(0, 0, 1);
    f.rect(10, 10, 140, 140, red, 0, 0);
    f.rect(0, 0, 4, 4, g, g, g);
    if (covered) f.rect(20, 20, 120, 120, 0, 1, 0);
    f.complete();
    return f;
}

TEST_F(SavedCanvas, ChangesAreDrawn) {
    const int32_t sprite = GFX(tessel_gfx_load_sprite)(fixture("quadrants.svg").c_str(), 40, 40);
    ASSERT_NE(sprite, 0);
    Frame with_sprite;
    with_sprite.clear(0, 0, 1);
    with_sprite.rect(10, 10, 140, 140, 1, 0, 0);
    with_sprite.sprite_at(sprite, 60, 60, 40, 40);
    with_sprite.complete();
    const std::string file = temp_path("recolour.svg");
    std::filesystem::copy_file(fixture("quadrants.svg"), file);
    const int32_t reloading = GFX(tessel_gfx_load_sprite)(file.c_str(), 20, 20);
    ASSERT_NE(reloading, 0);
    Frame with_reloading = scene(0.5f, false);
    with_reloading.sprite_at(reloading, 60, 60, 20, 20);

    const struct {
        const char* what;
        std::function<void()> run;
        int x, y, r, g, b;  // the pixel the last frame must show
    } cases[] = {
        {"a leading entry changes",
         [] {
             for (int i = 0; i < 3; ++i) scene(0.5f, false).submit();
             scene(0.5f, false, 0.0f).submit();  // the red rectangle turns black
         },
         80, 80, 0, 0, 0},
        {"an opaque rectangle after the saved entries goes away",
         [] {
             for (int i = 0; i < 4; ++i) scene(0.1f * i, true).submit();
             scene(0.9f, false).submit();
         },
         80, 80, 255, 0, 0},
        {"a sprite is released between equal frames",
         [&] {
             for (int i = 0; i < 3; ++i) with_sprite.submit();
             EXPECT_TRUE(pixel_near(capture(), 90, 90, 255, 255, 255, 0)) << "the sprite's white quarter";
             GFX(tessel_gfx_release_sprite)(sprite);
             with_sprite.submit();
         },
         90, 90, 255, 0, 0},
        {"a sprite is reloaded in place between equal frames",
         [&] {
             for (int i = 0; i < 3; ++i) with_reloading.submit();
             EXPECT_TRUE(pixel_near(capture(), 65, 65, 255, 0, 0, 0)) << "the sprite's red quarter";
             std::ofstream(file) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20">)"
                                 << R"(<rect width="20" height="20" fill="#00ff00"/></svg>)";
             GFX(tessel_gfx_notify_file_changed)(file.c_str());
             ASSERT_EQ(GFX(tessel_gfx_poll_reload)(reloading), 1);
             with_reloading.submit();
         },
         65, 65, 0, 255, 0},
        {"the canvas changes size",
         [] {
             for (int i = 0; i < 3; ++i) scene(0.5f, true).submit();
             ASSERT_EQ(GFX(tessel_init_window)(kSide + 8, kSide, "test"), 1);
             scene(0.5f, true).submit();
         },
         kSide + 4, 80, 0, 0, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(GFX(tessel_init_window)(kSide, kSide, "test"), 1);
        c.run();
        EXPECT_TRUE(pixel_near(capture(), c.x, c.y, c.r, c.g, c.b, 0));
    }
    GFX(tessel_gfx_release_sprite)(reloading);
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace gfxtest
