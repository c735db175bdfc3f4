// Fonts through FreeType, text measuring and drawing, and the text cache.
//
// Sections: faces and glyphs; the font table; the text cache.
#include "fonts.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "asset_paths.hpp"
#include "utf8.hpp"

namespace tessel::gfxrt {

// ---------------------------------------------------------------------------------------------
// Faces and glyphs

namespace {

// One code point's cached glyph. loaded is set even when loading fails, so a failed load is not
// retried. coverage holds width × rows grey bytes, row after row with no padding, and is empty
// when there is no grey bitmap.
struct Glyph {
    bool loaded = false;
    FT_UInt index = 0;
    int32_t advance = 0;  // 26.6 pixels
    int32_t left = 0, top = 0, width = 0, rows = 0;
    std::vector<uint8_t> coverage;
};

// Once more code points of 256 and above than this are cached, layout drops them all before
// walking a text, so the map cannot keep growing across texts.
constexpr size_t max_uncommon_glyphs = 4096;

/** How glyphs are loaded: their advances are the widths measuring adds up. */
constexpr FT_Int32 glyph_load_flags = FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT;

}  // namespace

// An open FT_Face at one pixel size. Code points below 256 are cached in a fixed array; all others
// go in a map whose entries are created on first use.
struct FontStore::Face {
    FT_Face face = nullptr;
    int32_t ascent = 0;
    int32_t descent = 0;
    std::array<Glyph, 256> common{};
    std::unordered_map<uint32_t, Glyph> uncommon;

    // load leaves face null when FT_New_Face fails, so only an opened face is passed to
    // FT_Done_Face.
    ~Face() {
        if (face != nullptr) FT_Done_Face(face);
    }

    const Glyph& glyph(uint32_t cp) {
        // Indexing the map inserts an empty glyph. References to unordered_map elements stay valid
        // across later insertions, until the map is cleared.
        Glyph& g = cp < common.size() ? common[cp] : uncommon[cp];
        if (!g.loaded) render(cp, g);
        return g;
    }

    void render(uint32_t cp, Glyph& g) {
        // This is set first, so every early return below leaves a glyph that is never loaded
        // again. A control character keeps index 0 and advance 0, which layout skips.
        g.loaded = true;
        if (is_control_character(cp)) return;
        g.index = FT_Get_Char_Index(face, cp);
        if (FT_Load_Glyph(face, g.index, glyph_load_flags) != 0) return;
        const FT_GlyphSlot slot = face->glyph;
        g.advance = static_cast<int32_t>(slot->advance.x);
        const FT_Bitmap& bitmap = slot->bitmap;
        // Only 8-bit grey bitmaps are copied. Any other glyph keeps an empty coverage, so draw
        // skips it, but its advance still counts.
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.width == 0 || bitmap.rows == 0) return;
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.width = static_cast<int32_t>(bitmap.width);
        g.rows = static_cast<int32_t>(bitmap.rows);
        g.coverage.resize(static_cast<size_t>(g.width) * static_cast<size_t>(g.rows));
        for (int32_t y = 0; y < g.rows; ++y) {
            // The pitch can be larger than the width, so rows are copied one by one into the
            // packed coverage.
            const unsigned char* src = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
            std::copy(src, src + g.width, g.coverage.begin() + static_cast<ptrdiff_t>(y) * g.width);
        }
    }

    /** What measuring takes, from the same glyphs measuring loads. */
    FontMetrics metrics() {
        FontMetrics m;
        m.ascent = ascent;
        m.descent = descent;
        m.has_kerning = FT_HAS_KERNING(face);
        // Glyph index 0 is the missing glyph. Unmapped code points lay out with this advance,
        // because they map to index 0. It stays 0 if the load fails.
        if (FT_Load_Glyph(face, 0, glyph_load_flags) == 0) {
            m.missing_advance = static_cast<int32_t>(face->glyph->advance.x);
        }
        std::vector<FT_UInt> indices;
        FT_UInt index = 0;
        // The charmap walk goes in rising code point order and ends when index comes back 0, so
        // glyphs come out sorted by code point.
        for (FT_ULong cp = FT_Get_First_Char(face, &index); index != 0; cp = FT_Get_Next_Char(face, cp, &index)) {
            if (is_control_character(static_cast<uint32_t>(cp))) continue;
            // Loaded through glyph() so that the advances are the same hinted ones layout adds up.
            const Glyph& g = glyph(static_cast<uint32_t>(cp));
            m.glyphs.push_back({static_cast<uint32_t>(cp), g.index, g.advance});
            indices.push_back(g.index);
        }
        // The walk above cached every mapped code point. The common array is kept.
        uncommon.clear();  // the bitmaps of glyphs no text may ever use
        if (!m.has_kerning) return m;
        // Several code points can share one glyph, so indices are deduplicated. Walking the sorted
        // list pairwise gives kerning by left, then right glyph. With n glyphs this makes n²
        // kerning queries.
        std::sort(indices.begin(), indices.end());
        indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
        for (const FT_UInt left : indices) {
            for (const FT_UInt right : indices) {
                FT_Vector delta{};
                if (FT_Get_Kerning(face, left, right, FT_KERNING_DEFAULT, &delta) == 0 && delta.x != 0) {
                    m.kerning.push_back({left, right, static_cast<int32_t>(delta.x)});
                }
            }
        }
        return m;
    }

    /** Walks the glyphs of text, calling f(glyph, pen in 26.6) for each; returns the advance in 26.6. */
    template <typename F>
    int64_t layout(std::string_view text, F&& f) {
        // The map is cleared before the walk and never during it, so each glyph reference handed
        // to f stays valid while f uses it.
        if (uncommon.size() > max_uncommon_glyphs) uncommon.clear();
        const bool kerning = FT_HAS_KERNING(face);
        int64_t pen = 0;
        FT_UInt previous = 0;
        for (size_t i = 0; i < text.size();) {
            const Glyph& g = glyph(next_code_point(text, i));
            // A control character, or an unmapped code point whose missing glyph has no advance:
            // the pen does not move, and previous is kept, so kerning spans across it.
            if (g.index == 0 && g.advance == 0) continue;
            // There is no kerning before the first glyph. There is also none into or out of an
            // unmapped glyph, because its index 0 becomes previous.
            if (kerning && previous != 0 && g.index != 0) {
                FT_Vector delta{};
                // Kerning moves the pen before f sees it. For example, A with advance 640 (10 px)
                // followed by V with kerning −64 puts V at 576.
                if (FT_Get_Kerning(face, previous, g.index, FT_KERNING_DEFAULT, &delta) == 0) pen += delta.x;
            }
            f(g, pen);
            pen += g.advance;
            previous = g.index;
        }
        return pen;
    }
};

// ---------------------------------------------------------------------------------------------
// The font table

FontStore::FontStore() = default;

FontStore::~FontStore() {
    // Every face is closed before FT_Done_FreeType, which must outlive them.
    table_.for_each([](int32_t, Face*& face) { delete face; });
    table_.clear();
    if (library_ != nullptr) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

int32_t FontStore::load(std::string_view path, int32_t size) {
    // Bad arguments are rejected, and the path resolved, before the lock is taken.
    if (size < min_font_size || size > max_font_size || path.empty()) return 0;
    const std::string file = resolve_asset_path(path);
    const std::lock_guard lock(mutex_);
    // The library is created on the first load and kept even if this face then fails.
    if (library_ == nullptr) {
        FT_Library library = nullptr;
        if (FT_Init_FreeType(&library) != 0) return 0;
        library_ = library;
    }
    auto face = std::make_unique<Face>();
    if (FT_New_Face(static_cast<FT_Library>(library_), file.c_str(), 0, &face->face) != 0) {
        // Reset so that the Face destructor does not pass a failed face to FT_Done_Face.
        face->face = nullptr;
        return 0;
    }
    // Returning here lets the unique_ptr free the face.
    if (FT_Set_Pixel_Sizes(face->face, 0, static_cast<FT_UInt>(size)) != 0) return 0;
    const FT_Size_Metrics& metrics = face->face->size->metrics;
    // Rounds 26.6 values up to whole pixels. An ascender of 1000 (15.625 px) gives (1000+63)>>6 =
    // 16. The descender is negative, so it is negated first.
    face->ascent = static_cast<int32_t>((metrics.ascender + 63) >> 6);
    face->descent = static_cast<int32_t>((-metrics.descender + 63) >> 6);
    const int32_t handle = table_.insert(face.get());
    // A 0 handle means the table did not take the pointer, so the unique_ptr keeps ownership and
    // frees the face.
    if (handle != 0) face.release();
    return handle;
}

bool FontStore::release(int32_t handle) {
    const std::lock_guard lock(mutex_);
    const std::optional<Face*> face = table_.erase(handle);
    if (!face) return false;
    delete *face;
    return true;
}

int32_t FontStore::status(int32_t handle) {
    // Handle 0 is answered without taking the lock.
    if (handle == 0) return font_status_none;
    const std::lock_guard lock(mutex_);
    return table_.find(handle) != nullptr ? font_status_ready : font_status_unknown;
}

float FontStore::measure(int32_t handle, std::string_view text) {
    const std::lock_guard lock(mutex_);
    Face** face = table_.find(handle);
    if (face == nullptr) return 0.0f;
    // The no-op callback keeps only the advance. Dividing by 64 turns 26.6 into pixels.
    return static_cast<float>((*face)->layout(text, [](const Glyph&, int64_t) {})) / 64.0f;
}

std::optional<FontMetrics> FontStore::metrics(int32_t handle) {
    const std::lock_guard lock(mutex_);
    Face** face = table_.find(handle);
    if (face == nullptr) return std::nullopt;
    return (*face)->metrics();
}

float FontStore::line_height(int32_t handle) {
    const std::lock_guard lock(mutex_);
    Face** face = table_.find(handle);
    return face == nullptr ? 0.0f : static_cast<float>((*face)->ascent + (*face)->descent);
}

uint32_t FontStore::count() {
    const std::lock_guard lock(mutex_);
    return table_.size();
}

void FontStore::draw(Canvas& canvas, const ClipRect& clip, int32_t handle, std::string_view text, float x, float y,
                     uint32_t color) {
    // Returns before locking for non-finite or huge positions, and for colour 0, which draws
    // nothing.
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e8f || std::fabs(y) > 1e8f || color == 0) return;
    const std::lock_guard lock(mutex_);
    Face** face = table_.find(handle);
    if (face == nullptr) return;
    // Rounds to the nearest pixel, halves upward. The baseline lies one ascent below the top of
    // the line box.
    const int32_t origin_x = static_cast<int32_t>(std::floor(x + 0.5f));
    const int32_t baseline = static_cast<int32_t>(std::floor(y + 0.5f)) + (*face)->ascent;
    (*face)->layout(text, [&](const Glyph& g, int64_t pen) {
        if (g.coverage.empty()) return;
        // The pen is rounded from 26.6 to the nearest pixel, e.g. (608+32)>>6 = 10. Summing in
        // int64 cannot overflow, and glyphs far off any canvas are skipped before narrowing to
        // int32.
        const int64_t gx = origin_x + ((pen + 32) >> 6) + g.left;
        if (gx < -max_canvas_side || gx > max_canvas_side) return;
        // top is the bitmap's first row above the baseline. The row stride equals width because
        // coverage is packed.
        draw_mask(canvas, clip, static_cast<int32_t>(gx), baseline - g.top, g.coverage.data(), g.width, g.rows, g.width, color);
    });
}

FontStore& font_store() {
    // A function-local static is built on first use; its initialisation is thread safe in C++11.
    static FontStore store;
    return store;
}

// ---------------------------------------------------------------------------------------------
// The text cache

int32_t TextCache::cache(int32_t font, std::string_view text) {
    if (font_store().status(font) != font_status_ready) return 0;
    // The key is the handle's raw bytes followed by the text. The prefix has a fixed size, so two
    // different pairs never share a key.
    std::string key(reinterpret_cast<const char*>(&font), sizeof font);
    key.append(text);
    {
        const std::lock_guard lock(mutex_);
        const auto found = ids_.find(key);
        // An id is returned again only while its entry is still live.
        if (found != ids_.end() && table_.find(found->second) != nullptr) return found->second;
    }
    // Measured outside the cache's lock: the font table has its own.
    Entry entry{key, font_store().measure(font, text), font_store().line_height(font)};
    const std::lock_guard lock(mutex_);
    const auto found = ids_.find(key);
    // Checked again because another thread may have cached the same key while this one was
    // measuring. Without this the same key would be cached twice.
    if (found != ids_.end() && table_.find(found->second) != nullptr) return found->second;
    // When the table is full, the oldest id is evicted. Its key, kept in the entry, removes it
    // from ids_ too.
    if (table_.size() == table_.capacity()) {
        const int32_t oldest = age_.front();
        age_.pop_front();
        if (const std::optional<Entry> evicted = table_.erase(oldest)) ids_.erase(evicted->key);
    }
    const int32_t id = table_.insert(std::move(entry));
    // If insertion fails, nothing is recorded and 0 is returned.
    if (id != 0) {
        ids_[key] = id;
        age_.push_back(id);
    }
    return id;
}

float TextCache::width(int32_t id) {
    const std::lock_guard lock(mutex_);
    const Entry* entry = table_.find(id);
    // Ids that were evicted or never issued read as 0.
    return entry == nullptr ? 0.0f : entry->width;
}

float TextCache::height(int32_t id) {
    const std::lock_guard lock(mutex_);
    const Entry* entry = table_.find(id);
    return entry == nullptr ? 0.0f : entry->height;
}

TextCache& text_cache() {
    // One cache for the whole process, built on first call.
    static TextCache cache;
    return cache;
}

}  // namespace tessel::gfxrt
