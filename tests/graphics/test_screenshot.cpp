// A scheduled screenshot holds the frame submitted after it was scheduled, not the one before.
#include "graphics_library.hpp"

namespace gfxtest {
namespace {

using Screenshot = GraphicsTest;

TEST_F(Screenshot, HoldsTheFrameSubmittedAfterIt) {
    Frame red;
    red.clear(1, 0, 0);
    red.complete();
    red.submit();

    const std::string shot = temp_path("shot.png");
    ASSERT_EQ(GFX(tessel_host_schedule_screenshot)(shot.c_str()), 1);
    Frame green;
    green.clear(0, 1, 0);
    green.rect(10, 10, 20, 10, 0, 0, 1);
    green.complete();
    green.submit();

    const Image image = Image::load_png(shot);
    std::filesystem::remove(shot);
    const Image canvas = capture();
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    EXPECT_TRUE(pixel_near(image, 2, 2, 0, 255, 0, 0));
    EXPECT_TRUE(pixel_near(image, 15, 15, 0, 0, 255, 0));
    EXPECT_EQ(image.rgba, canvas.rgba);
}

}  // namespace
}  // namespace gfxtest
