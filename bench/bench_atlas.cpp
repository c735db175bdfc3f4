// The atlas affinity planner on the toy's full sprite set (loaded in four batches, one page each, with
// the pair weights of a busy frame's draw order) and on synthetic sets of 512 sprites (the most one
// run takes) and 2000 sprites (refused at validation). Counters: the outcome code, the split pair
// weight before and after, and the packing attempts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tessel_dynload/tessel_dynload.hpp"

namespace {

using tessel::AtlasPlanInput;

constexpr int32_t kPadding = 1;

tessel::AtlasCompatibilityKey key() { return {1, {1u, 1u, 1u, 1u}}; }

struct Size {
    uint32_t width;
    uint32_t height;
};

/** Shelf-packs the batches in order, each batch starting a new page, as a runtime loading them would. */
AtlasPlanInput arrange(const std::vector<std::vector<Size>>& batches, uint32_t page_size) {
    AtlasPlanInput in;
    uint64_t handle = 1;
    for (const std::vector<Size>& batch : batches) {
        uint32_t x = 0, y = 0, shelf = 0;
        auto new_page = [&] {
            const auto index = static_cast<uint32_t>(in.pages.size());
            in.pages.push_back({key(), uint64_t{page_size} * page_size * 4, index, page_size, page_size, 0, 0});
            x = y = shelf = 0;
        };
        new_page();
        for (const Size& s : batch) {
            const uint32_t w = s.width + 2 * kPadding, h = s.height + 2 * kPadding;
            if (x + w > page_size) {
                x = 0;
                y += shelf;
                shelf = 0;
            }
            if (y + h > page_size) new_page();
            const uint32_t page = in.pages.back().page_index;
            in.sprites.push_back({key(), handle, s.width, s.height, kPadding});
            in.baseline.push_back({handle, page, x + kPadding, y + kPadding, s.width, s.height, kPadding});
            x += w;
            shelf = std::max(shelf, h);
            ++handle;
        }
    }
    in.snapshot_token = in.expected_token = 1;
    for (const auto& p : in.pages) in.byte_budget += p.allocation_bytes;
    in.kept_bytes_cap = in.byte_budget;
    in.stage_peak_cap = 2 * in.byte_budget;
    return in;
}

/** Pair weights from a sequence of draws: how often each sprite followed another. */
void add_draw_order(AtlasPlanInput& in, const std::vector<uint64_t>& draws) {
    std::map<std::pair<uint64_t, uint64_t>, uint64_t> weights;
    for (std::size_t i = 1; i < draws.size(); ++i) {
        if (draws[i - 1] != draws[i]) ++weights[{draws[i - 1], draws[i]}];
    }
    for (const auto& [pair, weight] : weights) in.pairs.push_back({pair.first, pair.second, weight});
}

// The toy's sprites at their requested sizes (app/ui/resources.cpp), in four load batches: parts,
// part shadows, marbles and fixtures, interface sheets.
AtlasPlanInput toy_sprite_set() {
    const std::vector<std::vector<Size>> batches = {
        {{320, 40},
         {520, 40},
         {440, 35},
         {390, 40},
         {125, 185},
         {295, 165},
         {220, 30},
         {125, 55},
         {155, 135},
         {125, 185}},
        {{350, 70},
         {550, 70},
         {470, 65},
         {420, 70},
         {155, 215},
         {325, 195},
         {250, 60},
         {155, 85},
         {185, 165},
         {155, 215}},
        {{48, 48},
         {48, 48},
         {48, 48},
         {48, 48},
         {48, 48},
         {48, 48},
         {48, 48},
         {48, 48},
         {48, 48},
         {48, 48},
         {48, 48},
         {48, 48},
         {130, 145},
         {130, 145},
         {1600, 90}},
        {{64, 64}, {704, 64}, {1152, 128}},
    };
    AtlasPlanInput in = arrange(batches, 2048);
    // Handles: parts 1..10, shadows 11..20, marbles 21..32 (shade 31, shadow 32), hopper 33, its
    // shadow 34, tray 35, knob 36, discs 37, icons 38. A frame: tray, hopper, every part's shadow then
    // the part, every marble's shadow, body and shade, then the interface.
    std::vector<uint64_t> draws = {35, 34, 33};
    for (uint64_t part = 1; part <= 10; ++part) {
        for (int copy = 0; copy < 3; ++copy) draws.insert(draws.end(), {part + 10, part});
    }
    for (uint64_t marble = 21; marble <= 30; ++marble) {
        for (int copy = 0; copy < 4; ++copy) draws.insert(draws.end(), {32, marble, 31});
    }
    draws.insert(draws.end(), {38, 37, 38, 36, 38, 38, 37});
    add_draw_order(in, draws);
    return in;
}

AtlasPlanInput synthetic_sprite_set(std::size_t count) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<uint32_t> side(8, 96);
    std::vector<Size> sizes;
    for (std::size_t i = 0; i < count; ++i) sizes.push_back({side(rng), side(rng)});
    AtlasPlanInput in = arrange({sizes}, 512);
    std::uniform_int_distribution<uint64_t> other(1, count);
    std::uniform_int_distribution<uint64_t> weight(1, 1000);
    std::map<std::pair<uint64_t, uint64_t>, uint64_t> pairs;
    for (uint64_t from = 1; from <= count; ++from) {
        for (int k = 0; k < 4; ++k) {
            const uint64_t to = other(rng);
            if (to != from) pairs[{from, to}] = weight(rng);
        }
    }
    for (const auto& [pair, w] : pairs) in.pairs.push_back({pair.first, pair.second, w});
    return in;
}

void run(benchmark::State& state, const AtlasPlanInput& in) {
    tessel::AtlasPlanOutcome outcome;
    for (auto _ : state) {
        outcome = tessel::plan_atlas_affinity(in);
        benchmark::DoNotOptimize(outcome);
    }
    state.counters["sprites"] = static_cast<double>(in.sprites.size());
    state.counters["pages"] = static_cast<double>(in.pages.size());
    state.counters["pairs"] = static_cast<double>(in.pairs.size());
    state.counters["outcome"] = static_cast<double>(outcome.reason);
    state.counters["cost_before"] = static_cast<double>(outcome.metrics.baseline_cost);
    state.counters["cost_after"] = static_cast<double>(outcome.metrics.plan_cost);
    state.counters["attempts"] = static_cast<double>(outcome.metrics.attempts);
}

void BM_PlanToySpriteSet(benchmark::State& state) { run(state, toy_sprite_set()); }
BENCHMARK(BM_PlanToySpriteSet)->Unit(benchmark::kMicrosecond);

void BM_PlanSyntheticSprites(benchmark::State& state) {
    run(state, synthetic_sprite_set(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_PlanSyntheticSprites)->Arg(512)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
