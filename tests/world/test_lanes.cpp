// The lane operations every target supplies: the same bits on each, for NaN, signed zeros, denormals
// and infinities too. The expectations come from scalar IEEE arithmetic, never from a backend.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "app/world/lanes.hpp"

namespace {

uint32_t bits_of(float v) {
    uint32_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return b;
}
float float_of(uint32_t b) {
    float v = 0.0f;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// The correctly rounded root: a root in double precision rounds once more to the nearest float
// without ever landing on the wrong side (53 >= 2 * 24 + 2 bits).
float rounded_root(float v) { return static_cast<float>(std::sqrt(static_cast<double>(v))); }

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kDenormMin = std::numeric_limits<float>::denorm_min();
constexpr float kMax = std::numeric_limits<float>::max();

// Floats the lanes must keep apart: both signs of zero, denormals, the ends of the range, NaNs.
const float kEdges[] = {kNaN,       -kNaN,     -kInf, -kMax,    -1.0f, -kDenormMin, -0.0f, 0.0f,
                        kDenormMin, 0x1p-127f, 1e-6f, 0x1p-42f, 1.0f,  0x1p42f,     kMax,  kInf};

TEST(Lanes, SquareRootIsCorrectlyRoundedForEveryKindOfFloat) {
    std::vector<uint32_t> patterns;
    for (uint64_t u = 0; u <= 0xffffffffull; u += 65521) patterns.push_back(static_cast<uint32_t>(u));
    for (const float v : kEdges) patterns.push_back(bits_of(v));
    for (uint32_t b = 1; b < 64; ++b) patterns.push_back(b);                     // the smallest denormals
    for (uint32_t b = 0x007fffc0u; b < 0x00800040u; ++b) patterns.push_back(b);  // around the smallest normal
    patterns.push_back(bits_of(2.0f));

    for (size_t i = 0; i + kLanes <= patterns.size(); i += kLanes) {
        const f4 v = {float_of(patterns[i]), float_of(patterns[i + 1]), float_of(patterns[i + 2]),
                      float_of(patterns[i + 3])};
        const f4 lanes = sqrt_lanes(v);
        for (int32_t l = 0; l < kLanes; ++l) {
            const float want = rounded_root(v[l]);
            const float one = sqrt_float(v[l]);
            // Which NaN a root of a negative number gives is not fixed across targets, only that it is one.
            if (std::isnan(want)) {
                EXPECT_TRUE(std::isnan(one) && std::isnan(lanes[l])) << std::hexfloat << v[l];
                continue;
            }
            EXPECT_EQ(bits_of(one), bits_of(want)) << std::hexfloat << v[l];
            EXPECT_EQ(bits_of(lanes[l]), bits_of(want)) << std::hexfloat << v[l] << " in lane " << l;
        }
    }
    EXPECT_EQ(bits_of(sqrt_float(-0.0f)), 0x80000000u);
    EXPECT_EQ(bits_of(sqrt_float(2.0f)), 0x3fb504f3u);
    EXPECT_EQ(sqrt_float(kDenormMin), 0x1.6a09e6p-75f);
}

// Each pair of edges in each lane position, against the scalar comparisons.
TEST(Lanes, NegatedComparisonsAreTrueForNaN) {
    std::vector<float> as, bs;
    for (const float a : kEdges) {
        for (const float b : kEdges) {
            as.push_back(a);
            bs.push_back(b);
        }
    }
    for (size_t shift = 0; shift < kLanes; ++shift) {
        for (size_t i = shift; i + kLanes <= as.size(); i += kLanes) {
            const f4 a = {as[i], as[i + 1], as[i + 2], as[i + 3]};
            const f4 b = {bs[i], bs[i + 1], bs[i + 2], bs[i + 3]};
            const i4 ge = not_ge(a, b);
            const i4 lt = not_lt(a, b);
            for (int32_t l = 0; l < kLanes; ++l) {
                EXPECT_EQ(ge[l], !(a[l] >= b[l]) ? -1 : 0) << a[l] << " >= " << b[l];
                EXPECT_EQ(lt[l], !(a[l] < b[l]) ? -1 : 0) << a[l] << " < " << b[l];
            }
        }
    }
}

TEST(Lanes, LaneBitsTakeEachLanesSignBitInLaneOrder) {
    struct Row {
        i4 mask;
        uint32_t bits;
    };
    const Row rows[] = {
        {{0, 0, 0, 0}, 0x0u},
        {{-1, 0, 0, 0}, 0x1u},
        {{0, -1, 0, -1}, 0xau},
        {{-1, -1, -1, -1}, 0xfu},
        {{INT32_MIN, INT32_MAX, 1, -2}, 0x9u},
    };
    for (const Row& r : rows) EXPECT_EQ(lane_bits(r.mask), r.bits) << r.bits;
    // Masks of comparisons, as the simulation makes them.
    const f4 v = {-0.0f, kNaN, 2.0f, -kInf};
    EXPECT_EQ(lane_bits(v < 0.0f), 0x8u);
    EXPECT_EQ(lane_bits(not_lt(v, f4{})), 0x7u);
}

// The broad phase's check of the collision cache: one differing bit anywhere, in a whole group of four
// or in the words after the last group, is a difference; -0 and +0, or two NaNs, are different bits.
TEST(Lanes, SameBitsSeesADifferenceInEveryWord) {
    for (int32_t count = 0; count <= 11; ++count) {
        std::vector<float> a(static_cast<std::size_t>(count), 1.5f), b = a;
        EXPECT_TRUE(same_bits(a.data(), b.data(), count)) << count;
        for (int32_t i = 0; i < count; ++i) {
            for (float other : {1.5000001f, -0.0f, kNaN}) {
                b = a;
                b[static_cast<std::size_t>(i)] = other;
                EXPECT_FALSE(same_bits(a.data(), b.data(), count)) << count << " " << i << " " << other;
            }
        }
    }
    const float zeros[2] = {0.0f, 0.0f}, signed_zeros[2] = {0.0f, -0.0f};
    EXPECT_FALSE(same_bits(zeros, signed_zeros, 2));
}

}  // namespace
