// The toy played for real: the host in a window of a virtual display, driven by X input. A maple ramp
// dragged from the shelf onto the wall is still there after the window is closed and the program
// started again with the same storage.
#include "host_process.hpp"

// After the test headers: Xlib defines macros (None, Bool, Status) that they would trip over.
#include <X11/Xlib.h>

namespace {

using namespace host_testing;
using namespace std::chrono_literals;

/** Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW). */
bool close_window(const std::string& display_name, const std::string& window) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::stoul(window);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event) != 0;
    XCloseDisplay(display);
    return sent;
}

class HostPlay : public HostTest {
protected:
    /** Starts the host in the display, lets it settle, runs play(window) and closes the window; the
     *  saved wall code afterwards. */
    template <class Play>
    std::string session(const VirtualDisplay& display, Play play) {
        auto host = start({"--storage", (dir_ / "store").string()}, display.name());
        const std::string window = display.host_window();
        EXPECT_FALSE(window.empty()) << output();
        if (window.empty()) return {};
        std::this_thread::sleep_for(1500ms);  // the shelf's images load in the background
        play(window);
        EXPECT_TRUE(close_window(display.name(), window));
        const std::optional<int> status = host->wait_for(30s);
        EXPECT_TRUE(status.has_value()) << "the program did not end";
        if (status) {
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << ": " << output();
        }
        return read_text(dir_ / "store" / "pellam_marble_wall" / "wall.ascii");
    }
};

TEST_F(HostPlay, ARampDraggedFromTheShelfIsThereAfterARestart) {
    ASSERT_TRUE(have("Xvfb") && have("xdotool")) << "Xvfb and xdotool are needed (scripts/setup.sh installs them)";
    // 2000 x 900 pixels: the window is 2000 x 900 logical units, so screen and layout coordinates agree.
    VirtualDisplay display(2000, 900, dir_);
    ASSERT_TRUE(display.ok());

    const std::string before = session(display, [](const std::string&) {});
    ASSERT_FALSE(before.empty()) << output();

    // The shelf of a 2000 x 900 safe area stands at 1558, 12, 420 x 872; inside its 16-unit margin the
    // tabs take 84 units and a 12-unit gap, so the first parts card (the maple ramp, 188 x 156) has
    // its top left corner at 1574, 124. It is pressed, pulled sideways out of the shelf and dropped on
    // the wall, a step per frame or so.
    const std::string after = session(display, [&](const std::string&) {
        std::string drag = "mousemove 1668 200 sleep 0.2 mousedown 1 sleep 0.1";
        for (int step = 1; step <= 24; ++step) {
            const int x = 1668 - (1668 - 760) * step / 24, y = 200 + (430 - 200) * step / 24;
            drag += " mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.05";
        }
        drag += " sleep 0.2 mouseup 1 sleep 0.5";
        display.xdotool(drag);
    });
    // One more part: one more 7-character part record in the code.
    EXPECT_EQ(after.size(), before.size() + 7) << before << "\n" << after;

    // Started again, the wall holds the ramp, and closing writes the same code.
    const std::string again = session(display, [](const std::string&) {});
    EXPECT_EQ(again, after);
}

}  // namespace
