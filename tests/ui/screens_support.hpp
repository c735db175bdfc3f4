// Shared set-up of the screen tests: the whole application driven by scripted input, with clicks
// that stop after the release tick so that the tick's events can still be read, and a reader of the
// texts a finished frame draws.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/interaction/interaction.hpp"
#include "app/ui/ui.hpp"
#include "app/world/world.hpp"
#include "app_driver.hpp"
#include "gfx/scene_support.hpp"
#include "tessel/command_stream.h"
#include "tessel_dynload/internal/service_binding.hpp"

namespace screens_test {

using appdriver::Point;

/** One text of a frame with its place and alpha. */
struct DrawnText {
    std::string text;
    float x, y, alpha;
};

inline std::vector<DrawnText> frame_texts() {
    std::vector<DrawnText> texts;
    const int32_t count = gfx_cmd_i32[TESSEL_GFX_W_TEXT_COUNT];
    for (int32_t t = 0; t < count; ++t) {
        const int32_t* ints = &gfx_cmd_i32[TESSEL_GFX_I32_TEXTS + TESSEL_GFX_TEXT_I32_STRIDE * t];
        const float* f = &gfx_cmd_f32[TESSEL_GFX_F32_TEXTS + TESSEL_GFX_TEXT_F32_STRIDE * t];
        const auto* bytes = reinterpret_cast<const char*>(&gfx_cmd_u8[ints[1]]);
        texts.push_back({std::string(bytes, static_cast<std::size_t>(ints[2])), f[0], f[1], f[5]});
    }
    return texts;
}

/** The centre of a rectangle. */
inline Point centre(float x, float y, float w, float h) { return {x + w * 0.5f, y + h * 0.5f}; }

/** Centre of action button b (a board button or a menu row of the current tab). */
inline Point action_point(int32_t b) {
    return centre(app_layout_button_x[b], app_layout_button_y[b], app_layout_button_w[b], app_layout_button_h[b]);
}

/** The application started on a 2000 x 900 display with fresh storage. */
class ScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        bind_graphics();
        d.start();
    }
    /** These tests draw with made-up handles and need no graphics runtime: the services are bound to
     *  none, so that starting the application many times in one process loads nothing. */
    virtual void bind_graphics() { tessel::internal::rebind_graphics_assets_for_test({}); }

    /** Pointer 0 goes down at p (one tick). */
    void press(Point p) {
        d.pointer(0, p, true);
        d.tick();
    }
    /** Pointer 0 moves to p, still down (one tick). */
    void hold_at(Point p) { press(p); }
    /** Pointer 0 goes up at p (one tick): the tick's events stay readable until the next tick. */
    void release(Point p) {
        d.pointer(0, p, false);
        d.tick();
    }
    /** Pointer 0 leaves (one tick). */
    void lift() {
        d.lift(0);
        d.tick();
    }
    /** Press and release at p; the release tick's events stay readable. */
    void click(Point p) {
        press(p);
        release(p);
    }
    /** Shows tab t (0 parts, 1 menu) and lays the screen out for it. */
    void show_tab(int32_t t) {
        app_ui_tab = t;
        d.tick();
    }

    /** Whether the tick's first event is the interface tap at wall x (the wall x under the control's
     *  left edge, taken before the click, since the action may move the view). */
    static ::testing::AssertionResult tapped_first(float wall_x) {
        if (app_events_count < 1) return ::testing::AssertionFailure() << "no event this tick";
        if (app_events_items_sound[0] != kSoundUiTap || app_events_items_strength[0] != 500.0f ||
            app_events_items_y[0] != 0.0f || app_events_items_x[0] != wall_x) {
            return ::testing::AssertionFailure()
                   << "first event: sound " << app_events_items_sound[0] << ", strength "
                   << app_events_items_strength[0] << " at (" << app_events_items_x[0] << ", " << app_events_items_y[0]
                   << "); expected the tap at wall x " << wall_x;
        }
        return ::testing::AssertionSuccess();
    }
    static bool any_tap() {
        for (int32_t i = 0; i < app_events_count; ++i) {
            if (app_events_items_sound[i] == kSoundUiTap) return true;
        }
        return false;
    }

    appdriver::TempStorage storage;
    appdriver::Driver d;
};

}  // namespace screens_test
