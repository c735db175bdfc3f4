// The cost of one profiling site (an enter and a leave of the same site) as instrumented code pays
// it: with the profiler off, where each call is one flag test; on, outside host frames, where a
// leave takes no lock once its key is cached; and on inside a host frame.
#include <benchmark/benchmark.h>

#include "tessel/devtools.h"
#include "tessel_dynload/tessel_dynload.hpp"

namespace {

void site() {
    tessel_jit_profile_frame_enter(16);
    tessel_jit_profile_frame_leave(16);
}

void BM_ProfilingSiteOff(benchmark::State& state) {
    tessel::disable_jit_profiler();
    for (auto _ : state) site();
}
BENCHMARK(BM_ProfilingSiteOff);

void BM_ProfilingSiteOn(benchmark::State& state) {
    tessel::enable_jit_profiler();
    for (auto _ : state) site();
    tessel::disable_jit_profiler();
}
BENCHMARK(BM_ProfilingSiteOn);

void BM_ProfilingSiteOnInHostFrame(benchmark::State& state) {
    tessel::enable_jit_profiler();
    auto frame = tessel::JitProfileFrameGuard::enter(1);
    for (auto _ : state) site();
    benchmark::DoNotOptimize(frame.commit());
    tessel::disable_jit_profiler();
}
BENCHMARK(BM_ProfilingSiteOnInHostFrame);

}  // namespace
