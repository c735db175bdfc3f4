// Cost of the world: one simulation step and one full tick, with 24 live marbles on starter wall 0,
// on a full wall of 100 turnarounds and on a 10 x 10 grid of mixed parts, both on the largest wall.
#include <benchmark/benchmark.h>

#include "app/entry/entry.hpp"
#include "app/persist/persist.hpp"
#include "app/world/world.hpp"

namespace {

/** Keeps every marble slot busy: marbles that drained or faded are dropped in again along the top. */
void refill_marbles() {
    for (int32_t i = 0; i < kMarbleCapacity; ++i) {
        if (app_sim_marbles_active[i] != 0 && app_sim_marbles_fading[i] == 0) continue;
        app_sim_marbles_active[i] = 0;
        const float span = app_wall_width - 200.0f;
        sim_spawn_marble(i % 3, i % 6, 100.0f + span * static_cast<float>((i * 7) % kMarbleCapacity) / kMarbleCapacity,
                         60.0f, 0.0f, 0.0f);
    }
}

void starter_wall() {
    app_init();
    starter_wall_load(0);
    app_wall_hopper_dripping = 0;
    refill_marbles();
}

void full_wall() {
    app_init();
    wall_set_size(kWallStepMax, kWallStepMax);
    // Turnarounds are the richest part: 100 of them make 803 segments, the most a wall can hold.
    for (int32_t i = 0; i < kPieceCapacity; ++i) {
        wall_add_piece(kKindTurnaround, 200.0f + 380.0f * (i % 10), 150.0f + 180.0f * (i / 10), 37 * i, i % 2, 0);
    }
    app_wall_hopper_dripping = 0;
    refill_marbles();
}

/** The largest wall as a 10 x 10 grid of parts 300 apart across and 180 down: by (3 row + column) mod 5 a
 *  turnaround, a pin cluster, a flipped turnaround, a pin cluster or a maple ramp at +-8 degrees
 *  (583 segments with the frame). */
void grid_wall() {
    app_init();
    wall_set_size(kWallStepMax, kWallStepMax);
    for (int32_t r = 0; r < 10; ++r) {
        for (int32_t c = 0; c < 10; ++c) {
            const float x = 650.0f + 300.0f * static_cast<float>(c);
            const float y = 200.0f + 180.0f * static_cast<float>(r);
            switch ((3 * r + c) % 5) {
                case 0:
                    wall_add_piece(kKindTurnaround, x, y, 0, 0, 0);
                    break;
                case 2:
                    wall_add_piece(kKindTurnaround, x, y, 0, 1, 0);
                    break;
                case 4:
                    wall_add_piece(kKindMapleRamp, x, y, r % 2 == 0 ? 8 : 352, 0, 0);
                    break;
                default:
                    wall_add_piece(kKindPinCluster, x, y, 0, 0, 0);
                    break;
            }
        }
    }
    app_wall_hopper_dripping = 0;
    refill_marbles();
}

template <void (*Setup)(), bool FullTick>
void run(benchmark::State& state) {
    Setup();
    sim_step();  // builds the cache outside the timing
    int32_t n = 0;
    for (auto _ : state) {
        if (FullTick) {
            benchmark::DoNotOptimize(app_tick());
        } else {
            events_clear();
            sim_step();
        }
        if (++n % 30 == 0) {
            state.PauseTiming();
            refill_marbles();
            state.ResumeTiming();
        }
    }
    state.counters["segments"] = static_cast<double>(app_cache_seg_count);
    state.counters["live"] = static_cast<double>(sim_live_count());
}

void BM_SimStep_StarterWall0(benchmark::State& s) { run<starter_wall, false>(s); }
void BM_SimStep_FullWall(benchmark::State& s) { run<full_wall, false>(s); }
void BM_Tick_StarterWall0(benchmark::State& s) { run<starter_wall, true>(s); }
void BM_Tick_FullWall(benchmark::State& s) { run<full_wall, true>(s); }
void BM_SimStep_GridWall(benchmark::State& s) { run<grid_wall, false>(s); }
void BM_Tick_GridWall(benchmark::State& s) { run<grid_wall, true>(s); }

}  // namespace

BENCHMARK(BM_SimStep_StarterWall0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SimStep_FullWall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tick_StarterWall0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tick_FullWall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SimStep_GridWall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tick_GridWall)->Unit(benchmark::kMicrosecond);
