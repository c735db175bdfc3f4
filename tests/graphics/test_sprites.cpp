// Sprites: rasterising SVG files at the requested size, handles, asset root and reloading.
#include <filesystem>
#include <fstream>

#include "graphics_library.hpp"

namespace gfxtest {
namespace {

// Each test loads its own sprites and releases them before it ends; draw() is the only way a
// handle reaches pixels here, so a handle that draws nothing leaves the black clear colour
// wherever a test samples.
class Sprites : public GraphicsTest {
protected:
    /** Draws a whole sprite at (0, 0) in its own size w x h over black and reads the canvas back. */
    Image draw(int32_t sprite, float w, float h) {
        Frame frame;
        frame.clear(0, 0, 0);
        frame.sprite_at(sprite, 0, 0, w, h);
        frame.complete();
        // The frame is completed before it is submitted, and capture() reads the canvas
        // afterwards, so the image holds this frame alone.
        frame.submit();
        return capture();
    }
};

TEST_F(Sprites, SvgIsRasterisedAtTheRequestedSize) {
    // The 20 x 20 document at 40 x 40: every quadrant doubles.
    const int32_t sprite = GFX(tessel_gfx_load_sprite)(fixture("quadrants.svg").c_str(), 40, 40);
    ASSERT_GT(sprite, 0);
    const Image image = draw(sprite, 40, 40);
    // The quadrants become 20 pixels, so the borders fall between 19 and 20 on each axis: (19,19)
    // is red top-left, (20,19) green top-right, (19,20) blue bottom-left, and (39,39), the last
    // pixel, white bottom-right.
    EXPECT_TRUE(pixel_near(image, 19, 19, 255, 0, 0, 0));
    EXPECT_TRUE(pixel_near(image, 20, 19, 0, 255, 0, 0));
    EXPECT_TRUE(pixel_near(image, 19, 20, 0, 0, 255, 0));
    EXPECT_TRUE(pixel_near(image, 39, 39, 255, 255, 255, 0));
    GFX(tessel_gfx_release_sprite)(sprite);
}

// A 40 x 10 request scales x by 2 and y by 0.5, giving 20 x 5 quadrants; each sample sits two
// pixels inside a corner, clear of the borders at x = 20 and y = 5.
TEST_F(Sprites, DocumentIsStretchedToAnotherAspectRatio) {
    const int32_t sprite = GFX(tessel_gfx_load_sprite)(fixture("quadrants.svg").c_str(), 40, 10);
    ASSERT_GT(sprite, 0);
    const Image image = draw(sprite, 40, 10);
    EXPECT_TRUE(pixel_near(image, 2, 2, 255, 0, 0, 0));
    EXPECT_TRUE(pixel_near(image, 38, 2, 0, 255, 0, 0));
    EXPECT_TRUE(pixel_near(image, 2, 8, 0, 0, 255, 0));
    EXPECT_TRUE(pixel_near(image, 38, 8, 255, 255, 255, 0));
    GFX(tessel_gfx_release_sprite)(sprite);
}

TEST_F(Sprites, GradientsAreRasterisedSmoothly) {
    const int32_t sprite = GFX(tessel_gfx_load_sprite)(fixture("ramp.svg").c_str(), 64, 8);
    ASSERT_GT(sprite, 0);
    const Image image = draw(sprite, 64, 8);
    // The wood gradient runs from light at the top to dark at the bottom.
    const Rgba top = image.at(32, 2), bottom = image.at(32, 5);
    // Only the order and a floor are checked in the middle column, so a flat or inverted fill
    // fails without pinning exact gradient values.
    EXPECT_GT(top.r, bottom.r);
    EXPECT_GT(top.r, 100);
    GFX(tessel_gfx_release_sprite)(sprite);
}

TEST_F(Sprites, BadRequestsLoadNothing) {
    struct Case {
        const char* name;
        std::string path;
        int32_t w, h;
    };
    const Case cases[] = {
        {"missing file", fixture("no_such.svg"), 20, 20},
        {"broken document", fixture("broken.svg"), 20, 20},
        {"not an image", fixture("constant_mono_48k.wav"), 20, 20},
        {"negative width", fixture("quadrants.svg"), -1, 20},
        {"too large", fixture("quadrants.svg"), 100000, 20},
        {"empty path", "", 20, 20},
    };
    // Every case must return 0, the value that means no sprite; the name tells which case failed.
    for (const Case& c : cases) EXPECT_EQ(GFX(tessel_gfx_load_sprite)(c.path.c_str(), c.w, c.h), 0) << c.name;
    // A null path is tried outside the table because Case holds a std::string, which must not be
    // built from a null pointer.
    EXPECT_EQ(GFX(tessel_gfx_load_sprite)(nullptr, 20, 20), 0);
}

TEST_F(Sprites, ZeroSizeTakesTheDocumentsOwnSize) {
    const int32_t sprite = GFX(tessel_gfx_load_sprite)(fixture("quadrants.svg").c_str(), 0, 0);
    ASSERT_GT(sprite, 0);
    // Drawn 1:1 in 20 x 20, the document's size, the quadrants are 10 pixels each.
    const Image image = draw(sprite, 20, 20);
    // (9,9) is the last red pixel of the top-left quadrant and (10,10) the first white one of the
    // bottom-right, so the document was neither enlarged nor shrunk.
    EXPECT_TRUE(pixel_near(image, 9, 9, 255, 0, 0, 0));
    EXPECT_TRUE(pixel_near(image, 10, 10, 255, 255, 255, 0));
    GFX(tessel_gfx_release_sprite)(sprite);
}

TEST_F(Sprites, StaleAndForeignHandlesAreRefused) {
    const int32_t first = GFX(tessel_gfx_load_sprite)(fixture("quadrants.svg").c_str(), 20, 20);
    ASSERT_GT(first, 0);
    GFX(tessel_gfx_release_sprite)(first);
    const int32_t second = GFX(tessel_gfx_load_sprite)(fixture("quadrants.svg").c_str(), 20, 20);
    ASSERT_GT(second, 0);
    EXPECT_NE(first, second);  // the slot is reused under a new generation
    // The released first handle draws nothing and leaves black at (5,5), while second shows its
    // red top-left quadrant.
    EXPECT_TRUE(pixel_near(draw(first, 20, 20), 5, 5, 0, 0, 0, 0));
    EXPECT_TRUE(pixel_near(draw(second, 20, 20), 5, 5, 255, 0, 0, 0));
    GFX(tessel_gfx_release_sprite)(first);  // releasing a stale handle leaves the new sprite alone
    EXPECT_TRUE(pixel_near(draw(second, 20, 20), 5, 5, 255, 0, 0, 0));
    GFX(tessel_gfx_release_sprite)(second);
    // Zero and a negative number, neither of which a successful load returns here, must be
    // ignored.
    GFX(tessel_gfx_release_sprite)(0);
    GFX(tessel_gfx_release_sprite)(-7);
}

TEST_F(Sprites, RelativePathsFollowTheAssetRoot) {
    EXPECT_EQ(GFX(tessel_set_asset_root)(TESSEL_GRAPHICS_FIXTURES_DIR), 1);
    const int32_t sprite = GFX(tessel_gfx_load_sprite)("quadrants.svg", 20, 20);
    EXPECT_GT(sprite, 0);
    GFX(tessel_gfx_release_sprite)(sprite);
    // Each refused root, whether a missing folder, a file, an empty string or null, returns 0; the
    // relative load that follows proves the fixtures root was kept.
    EXPECT_EQ(GFX(tessel_set_asset_root)(fixture("no_such_dir").c_str()), 0);
    EXPECT_EQ(GFX(tessel_set_asset_root)(fixture("quadrants.svg").c_str()), 0);
    EXPECT_EQ(GFX(tessel_set_asset_root)(""), 0);
    EXPECT_EQ(GFX(tessel_set_asset_root)(nullptr), 0);
    const int32_t again = GFX(tessel_gfx_load_sprite)("quadrants.svg", 20, 20);  // the root stayed
    EXPECT_GT(again, 0);
    GFX(tessel_gfx_release_sprite)(again);
}

TEST_F(Sprites, ChangedFileIsReloadedOnPoll) {
    const std::string path = temp_path("reload.svg");
    std::filesystem::copy_file(fixture("quadrants.svg"), path);
    const int32_t sprite = GFX(tessel_gfx_load_sprite)(path.c_str(), 20, 20);
    ASSERT_GT(sprite, 0);
    // A poll answers 1 once for each change that loads; a second poll after a good save, or a poll
    // after a save that fails to parse, answers 0.
    EXPECT_EQ(GFX(tessel_gfx_poll_reload)(sprite), 0);  // nothing changed yet

    // A fully green 20 x 20 document replaces the quadrants, so (5,5) turns from red to green.
    std::ofstream(path) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20">)"
                        << R"(<rect width="20" height="20" fill="#00ff00"/></svg>)";
    // The library is told of the write before the poll, which then reports the reload.
    GFX(tessel_gfx_notify_file_changed)(path.c_str());
    EXPECT_EQ(GFX(tessel_gfx_poll_reload)(sprite), 1);
    EXPECT_EQ(GFX(tessel_gfx_poll_reload)(sprite), 0);
    EXPECT_TRUE(pixel_near(draw(sprite, 20, 20), 5, 5, 0, 255, 0, 0));

    std::ofstream(path) << "<svg";  // a broken save keeps the last good pixels
    GFX(tessel_gfx_notify_file_changed)(path.c_str());
    EXPECT_EQ(GFX(tessel_gfx_poll_reload)(sprite), 0);
    EXPECT_TRUE(pixel_near(draw(sprite, 20, 20), 5, 5, 0, 255, 0, 0));
    GFX(tessel_gfx_release_sprite)(sprite);
    // The temporary copy is removed only after the sprite that was loaded from it is released.
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace gfxtest
