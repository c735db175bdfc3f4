// Internal to the graphics runtime library: the order in which frames draw sprites. For every two
// sprites drawn one right after the other it counts how often that happened (the pair weights of the
// atlas snapshot), and for each frame how many of its consecutive sprite draws came from different
// atlas pages (page switches).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "handle_table.hpp"
#include "tessel/graphics.h"

namespace tessel::gfxrt {

/** The draw-order counts. Thread safe; the sprite table calls place and forget while holding its own
 *  mutex (lock order: sprites, then draw order). */
class SpriteDrawOrder {
public:
    /** Most pairs counted: a new pair beyond them is not recorded. */
    static constexpr size_t max_pairs = 8192;
    /** A pair's weight stops growing here. */
    static constexpr uint64_t max_weight = 1000000000;

    /** The sprite of handle now sits on page. */
    void place(int32_t handle, uint32_t page);
    /** The sprite of handle is gone: drops its page and every pair it is part of. */
    void forget(int32_t handle);
    /** Something the atlas snapshot shows changed (pixels, generations). */
    void changed();

    /** A frame starts drawing. */
    void begin_frame();
    /** The frame draws the sprite of handle. */
    void note(int32_t handle);
    /** The frame is done: its page switches become the last frame's. */
    void end_frame();

    /** Page switches of the last finished frame. */
    uint32_t last_frame_page_switches();

    /** Revision of everything the snapshot reports: never 0, and different after every change of a
     *  sprite's page, a pair weight or changed(). */
    uint64_t revision();
    /** The pairs with their weights, ordered by (from, to), and the revision they belong to. */
    std::vector<TesselNativeAtlasPairV1> pairs(uint64_t& revision);

private:
    struct Placed {
        int32_t handle = 0;
        uint32_t page = 0;
    };
    /** The page of a live handle, or none. */
    const Placed* placed_locked(int32_t handle) const;

    std::mutex mutex_;
    std::array<Placed, handle_max_slots> placed_{};
    std::map<std::pair<int32_t, int32_t>, uint64_t> weights_;
    uint64_t revision_ = 1;
    // The frame being drawn.
    int32_t previous_ = 0;
    uint32_t switches_ = 0;
    bool weights_changed_ = false;
    uint32_t last_switches_ = 0;
};

/** Counts the sprite draws of one rendering from construction to destruction. */
class SpriteDrawFrame {
public:
    SpriteDrawFrame();
    ~SpriteDrawFrame();
    SpriteDrawFrame(const SpriteDrawFrame&) = delete;
    SpriteDrawFrame& operator=(const SpriteDrawFrame&) = delete;
};

/** The frame being rendered draws the sprite of handle. */
void note_sprite_draw(int32_t handle);

}  // namespace tessel::gfxrt
