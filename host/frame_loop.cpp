// The host's frame loop.
#include "host/frame_loop.hpp"

#include <chrono>
#include <cstdio>
#include <thread>

#include "host/audio_recording.hpp"
#include "host/capture.hpp"
#include "host/emergency_save.hpp"
#include "host/hot_reload.hpp"
#include "host/lost_display.hpp"
#include "host/profile.hpp"
#include "host/replay_file.hpp"
#include "host/storage_check.hpp"
#include "tessel_dynload/services.hpp"
#include "tessel_dynload/tessel_dynload.hpp"

namespace host {

std::atomic<bool> quit_signal{false};

namespace {

// For a save from another thread when the program must end at once: the module once it runs, and
// whether it has quit, which saved everything.
const ModuleLibrary* running_module = nullptr;
std::atomic<bool> module_quit{false};

/** Calls an entry point; through the hot reload, which guards a build's first frames, once it runs. */
int32_t call(Entry entry, HotReload* reload = nullptr) {
    const ModuleBusy busy;
    return reload != nullptr ? reload->call(entry) : profiled_call(entry);
}

/** With the frame loop halted: asks the module to quit, which makes it save everything. */
bool save_as_on_quit() {
    if (module_quit.load()) return true;
    if (running_module == nullptr) return false;
    running_module->host_i32()[TESSEL_HOST_I32_QUIT_REQUESTED] = 1;
    return call_entry(Entry::tick) != 0;
}

using Clock = std::chrono::steady_clock;
constexpr auto kFramePeriod = std::chrono::microseconds(16667);
constexpr const char* kWindowTitle = "Pellam Marble Wall";

int32_t micros_since(Clock::time_point t) {
    return static_cast<int32_t>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t).count());
}

/** Passes the module's request words to the graphics runtime, opening the window on the first. */
class Requests {
public:
    Requests(const tessel::TesselGraphicsApi& gfx, const ModuleLibrary& module) : gfx_(gfx), module_(module) {
        gfx_.host_bulk_init(words_);
    }

    /** After main: the module asked for its window. */
    bool open_window() {
        module_.read_requests(words_);
        const int32_t w = words_[1] == TESSEL_HOST_REQ_OPEN_WINDOW ? words_[2] : 2000;
        const int32_t h = words_[1] == TESSEL_HOST_REQ_OPEN_WINDOW ? words_[3] : 900;
        auto opened = gfx_.init_window(w, h, kWindowTitle);
        if (!opened.ok() || !opened.value()) {
            std::fprintf(stderr, "pellam-marble-wall: the graphics runtime could not open a %dx%d window%s%s\n", w, h,
                         opened.ok() ? "" : ": ", opened.ok() ? "" : opened.error().c_str());
            return false;
        }
        seen_ = words_[0];
        return true;
    }

    /** After a tick: a resize the module asked for, unless the window fills the screen. */
    void apply() {
        module_.read_requests(words_);
        if (words_[0] == seen_) return;
        seen_ = words_[0];
        if (!keep_size_) gfx_.host_bulk_apply_requests();
    }

    /** The window fills the screen from now on: resize requests are passed over. */
    void keep_size() { keep_size_ = true; }

private:
    const tessel::TesselGraphicsApi& gfx_;
    const ModuleLibrary& module_;
    int32_t words_[4] = {};
    int32_t seen_ = 0;
    bool keep_size_ = false;
};

/** Places the window over the whole monitor it is on, at the monitor's own position and size (asking the
 *  window manager to maximise is not enough: without one, nothing would happen). */
void fill_monitor(const tessel::TesselGraphicsApi& gfx) {
    auto placement = gfx.window_placement();
    if (!placement.ok()) {
        std::fprintf(stderr, "pellam-marble-wall: cannot go fullscreen: %s\n", placement.error().c_str());
        return;
    }
    const tessel::ScreenRect& m = placement.value().monitor;
    auto placed = gfx.apply_window_placement(m.x, m.y, m.width, m.height, false);
    if (!placed.ok()) std::fprintf(stderr, "pellam-marble-wall: cannot go fullscreen: %s\n", placed.error().c_str());
}

}  // namespace

int run_frames(const tessel::TesselGraphicsApi& gfx, ModuleLibrary& module, const Options& options, HotReload& reload) {
    Requests requests(gfx, module);
    AudioRecording audio(gfx, options);
    if (!audio.ready()) return 1;
    ReplaySession replay(module, options);
    if (!replay.ready()) return 1;
    if (auto begun = tessel::begin_jit_host_entry_session(module.entry_targets(1)); !begun.ok()) {
        std::fprintf(stderr, "pellam-marble-wall: cannot run the module: %s\n", begun.error().c_str());
        return 1;
    }
    gfx.host_get_frame(module.host_i32(), module.host_f32());
    call(Entry::main);
    if (!requests.open_window()) return 1;
    audio.wait_for_sounds();
    running_module = &module;
    end_promptly_on_lost_display(save_as_on_quit);
    save_on_crash(save_as_on_quit);
    if (options.fullscreen) {
        fill_monitor(gfx);
        requests.keep_size();
    }
    replay.start();
    reload.start(module);

    Captures captures(gfx, options);
    auto next = Clock::now();
    for (int32_t frame = 1;; ++frame) {
        halt_point();
        {
            const ModuleBusy swapping;
            reload.poll();
        }
        gfx.host_get_frame(module.host_i32(), module.host_f32());
        replay.input(frame);
        const bool last = options.frames > 0 && frame > options.frames;
        if (last || quit_signal.load()) module.host_i32()[TESSEL_HOST_I32_QUIT_REQUESTED] = 1;
        if (module.host_i32()[TESSEL_HOST_I32_QUIT_REQUESTED] != 0) report_storage_problem_once();

        const auto t0 = Clock::now();
        const int32_t quit = call(Entry::tick, &reload);
        const int32_t tick_us = micros_since(t0);
        requests.apply();
        if (quit != 0) {
            module_quit.store(true);  // the module has saved everything
            break;
        }
        audio.capture();

        const auto t1 = Clock::now();
        call(Entry::render, &reload);
        replay.rendered();
        gfx.host_set_performance_metrics(tick_us, micros_since(t1));
        if (!options.screenshot.empty() && frame == options.frames) {
            auto shot = tessel::schedule_runtime_screenshot(options.screenshot);
            if (!shot.ok()) std::fprintf(stderr, "pellam-marble-wall: no screenshot: %s\n", shot.error().c_str());
        }
        captures.before_submit(module.host_i32());
        gfx.gfx_submit_u8(module.cmd_i32(), module.cmd_f32(), module.cmd_u8());
        captures.after_submit();
        note_submitted_frame(gfx, frame);

        // Frame pacing: hold 60 frames a second, without drifting and without catching up in a burst. A
        // headless run is paced too while it waits for new builds, so that they arrive mid-run.
        if (!options.headless || options.watch) {
            next += kFramePeriod;
            const auto now = Clock::now();
            if (next > now) {
                std::this_thread::sleep_until(next);
            } else if (now - next > 4 * kFramePeriod) {
                next = now;
            }
        }
    }
    // The window goes while the program still runs in order, not in a destructor at exit.
    running_module = nullptr;
    if (auto closed = gfx.set_recording_config(1, 60, 0); !closed.ok()) {
        std::fprintf(stderr, "pellam-marble-wall: could not close the window: %s\n", closed.error().c_str());
    }
    const bool audio_written = audio.finish();
    return replay.finish() && audio_written ? 0 : 1;
}

}  // namespace host
