// Lanes of the simulation: four 32-bit values side by side in one vector register, written with the
// compiler's vector types so that the contact code reads like scalar code, and the few operations
// those types lack, one backend per target. Internal to the world (the simulation and the broad
// phase).
//
// Every target gives the same bits. Arithmetic, comparisons and selects (c ? a : b) of the vector
// types are IEEE operations everywhere; each backend below keeps to that for NaN, signed zeros,
// denormals and infinities. There is no min or max here on purpose: written as compare and select
// they mean the same on every target, whereas x86's minps and WebAssembly's f32x4.min treat NaN and
// zeros differently (f32x4.pmin would follow minps).
//
// Sections: types · loads and stores · x86 (SSE2) · wasm32 (SIMD128).
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <xmmintrin.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#else
#error "app/world/lanes.hpp has no backend for this target: build x86-64 with SSE2, or wasm32 with -msimd128"
#endif

// ---- types

inline constexpr int32_t kLanes = 4;
using f4 = float __attribute__((vector_size(16)));
using i4 = int32_t __attribute__((vector_size(16)));   // comparisons give all ones (true) or zero
using u4 = uint32_t __attribute__((vector_size(16)));  // counters that wrap, as wrap_add does
static_assert(sizeof(f4) == kLanes * sizeof(float) && sizeof(i4) == sizeof(f4) && sizeof(u4) == sizeof(f4));

// ---- loads and stores, at any alignment

template <class V, class T>
inline V load_vec(const T* v) {
    V r;
    std::memcpy(&r, v, sizeof r);
    return r;
}
template <class T, class V>
inline void store_vec(T* out, V v) {
    std::memcpy(out, &v, sizeof v);
}
inline f4 load4(const float* v) { return load_vec<f4>(v); }
inline i4 load4(const int32_t* v) { return load_vec<i4>(v); }

#if defined(__SSE2__)
// ---- x86 (SSE2)

/** The correctly rounded square root of v (sqrtss, without the C library's errno path). */
inline float sqrt_float(float v) { return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(v))); }
/** The correctly rounded square root of every lane. */
inline f4 sqrt_lanes(f4 v) { return reinterpret_cast<f4>(_mm_sqrt_ps(reinterpret_cast<__m128>(v))); }
/** Bit l set when lane l of the mask is true (its sign bit is set). */
inline uint32_t lane_bits(i4 m) { return static_cast<uint32_t>(_mm_movemask_ps(reinterpret_cast<__m128>(m))); }
/** !(a >= b) in every lane, one comparison: true where either is NaN. */
inline i4 not_ge(f4 a, f4 b) { return reinterpret_cast<i4>(_mm_cmpnge_ps(a, b)); }
/** !(a < b) in every lane, one comparison: true where either is NaN. */
inline i4 not_lt(f4 a, f4 b) { return reinterpret_cast<i4>(_mm_cmpnlt_ps(a, b)); }
/** True when the count 32-bit values at a and b have the same bits (the C library's memcmp is
 *  vectorised here). */
inline bool same_bits(const void* a, const void* b, int32_t count) {
    return count <= 0 || std::memcmp(a, b, sizeof(int32_t) * static_cast<std::size_t>(count)) == 0;
}

#elif defined(__wasm_simd128__)
// ---- wasm32 (SIMD128)

/** The correctly rounded square root of v (f32.sqrt). */
inline float sqrt_float(float v) { return __builtin_sqrtf(v); }
/** The correctly rounded square root of every lane (f32x4.sqrt). */
inline f4 sqrt_lanes(f4 v) { return reinterpret_cast<f4>(wasm_f32x4_sqrt(reinterpret_cast<v128_t>(v))); }
/** Bit l set when lane l of the mask is true (its sign bit is set). */
inline uint32_t lane_bits(i4 m) { return static_cast<uint32_t>(wasm_i32x4_bitmask(reinterpret_cast<v128_t>(m))); }
/** !(a >= b) in every lane: f32x4.ge is false where either is NaN, so its complement is true there. */
inline i4 not_ge(f4 a, f4 b) {
    return reinterpret_cast<i4>(wasm_v128_not(wasm_f32x4_ge(reinterpret_cast<v128_t>(a), reinterpret_cast<v128_t>(b))));
}
/** !(a < b) in every lane: f32x4.lt is false where either is NaN, so its complement is true there. */
inline i4 not_lt(f4 a, f4 b) {
    return reinterpret_cast<i4>(wasm_v128_not(wasm_f32x4_lt(reinterpret_cast<v128_t>(a), reinterpret_cast<v128_t>(b))));
}
/** True when the count 32-bit values at a and b have the same bits: four at a time, without an early
 *  exit (wasi-libc's memcmp goes byte by byte). */
inline bool same_bits(const void* a, const void* b, int32_t count) {
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    v128_t diff = wasm_i32x4_splat(0);
    int32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        diff = wasm_v128_or(diff, wasm_v128_xor(wasm_v128_load(x + 4 * i), wasm_v128_load(y + 4 * i)));
    }
    uint32_t rest = 0;
    for (; i < count; ++i) {
        uint32_t u, v;
        std::memcpy(&u, x + 4 * i, 4);
        std::memcpy(&v, y + 4 * i, 4);
        rest |= u ^ v;
    }
    return !wasm_v128_any_true(diff) && rest == 0;
}
#endif
