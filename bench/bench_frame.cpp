// Cost of a headless frame of the toy as the graphics runtime draws it, beside the floor of any
// software frame, one copy of the canvas:
// - CanvasCopy: memcpy of a 2000 x 900 RGBA canvas;
// - AppFrame: rendering the toy's own frames (starter wall 0, marbles running, 2000 x 900), 120
//   consecutive frames of a run submitted in turn;
// - AppFrameZoomed: the same after zooming in twice, so the parts and marbles are drawn scaled;
// - AppFramePanning: zoomed in and panning, so that the wall and its parts move in every frame and
//   each frame is drawn whole;
// - WritePng: writing the last frame as a PNG file.
// TESSEL_BENCH_GRAPHICS_LIBRARY names another build of the library to measure (an older one, say).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/entry/entry.hpp"
#include "app/state/state.hpp"
#include "bench/graphics_library.hpp"
#include "tessel/command_stream.h"
#include "tessel/graphics.h"
#include "tessel/host_frame.h"
#include "tessel_dynload/preferences.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kWidth = 2000;
constexpr int32_t kHeight = 900;

/** One frame of the command stream, copied out of the module. */
struct Frame {
    std::vector<int32_t> i32;
    std::vector<float> f32;
    std::vector<uint8_t> u8;
};

void press_key(int usage) {
    host_i32[TESSEL_HOST_I32_KEYS + usage] = 1;
    app_tick();
    host_i32[TESSEL_HOST_I32_KEYS + usage] = 0;
    app_tick();
}

enum class View { fit, zoomed, panning };

/** Frames of a run of the toy on the real runtime: started once, then recorded count frames at a
 *  time in the view asked for. */
std::vector<Frame> record(int count, View view) {
    static const bool started = [] {
        if (bench::graphics_library() == nullptr) return false;
        static const fs::path storage = fs::temp_directory_path() / ("bench-frame-" + std::to_string(getpid()));
        fs::create_directories(storage);
        tessel::set_preference_storage_root(storage);
        GFX(tessel_set_asset_root)(TESSEL_SOURCE_DIR);
        GFX(tessel_set_recording_config)(2, 60, 0);
        GFX(tessel_init_window)(kWidth, kHeight, "bench");
        host_f32[TESSEL_HOST_F32_LOGICAL_WIDTH] = kWidth;
        host_f32[TESSEL_HOST_F32_LOGICAL_HEIGHT] = kHeight;
        host_f32[TESSEL_HOST_F32_SAFE_WIDTH] = kWidth;
        host_f32[TESSEL_HOST_F32_SAFE_HEIGHT] = kHeight;
        host_f32[TESSEL_HOST_F32_CONTENT_SCALE] = 1.0f;
        host_f32[TESSEL_HOST_F32_RASTER_SCALE] = 1.0f;
        state_bind_runtime_globals();
        app_main();
        for (int i = 0; i < 240; ++i) app_tick();  // marbles on the wall
        fs::remove_all(storage);
        return true;
    }();
    std::vector<Frame> frames;
    if (!started) return frames;
    if (view != View::fit) {
        press_key(TESSEL_KEY_EQUALS);
        press_key(TESSEL_KEY_EQUALS);
    }
    for (int i = 0; i < count; ++i) {
        if (view == View::panning) {  // right and left in turn, 20 frames each
            const bool right = (i / 20) % 2 == 0;
            host_i32[TESSEL_HOST_I32_KEYS + TESSEL_KEY_RIGHT] = right ? 1 : 0;
            host_i32[TESSEL_HOST_I32_KEYS + TESSEL_KEY_LEFT] = right ? 0 : 1;
        }
        app_tick();
        app_render();
        frames.push_back({{gfx_cmd_i32, gfx_cmd_i32 + TESSEL_GFX_I32_CAPACITY},
                          {gfx_cmd_f32, gfx_cmd_f32 + TESSEL_GFX_F32_CAPACITY},
                          {gfx_cmd_u8, gfx_cmd_u8 + TESSEL_GFX_U8_CAPACITY}});
    }
    host_i32[TESSEL_HOST_I32_KEYS + TESSEL_KEY_LEFT] = 0;
    host_i32[TESSEL_HOST_I32_KEYS + TESSEL_KEY_RIGHT] = 0;
    if (view != View::fit) press_key(TESSEL_KEY_0);
    return frames;
}

void CanvasCopy(benchmark::State& state) {
    std::vector<uint32_t> a(size_t{kWidth} * kHeight, 0xFF102030u), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * 4);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(CanvasCopy)->Unit(benchmark::kMicrosecond);

void submit_in_turn(benchmark::State& state, View view) {
    const std::vector<Frame> frames = record(120, view);
    if (frames.empty()) return state.SkipWithError("the toy did not start on the runtime");
    size_t n = 0;
    for (auto _ : state) {
        const Frame& f = frames[n++ % frames.size()];
        GFX(tessel_gfx_submit_u8)(f.i32.data(), f.f32.data(), f.u8.data());
    }
    int32_t words[5] = {};
    GFX(tessel_test_get_render_submission_state)(words, 5);
    if (words[4] != 0) state.SkipWithError("a frame was not accepted");
    if (const char* out = std::getenv("TESSEL_BENCH_FRAME_PNG")) GFX(tessel_gfx_dump_png)(out);
}

void AppFrame(benchmark::State& state) { submit_in_turn(state, View::fit); }
BENCHMARK(AppFrame)->Unit(benchmark::kMicrosecond);

void AppFrameZoomed(benchmark::State& state) { submit_in_turn(state, View::zoomed); }
BENCHMARK(AppFrameZoomed)->Unit(benchmark::kMicrosecond);

void AppFramePanning(benchmark::State& state) { submit_in_turn(state, View::panning); }
BENCHMARK(AppFramePanning)->Unit(benchmark::kMicrosecond);

void WritePng(benchmark::State& state) {
    const std::vector<Frame> frames = record(1, View::fit);
    if (frames.empty()) return state.SkipWithError("the toy did not start on the runtime");
    const Frame& f = frames[0];
    GFX(tessel_gfx_submit_u8)(f.i32.data(), f.f32.data(), f.u8.data());
    const fs::path file = fs::temp_directory_path() / ("bench-frame-" + std::to_string(getpid()) + ".png");
    for (auto _ : state) {
        if (GFX(tessel_gfx_dump_png)(file.c_str()) == 0) return state.SkipWithError("the PNG was not written");
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(file));
    fs::remove(file);
}
BENCHMARK(WritePng)->Unit(benchmark::kMillisecond);

}  // namespace
