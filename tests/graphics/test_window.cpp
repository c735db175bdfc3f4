// A real window on the test's own X server: the window shows the same pixels as the headless canvas.
#include <cstdlib>
#include <filesystem>

#include "graphics_library.hpp"
#include "virtual_display.hpp"

namespace gfxtest {
namespace {

TEST(Window, ShowsTheSamePixelsAsTheCanvas) {
    const testdisplay::VirtualDisplay& display = testdisplay::process_display();
    ASSERT_TRUE(display.ok()) << display.error();
    // These variables are set before library() is first called in this test, so SDL opens a real X
    // window on the shared virtual display.
    setenv("DISPLAY", display.name().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "x11", 1);  // no quiet fallback to an offscreen window
    ASSERT_NE(library(), nullptr) << dlerror();
    // SDL's software renderer draws the window; the variable is set before tessel_init_window
    // opens it.
    setenv("SDL_RENDER_DRIVER", "software", 1);
    ASSERT_EQ(GFX(tessel_set_recording_config)(0, 0, 0), 1);
    const testdisplay::LeaksOfTheDesktopBusIgnored ignored;  // for the whole time the window is open
    ASSERT_EQ(GFX(tessel_init_window)(200, 120, "tessel graphics test"), 1);
    std::vector<int32_t> host_i32(TESSEL_HOST_I32_CAPACITY);
    std::vector<float> host_f32(TESSEL_HOST_F32_CAPACITY);
    GFX(tessel_host_get_frame)(host_i32.data(), host_f32.data());
    // Bit 0 of the flags must be clear; the failure message treats a set bit as no window on this
    // display.
    ASSERT_EQ(host_i32[TESSEL_HOST_I32_FLAGS] & 1, 0) << "no window opened on " << display.name();
    const int w = static_cast<int>(host_f32[TESSEL_HOST_F32_LOGICAL_WIDTH]), h = static_cast<int>(host_f32[TESSEL_HOST_F32_LOGICAL_HEIGHT]);

    const int32_t sprite = GFX(tessel_gfx_load_sprite)(fixture("marble.svg").c_str(), 48, 48);
    ASSERT_GT(sprite, 0);
    Frame frame;
    frame.clear(0.2f, 0.3f, 0.4f);
    frame.rect(10, 10, 60, 30, 1, 0.5f, 0);
    frame.line(0, 0, 200, 120, 1, 1, 1);
    frame.sprite_at(sprite, 100, 40, 48, 48, 30);
    frame.complete();
    const std::string shot = temp_path("window.png");
    // The screenshot is scheduled before submit so that it holds this frame, as the screenshot
    // test establishes.
    ASSERT_EQ(GFX(tessel_host_schedule_screenshot)(shot.c_str()), 1);
    frame.submit();
    const Image window = Image::load_png(shot);
    std::filesystem::remove(shot);
    const Image canvas = capture();
    // Only the widths are asserted; both images are then read over the logical height h.
    ASSERT_EQ(window.width, w);
    ASSERT_EQ(canvas.width, w);
    int differing = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Rgba a = window.at(x, y), b = canvas.at(x, y);
            // A channel may differ by up to 2; any pixel beyond that counts, and none may.
            if (std::abs(a.r - b.r) > 2 || std::abs(a.g - b.g) > 2 || std::abs(a.b - b.b) > 2) ++differing;
        }
    }
    EXPECT_EQ(differing, 0);
    GFX(tessel_gfx_release_sprite)(sprite);
    ASSERT_EQ(GFX(tessel_set_recording_config)(1, 0, 0), 1);  // closes the window
}

}  // namespace
}  // namespace gfxtest
