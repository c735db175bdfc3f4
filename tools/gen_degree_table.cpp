// gen_degree_table: writes the table of app/world/degrees.cpp, the cosine and sine of the whole degrees
// 0..359, and checks that the rest of the whole degrees can be evaluated in double on any target.
//
//   c++ -std=c++20 -O2 -ffp-contract=off tools/gen_degree_table.cpp -o gen_degree_table
//   ./gen_degree_table > table.inc   # the table's lines; the check's verdict on standard error
//
// The angle of d degrees is the float product (float)d * 0.017453292f, as the world computes it. Each
// entry is (float)cos((double)a) and (float)sin((double)a): a double evaluation rounded once to float,
// written as hex-float literals so that the table holds exactly these bits.
//
// Degrees outside -359..359 (a restored angle that was never normalised) are evaluated at run time in
// double. That gives the correctly rounded float on every C library when the exact cosine and sine lie
// farther than a double's error from a float rounding boundary (the midpoint between two floats). The
// check walks every float angle a 32-bit degree can give, measures that distance with long double, and
// fails (exit 1) when one comes within 2^-52 of the value: one double ulp at most, the error bound of
// the double sine and cosine of glibc and musl (wasi-libc). The closest, 311011296 degrees, stays
// 2^-51.1 away. The check takes a few minutes.
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

constexpr float kDegToRad = 0.017453292f;  // as app/world/world.hpp

/** Distance of y from the nearer float rounding boundary around it, relative to y. */
long double boundary_margin(long double y) {
    const float f = static_cast<float>(y);
    const long double below = (static_cast<long double>(f) + std::nextafterf(f, -INFINITY)) / 2;
    const long double above = (static_cast<long double>(f) + std::nextafterf(f, INFINITY)) / 2;
    return std::fmin(std::fabs(y - below), std::fabs(y - above)) / std::fabs(y);
}

void write_table() {
    for (int32_t d = 0; d < 360; ++d) {
        const double a = static_cast<double>(static_cast<float>(d) * kDegToRad);
        std::printf("    {%af, %af},  // %d\n", static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), d);
    }
}

/** Every float a whole degree 360..2^31 converts to (the negative ones mirror them): each integer up to
 *  2^24, then every float up to 2^31 (INT32_MAX rounds to 2^31). */
bool check_rest() {
    long double worst = 1.0L;
    float worst_degrees = 0.0f;
    for (float f = 360.0f; f <= 0x1p31f; f = f < 0x1p24f ? f + 1.0f : std::nextafterf(f, INFINITY)) {
        const float a = f * kDegToRad;
        const long double m = std::fmin(boundary_margin(cosl(a)), boundary_margin(sinl(a)));
        if (m < worst) {
            worst = m;
            worst_degrees = f;
        }
    }
    std::fprintf(stderr, "closest to a float rounding boundary: %.0f degrees, 2^%.1f of the value\n",
                 static_cast<double>(worst_degrees), static_cast<double>(std::log2(worst)));
    return worst > 0x1p-52L;
}

}  // namespace

int main() {
    write_table();
    if (!check_rest()) {
        std::fprintf(stderr, "a double evaluation may round differently on another C library\n");
        return 1;
    }
    return 0;
}
