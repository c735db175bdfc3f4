// Input through a real window on the test's own X server: the mouse, its left button, keys, touches and
// the monitor queries, as a person's devices and the desktop deliver them. Mouse and keys are sent from
// outside with xdotool. (Closing the window is played by the host tests: a quit request lasts for the
// rest of the process.)
#include <SDL.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "graphics_library.hpp"
#include "virtual_display.hpp"

namespace gfxtest {
namespace {

constexpr int kScreenW = 1024;
constexpr int kScreenH = 768;
constexpr int kWindowW = 400;
constexpr int kWindowH = 300;

/** Runs a command line on the test display; what it printed on standard output. */
std::string x_command(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    std::array<char, 256> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << command;
    return out;
}

class WindowInput : public ::testing::Test {
protected:
    void SetUp() override {
        const testdisplay::VirtualDisplay& display = testdisplay::process_display(kScreenW, kScreenH);
        ASSERT_TRUE(display.ok()) << display.error();
        setenv("DISPLAY", display.name().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);  // no quiet fallback to an offscreen window
        ASSERT_NE(library(), nullptr) << dlerror();
        ASSERT_EQ(GFX(tessel_set_recording_config)(0, 0, 0), 1);
        {
            const testdisplay::LeaksOfTheDesktopBusIgnored ignored;
            ASSERT_EQ(GFX(tessel_init_window)(kWindowW, kWindowH, "tessel input test"), 1);
        }
        frame();
        ASSERT_EQ(i32[TESSEL_HOST_I32_FLAGS] & 1, 0) << "no window opened on " << display.name();
        std::string found;
        for (int i = 0; i < 500 && found.empty(); ++i) {
            found = x_command("xdotool search --name '^tessel input test$' 2>/dev/null || true");
            if (found.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_FALSE(found.empty()) << "the window never appeared on " << display.name();
        window = std::stoul(found);
        // Without a window manager the keyboard follows the pointer: put it over the window.
        x_command("xdotool mousemove --window " + std::to_string(window) + " 1 1");
        ASSERT_TRUE(frames_until([&] { return x(0) == 1.0f && y(0) == 1.0f; }));
    }

    void TearDown() override { ASSERT_EQ(GFX(tessel_set_recording_config)(1, 0, 0), 1); }  // closes the window

    void frame() { GFX(tessel_host_get_frame)(i32.data(), f32.data()); }

    /** Reads frames until done() holds: the events come from another process, so they are waited
     *  for (up to about five seconds before giving up). */
    bool frames_until(const std::function<bool()>& done) {
        for (int i = 0; i < 500; ++i) {
            frame();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    void xdo(const std::string& args) { x_command("xdotool " + args); }
    std::string at(int px, int py) const {
        return "mousemove --window " + std::to_string(window) + " " + std::to_string(px) + " " + std::to_string(py);
    }

    int32_t word(int p, int w) const { return i32[TESSEL_HOST_I32_POINTERS + TESSEL_HOST_I32_POINTER_STRIDE * p + w]; }
    int32_t down(int p) const { return word(p, 1); }
    int32_t went_down(int p) const { return word(p, 2); }
    int32_t went_up(int p) const { return word(p, 3); }
    float x(int p) const { return f32[TESSEL_HOST_F32_POINTER_STRIDE * p]; }
    float y(int p) const { return f32[TESSEL_HOST_F32_POINTER_STRIDE * p + 1]; }
    int32_t key(int usage) const { return i32[TESSEL_HOST_I32_KEYS + usage]; }

    std::vector<int32_t> i32 = std::vector<int32_t>(TESSEL_HOST_I32_CAPACITY);
    std::vector<float> f32 = std::vector<float>(TESSEL_HOST_F32_CAPACITY);
    unsigned long window = 0;
};

TEST_F(WindowInput, TheMouseIsPointerZeroWithLeftButtonEdges) {
    xdo(at(50, 60));
    ASSERT_TRUE(frames_until([&] { return x(0) == 50.0f && y(0) == 60.0f; }));
    EXPECT_EQ(i32[TESSEL_HOST_I32_POINTER_COUNT], 1);
    EXPECT_EQ(word(0, 0), 0);  // the mouse has id 0
    EXPECT_EQ(f32[2], 49.0f);  // moved from (1, 1) within this frame
    EXPECT_EQ(f32[3], 59.0f);
    EXPECT_EQ(f32[4], 50.0f / kWindowW);
    EXPECT_EQ(f32[5], 60.0f / kWindowH);
    EXPECT_EQ(down(0), 0);

    xdo("mousedown 1");
    ASSERT_TRUE(frames_until([&] { return down(0) == 1; }));
    EXPECT_EQ(went_down(0), 1);
    EXPECT_EQ(went_up(0), 0);
    frame();
    EXPECT_EQ(down(0), 1);
    EXPECT_EQ(went_down(0), 0) << "an edge lasts one frame";

    xdo(at(70, 90));  // dragging
    ASSERT_TRUE(frames_until([&] { return x(0) == 70.0f; }));
    EXPECT_EQ(y(0), 90.0f);
    EXPECT_EQ(down(0), 1);

    xdo("mouseup 1");
    ASSERT_TRUE(frames_until([&] { return down(0) == 0; }));
    EXPECT_EQ(went_up(0), 1);
    frame();
    EXPECT_EQ(went_up(0), 0);

    // Other buttons are not the pointer's: after them and a move, the pointer is still up.
    xdo("mousedown 3");
    xdo(at(30, 40));
    ASSERT_TRUE(frames_until([&] { return x(0) == 30.0f; }));
    EXPECT_EQ(down(0), 0);
    EXPECT_EQ(went_down(0), 0);
    xdo("mouseup 3");
}

TEST_F(WindowInput, KeysAreHeldWhileDownAndForTheFrameOfAQuickPress) {
    struct Case {
        const char* name;
        int usage;
    };
    const Case cases[] = {{"a", TESSEL_KEY_A},         {"z", TESSEL_KEY_Z},       {"Escape", TESSEL_KEY_ESCAPE},
                          {"space", TESSEL_KEY_SPACE}, {"Left", TESSEL_KEY_LEFT}, {"Delete", TESSEL_KEY_DELETE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame();
        EXPECT_EQ(key(c.usage), 0);
        xdo(std::string("keydown ") + c.name);
        ASSERT_TRUE(frames_until([&] { return key(c.usage) == 1; }));
        frame();
        EXPECT_EQ(key(c.usage), 1) << "still held";
        xdo(std::string("keyup ") + c.name);
        ASSERT_TRUE(frames_until([&] { return key(c.usage) == 0; }));

        // Down and up between two frames: the next frame still sees it, the one after does not.
        xdo(std::string("key ") + c.name);
        ASSERT_TRUE(frames_until([&] { return key(c.usage) == 1; }));
        ASSERT_TRUE(frames_until([&] { return key(c.usage) == 0; }));
    }
}

TEST_F(WindowInput, FingersTakePointerSlotsAndTheNinthIsDropped) {
    // Touches as the video driver queues them (the virtual display has no touch screen).
    auto finger = [](Uint32 type, SDL_FingerID id, float fx, float fy) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 1;
        e.tfinger.fingerId = id;
        e.tfinger.x = fx;
        e.tfinger.y = fy;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    };
    finger(SDL_FINGERDOWN, 100, 0.25f, 0.5f);
    frame();
    ASSERT_EQ(down(0), 1) << "the first finger is pointer 0 while the mouse is up";
    EXPECT_EQ(went_down(0), 1);
    EXPECT_GT(word(0, 0), 0);  // fingers have ids above 0
    EXPECT_EQ(x(0), 100.0f);
    EXPECT_EQ(y(0), 150.0f);
    const int32_t first_id = word(0, 0);
    const int32_t dropped = i32[TESSEL_HOST_I32_DROPPED_POINTER_COUNT];  // counted for the whole process

    for (int f = 1; f < 9; ++f) finger(SDL_FINGERDOWN, 100 + f, 0.1f * f, 0.1f);
    frame();
    EXPECT_EQ(i32[TESSEL_HOST_I32_POINTER_COUNT], TESSEL_HOST_MAX_POINTERS);
    EXPECT_EQ(i32[TESSEL_HOST_I32_DROPPED_POINTER_COUNT], dropped + 1);
    for (int p = 1; p < TESSEL_HOST_MAX_POINTERS; ++p) {
        EXPECT_EQ(down(p), 1) << p;
        EXPECT_EQ(went_down(p), 1) << p;
        EXPECT_FLOAT_EQ(x(p), 40.0f * p) << p;
        EXPECT_NE(word(p, 0), first_id) << p;
    }

    finger(SDL_FINGERMOTION, 100, 0.5f, 0.5f);
    finger(SDL_FINGERUP, 103, 0.3f, 0.1f);
    frame();
    EXPECT_EQ(x(0), 200.0f);
    EXPECT_EQ(f32[2], 100.0f);  // moved by 100 across the frame
    EXPECT_EQ(down(3), 0);
    EXPECT_EQ(went_up(3), 1);
    frame();
    EXPECT_EQ(word(3, 0), 0) << "a lifted finger gives its slot back after reporting it";
    EXPECT_EQ(down(3), 0);

    for (int f = 0; f < 9; ++f) finger(SDL_FINGERUP, 100 + f, 0.5f, 0.5f);
    frame();
    frame();
    EXPECT_EQ(i32[TESSEL_HOST_I32_POINTER_COUNT], 1);  // the mouse again
    EXPECT_EQ(word(0, 0), 0);
}

TEST_F(WindowInput, TheMonitorIsTheVirtualScreen) {
    EXPECT_EQ(i32[TESSEL_HOST_I32_NATIVE_WIDTH_PX], kScreenW);
    EXPECT_EQ(i32[TESSEL_HOST_I32_NATIVE_HEIGHT_PX], kScreenH);
    EXPECT_EQ(i32[TESSEL_HOST_I32_DRAWABLE_WIDTH_PX], kWindowW);
    EXPECT_EQ(i32[TESSEL_HOST_I32_DRAWABLE_HEIGHT_PX], kWindowH);

    int32_t words[TESSEL_WINDOW_PLACEMENT_WORDS] = {};
    float scales[TESSEL_WINDOW_PLACEMENT_SCALES] = {};
    ASSERT_EQ(GFX(tessel_host_get_window_placement)(words, TESSEL_WINDOW_PLACEMENT_WORDS, scales,
                                                    TESSEL_WINDOW_PLACEMENT_SCALES),
              1);
    EXPECT_EQ(words[2], kWindowW);
    EXPECT_EQ(words[3], kWindowH);
    EXPECT_EQ(words[4], 0);
    EXPECT_EQ(words[5], 0);
    EXPECT_EQ(words[6], kScreenW);
    EXPECT_EQ(words[7], kScreenH);
    EXPECT_EQ(scales[0], 1.0f);

    int32_t bounds[4] = {};
    ASSERT_EQ(GFX(tessel_host_get_monitor_usable_bounds)(500, 400, bounds), 1);
    EXPECT_EQ(bounds[0], 0);
    EXPECT_EQ(bounds[1], 0);
    EXPECT_EQ(bounds[2], kScreenW);
    EXPECT_EQ(bounds[3], kScreenH);
    EXPECT_EQ(GFX(tessel_host_get_monitor_usable_bounds)(500, 400, nullptr), 0);

    // Placing the window where the monitor is fills the screen, as the X server sees it.
    ASSERT_EQ(GFX(tessel_host_apply_window_placement)(0, 0, kScreenW, kScreenH, 0), 1);
    ASSERT_TRUE(frames_until([&] { return i32[TESSEL_HOST_I32_DRAWABLE_WIDTH_PX] == kScreenW; }));
    EXPECT_EQ(f32[TESSEL_HOST_F32_LOGICAL_WIDTH], static_cast<float>(kScreenW));
    EXPECT_EQ(f32[TESSEL_HOST_F32_LOGICAL_HEIGHT], static_cast<float>(kScreenH));
    const std::string geometry = x_command("xdotool getwindowgeometry " + std::to_string(window));
    EXPECT_NE(geometry.find("Position: 0,0"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Geometry: 1024x768"), std::string::npos) << geometry;
}

}  // namespace
}  // namespace gfxtest
