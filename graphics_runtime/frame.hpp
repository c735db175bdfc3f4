// Internal to the graphics runtime library: reading one frame of the graphics command stream
// (tessel/command_stream.h): its acceptance check and its rendering by the order list.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "canvas.hpp"
#include "raster.hpp"
#include "tessel/command_stream.h"

namespace tessel::gfxrt {

/** What a submitted frame is. */
enum class FrameCheck : int32_t {
    render = 0,        // a new frame: draw it
    not_complete = 1,  // a version 8 frame without the complete bit: keep showing the previous one
    unsupported = 2,   // wrong magic or version
    invalid = 3,       // fails the canonical validation
};

/** Checks the header (magic, version 7 or 8, complete bit for version 8) and the canonical validation
 *  of the stream: counts within their capacities, batches, instances (finite floats obeying the
 *  writer's rules), texts and the order list (kinds, indices, clip nesting). The arrays must hold the
 *  capacities of command_stream.h. */
FrameCheck check_frame(const int32_t* i32, const float* f32) noexcept;

/** The sprites and fonts a frame refers to, looked up by handle while it renders. */
class FrameResources {
public:
    virtual ~FrameResources() = default;
    /** The image of a live sprite handle, or null to skip the instance. */
    virtual const ImageView* sprite(int32_t handle) = 0;
    /** Draws text with the top-left corner of its line box at (x, y); an unknown font draws nothing. */
    virtual void draw_text(Canvas& canvas, const ClipRect& clip, int32_t font, std::string_view text, float x, float y,
                           uint32_t color) = 0;
    /** A number that changes whenever sprite pixels may have changed under the same handle and place
     *  (a sprite reloaded in place). */
    virtual uint64_t pixels_generation() = 0;
};

/** Counts of what one rendering drew. */
struct FrameStats {
    int32_t sprites = 0;
    int32_t texts = 0;
    int32_t shapes = 0;
};

/** Where the drawing of a frame stands between two order entries: the clip stack and the counts. */
struct DrawState {
    std::array<ClipRect, TESSEL_GFX_MAX_CLIPS + 1> clips{};  // entry 0 is the whole canvas
    int32_t depth = 0;
    FrameStats stats;

    /** Opens a clip inside the current one; a full stack (which check_frame excludes) stays as it is. */
    void push_clip(const ClipRect& r) {
        if (depth < TESSEL_GFX_MAX_CLIPS) {
            clips[depth + 1] = clips[depth].intersect(r);
            ++depth;
        }
    }
    void pop_clip() {
        if (depth > 0) --depth;
    }
};

/** An opaque rectangle of a frame (its order entry) and the pixels it sets whole. */
struct Cover {
    int32_t entry = 0;
    ClipRect pixels;
};

/** Renders the frames of one canvas. Frames that check_frame accepted are drawn as the clear colour
 *  (opaque black when the frame has none), then every order entry in turn; records with non-finite
 *  positions are skipped.
 *
 *  Most frames of a scene repeat their first entries (the background, the wall, the resting parts)
 *  and change only later ones (the marbles). The renderer keeps a copy of the canvas as it stood after
 *  the leading entries that the last frames shared: a frame whose leading entries, canvas size, clear
 *  colour and sprite images (known by handle, by where their pixels lie and by the sprite table's
 *  pixels generation) equal those starts from
 *  the copy and draws only the rest, with the same pixels as drawing it whole. The clear and the
 *  rectangles leave alone the pixels that a later opaque rectangle sets whole. */
class FrameRenderer {
public:
    FrameStats render(Canvas& canvas, const int32_t* i32, const float* f32, const uint8_t* u8,
                      FrameResources& resources);

private:
    /** What decides the pixels of each order entry, as words: entry i is words[ends[i - 1] .. ends[i]). */
    struct Signature {
        std::vector<uint32_t> header;  // canvas size, clear colour, sprite pixels generation
        std::vector<uint32_t> words;
        std::vector<uint32_t> ends;
    };
    /** Leading entries that a and b share (0 when their headers differ). */
    static int32_t shared_entries(const Signature& a, const Signature& b);
    /** Fills the rectangle record r of order entry entry, leaving alone the pixels that covers of
     *  entries before end set; false (nothing drawn) for a rectangle too small to be worth it. */
    bool fill_uncovered(Canvas& canvas, const float* r, int32_t entry, int32_t end, DrawState& state);

    Signature last_, current_;
    int32_t last_shared_ = -1;
    Canvas saved_;               // the canvas after the first saved_entries_ entries of the last frames
    int32_t saved_entries_ = 0;  // 0: nothing saved
    DrawState saved_state_;
    // Covered pixels of the frame being drawn (frame_renderer.cpp).
    std::vector<Cover> covers_;
    std::vector<ClipRect> parts_, scratch_;
};

}  // namespace tessel::gfxrt
