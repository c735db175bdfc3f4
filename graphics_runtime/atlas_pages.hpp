// Internal to the graphics runtime library: the sprite atlas pages. A page is one block of
// premultiplied pixels holding the images of many sprites side by side; a sprite is a rectangle of its
// page, drawn through an ImageView with the page's stride (the rasteriser reads nothing outside that
// rectangle, so sprites need no border between them). Pages have no lock of their own: the sprite
// table owns them and holds its mutex around every use.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "raster.hpp"

namespace tessel::gfxrt {

/** Side of the shared pages opened by default, and the range of sides accepted (powers of two). */
inline constexpr int32_t default_atlas_page_size = 2048;
inline constexpr int32_t min_atlas_page_size = 64;
inline constexpr int32_t max_atlas_page_size = 8192;

/** Whether pixels is a page side the atlas accepts: a power of two from 64 to 8192. */
bool valid_atlas_page_size(int32_t pixels);

/** A rectangle of a page, in pixels. */
struct AtlasRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;

    /** Whether the two rectangles share a pixel (rectangles that only touch do not). */
    bool overlaps(const AtlasRect& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
};

/** Where a sprite's image sits: its page and its rectangle there. */
struct AtlasSlot {
    uint32_t page = 0;
    AtlasRect rect;
};

/** A shared page holds any sprite that fits; a dedicated page holds one sprite larger than a shared
 *  page, at its own size. */
enum class AtlasPageKind : uint8_t { shared, dedicated };

struct FreePixels {
    void operator()(uint32_t* p) const { std::free(p); }
};
/** Zero-filled page pixels (calloc: untouched rows cost no memory). */
using PagePixels = std::unique_ptr<uint32_t[], FreePixels>;

/** Transparent pixels for a w x h page, or null when memory runs out. */
PagePixels blank_page_pixels(int32_t w, int32_t h);

/** One page: width x height pixels, transparent where no sprite sits. */
struct AtlasPage {
    AtlasPageKind kind = AtlasPageKind::shared;
    int32_t width = 0;
    int32_t height = 0;
    PagePixels pixels;
    std::vector<AtlasRect> used;  // the rectangles of its sprites

    /** Bytes of its pixels. */
    uint64_t bytes() const { return uint64_t{4} * static_cast<uint32_t>(width) * static_cast<uint32_t>(height); }
};

/** The pages, by page index (ascending; an index is never reused while the library is loaded). */
class AtlasPages {
public:
    /** Side of the shared pages opened from now on; false (unchanged) for a side that
     *  valid_atlas_page_size refuses. Pages already open keep their size. */
    bool set_page_size(int32_t pixels);
    int32_t page_size() const { return page_size_; }

    /** Room for a w x h image: the first shared page with space, at its topmost and then leftmost
     *  free spot, else a new shared page; an image wider or taller than a new shared page gets a
     *  dedicated page of its own size. None when memory runs out or a side is not positive. */
    std::optional<AtlasSlot> allocate(int32_t w, int32_t h);

    /** Gives a slot back: its pixels become transparent, and a page left without sprites is closed. */
    void release(const AtlasSlot& slot);

    /** Copies a w x h image (rows stride pixels apart) into the slot of that size. */
    void write(const AtlasSlot& slot, const uint32_t* pixels, int32_t stride);

    /** The image of a slot as the rasteriser reads it. */
    ImageView view(const AtlasSlot& slot) const;

    /** The page of that index, or null. */
    AtlasPage* find(uint32_t index);
    const std::map<uint32_t, AtlasPage>& pages() const { return pages_; }

    /** Closes a page (its sprites must have moved elsewhere). */
    void close(uint32_t index) { pages_.erase(index); }

private:
    std::optional<AtlasRect> find_room(const AtlasPage& page, int32_t w, int32_t h) const;
    std::optional<uint32_t> open(AtlasPageKind kind, int32_t w, int32_t h);

    std::map<uint32_t, AtlasPage> pages_;
    uint32_t next_index_ = 0;
    int32_t page_size_ = default_atlas_page_size;
};

}  // namespace tessel::gfxrt
