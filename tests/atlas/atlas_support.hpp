// Builders of atlas planner inputs shared by the atlas tests.
#pragma once

#include <cstdint>
#include <limits>

#include "tessel_dynload/tessel_dynload.hpp"

namespace atlas_test {

using tessel::AtlasBaselinePlacement;
using tessel::AtlasCompatibilityKey;
using tessel::AtlasPageExtent;
using tessel::AtlasPairWeight;
using tessel::AtlasPlanInput;
using tessel::AtlasPlanReason;
using tessel::AtlasSpriteDescriptor;

constexpr uint64_t kGroup = 7;
constexpr uint64_t kNoCap = std::numeric_limits<uint64_t>::max() / 4;

inline AtlasCompatibilityKey key(uint64_t group = kGroup) { return {group, {1u, 1u, 1u, 1u}}; }

inline AtlasPageExtent page(uint32_t index, uint32_t width = 64, uint32_t height = 64, uint64_t group = kGroup,
                            uint32_t usable_x = 0, uint32_t usable_y = 0) {
    return {key(group), uint64_t{width} * height * 4, index, width, height, usable_x, usable_y};
}

inline AtlasSpriteDescriptor sprite(uint64_t handle, uint32_t width, uint32_t height, int32_t padding = 0,
                                    uint64_t group = kGroup) {
    return {key(group), handle, width, height, padding};
}

inline AtlasBaselinePlacement at(uint64_t handle, uint32_t page_index, uint32_t x, uint32_t y, uint32_t width,
                                 uint32_t height, int32_t padding = 0) {
    return {handle, page_index, x, y, width, height, padding};
}

/** Sums the pages' bytes into the budget and leaves the two caps open. */
inline AtlasPlanInput with_open_caps(AtlasPlanInput in) {
    in.snapshot_token = in.expected_token = 99;
    in.byte_budget = 0;
    for (const AtlasPageExtent& p : in.pages) in.byte_budget += p.allocation_bytes;
    in.kept_bytes_cap = kNoCap;
    in.stage_peak_cap = kNoCap;
    return in;
}

/** Two 16 x 16 sprites (1 and 2), each alone on one of two equal 64 x 64 pages (0 and 1), with one
 *  pair of weight 5. */
inline AtlasPlanInput two_pages_apart() {
    AtlasPlanInput in;
    in.sprites = {sprite(1, 16, 16), sprite(2, 16, 16)};
    in.pages = {page(0), page(1)};
    in.baseline = {at(1, 0, 0, 0, 16, 16), at(2, 1, 0, 0, 16, 16)};
    in.pairs = {{1, 2, 5}};
    return with_open_caps(in);
}

}  // namespace atlas_test
