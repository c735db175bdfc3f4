// Cost of the mixer: one second of sound at 48 kHz with the wall at its busiest, 16 impact voices
// and 24 rolling loops, pulled in frames of 1/60 s as a recording does. Every frame each loop gets a
// new volume and pan (so the gain ramps run) and an impact that has ended is started again.
// The time of one iteration is the share of one core that the sound takes: 10 ms is 1 %.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/graphics_library.hpp"
#include "tessel/graphics.h"

namespace {

std::string asset(const std::string& name) { return std::string(TESSEL_SOURCE_DIR) + "/assets/audio/" + name + ".wav"; }

void BM_MixOneSecondOfABusyWall(benchmark::State& state) {
    if (bench::graphics_library() == nullptr) {
        state.SkipWithError("graphics runtime library not loaded");
        return;
    }
    constexpr int32_t rate = 48000;
    constexpr int32_t frame = rate / 60;
    GFX(tessel_set_recording_audio_config)(1);
    GFX(tessel_audio_init)(rate, 2, 0);
    std::vector<int32_t> takes, loops;
    for (const char* set : {"wood", "glass"}) {
        for (int t = 0; t < 6; ++t)
            takes.push_back(
                GFX(tessel_audio_load_wav)(asset(std::string("hit_") + set + "_" + std::to_string(t)).c_str()));
    }
    for (const char* name : {"roll_wood", "roll_dark_wood", "roll_glass"})
        loops.push_back(GFX(tessel_audio_load_wav)(asset(name).c_str()));
    for (int32_t s : takes) {
        if (s <= 0) {
            state.SkipWithError("sound files not loaded");
            return;
        }
    }
    int32_t hits[16] = {};
    int32_t rolls[24] = {};
    for (int i = 0; i < 24; ++i) rolls[i] = GFX(tessel_audio_play)(loops[i % 3], 1, 0.2f, 0.0f);
    std::vector<float> buffer(2 * frame);
    int n = 0;
    for (auto _ : state) {
        for (int f = 0; f < 60; ++f, ++n) {
            for (int i = 0; i < 16; ++i) {
                if (GFX(tessel_audio_voice_is_playing)(hits[i]) == 0) {
                    hits[i] = GFX(tessel_audio_play)(takes[(n + i) % takes.size()], 0, 0.5f, -0.76f + i * 0.1f);
                }
            }
            for (int i = 0; i < 24; ++i) {
                GFX(tessel_audio_voice_set_volume_pan)
                (rolls[i], 0.1f + 0.01f * static_cast<float>((n + i) % 20), -0.7f + 0.06f * static_cast<float>(i));
            }
            GFX(tessel_recording_audio_pull_f32_interleaved)(buffer.data(), frame);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetLabel("time per iteration = time per second of sound");
    GFX(tessel_audio_shutdown)();
    for (int32_t s : takes) GFX(tessel_audio_release)(s);
    for (int32_t s : loops) GFX(tessel_audio_release)(s);
}
BENCHMARK(BM_MixOneSecondOfABusyWall)->Unit(benchmark::kMillisecond);

}  // namespace
