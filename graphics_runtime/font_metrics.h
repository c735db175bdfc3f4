/* The font metrics export of the graphics runtime library: what measuring texts in one of its fonts
 * takes, for a measurer that has no FreeType of its own (the web edition reads them from a metrics
 * pack that a build step writes with this function). The library's other functions are declared in
 * include/tessel/graphics.h; this one is a build tool's, not a host's. */
#ifndef TESSEL_FONT_METRICS_H
#define TESSEL_FONT_METRICS_H

#include <stdint.h>

#include "tessel/export.h"

/** A code point the font maps, its glyph and the glyph's advance in 26.6 pixels. */
typedef struct TesselFontGlyphV1 {
    uint32_t code_point;
    uint32_t glyph_index;
    int32_t advance;
} TesselFontGlyphV1;

/** The kerning between two glyphs, in 26.6 pixels, added before the right one. */
typedef struct TesselFontKerningV1 {
    uint32_t left;
    uint32_t right;
    int32_t x;
} TesselFontKerningV1;

/** A font's line box (whole pixels), whether it kerns, the advance of unmapped code points, and how
 *  many glyphs and nonzero kerning pairs it has. */
typedef struct TesselFontMetricsV1 {
    int32_t ascent;
    int32_t descent;
    int32_t has_kerning;
    int32_t missing_advance;
    int32_t glyph_count;
    int32_t kerning_count;
} TesselFontMetricsV1;

TESSEL_BEGIN_C

/** Fills *metrics for a live font, and its glyphs (by code point) and kerning pairs (by left, then
 *  right glyph) up to the capacities given. 1 when everything fitted, -1 when a capacity is too small
 *  (the counts in *metrics say what it takes), 0 for a font that is not live or a null metrics. A
 *  text's width is then the sum, over its code points (control characters aside, unmapped ones taking
 *  the missing advance, glyph 0 without advance left out), of the advances plus the kerning between
 *  each glyph and the one before it, divided by 64. */
TESSEL_EXPORT int32_t tessel_font_metrics_v1(int32_t font, TesselFontMetricsV1* metrics, TesselFontGlyphV1* glyphs,
                                             int32_t glyph_capacity, TesselFontKerningV1* kerning,
                                             int32_t kerning_capacity) TESSEL_NOEXCEPT;
typedef int32_t (*tessel_font_metrics_v1_fn)(int32_t font, TesselFontMetricsV1* metrics, TesselFontGlyphV1* glyphs,
                                             int32_t glyph_capacity, TesselFontKerningV1* kerning,
                                             int32_t kerning_capacity);

TESSEL_END_C

#endif
