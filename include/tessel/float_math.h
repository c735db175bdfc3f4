/* Sine and cosine of single-precision arguments with the same bits on every target.
 *
 * The C libraries of the two targets (glibc on x86-64, wasi-libc on wasm32) disagree in the last bit
 * of sinf and cosf for about one float in a hundred, and what they compute flows into frames that are
 * compared bit for bit (render traces, pixels). These are computed from IEEE double operations alone
 * (build with -ffp-contract=off, as the whole project is): the argument is reduced by pi/2 in three
 * parts, the kernels are the classic double-precision minimax polynomials on [-pi/4, pi/4], and the
 * double result is rounded once to float. That is within a few double ulps of the exact value, so the
 * float is the correctly rounded one but for arguments whose exact value lies within about 2^-50 of
 * a rounding boundary; either way every target computes exactly these bits.
 *
 * Arguments beyond 2^20 in magnitude are first reduced with fmod (exact on every target) by the
 * double nearest 2 pi, which loses accuracy there but never agreement. NaN and infinities give NaN. */
#ifndef TESSEL_FLOAT_MATH_H
#define TESSEL_FLOAT_MATH_H

#include <math.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* sin(x) for |x| <= pi/4 (+ rounding), polynomial error below 2^-58. */
static inline double tessel_kernel_sin(double x) {
    const double z = x * x;
    const double r = 8.33333333332248946124e-03 +
                     z * (-1.98412698298579493134e-04 +
                          z * (2.75573137070700676789e-06 + z * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10)));
    return x + x * z * (-1.66666666666666324348e-01 + z * r);
}

/* cos(x) for |x| <= pi/4 (+ rounding), polynomial error below 2^-58. */
static inline double tessel_kernel_cos(double x) {
    const double z = x * x;
    const double r =
        z * (4.16666666666666019037e-02 +
             z * (-1.38888888887411977e-03 +
                  z * (2.48015872894767294178e-05 +
                       z * (-2.75573143513906633035e-07 + z * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11)))));
    return (1.0 - 0.5 * z) + z * r;
}

/* x reduced by pi/2: the remainder in [-pi/4, pi/4] (roughly) and the quadrant in 0..3. */
static inline double tessel_reduce_half_pi(float x, int32_t* quadrant) {
    double v = (double)x;
    if (fabs(v) > 1048576.0) v = fmod(v, 6.28318530717958647692);
    /* Round v * 2/pi to the nearest integer: adding and taking away 1.5 * 2^52 leaves no fraction. */
    const double n = (v * 6.36619772367581382433e-01 + 6755399441055744.0) - 6755399441055744.0;
    /* pi/2 in three parts; n * first part is exact for |n| < 2^20. */
    const double r = ((v - n * 1.57079632673412561417e+00) - n * 6.07710050630396597660e-11) -
                     n * 2.02226624879595063154e-21;
    *quadrant = (int32_t)n & 3;
    return r;
}

/** Sine of x, the same bits on every target. */
static inline float tessel_sinf(float x) {
    if (!isfinite(x)) return x - x;
    /* Below 2^-12, x^3 / 6 is under half an ulp of x: sin x rounds to x (and -0 stays -0). */
    if (fabsf(x) < 0x1p-12f) return x;
    int32_t q;
    const double r = tessel_reduce_half_pi(x, &q);
    const double s = (q & 1) ? tessel_kernel_cos(r) : tessel_kernel_sin(r);
    return (float)((q & 2) ? -s : s);
}

/** Cosine of x, the same bits on every target. */
static inline float tessel_cosf(float x) {
    if (!isfinite(x)) return x - x;
    int32_t q;
    const double r = tessel_reduce_half_pi(x, &q);
    const double c = (q & 1) ? tessel_kernel_sin(r) : tessel_kernel_cos(r);
    return (float)(((q + 1) & 2) ? -c : c);
}

#ifdef __cplusplus
}
#endif

#endif
