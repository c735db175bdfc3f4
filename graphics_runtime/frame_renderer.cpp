// Rendering of an accepted command-stream frame by its order list.
//
// Sections: drawing one entry; covered pixels; signatures of entries; the renderer.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>

#include "atlas_draw_order.hpp"
#include "frame.hpp"
#include "pixel.hpp"
#include "tessel/command_stream.h"

namespace tessel::gfxrt {

namespace {

uint32_t color_at(const float* rgba) { return premultiplied(rgba[0], rgba[1], rgba[2], rgba[3]); }

/** The arrays of one frame. */
struct Stream {
    const int32_t* i32;
    const float* f32;
    const uint8_t* u8;

    int32_t length() const { return i32[TESSEL_GFX_W_ORDER_LENGTH]; }
    int32_t order(int32_t i) const { return i32[TESSEL_GFX_I32_ORDER + i]; }
    static int32_t kind(int32_t order) { return order >> TESSEL_GFX_ORDER_KIND_SHIFT; }
    static int32_t index(int32_t order) { return order & TESSEL_GFX_ORDER_INDEX_MASK; }
    const float* line(int32_t index) const { return f32 + TESSEL_GFX_F32_SHAPES + TESSEL_GFX_SHAPE_STRIDE * index; }
    /** Rectangles fill the shape pool from the back. */
    const float* rect(int32_t index) const { return line(TESSEL_GFX_MAX_SHAPES - 1 - index); }
    const float* clip(int32_t index) const { return f32 + TESSEL_GFX_F32_CLIPS + TESSEL_GFX_CLIP_STRIDE * index; }
    const int32_t* batch(int32_t index) const { return i32 + TESSEL_GFX_I32_BATCHES + TESSEL_GFX_BATCH_STRIDE * index; }
    const int32_t* instance_ints(int32_t n) const {
        return i32 + TESSEL_GFX_I32_INSTANCES + TESSEL_GFX_INSTANCE_I32_STRIDE * n;
    }
    const float* instance_floats(int32_t n) const {
        return f32 + TESSEL_GFX_F32_INSTANCES + TESSEL_GFX_INSTANCE_F32_STRIDE * n;
    }
    const int32_t* text(int32_t index) const { return i32 + TESSEL_GFX_I32_TEXTS + TESSEL_GFX_TEXT_I32_STRIDE * index; }
    const float* text_floats(int32_t index) const {
        return f32 + TESSEL_GFX_F32_TEXTS + TESSEL_GFX_TEXT_F32_STRIDE * index;
    }
    uint32_t clear_color() const {
        return (i32[TESSEL_GFX_W_FLAGS] & TESSEL_GFX_FLAG_CLEAR) != 0 ? color_at(f32 + TESSEL_GFX_F32_CLEAR)
                                                                      : 0xFF000000u;
    }
};

ClipRect clip_record(const Stream& s, int32_t index) {
    const float* c = s.clip(index);
    return ClipRect::from_floats(c[0], c[1], c[2], c[3]);
}

// ---------------------------------------------------------------------------------------------
// Drawing one entry

void draw_batch(Canvas& canvas, const ClipRect& clip, const Stream& s, const int32_t* batch, FrameResources& resources,
                FrameStats& stats) {
    const int32_t first = batch[0], count = batch[1];
    for (int32_t n = first; n < first + count; ++n) {
        const int32_t* ints = s.instance_ints(n);
        const float* f = s.instance_floats(n);
        const ImageView* image = resources.sprite(ints[0]);
        if (image == nullptr) continue;  // released or never loaded: not drawn
        const SpriteDraw draw{f[0], f[1], f[2], f[3],  f[4],  f[5],  f[6],
                              f[7], f[8], f[9], f[10], f[11], f[12], static_cast<uint32_t>(ints[1])};
        draw_sprite(canvas, clip, *image, draw);
        ++stats.sprites;
        note_sprite_draw(ints[0]);
    }
}

/** Notes the sprites of a batch as drawn without drawing them (their pixels are already there). */
void note_batch(const Stream& s, const int32_t* batch, FrameResources& resources) {
    for (int32_t n = batch[0]; n < batch[0] + batch[1]; ++n) {
        const int32_t handle = s.instance_ints(n)[0];
        if (resources.sprite(handle) != nullptr) note_sprite_draw(handle);
    }
}

void draw_entry(Canvas& canvas, const Stream& s, int32_t order, FrameResources& resources, DrawState& state) {
    const int32_t index = Stream::index(order);
    const ClipRect& clip = state.clips[state.depth];
    switch (Stream::kind(order)) {
        case TESSEL_GFX_KIND_LINE: {
            const float* l = s.line(index);
            draw_line(canvas, clip, l[0], l[1], l[2], l[3], color_at(l + 4));
            ++state.stats.shapes;
            break;
        }
        case TESSEL_GFX_KIND_RECT: {
            const float* r = s.rect(index);
            fill_rect(canvas, clip, r[0], r[1], r[2], r[3], color_at(r + 4));
            ++state.stats.shapes;
            break;
        }
        case TESSEL_GFX_KIND_BATCH: {
            const int32_t* batch = s.batch(index);
            const ClipRect batch_clip = batch[2] >= 0 ? clip.intersect(clip_record(s, batch[2])) : clip;
            draw_batch(canvas, batch_clip, s, batch, resources, state.stats);
            break;
        }
        case TESSEL_GFX_KIND_TEXT: {
            const int32_t* t = s.text(index);
            const float* tf = s.text_floats(index);
            if (t[1] < 0 || t[2] <= 0) break;  // an empty text
            const std::string_view bytes(reinterpret_cast<const char*>(s.u8 + t[1]), static_cast<size_t>(t[2]));
            resources.draw_text(canvas, clip, t[0], bytes, tf[0], tf[1], color_at(tf + 2));
            ++state.stats.texts;
            break;
        }
        case TESSEL_GFX_KIND_PUSH_CLIP:
            state.push_clip(clip_record(s, index));
            break;
        case TESSEL_GFX_KIND_POP_CLIP:
            state.pop_clip();
            break;
        default:
            break;  // excluded by check_frame
    }
}

// ---------------------------------------------------------------------------------------------
// Covered pixels
//
// An opaque rectangle sets every pixel it covers whole to its own colour, whatever lay below. Pixels
// that a later entry covers so are left alone by the clear and by rectangles before it: their values
// would be overwritten unseen. (Sprites are never cut: their sampling steps from the first pixel of
// each row, so a sprite drawn in parts need not match one drawn whole.)

/** Rectangles smaller than this (in pixels) are drawn whole and cover nothing: not worth the work. */
constexpr int64_t min_cover_area = 4096;
/** A rectangle is cut into at most this many parts; past that the rest is drawn as it is. */
constexpr size_t max_parts = 16;

int64_t area(const ClipRect& r) { return r.empty() ? 0 : int64_t{r.x1 - r.x0} * (r.y1 - r.y0); }

/** v rounded by round, clamped to a range every canvas fits in. */
template <typename Round>
int32_t pixel_edge(double v, Round round) {
    constexpr double limit = 1 << 30;
    return static_cast<int32_t>(std::clamp(round(v), -limit, limit));
}

/** A rectangle record's extent: its pixels touched at all (outer) and covered whole (inner). */
bool rect_extent(const float* r, ClipRect& outer, ClipRect& inner) {
    if (!std::isfinite(r[0]) || !std::isfinite(r[1]) || !std::isfinite(r[2]) || !std::isfinite(r[3]) ||
        !(r[2] > 0.0f) || !(r[3] > 0.0f)) {
        return false;
    }
    const double x0 = r[0], x1 = double(r[0]) + r[2], y0 = r[1], y1 = double(r[1]) + r[3];
    const auto floor = [](double v) { return std::floor(v); };
    const auto ceil = [](double v) { return std::ceil(v); };
    outer = {pixel_edge(x0, floor), pixel_edge(y0, floor), pixel_edge(x1, ceil), pixel_edge(y1, ceil)};
    inner = {pixel_edge(x0, ceil), pixel_edge(y0, ceil), pixel_edge(x1, floor), pixel_edge(y1, floor)};
    return true;
}

/** The covers of entries [start, end), drawn from state. */
void find_covers(const Stream& s, int32_t start, int32_t end, DrawState state, std::vector<Cover>& covers) {
    covers.clear();
    for (int32_t i = start; i < end; ++i) {
        const int32_t order = s.order(i);
        const int32_t index = Stream::index(order);
        switch (Stream::kind(order)) {
            case TESSEL_GFX_KIND_RECT: {
                const float* r = s.rect(index);
                ClipRect outer, inner;
                if ((color_at(r + 4) >> 24) != 255 || !rect_extent(r, outer, inner)) break;
                const ClipRect pixels = inner.intersect(state.clips[state.depth]);
                if (area(pixels) >= min_cover_area) covers.push_back({i, pixels});
                break;
            }
            case TESSEL_GFX_KIND_PUSH_CLIP:
                state.push_clip(clip_record(s, index));
                break;
            case TESSEL_GFX_KIND_POP_CLIP:
                state.pop_clip();
                break;
            default:
                break;
        }
    }
}

/** The parts of reach that no cover of an entry in (entry, end) sets, into parts (at most max_parts;
 *  past that some covered pixels stay in). */
void uncovered(const ClipRect& reach, int32_t entry, int32_t end, const std::vector<Cover>& covers,
               std::vector<ClipRect>& parts, std::vector<ClipRect>& scratch) {
    parts.assign(1, reach);
    for (const Cover& c : covers) {
        if (c.entry <= entry || c.entry >= end) continue;
        scratch.clear();
        for (const ClipRect& r : parts) {
            const ClipRect cut = r.intersect(c.pixels);
            if (cut.empty()) {
                scratch.push_back(r);
                continue;
            }
            if (r.y0 < cut.y0) scratch.push_back({r.x0, r.y0, r.x1, cut.y0});
            if (cut.y1 < r.y1) scratch.push_back({r.x0, cut.y1, r.x1, r.y1});
            if (r.x0 < cut.x0) scratch.push_back({r.x0, cut.y0, cut.x0, cut.y1});
            if (cut.x1 < r.x1) scratch.push_back({cut.x1, cut.y0, r.x1, cut.y1});
        }
        if (scratch.size() > max_parts) return;
        parts.swap(scratch);
        if (parts.empty()) return;
    }
}

// ---------------------------------------------------------------------------------------------
// Signatures of entries

void put_floats(std::vector<uint32_t>& words, const float* f, int32_t n) {
    for (int32_t i = 0; i < n; ++i) words.push_back(std::bit_cast<uint32_t>(f[i]));
}

void put_address(std::vector<uint32_t>& words, const void* p) {
    const auto a = reinterpret_cast<uintptr_t>(p);
    words.push_back(static_cast<uint32_t>(a));
    words.push_back(static_cast<uint32_t>(uint64_t{a} >> 32));
}

/** Everything an entry's pixels depend on besides the entries before it (which fix the clip stack)
 *  and the canvas it lands on: its records, the image of each sprite and the bytes of a text. */
void describe_entry(std::vector<uint32_t>& words, const Stream& s, int32_t order, FrameResources& resources) {
    const int32_t index = Stream::index(order);
    words.push_back(static_cast<uint32_t>(order));
    switch (Stream::kind(order)) {
        case TESSEL_GFX_KIND_LINE:
            put_floats(words, s.line(index), 8);
            break;
        case TESSEL_GFX_KIND_RECT:
            put_floats(words, s.rect(index), 8);
            break;
        case TESSEL_GFX_KIND_BATCH: {
            const int32_t* batch = s.batch(index);
            words.push_back(static_cast<uint32_t>(batch[1]));
            words.push_back(static_cast<uint32_t>(batch[2]));
            if (batch[2] >= 0) put_floats(words, s.clip(batch[2]), 4);
            for (int32_t n = batch[0]; n < batch[0] + batch[1]; ++n) {
                const int32_t* ints = s.instance_ints(n);
                words.push_back(static_cast<uint32_t>(ints[0]));
                words.push_back(static_cast<uint32_t>(ints[1]));
                put_floats(words, s.instance_floats(n), TESSEL_GFX_INSTANCE_F32_STRIDE);
                const ImageView* image = resources.sprite(ints[0]);
                put_address(words, image != nullptr ? image->pixels : nullptr);
                if (image != nullptr) {
                    words.push_back(static_cast<uint32_t>(image->width));
                    words.push_back(static_cast<uint32_t>(image->height));
                    words.push_back(static_cast<uint32_t>(image->stride));
                }
            }
            break;
        }
        case TESSEL_GFX_KIND_TEXT: {
            const int32_t* t = s.text(index);
            words.push_back(static_cast<uint32_t>(t[0]));
            words.push_back(static_cast<uint32_t>(t[2]));
            put_floats(words, s.text_floats(index), TESSEL_GFX_TEXT_F32_STRIDE);
            if (t[1] >= 0 && t[2] > 0) {
                for (int32_t b = 0; b < t[2]; ++b) words.push_back(s.u8[t[1] + b]);
            }
            break;
        }
        case TESSEL_GFX_KIND_PUSH_CLIP:
            put_floats(words, s.clip(index), 4);
            break;
        default:
            break;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The renderer

bool FrameRenderer::fill_uncovered(Canvas& canvas, const float* r, int32_t entry, int32_t end, DrawState& state) {
    ClipRect outer, inner;
    if (!rect_extent(r, outer, inner)) return false;
    const ClipRect reach = outer.intersect(state.clips[state.depth]);
    if (area(reach) < min_cover_area) return false;
    uncovered(reach, entry, end, covers_, parts_, scratch_);
    const uint32_t color = color_at(r + 4);
    for (const ClipRect& part : parts_) fill_rect(canvas, part, r[0], r[1], r[2], r[3], color);
    ++state.stats.shapes;
    return true;
}

int32_t FrameRenderer::shared_entries(const Signature& a, const Signature& b) {
    if (a.header != b.header) return 0;
    const size_t n = std::min(a.ends.size(), b.ends.size());
    size_t i = 0;
    for (uint32_t begin = 0; i < n; begin = a.ends[i], ++i) {
        if (a.ends[i] != b.ends[i]) break;
        if (std::memcmp(a.words.data() + begin, b.words.data() + begin, (a.ends[i] - begin) * sizeof(uint32_t)) != 0)
            break;
    }
    return static_cast<int32_t>(i);
}

FrameStats FrameRenderer::render(Canvas& canvas, const int32_t* i32, const float* f32, const uint8_t* u8,
                                 FrameResources& resources) {
    const SpriteDrawFrame sprite_draws;  // draw-order pair weights and page switches
    const Stream s{i32, f32, u8};
    const int32_t length = s.length();
    const uint32_t clear = s.clear_color();

    const uint64_t generation = resources.pixels_generation();
    current_.header.assign({static_cast<uint32_t>(canvas.width), static_cast<uint32_t>(canvas.height), clear,
                            static_cast<uint32_t>(generation), static_cast<uint32_t>(generation >> 32)});
    current_.words.clear();
    current_.ends.clear();
    for (int32_t i = 0; i < length; ++i) {
        describe_entry(current_.words, s, s.order(i), resources);
        current_.ends.push_back(static_cast<uint32_t>(current_.words.size()));
    }
    const int32_t shared = shared_entries(current_, last_);
    if (saved_entries_ > shared) saved_entries_ = 0;  // the saved entries changed

    // Save where the shared entries end once that place held for two frames (or nothing is saved).
    int32_t save_at = -1;
    if (shared > 0 && shared != saved_entries_ && (saved_entries_ == 0 || shared == last_shared_)) save_at = shared;

    DrawState state;
    state.clips[0] = ClipRect::of(canvas);
    int32_t start = 0;
    if (saved_entries_ > 0) {
        std::memcpy(canvas.pixels.data(), saved_.pixels.data(), canvas.pixels.size() * sizeof(uint32_t));
        state = saved_state_;
        start = saved_entries_;
        for (int32_t i = 0; i < start; ++i) {
            if (Stream::kind(s.order(i)) == TESSEL_GFX_KIND_BATCH)
                note_batch(s, s.batch(Stream::index(s.order(i))), resources);
        }
    }
    // The saved canvas must hold every pixel of its entries: covers count only on their own side of it.
    const auto end_of_part = [&](int32_t entry) { return entry < save_at ? save_at : length; };
    find_covers(s, start, length, state, covers_);
    if (start == 0) {
        uncovered(ClipRect::of(canvas), -1, end_of_part(-1), covers_, parts_, scratch_);
        for (const ClipRect& r : parts_) {
            for (int32_t y = r.y0; y < r.y1; ++y)
                fill_pixels(canvas.row(y) + r.x0, static_cast<size_t>(r.x1 - r.x0), clear);
        }
    }
    for (int32_t i = start; i <= length; ++i) {
        if (i == save_at) {
            saved_.width = canvas.width;
            saved_.height = canvas.height;
            saved_.pixels.resize(canvas.pixels.size());
            std::memcpy(saved_.pixels.data(), canvas.pixels.data(), canvas.pixels.size() * sizeof(uint32_t));
            saved_entries_ = save_at;
            saved_state_ = state;
        }
        if (i == length) break;
        const int32_t order = s.order(i);
        if (Stream::kind(order) != TESSEL_GFX_KIND_RECT ||
            !fill_uncovered(canvas, s.rect(Stream::index(order)), i, end_of_part(i), state)) {
            draw_entry(canvas, s, order, resources, state);
        }
    }
    last_shared_ = shared;
    std::swap(last_, current_);
    return state.stats;
}

}  // namespace tessel::gfxrt
