// The bridge on real frames: our graphics runtime loaded through the facade, sprites spread over
// small atlas pages, and a frame that keeps switching between them. Once the bridge has planned from
// the frame's pair weights, the same frame switches pages less.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/graphics_library.hpp"
#include "tessel_dynload/graphics_api.hpp"
#include "tessel_dynload/tessel_dynload.hpp"

namespace {

using gfxtest::Frame;

/** The last frame's page switches, from the performance counters. */
uint32_t page_switches(const tessel::TesselGraphicsApi& api) {
    const auto metrics = api.host_get_latest_performance_metrics_v1();
    EXPECT_TRUE(metrics.ok() && metrics.value().has_value());
    if (!metrics.ok() || !metrics.value()) return 0;
    uint32_t switches = 0;
    std::memcpy(&switches, metrics.value()->reserved, sizeof switches);
    return switches;
}

TEST(AtlasFrames, TheBridgeLowersThePageSwitchesOfARealFrame) {
    auto loaded = tessel::TesselGraphicsApi::load(TESSEL_GRAPHICS_LIBRARY_PATH);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    const tessel::TesselGraphicsApi& api = loaded.value();
    ASSERT_TRUE(tessel::native_atlas_exports_v1(api).has_value());
    ASSERT_TRUE(api.set_recording_config(1, 0, 0).ok());
    ASSERT_TRUE(api.init_window(160, 120, "atlas").value());
    ASSERT_TRUE(api.set_sprite_atlas_page_size(64).ok());

    // Six 30 x 30 sprites, four to a 64 x 64 page: 0 to 3 on the first page, 4 and 5 on the second.
    std::vector<int32_t> sprites;
    for (int i = 0; i < 6; ++i) {
        sprites.push_back(GFX(tessel_gfx_load_sprite)(gfxtest::fixture("quadrants.svg").c_str(), 30, 30));
        ASSERT_GT(sprites.back(), 0);
    }
    Frame frame;
    for (int round = 0; round < 2; ++round) {
        for (const int i : {0, 4, 1, 5}) frame.sprite_at(sprites[i], 0, 0, 30, 30);
    }
    frame.complete();
    auto submit = [&] {
        api.gfx_submit_u8(std::span<const int32_t, TESSEL_GFX_I32_CAPACITY>(frame.i32.data(), TESSEL_GFX_I32_CAPACITY),
                          std::span<const float, TESSEL_GFX_F32_CAPACITY>(frame.f32.data(), TESSEL_GFX_F32_CAPACITY),
                          std::span<const uint8_t, TESSEL_GFX_U8_CAPACITY>(frame.u8.data(), TESSEL_GFX_U8_CAPACITY));
        return page_switches(api);
    };

    const uint32_t before = submit();
    EXPECT_EQ(before, 7u);
    // The bridge queries on every 64th submission; the first snapshot with pair weights is planned.
    uint32_t after = before;
    for (int i = 0; i < 130 && after == before; ++i) after = submit();
    EXPECT_EQ(after, 0u) << "the four sprites of the frame share one page";
    EXPECT_EQ(submit(), after);

    for (const int32_t h : sprites) GFX(tessel_gfx_release_sprite)(h);
    EXPECT_TRUE(api.set_sprite_atlas_page_size(2048).ok());
}

}  // namespace
