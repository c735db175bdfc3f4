// The graphics pack: what the web edition needs of the desktop graphics runtime's assets, written by
// a native build step with the graphics runtime's own code and read where there is no FreeType. For
// now it holds font metrics, enough to measure texts as the graphics runtime does, bit for bit.
//
// File layout, little-endian: the header (8-byte magic "PELLAMGP", version 1, the FNV-1a 32 checksum
// of the body), then the body: sections, each a 4-byte tag, its payload's length (u32) and the payload.
// A reader skips the sections it does not know, so that later ones (glyph bitmaps, sprite pixels) can
// join without a new version.
//
// Section "FONT", one per font file and pixel size: the pixel size, ascent, descent (i32), flags (u32,
// bit 0: the font kerns), the missing glyph's advance (i32), the glyph and kerning pair counts (u32),
// the asset path's length (u32) and bytes, then per glyph its code point, glyph index (u32) and advance
// (i32), by code point, then per kerning pair its left and right glyph (u32) and kerning (i32), by left
// then right glyph. Advances and kerning are 26.6 pixels.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "graphics_runtime/font_metrics.h"
#include "tessel_dynload/result.hpp"

namespace web {

/** One font file at one pixel size, as the graphics runtime measures with it. */
struct PackedFont {
    // The records of the graphics runtime's metrics export, as the pack stores them.
    using Glyph = TesselFontGlyphV1;
    using Kerning = TesselFontKerningV1;

    std::string path;  // the asset path the module names
    int32_t size = 0;
    int32_t ascent = 0;
    int32_t descent = 0;
    bool has_kerning = false;
    int32_t missing_advance = 0;
    std::vector<Glyph> glyphs;     // by code point
    std::vector<Kerning> kerning;  // by left, then right glyph

    /** The width of a line of UTF-8 text in pixels, as the graphics runtime measures it. */
    float measure(std::string_view text) const;
};

/** Everything a pack holds. */
struct GraphicsPack {
    std::vector<PackedFont> fonts;

    /** The font of this asset path and pixel size, or null. */
    const PackedFont* font(std::string_view path, int32_t size) const;
};

/** The bytes of a pack file. */
std::string write_graphics_pack(const GraphicsPack& pack);

/** The pack in bytes read from a file, or what is wrong with them. */
tessel::Result<GraphicsPack> read_graphics_pack(std::string_view bytes);

}  // namespace web
