// Clips inside clips: a batch's own clip and the pushed clips around it both limit its sprites.
#include "graphics_library.hpp"

namespace gfxtest {
namespace {

class ClipNesting : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        quadrants_ = GFX(tessel_gfx_load_sprite)(fixture("quadrants.svg").c_str(), 20, 20);
        ASSERT_GT(quadrants_, 0);
    }
    void TearDown() override { GFX(tessel_gfx_release_sprite)(quadrants_); }

    int32_t quadrants_ = 0;  // 20 x 20: red, green over blue, white
};

TEST_F(ClipNesting, ABatchClipInsideAPushedClipDrawsOnlyWhereBothAllow) {
    Frame frame;
    frame.clear(0, 0, 0);
    frame.push_clip(0, 0, 20, 48);                          // the left of the canvas
    const int32_t clip = frame.clip_record(15, 10, 40, 5);  // a band across the sprite's top
    frame.sprite(quadrants_, 0xFFFFFFFFu, {10, 10, 20, 20, 0, 0, 0, 0, 10, 10, 1, 1, 0}, clip);
    frame.pop_clip();
    frame.complete();
    frame.submit();
    const Image image = capture();
    EXPECT_TRUE(pixel_near(image, 17, 12, 255, 0, 0));   // inside both: the red quadrant
    EXPECT_TRUE(pixel_near(image, 12, 12, 0, 0, 0, 0));  // left of the batch clip
    EXPECT_TRUE(pixel_near(image, 17, 17, 0, 0, 0, 0));  // below the batch clip
    EXPECT_TRUE(pixel_near(image, 22, 12, 0, 0, 0, 0));  // the green quadrant, right of the pushed clip
    EXPECT_TRUE(pixel_near(image, 25, 12, 0, 0, 0, 0));
}

TEST_F(ClipNesting, ABatchClipOutsideThePushedClipDrawsNothing) {
    Frame frame;
    frame.clear(0, 0, 0);
    frame.push_clip(0, 0, 10, 10);
    const int32_t clip = frame.clip_record(10, 10, 20, 20);
    frame.sprite(quadrants_, 0xFFFFFFFFu, {10, 10, 20, 20, 0, 0, 0, 0, 10, 10, 1, 1, 0}, clip);
    frame.pop_clip();
    frame.complete();
    frame.submit();
    const Image image = capture();
    for (const auto& [x, y] : {std::pair{12, 12}, std::pair{25, 12}, std::pair{12, 25}, std::pair{25, 25}}) {
        EXPECT_TRUE(pixel_near(image, x, y, 0, 0, 0, 0)) << x << ", " << y;
    }
}

}  // namespace
}  // namespace gfxtest
