// The frame canvas and its image files.
#include "canvas.hpp"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessel::gfxrt {

bool Canvas::resize(int32_t w, int32_t h) {
    if (w < 1 || h < 1 || w > max_canvas_side || h > max_canvas_side) return false;
    width = w;
    height = h;
    pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0xFF000000u);
    return true;
}

void Canvas::fill(uint32_t pixel) { fill_pixels(pixels.data(), pixels.size(), pixel); }

void fill_pixels(uint32_t* p, size_t n, uint32_t pixel) {
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen pixels a step: the compiler leaves a plain loop over 32-bit words scalar.
    const __m128i four = _mm_set1_epi32(static_cast<int>(pixel));
    for (; i + 16 <= n; i += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), four);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i + 4), four);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i + 8), four);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i + 12), four);
    }
#endif
    for (; i < n; ++i) p[i] = pixel;
}

namespace {

/** Pixels as straight-alpha RGBA bytes into out (4 bytes per pixel). */
void straighten(const uint32_t* pixels, size_t n, uint8_t* out) {
    for (size_t i = 0; i < n; ++i) {
        const uint32_t p = pixels[i];
        const uint32_t a = p >> 24;
        uint32_t c[3] = {p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF};
        if (a != 255) {
            for (uint32_t& v : c) v = a == 0 ? 0 : std::min<uint32_t>(255, (v * 255 + a / 2) / a);
        }
        out[4 * i + 0] = static_cast<uint8_t>(c[0]);
        out[4 * i + 1] = static_cast<uint8_t>(c[1]);
        out[4 * i + 2] = static_cast<uint8_t>(c[2]);
        out[4 * i + 3] = static_cast<uint8_t>(a);
    }
}

/** Opaque pixels as RGB bytes into out (3 bytes per pixel). */
void colours(const uint32_t* pixels, size_t n, uint8_t* out) {
    size_t i = 0;
    // Four pixels make twelve bytes, stored as one 64-bit and one 32-bit word (little-endian).
    for (; i + 4 <= n; i += 4) {
        const uint64_t p0 = pixels[i] & 0xFFFFFFu, p1 = pixels[i + 1] & 0xFFFFFFu;
        const uint64_t p2 = pixels[i + 2] & 0xFFFFFFu, p3 = pixels[i + 3] & 0xFFFFFFu;
        const uint64_t low = p0 | (p1 << 24) | (p2 << 48);
        const auto high = static_cast<uint32_t>((p2 >> 16) | (p3 << 8));
        std::memcpy(out + 3 * i, &low, 8);
        std::memcpy(out + 3 * i + 8, &high, 4);
    }
    for (; i < n; ++i) {
        const uint32_t p = pixels[i];
        out[3 * i + 0] = static_cast<uint8_t>(p);
        out[3 * i + 1] = static_cast<uint8_t>(p >> 8);
        out[3 * i + 2] = static_cast<uint8_t>(p >> 16);
    }
}

bool opaque(const Canvas& canvas) {
    uint32_t all = 0xFF000000u;
    for (const uint32_t p : canvas.pixels) all &= p;
    return all == 0xFF000000u;
}

/** Encodes the canvas into an open file, a row at a time through row (4 x width bytes). Free of C++
 *  objects: the library reports failures by longjmp to here. */
bool encode_png(const Canvas& canvas, FILE* file, uint8_t* row) {
    // Volatile: the compiler cannot tell that nothing changes it between setjmp and a longjmp.
    const volatile bool rgb = opaque(canvas);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(canvas.width), static_cast<png_uint_32>(canvas.height), 8,
                 rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Speed over size: one fixed row filter (each byte less the one a pixel to its left) instead of
    // trying every filter on every row, and the fastest deflate level. An opaque frame leaves out the
    // alpha channel, a quarter of the bytes to compress.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    for (int32_t y = 0; y < canvas.height; ++y) {
        if (rgb) {
            colours(canvas.row(y), static_cast<size_t>(canvas.width), row);
        } else {
            straighten(canvas.row(y), static_cast<size_t>(canvas.width), row);
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::vector<uint8_t> straight_rgba(const Canvas& canvas) {
    std::vector<uint8_t> out(canvas.pixels.size() * 4);
    straighten(canvas.pixels.data(), canvas.pixels.size(), out.data());
    return out;
}

bool write_png(const Canvas& canvas, const std::string& path) {
    if (canvas.width < 1 || canvas.height < 1 || path.empty()) return false;
    std::vector<uint8_t> row(static_cast<size_t>(canvas.width) * 4);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool encoded = encode_png(canvas, file, row.data());
    return std::fclose(file) == 0 && encoded;
}

namespace {

void put_u16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put_u32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    put_u16(out, at, v & 0xFFFF);
    put_u16(out, at + 2, v >> 16);
}

}  // namespace

bool write_bmp(const Canvas& canvas, const std::string& path) {
    if (canvas.width < 1 || canvas.height < 1 || path.empty()) return false;
    const size_t stride = (static_cast<size_t>(canvas.width) * 3 + 3) & ~size_t{3};
    const size_t image_bytes = stride * static_cast<size_t>(canvas.height);
    constexpr size_t header_bytes = 54;
    std::vector<uint8_t> out(header_bytes + image_bytes, 0);
    out[0] = 'B';
    out[1] = 'M';
    put_u32(out, 2, static_cast<uint32_t>(out.size()));
    put_u32(out, 10, header_bytes);
    put_u32(out, 14, 40);
    put_u32(out, 18, static_cast<uint32_t>(canvas.width));
    put_u32(out, 22, static_cast<uint32_t>(canvas.height));  // positive: rows bottom to top
    put_u16(out, 26, 1);
    put_u16(out, 28, 24);
    put_u32(out, 34, static_cast<uint32_t>(image_bytes));
    put_u32(out, 38, 2835);  // 72 dpi
    put_u32(out, 42, 2835);
    const std::vector<uint8_t> rgba = straight_rgba(canvas);
    for (int32_t y = 0; y < canvas.height; ++y) {
        uint8_t* dst = out.data() + header_bytes + stride * static_cast<size_t>(canvas.height - 1 - y);
        const uint8_t* src = rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(canvas.width) * 4;
        for (int32_t x = 0; x < canvas.width; ++x) {
            dst[3 * x + 0] = src[4 * x + 2];
            dst[3 * x + 1] = src[4 * x + 1];
            dst[3 * x + 2] = src[4 * x + 0];
        }
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace tessel::gfxrt
