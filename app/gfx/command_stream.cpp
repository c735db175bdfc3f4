// The writer of the graphics command stream: the frame protocol, the primitive writers and the sprite
// writer, all storing straight into gfx_cmd_i32, gfx_cmd_f32 and gfx_cmd_u8.
//
// Sections: header helpers, frame protocol, text resolution, primitives, sprite writer.
//
// Every writer stores a whole record and its order entry, or stores nothing and counts a drop. The
// header and the writer state are ordinary module state that a host may restore or rewrite, so every
// count is range-checked before it becomes an index and every counter wraps instead of overflowing.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

#include "app/gfx/gfx.hpp"
#include "tessel/jit.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Header helpers

constexpr int32_t wrapping_add(int32_t a, int32_t b) {
    // The sum is taken in unsigned arithmetic, which wraps modulo 2^32, and then converted back.
    // For example, INT32_MAX + 1 becomes INT32_MIN instead of overflowing a signed integer.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Adds to a drop counter with wrapping, so a counter that a host has set near INT32_MAX rolls over
// instead of overflowing. The default amount of 1 counts a single refused record.
void count_drop(int32_t word, int32_t amount = 1) { gfx_cmd_i32[word] = wrapping_add(gfx_cmd_i32[word], amount); }

// Packs the record kind above the record index in one word: the kind is shifted left by
// TESSEL_GFX_ORDER_KIND_SHIFT and the index is added below it.
constexpr int32_t order_entry(int32_t kind, int32_t index) { return (kind << TESSEL_GFX_ORDER_KIND_SHIFT) + index; }

/** Appends one draw order entry; false (and a counted order drop) when the list is full. */
bool append_order(int32_t kind, int32_t index) {
    const int32_t length = gfx_cmd_i32[TESSEL_GFX_W_ORDER_LENGTH];
    // A negative length is refused as well as a full one, because the header word may have been
    // rewritten from outside and would otherwise index below the order list.
    if (length < 0 || length >= TESSEL_GFX_MAX_ORDER) {
        count_drop(TESSEL_GFX_W_ORDER_DROPPED);
        return false;
    }
    gfx_cmd_i32[TESSEL_GFX_I32_ORDER + length] = order_entry(kind, index);
    gfx_cmd_i32[TESSEL_GFX_W_ORDER_LENGTH] = length + 1;
    return true;
}

// Makes the same test as append_order but counts no drop. The sprite writer uses it to check for
// room before it commits to anything.
bool order_is_full() {
    const int32_t length = gfx_cmd_i32[TESSEL_GFX_W_ORDER_LENGTH];
    return length < 0 || length >= TESSEL_GFX_MAX_ORDER;
}

void zero_words(int32_t first, int32_t last) {
    // The range is inclusive, so the word at last is cleared too.
    std::fill(gfx_cmd_i32 + first, gfx_cmd_i32 + last + 1, 0);
}

/** Starts a fresh header; record contents stay, only the counts make them live. */
void reset_frame() {
    // The generation wraps, and max() lifts the result to 1 when it would be zero or negative. For
    // example, INT32_MAX steps to INT32_MIN and is then raised to 1.
    gfx_sprite_writer_frame_generation = std::max(wrapping_add(gfx_sprite_writer_frame_generation, 1), 1);
    // A token of 0 means no sprite writer is open. Any writer left open from the previous frame is
    // abandoned here.
    gfx_sprite_writer_token = 0;
    gfx_cmd_i32[TESSEL_GFX_W_MAGIC] = TESSEL_GFX_MAGIC;
    gfx_cmd_i32[TESSEL_GFX_W_VERSION] = TESSEL_GFX_VERSION;
    // Three ranges are cleared and magic and version are rewritten. Header words outside these
    // ranges keep whatever they held.
    zero_words(TESSEL_GFX_W_FLAGS, TESSEL_GFX_W_TEXT_BYTES);
    zero_words(TESSEL_GFX_W_ORDER_LENGTH, TESSEL_GFX_W_RECTS_DROPPED);
    zero_words(TESSEL_GFX_W_CLIP_COUNT, TESSEL_GFX_W_WRITERS_REFUSED);
}

// ---------------------------------------------------------------------------------------------
// Text resolution
//
// A text id names a string literal or a registered text buffer. The module's own literals are
// resolved from a sorted table built at compile time; every other id goes through the registry, which
// gives the same answer for literals too but one lock per byte.

struct Literal {
    int32_t id;
    std::string_view text;
};

// Built at compile time: each literal is paired with its name_hash id, and the table is sorted by
// id so that find_literal can binary-search it.
constexpr auto sorted_literals = [] {
    std::array<Literal, state::literal_count> sorted{};
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        sorted[i] = {tessel::name_hash(state::literals[i]), state::literals[i]};
    }
    std::sort(sorted.begin(), sorted.end(), [](const Literal& a, const Literal& b) { return a.id < b.id; });
    return sorted;
}();

// The table shortcut is only sound while no module state answers the registry for a literal's id
// first: a plain array under the id, or an integer scalar at the id's ".length" or ".max_length".
consteval bool literals_are_unshadowed() {
    // Each global's path is hashed once up front. Every literal's id and its ".length" and
    // ".max_length" extensions are then compared against these hashes.
    std::array<int32_t, state::global_count> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = tessel::name_hash(state::globals[i].path);
    for (const Literal& l : sorted_literals) {
        const int32_t length = tessel::name_hash_extend(l.id, ".length");
        const int32_t max_length = tessel::name_hash_extend(l.id, ".max_length");
        for (std::size_t i = 0; i < names.size(); ++i) {
            const state::Global& g = state::globals[i];
            if (g.kind == state::Kind::array && g.record.empty() && names[i] == l.id) return false;
            if (g.kind == state::Kind::scalar && g.type == state::Type::i32 &&
                (names[i] == length || names[i] == max_length)) {
                return false;
            }
        }
    }
    return true;
}
// If any literal is shadowed, the build fails here instead of letting gfx_text read the wrong
// text.
static_assert(literals_are_unshadowed(), "a string literal's id is shadowed by module state");

const std::string_view* find_literal(int32_t id) {
    // Binary search over the sorted table. The returned pointer refers into the static table, so
    // it stays valid for the whole run. An id not found yields nullptr, and gfx_text then uses the
    // registry.
    const auto it = std::lower_bound(sorted_literals.begin(), sorted_literals.end(), id,
                                      [](const Literal& l, int32_t key) { return l.id < key; });
    return it != sorted_literals.end() && it->id == id ? &it->text : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Sprite instances

bool instance_is_valid(int32_t sprite, int32_t reserved, const GfxSpriteFloats& f) {
    // A sprite id of 0 is always refused, and the reserved word must be 0.
    if (sprite == 0 || reserved != 0) return false;
    const float values[] = {f.dst_x,    f.dst_y,    f.dst_w,   f.dst_h,   f.src_x,   f.src_y,  f.src_w,
                            f.src_h,    f.origin_x, f.origin_y, f.scale_x, f.scale_y, f.rotation};
    // Consumers reject a whole frame over one non-finite instance, so such an instance is refused here.
    for (float v : values) {
        if (!std::isfinite(v)) return false;
    }
    // Written as negated comparisons so that a zero or negative destination size is refused.
    if (!(f.dst_w > 0.0f) || !(f.dst_h > 0.0f)) return false;
    if (f.src_x < 0.0f || f.src_y < 0.0f || f.src_w < 0.0f || f.src_h < 0.0f) return false;
    // The source width and height must both be zero or both be nonzero. For example, src_w 0 with
    // src_h 16 is refused.
    if ((f.src_w == 0.0f) != (f.src_h == 0.0f)) return false;
    // Scales may be negative but never zero.
    return f.scale_x != 0.0f && f.scale_y != 0.0f;
}

// Only the one token currently open matches, and 0 never does, so a stale token or a token after
// commit or cancel is rejected.
bool is_open_token(int32_t token) { return token >= 1 && token == gfx_sprite_writer_token; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Frame protocol

void gfx_begin_frame() {
    // A nested begin does not reset the frame under construction. It marks the frame invalid, so
    // the following gfx_end_frame discards it.
    if (gfx_frame_construction_active == 0) {
        reset_frame();
        gfx_frame_construction_invalid = 0;
        gfx_frame_construction_active = 1;
    } else {
        gfx_frame_construction_invalid = 1;
    }
}

int32_t gfx_end_frame(int32_t status) {
    // A frame counts as complete only if it was begun once, the painter reported status 0 and no
    // sprite writer is still open.
    const bool complete = gfx_frame_construction_active != 0 && gfx_frame_construction_invalid == 0 &&
                          status == 0 && gfx_sprite_writer_token == 0;
    // Cleared on every path, so the next gfx_begin_frame starts a fresh header.
    gfx_frame_construction_active = 0;
    if (complete) {
        if (gfx_cmd_i32[TESSEL_GFX_W_FLAGS] < TESSEL_GFX_FLAG_COMPLETE) {
            gfx_cmd_i32[TESSEL_GFX_W_FLAGS] += TESSEL_GFX_FLAG_COMPLETE;
        }
        return 0;
    }
    // A reset clears the complete bit, so consumers keep showing the previous frame.
    reset_frame();
    return status;
}

// ---------------------------------------------------------------------------------------------
// Primitives

void gfx_clear(float r, float g, float b, float a) {
    int32_t& flags = gfx_cmd_i32[TESSEL_GFX_W_FLAGS];
    // The clear flag is added only when the flags hold 0 or exactly the complete bit, so a second
    // clear in one frame does not add it twice. The colour is still overwritten, so the last clear
    // wins.
    if (flags == 0 || flags == TESSEL_GFX_FLAG_COMPLETE) flags += TESSEL_GFX_FLAG_CLEAR;
    float* colour = gfx_cmd_f32 + TESSEL_GFX_F32_CLEAR;
    colour[0] = r;
    colour[1] = g;
    colour[2] = b;
    colour[3] = a;
}

void gfx_line(float x1, float y1, float x2, float y2, float r, float g, float b, float a) {
    const int32_t lines = gfx_cmd_i32[TESSEL_GFX_W_LINE_COUNT];
    const int32_t rects = gfx_cmd_i32[TESSEL_GFX_W_RECT_COUNT];
    // Lines and rectangles share one pool of TESSEL_GFX_MAX_SHAPES slots. For example, with 10
    // rectangles stored, lines may reach MAX_SHAPES - 10. The order entry is appended only after
    // the counts pass, and a full order list counts both an order drop and a line drop.
    if (lines < 0 || rects < 0 || rects > TESSEL_GFX_MAX_SHAPES || lines >= TESSEL_GFX_MAX_SHAPES - rects ||
        !append_order(TESSEL_GFX_KIND_LINE, lines)) {
        count_drop(TESSEL_GFX_W_LINES_DROPPED);
        return;
    }
    // Lines fill the pool from the front: line n sits in slot n.
    float* slot = gfx_cmd_f32 + TESSEL_GFX_F32_SHAPES + TESSEL_GFX_SHAPE_STRIDE * lines;
    const float values[TESSEL_GFX_SHAPE_STRIDE] = {x1, y1, x2, y2, r, g, b, a};
    std::copy(std::begin(values), std::end(values), slot);
    // The count is raised last, so a record becomes live only once it is fully written.
    gfx_cmd_i32[TESSEL_GFX_W_LINE_COUNT] = lines + 1;
}

void gfx_rect(float x, float y, float w, float h, float r, float g, float b, float a) {
    const int32_t rects = gfx_cmd_i32[TESSEL_GFX_W_RECT_COUNT];
    const int32_t lines = gfx_cmd_i32[TESSEL_GFX_W_LINE_COUNT];
    if (rects < 0 || lines < 0 || lines > TESSEL_GFX_MAX_SHAPES || rects >= TESSEL_GFX_MAX_SHAPES - lines ||
        !append_order(TESSEL_GFX_KIND_RECT, rects)) {
        count_drop(TESSEL_GFX_W_RECTS_DROPPED);
        return;
    }
    // Rectangles fill the shared slot pool from the back.
    float* slot = gfx_cmd_f32 + TESSEL_GFX_F32_SHAPES + TESSEL_GFX_SHAPE_STRIDE * (TESSEL_GFX_MAX_SHAPES - 1 - rects);
    const float values[TESSEL_GFX_SHAPE_STRIDE] = {x, y, w, h, r, g, b, a};
    std::copy(std::begin(values), std::end(values), slot);
    gfx_cmd_i32[TESSEL_GFX_W_RECT_COUNT] = rects + 1;
}

void gfx_text(int32_t font, int32_t text, float x, float y, float r, float g, float b, float a) {
    const int32_t index = gfx_cmd_i32[TESSEL_GFX_W_TEXT_COUNT];
    // A negative count would index below the text records.
    if (index < 0 || index >= TESSEL_GFX_MAX_TEXTS) {
        count_drop(TESSEL_GFX_W_TEXTS_DROPPED);
        return;
    }
    // The compile-time table is tried first. A hit avoids one registry load per byte below.
    const std::string_view* literal = find_literal(text);
    int32_t length = 0;
    int32_t max_length = 0;
    if (literal != nullptr) {
        length = static_cast<int32_t>(literal->size());
        max_length = length;
    } else {
        // Any id that is not a literal supplies its length and capacity through the registry.
        length = tessel_jit_collection_i32_load(text, TESSEL_COLLECTION_LENGTH);
        max_length = tessel_jit_collection_i32_load(text, TESSEL_COLLECTION_MAX_LENGTH);
    }
    // A max_length of 0 or less means no cap. Otherwise the length is cut to the capacity.
    if (max_length > 0 && length > max_length) length = max_length;
    // A negative length from the registry becomes 0, and a long one is cut to
    // TESSEL_GFX_MAX_TEXT_BYTES.
    length = std::clamp(length, 0, TESSEL_GFX_MAX_TEXT_BYTES);

    // A negative byte offset in the header is treated as 0.
    const int32_t offset = std::max(gfx_cmd_i32[TESSEL_GFX_W_TEXT_BYTES], 0);
    // Widened to 64 bits so the sum cannot overflow. The +1 is for the terminator. For example,
    // offset 100 with length 5 uses bytes 100..105, so 106 must not exceed the capacity.
    if (int64_t{offset} + 1 + length > TESSEL_GFX_U8_CAPACITY || !append_order(TESSEL_GFX_KIND_TEXT, index)) {
        count_drop(TESSEL_GFX_W_TEXTS_DROPPED);
        return;
    }

    uint8_t* bytes = gfx_cmd_u8 + offset;
    if (literal != nullptr) {
        std::memcpy(bytes, literal->data(), static_cast<std::size_t>(length));
    } else {
        for (int32_t i = 0; i < length; ++i) {
            // The cast keeps the low 8 bits of each loaded element.
            bytes[i] = static_cast<uint8_t>(tessel_jit_global_i32_array_load(text, 0, i));
        }
    }
    // Every string is stored NUL-terminated after its bytes.
    bytes[length] = 0;

    // The integer record holds the font, the byte offset and the length, and the float record
    // holds the position and colour.
    int32_t* record = gfx_cmd_i32 + TESSEL_GFX_I32_TEXTS + TESSEL_GFX_TEXT_I32_STRIDE * index;
    record[0] = font;
    record[1] = offset;
    record[2] = length;
    float* place = gfx_cmd_f32 + TESSEL_GFX_F32_TEXTS + TESSEL_GFX_TEXT_F32_STRIDE * index;
    const float values[TESSEL_GFX_TEXT_F32_STRIDE] = {x, y, r, g, b, a};
    std::copy(std::begin(values), std::end(values), place);
    // The next string starts past this one's terminator. For example, offset 100 with length 5
    // moves the offset to 106.
    gfx_cmd_i32[TESSEL_GFX_W_TEXT_BYTES] = offset + length + 1;
    gfx_cmd_i32[TESSEL_GFX_W_TEXT_COUNT] = index + 1;
}

void gfx_push_clip(float x, float y, float w, float h) {
    const int32_t index = gfx_cmd_i32[TESSEL_GFX_W_CLIP_COUNT];
    // Each push has its own rectangle record, indexed by the clip count.
    if (index < 0 || index >= TESSEL_GFX_MAX_CLIPS || !append_order(TESSEL_GFX_KIND_PUSH_CLIP, index)) {
        count_drop(TESSEL_GFX_W_CLIPS_DROPPED);
        return;
    }
    float* clip = gfx_cmd_f32 + TESSEL_GFX_F32_CLIPS + TESSEL_GFX_CLIP_STRIDE * index;
    clip[0] = x;
    clip[1] = y;
    clip[2] = w;
    clip[3] = h;
    gfx_cmd_i32[TESSEL_GFX_W_CLIP_COUNT] = index + 1;
}

void gfx_pop_clip() {
    // A pop stores no record, only an order entry with index 0. A refused pop is counted with the
    // clip drops.
    if (!append_order(TESSEL_GFX_KIND_POP_CLIP, 0)) count_drop(TESSEL_GFX_W_CLIPS_DROPPED);
}

// ---------------------------------------------------------------------------------------------
// Sprite writer

int32_t gfx_sprite_begin(int32_t capacity, int32_t clip, int32_t material, int32_t blend, int32_t filter,
                         int32_t pass, int32_t flags) {
    const int32_t instances = gfx_cmd_i32[TESSEL_GFX_W_INSTANCE_COUNT];
    const int32_t batches = gfx_cmd_i32[TESSEL_GFX_W_BATCH_COUNT];
    // The whole capacity must fit in the remaining instance records, and a batch slot and an order
    // entry must be free now. A clip of -1 or above is accepted. Material, blend, filter, pass and
    // flags must all be 0. Starting while another writer is open is refused.
    const bool refused = capacity < 1 || gfx_sprite_writer_token != 0 || instances < 0 ||
                         instances > TESSEL_GFX_MAX_INSTANCES || TESSEL_GFX_MAX_INSTANCES - instances < capacity ||
                         batches < 0 || batches >= TESSEL_GFX_MAX_BATCHES || order_is_full() || clip < -1 ||
                         material != 0 || blend != 0 || filter != 0 || pass != 0 || flags != 0;
    if (refused) {
        // Refusals with a capacity of 0 or less count nothing. The others count the full capacity
        // as dropped instances and one refused writer.
        if (capacity > 0) {
            count_drop(TESSEL_GFX_W_INSTANCES_DROPPED, capacity);
            count_drop(TESSEL_GFX_W_WRITERS_REFUSED);
        }
        return 0;
    }
    // Tokens wrap and skip 0 and negatives, so a valid token is always 1 or more.
    gfx_sprite_writer_next_token = std::max(wrapping_add(gfx_sprite_writer_next_token, 1), 1);
    gfx_sprite_writer_token = gfx_sprite_writer_next_token;
    // Instances are written after the current count, but they are not counted in the header until
    // a commit.
    gfx_sprite_writer_start = instances;
    gfx_sprite_writer_capacity = capacity;
    gfx_sprite_writer_written = 0;
    gfx_sprite_writer_clip = clip;
    gfx_sprite_writer_material = material;
    gfx_sprite_writer_blend = blend;
    gfx_sprite_writer_filter = filter;
    gfx_sprite_writer_pass = pass;
    gfx_sprite_writer_flags = flags;
    return gfx_sprite_writer_token;
}

int32_t gfx_sprite_add(int32_t token, int32_t sprite, int32_t tint, int32_t reserved, const GfxSpriteFloats& f) {
    const int32_t written = gfx_sprite_writer_written;
    // A refused add returns 0 and leaves the writer open. An add past the reserved capacity is
    // refused in the same way.
    if (!is_open_token(token) || written < 0 || written >= gfx_sprite_writer_capacity ||
        !instance_is_valid(sprite, reserved, f)) {
        return 0;
    }
    // The writer state may have been restored from outside; never index past the instance records.
    const int64_t index = int64_t{gfx_sprite_writer_start} + written;
    if (gfx_sprite_writer_start < 0 || index >= TESSEL_GFX_MAX_INSTANCES) return 0;

    int32_t* ints = gfx_cmd_i32 + TESSEL_GFX_I32_INSTANCES + TESSEL_GFX_INSTANCE_I32_STRIDE * index;
    ints[0] = sprite;
    ints[1] = tint;
    ints[2] = reserved;
    float* floats = gfx_cmd_f32 + TESSEL_GFX_F32_INSTANCES + TESSEL_GFX_INSTANCE_F32_STRIDE * index;
    const float values[TESSEL_GFX_INSTANCE_F32_STRIDE] = {f.dst_x,    f.dst_y,    f.dst_w,   f.dst_h,  f.src_x,
                                                          f.src_y,    f.src_w,    f.src_h,   f.origin_x,
                                                          f.origin_y, f.scale_x, f.scale_y, f.rotation};
    std::copy(std::begin(values), std::end(values), floats);
    // Only the writer's own count moves. The header instance count is untouched until commit.
    gfx_sprite_writer_written = written + 1;
    return 1;
}

int32_t gfx_sprite_commit(int32_t token, int32_t count) {
    // The count may be smaller than the number written, and the extra instances are discarded. A
    // count above the number written is refused.
    if (!is_open_token(token) || count < 0 || count > gfx_sprite_writer_written) return 0;
    if (count == 0) {
        // Committing zero instances just closes the writer without storing a batch.
        gfx_sprite_writer_token = 0;
        return 1;
    }
    const int32_t batch = gfx_cmd_i32[TESSEL_GFX_W_BATCH_COUNT];
    const int32_t start = gfx_sprite_writer_start;
    // Checked again here because other writers, such as lines or text, may have filled the order
    // list or changed the counts since begin. A refused commit returns 0 with the token still
    // open, so the frame fails at gfx_end_frame unless the writer is cancelled.
    if (batch < 0 || batch >= TESSEL_GFX_MAX_BATCHES || order_is_full() || start < 0 ||
        int64_t{start} + count > TESSEL_GFX_MAX_INSTANCES) {
        return 0;
    }
    int32_t* record = gfx_cmd_i32 + TESSEL_GFX_I32_BATCHES + TESSEL_GFX_BATCH_STRIDE * batch;
    const int32_t values[TESSEL_GFX_BATCH_STRIDE] = {start,
                                                     count,
                                                     gfx_sprite_writer_clip,
                                                     gfx_sprite_writer_material,
                                                     gfx_sprite_writer_blend,
                                                     gfx_sprite_writer_filter,
                                                     gfx_sprite_writer_pass,
                                                     gfx_sprite_writer_flags};
    std::copy(std::begin(values), std::end(values), record);
    // The result can be ignored because order_is_full was checked just above.
    append_order(TESSEL_GFX_KIND_BATCH, batch);
    // The instance count advances only by the committed count, so unused capacity is available to
    // the next writer.
    gfx_cmd_i32[TESSEL_GFX_W_INSTANCE_COUNT] = start + count;
    gfx_cmd_i32[TESSEL_GFX_W_BATCH_COUNT] = batch + 1;
    gfx_sprite_writer_token = 0;
    return 1;
}

int32_t gfx_sprite_cancel(int32_t token) {
    // Instances added under a cancelled token were never counted, so they are left as dead record
    // contents.
    if (!is_open_token(token)) return 0;
    gfx_sprite_writer_token = 0;
    return 1;
}

void gfx_draw_sprite(int32_t sprite, int32_t tint, const GfxSpriteFloats& f) {
    // Opens a one-instance writer with no clip (-1) and all settings 0.
    const int32_t token = gfx_sprite_begin(1, -1, 0, 0, 0, 0, 0);
    if (token == 0) return;
    if (gfx_sprite_add(token, sprite, tint, 0, f) == 0) {
        // Cancelled on failure so that no writer is left open, since an open writer would fail the
        // whole frame.
        gfx_sprite_cancel(token);
        return;
    }
    gfx_sprite_commit(token, 1);
}
