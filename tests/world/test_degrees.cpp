// The cosine and sine of whole degrees: correctly rounded at the float angle the world forms, on every
// target, and the values that part poses, the selection overlay and the turnaround's arc are built from.
#include <bit>
#include <climits>
#include <cmath>

#include "app/gfx/gfx.hpp"
#include "app/interaction/interaction.hpp"
#include "world_support.hpp"

namespace {

using Degrees = WorldTest;

/** The float angle of whole degrees, as the world forms it. */
float angle_of(int32_t degrees) { return static_cast<float>(degrees) * kDegToRad; }

// The correctly rounded values, evaluated apart from the module: 64 bits of long double rounded once
// to float. No whole degree's cosine or sine lies within 2^-51 of its size from a float rounding
// boundary, so the long double's own error cannot tip the rounding.
float rounded_cos(int32_t degrees) { return static_cast<float>(cosl(angle_of(degrees))); }
float rounded_sin(int32_t degrees) { return static_cast<float>(sinl(angle_of(degrees))); }

/** Bits, so that a sign of zero or one ulp counts. */
uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

// Whole degrees where glibc's cosf or sinf is one ulp off the correctly rounded value (sine at 13, 19,
// 22 and 188, cosine at 103), a few where it is not, and angles outside 0..359 as a restored state may
// hold them (373 and -13 are off in glibc too).
constexpr int32_t kPartAngles[] = {13, 19, 22, 103, 188, 0, 90, 180, 345, 359, 373, -13, 1000000};

TEST_F(Degrees, CorrectlyRoundedForEveryWholeDegreeFromMinus720To720) {
    for (int32_t d = -720; d <= 720; ++d) {
        const CosSin cs = degrees_cos_sin(d);
        EXPECT_EQ(bits(cs.cos), bits(rounded_cos(d))) << d;
        EXPECT_EQ(bits(cs.sin), bits(rounded_sin(d))) << d;
    }
}

TEST_F(Degrees, CorrectlyRoundedForAnyThirtyTwoBitDegree) {
    // 311011296 comes closest of all to a float rounding boundary (2^-51.1 of the value).
    const int32_t degrees[] = {INT_MIN, INT_MIN + 1, INT_MAX, -360, 360, 100000, -123456789, 311011296};
    for (const int32_t d : degrees) {
        const CosSin cs = degrees_cos_sin(d);
        EXPECT_EQ(bits(cs.cos), bits(rounded_cos(d))) << d;
        EXPECT_EQ(bits(cs.sin), bits(rounded_sin(d))) << d;
    }
}

TEST_F(Degrees, APartsPoseTakesItsAngleFromThem) {
    for (const int32_t d : kPartAngles) {
        const int32_t slot = wall_add_piece(kKindMapleRamp, 500, 300, 0, 0, 0);
        app_wall_pieces_angle[slot] = d;  // stored raw, as a restored state may hold it
        const PiecePose pose = piece_pose(slot);
        EXPECT_EQ(bits(pose.cos), bits(rounded_cos(d))) << d;
        EXPECT_EQ(bits(pose.sin), bits(rounded_sin(d))) << d;
    }
}

TEST_F(Degrees, TheTurnHandleFollowsThem) {
    // The view maps the wall one to one and the part sits at the wall's origin, so the handle's screen
    // point is (sin a e, -cos a e) with every bit of the sine and cosine in it: for a turnaround the
    // reach e is 74 + 58, and a one-ulp error in any angle below moves the handle.
    app_layout_board_x = 0.0f;
    app_layout_board_y = 0.0f;
    app_layout_scale = 1.0f;
    app_view_x = 0.0f;
    app_view_y = 0.0f;
    const int32_t slot = wall_add_piece(kKindTurnaround, 500, 300, 0, 0, 0);
    app_wall_pieces_x[slot] = 0.0f;
    app_wall_pieces_y[slot] = 0.0f;
    app_editor_selected = slot;
    const float reach = 132.0f;
    for (const int32_t d : kPartAngles) {
        app_wall_pieces_angle[slot] = d;
        gfx_begin_frame();
        editor_overlay(1);
        ASSERT_GE(gfx_cmd_i32[TESSEL_GFX_W_LINE_COUNT], 1) << d;
        const float* line = gfx_cmd_f32 + TESSEL_GFX_F32_SHAPES;  // the first line: centre to handle
        EXPECT_EQ(bits(line[2]), bits(rounded_sin(d) * reach)) << d;
        EXPECT_EQ(bits(line[3]), bits(-(rounded_cos(d) * reach))) << d;
        gfx_end_frame(0);
    }
}

TEST_F(Degrees, TheTurnaroundsChordsEndOnThem) {
    // Chord i runs from -80 + 20 i to -60 + 20 i degrees on a circle of radius 62 around (-24, 0).
    constexpr int32_t base = kKindTurnaround * kKindSegCapacity;
    for (int32_t i = 0; i < 8; ++i) {
        const int32_t from = -80 + 20 * i;
        const int32_t to = from + 20;
        EXPECT_EQ(bits(app_catalog_segs_x1[base + i]), bits(62.0f * rounded_cos(from) + -24.0f)) << i;
        EXPECT_EQ(bits(app_catalog_segs_y1[base + i]), bits(62.0f * rounded_sin(from))) << i;
        EXPECT_EQ(bits(app_catalog_segs_x2[base + i]), bits(62.0f * rounded_cos(to) + -24.0f)) << i;
        EXPECT_EQ(bits(app_catalog_segs_y2[base + i]), bits(62.0f * rounded_sin(to))) << i;
    }
}

}  // namespace
