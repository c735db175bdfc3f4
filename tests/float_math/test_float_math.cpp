// The sine and cosine that every target computes alike: correctly rounded where it matters, exact in
// the special values, and the same bits on x86-64 and wasm32 (this program runs on both, and the
// digest below is fixed).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "tessel/fnv1a.h"
#include "tessel/float_math.h"
#include "tessel/services.h"

namespace {

/** The correctly rounded value but for ties within long double's precision. */
float rounded_sin(float x) { return static_cast<float>(std::sin(static_cast<long double>(x))); }
float rounded_cos(float x) { return static_cast<float>(std::cos(static_cast<long double>(x))); }

/** Every float in [lo, hi) stepping by stride bit patterns (both signs when lo is positive). */
template <class F>
void for_floats(float lo, float hi, uint32_t stride, F&& f) {
    for (uint32_t bits = std::bit_cast<uint32_t>(lo); bits < std::bit_cast<uint32_t>(hi); bits += stride) {
        f(std::bit_cast<float>(bits));
        f(-std::bit_cast<float>(bits));
    }
}

TEST(FloatMath, SineAndCosineAreCorrectlyRoundedOverTheAnglesInUse) {
    if constexpr (sizeof(long double) <= sizeof(double)) GTEST_SKIP() << "no wider long double to check against";
    int wrong = 0;
    for_floats(0x1p-20f, 64.0f, 997, [&](float x) {
        if (tessel_sinf(x) != rounded_sin(x) || tessel_cosf(x) != rounded_cos(x)) ++wrong;
    });
    EXPECT_EQ(wrong, 0);
}

TEST(FloatMath, WholeDegreesAreCorrectlyRounded) {
    if constexpr (sizeof(long double) <= sizeof(double)) GTEST_SKIP() << "no wider long double to check against";
    for (int32_t degrees = -720; degrees <= 720; ++degrees) {
        const float a = static_cast<float>(degrees) * 0.017453292f;
        EXPECT_EQ(tessel_sinf(a), rounded_sin(a)) << degrees;
        EXPECT_EQ(tessel_cosf(a), rounded_cos(a)) << degrees;
    }
}

TEST(FloatMath, SpecialValues) {
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(std::isnan(tessel_sinf(inf)));
    EXPECT_TRUE(std::isnan(tessel_cosf(-inf)));
    EXPECT_TRUE(std::isnan(tessel_sinf(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_EQ(std::bit_cast<uint32_t>(tessel_sinf(-0.0f)), std::bit_cast<uint32_t>(-0.0f));
    EXPECT_EQ(tessel_sinf(0.0f), 0.0f);
    EXPECT_EQ(tessel_cosf(0.0f), 1.0f);
    EXPECT_EQ(tessel_sinf(1e-30f), 1e-30f);
    // Huge arguments stay in range and finite.
    for (float x : {1e7f, -3e20f, 3.4e38f}) {
        EXPECT_LE(std::fabs(tessel_sinf(x)), 1.0f) << x;
        EXPECT_LE(std::fabs(tessel_cosf(x)), 1.0f) << x;
    }
}

// The runtime's fast sine and cosine services are these functions.
TEST(FloatMath, TheRuntimeServicesUseThem) {
    for (float x : {0.2268928f, 0.33161256f, 1.7976891f, 3.2812189f, -5.5f, 100.25f}) {
        EXPECT_EQ(std::bit_cast<uint32_t>(tessel_jit_sin_fast(x)), std::bit_cast<uint32_t>(tessel_sinf(x))) << x;
        EXPECT_EQ(std::bit_cast<uint32_t>(tessel_jit_cos_fast(x)), std::bit_cast<uint32_t>(tessel_cosf(x))) << x;
    }
}

// Both targets must compute these very bits: a digest over a wide sweep of arguments, huge ones
// included, fixed here and checked on each.
TEST(FloatMath, DigestOfASweepIsFixed) {
    uint32_t hash = TESSEL_FNV1A_OFFSET_BASIS;
    const auto feed = [&](float v) {
        const uint32_t bits = std::bit_cast<uint32_t>(v);
        hash = tessel::fnv1a_extend(hash, std::string_view(reinterpret_cast<const char*>(&bits), 4));
    };
    for_floats(0x1p-30f, 3.4e38f, 4099, [&](float x) {
        feed(tessel_sinf(x));
        feed(tessel_cosf(x));
    });
    EXPECT_EQ(hash, 0x5be689c1u);
}

}  // namespace
