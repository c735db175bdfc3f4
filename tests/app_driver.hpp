// Scripted input for the whole application: writes host input frames as a host would (pointers 0 and
// 1, keys, the display) and runs tick and render, so scenarios read as a person's gestures.
//
// The application is linked into the test program; its state is the test's to read.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/entry/entry.hpp"
#include "app/ui/ui.hpp"
#include "tessel/host_frame.h"
#include "tessel_dynload/preferences.hpp"

namespace appdriver {

/** A point in logical window units. */
struct Point {
    float x;
    float y;
};

/** One contact event as a tick left it. */
struct Heard {
    int32_t sound;
    float strength;
    int32_t delay;
    int32_t piece;
};

/** Host input frames for the application, one tick at a time. */
class Driver {
public:
    /** Every event of every tick since start (or the last forget), in order. */
    std::vector<Heard> heard;
    void forget() { heard.clear(); }
    /** Events heard with this sound (and this strength, when given). */
    int count(int32_t sound, float strength = -1.0f) const {
        int n = 0;
        for (const Heard& h : heard) n += h.sound == sound && (strength < 0.0f || h.strength == strength) ? 1 : 0;
        return n;
    }

    /** A 2000 x 900 display, nothing pressed. */
    Driver() { display(2000.0f, 900.0f); }

    /** Display of w x h logical units with the whole window as its safe area. */
    void display(float w, float h) {
        host_f32[TESSEL_HOST_F32_LOGICAL_WIDTH] = w;
        host_f32[TESSEL_HOST_F32_LOGICAL_HEIGHT] = h;
        host_f32[TESSEL_HOST_F32_SAFE_X] = 0.0f;
        host_f32[TESSEL_HOST_F32_SAFE_Y] = 0.0f;
        host_f32[TESSEL_HOST_F32_SAFE_WIDTH] = w;
        host_f32[TESSEL_HOST_F32_SAFE_HEIGHT] = h;
        host_f32[TESSEL_HOST_F32_CONTENT_SCALE] = 1.0f;
        host_f32[TESSEL_HOST_F32_RASTER_SCALE] = 1.0f;
    }

    /** Binds the state, runs main and one tick (so the layout exists). */
    void start() {
        state_bind_runtime_globals();
        clear_input();
        app_main();
        tick();
    }

    /** Pointer p (0 or 1) at (x, y), down or up; went_down / went_up follow from the last tick. */
    void pointer(int p, Point at, bool down) {
        pointers_[p].at = at;
        pointers_[p].down = down;
        pointers_[p].present = true;
    }
    /** Pointer p leaves (no longer reported). */
    void lift(int p) {
        pointers_[p].present = false;
        pointers_[p].down = false;
    }
    /** Key of a USB HID usage held or released. */
    void key(int usage, bool down) { host_i32[TESSEL_HOST_I32_KEYS + usage] = down ? 1 : 0; }
    /** The host asks the application to quit on the next tick. */
    void quit(bool on = true) { host_i32[TESSEL_HOST_I32_QUIT_REQUESTED] = on ? 1 : 0; }

    /** One frame: input written, tick, render. Returns tick's result. */
    int32_t tick() {
        write_pointers();
        const int32_t r = app_tick();
        for (int32_t i = 0; i < app_events_count && i < 64; ++i) {
            heard.push_back({app_events_items_sound[i], app_events_items_strength[i], app_events_items_delay[i],
                             app_events_items_piece[i]});
        }
        app_render();
        for (Pointer& p : pointers_) p.was_down = p.present && p.down;
        return r;
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) tick();
    }

    // Gestures of pointer 0 -------------------------------------------------------------------

    /** Press, hold for one tick, release at the same point, or, as a finger on a touch screen
     *  often does, slid by `slide` from it. */
    void tap(Point at, Point slide = {0.0f, 0.0f}) {
        pointer(0, at, true);
        tick();
        pointer(0, {at.x + slide.x, at.y + slide.y}, false);
        tick();
        lift(0);
        tick();
    }
    /** Press at from, move to to in steps ticks, release there. */
    void drag(Point from, Point to, int steps = 12) {
        pointer(0, from, true);
        tick();
        move(from, to, steps);
        pointer(0, to, false);
        tick();
        lift(0);
        tick();
    }
    /** Moves the held pointer 0 from from to to in steps ticks. */
    void move(Point from, Point to, int steps) {
        for (int i = 1; i <= steps; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(steps);
            pointer(0, {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}, true);
            tick();
        }
    }
    /** Hovers pointer 0 over the window in steps of 8 units and returns the first point over the
     *  widget (layer, id), or none; the pointer is then lifted. */
    std::optional<Point> widget_at(int32_t layer, int32_t id) {
        std::optional<Point> found;
        for (float y = 4.0f; y < 900.0f && !found; y += 8.0f) {
            for (float x = 4.0f; x < 2000.0f && !found; x += 8.0f) {
                pointer(0, {x, y}, false);
                write_pointers();
                frame_read_host();
                layout_screen();
                ui_update();
                if (ui_hot_layer == layer && ui_hot_id == id) found = Point{x + 4.0f, y + 4.0f};
            }
        }
        lift(0);
        tick();
        return found;
    }
    /** widget_at, failing the test when the widget is nowhere. */
    Point find_widget(int32_t layer, int32_t id) {
        const std::optional<Point> p = widget_at(layer, id);
        if (!p) ADD_FAILURE() << "no widget " << id << " on layer " << layer;
        return p.value_or(Point{-1.0f, -1.0f});
    }

    /** A key pressed for one tick and released for one. */
    void press_key(int usage) {
        key(usage, true);
        tick();
        key(usage, false);
        tick();
    }

private:
    struct Pointer {
        Point at{0.0f, 0.0f};
        bool down = false;
        bool present = false;
        bool was_down = false;
    };

    void clear_input() {
        for (int i = 0; i < TESSEL_HOST_KEY_COUNT; ++i) host_i32[TESSEL_HOST_I32_KEYS + i] = 0;
        quit(false);
        for (Pointer& p : pointers_) p = {};
        write_pointers();
    }

    void write_pointers() {
        int count = 0;
        for (int p = 0; p < 2; ++p) {
            if (pointers_[p].present) count = p + 1;
        }
        host_i32[TESSEL_HOST_I32_POINTER_COUNT] = count;
        for (int p = 0; p < 2; ++p) {
            const Pointer& s = pointers_[p];
            int32_t* pi = host_i32 + TESSEL_HOST_I32_POINTERS + TESSEL_HOST_I32_POINTER_STRIDE * p;
            float* pf = host_f32 + TESSEL_HOST_F32_POINTER_STRIDE * p;
            const bool down = s.present && s.down;
            pi[0] = s.present ? p : -1;
            pi[1] = down ? 1 : 0;
            pi[2] = down && !s.was_down ? 1 : 0;
            pi[3] = !down && s.was_down ? 1 : 0;
            pf[0] = s.at.x;
            pf[1] = s.at.y;
        }
    }

    Pointer pointers_[2];
};

/** A storage folder of the test's own, removed afterwards; the runtime's preference root while alive. */
class TempStorage {
public:
    TempStorage() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = std::filesystem::temp_directory_path() /
                ("pellam-storage-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        tessel::set_preference_storage_root(root_);
    }
    ~TempStorage() {
        tessel::set_preference_storage_root(std::nullopt);
        std::filesystem::remove_all(root_);
    }
    TempStorage(const TempStorage&) = delete;
    TempStorage& operator=(const TempStorage&) = delete;

    const std::filesystem::path& root() const { return root_; }
    /** Path of a stored value: <root>/pellam_marble_wall/<key>.<kind> (kind "ascii" or "i32"). */
    std::filesystem::path value(const std::string& key, const std::string& kind) const {
        return root_ / "pellam_marble_wall" / (key + "." + kind);
    }

private:
    std::filesystem::path root_;
};

}  // namespace appdriver
