// The sprite atlas pages: opening and closing pages, finding room for an image, copying pixels in.
#include "atlas_pages.hpp"

#include <algorithm>
#include <cstring>

namespace tessel::gfxrt {

bool valid_atlas_page_size(int32_t pixels) {
    // A power of two has a single bit set, so pixels & (pixels - 1) is 0: 2048 & 2047 == 0, while
    // 3000 & 2999 != 0. The range test runs first, so 0 and negative sides are refused before the
    // bit test.
    return pixels >= min_atlas_page_size && pixels <= max_atlas_page_size && (pixels & (pixels - 1)) == 0;
}

PagePixels blank_page_pixels(int32_t w, int32_t h) {
    if (w < 1 || h < 1) return nullptr;
    // The product is taken in size_t because a dedicated page takes the image's own size. A side
    // that is not positive, or a failed calloc, gives a null PagePixels.
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    return PagePixels(static_cast<uint32_t*>(std::calloc(count, sizeof(uint32_t))));
}

bool AtlasPages::set_page_size(int32_t pixels) {
    if (!valid_atlas_page_size(pixels)) return false;
    page_size_ = pixels;
    return true;
}

std::optional<AtlasSlot> AtlasPages::allocate(int32_t w, int32_t h) {
    if (w < 1 || h < 1) return std::nullopt;
    // Pages are walked in ascending index order, so the oldest shared page with room wins.
    // Dedicated pages are never searched, even when they hold free space.
    for (auto& [index, page] : pages_) {
        if (page.kind != AtlasPageKind::shared) continue;
        if (const std::optional<AtlasRect> room = find_room(page, w, h)) {
            page.used.push_back(*room);
            return AtlasSlot{index, *room};
        }
    }
    // This is reached only when no open shared page had room. With 2048 pages, a 300x300 image
    // opens a new 2048x2048 shared page, while a 3000x100 image gets a dedicated 3000x100 page.
    const bool fits_shared = w <= page_size_ && h <= page_size_;
    const std::optional<uint32_t> index =
        fits_shared ? open(AtlasPageKind::shared, page_size_, page_size_) : open(AtlasPageKind::dedicated, w, h);
    if (!index) return std::nullopt;
    // On a freshly opened page the first image always sits at the origin.
    const AtlasRect rect{0, 0, w, h};
    pages_.at(*index).used.push_back(rect);
    return AtlasSlot{*index, rect};
}

void AtlasPages::release(const AtlasSlot& slot) {
    AtlasPage* page = find(slot.page);
    if (page == nullptr) return;
    const auto it = std::find_if(page->used.begin(), page->used.end(), [&](const AtlasRect& r) {
        return r.x == slot.rect.x && r.y == slot.rect.y && r.w == slot.rect.w && r.h == slot.rect.h;
    });
    // A rectangle not recorded on the page (for example one already released) leaves everything as
    // it is.
    if (it == page->used.end()) return;
    page->used.erase(it);
    // A page whose last sprite is gone is freed with its pixels. Because a dedicated page holds
    // one sprite, releasing that sprite always closes it.
    if (page->used.empty()) {
        pages_.erase(slot.page);
        return;
    }
    // A smaller image may take this room later and leave part of it unwritten.
    for (int32_t y = 0; y < slot.rect.h; ++y) {
        // Row y of the slot starts at (rect.y + y) * width + rect.x. For a rect at (10, 20) on a
        // 2048-wide page, the first row starts at pixel 40970.
        uint32_t* row = page->pixels.get() + static_cast<size_t>(slot.rect.y + y) * page->width + slot.rect.x;
        std::fill_n(row, slot.rect.w, 0u);
    }
}

void AtlasPages::write(const AtlasSlot& slot, const uint32_t* pixels, int32_t stride) {
    AtlasPage* page = find(slot.page);
    if (page == nullptr || pixels == nullptr) return;
    for (int32_t y = 0; y < slot.rect.h; ++y) {
        uint32_t* row = page->pixels.get() + static_cast<size_t>(slot.rect.y + y) * page->width + slot.rect.x;
        // stride counts pixels, not bytes. The source must supply rect.h rows of at least rect.w
        // pixels each.
        std::memcpy(row, pixels + static_cast<size_t>(y) * stride, sizeof(uint32_t) * static_cast<size_t>(slot.rect.w));
    }
}

ImageView AtlasPages::view(const AtlasSlot& slot) const {
    const auto it = pages_.find(slot.page);
    if (it == pages_.end()) return {};
    const AtlasPage& page = it->second;
    const uint32_t* origin = page.pixels.get() + static_cast<size_t>(slot.rect.y) * page.width + slot.rect.x;
    // The view borrows the page's pixels with the page width as its stride. It must be taken again
    // whenever those pixels are replaced or the page is closed.
    return ImageView{slot.rect.w, slot.rect.h, origin, page.width};
}

AtlasPage* AtlasPages::find(uint32_t index) {
    const auto it = pages_.find(index);
    return it == pages_.end() ? nullptr : &it->second;
}

std::optional<AtlasRect> AtlasPages::find_room(const AtlasPage& page, int32_t w, int32_t h) const {
    if (w > page.width || h > page.height) return std::nullopt;
    int64_t used_area = 0;
    for (const AtlasRect& r : page.used) used_area += int64_t{r.w} * r.h;
    // This cheap area test runs before any scan: if the free area is smaller than w*h, no spot can
    // exist. int64 keeps the products from overflowing.
    if (int64_t{page.width} * page.height - used_area < int64_t{w} * h) return std::nullopt;
    // Any free spot slides up and then left until it meets the page's edge or a sprite, so the topmost,
    // leftmost free spot has its left edge at 0 or at a sprite's right edge, and its top at 0 or at a
    // sprite's bottom edge.
    std::vector<int32_t> xs{0}, ys{0};
    for (const AtlasRect& r : page.used) {
        xs.push_back(r.x + r.w);
        ys.push_back(r.y + r.h);
    }
    for (std::vector<int32_t>* v : {&xs, &ys}) {
        // Sorting and removing duplicates lets both loops below stop at the first coordinate that
        // is too large.
        std::sort(v->begin(), v->end());
        v->erase(std::unique(v->begin(), v->end()), v->end());
    }
    // With y in the outer loop, the first fit found is the topmost, and within that row the
    // leftmost.
    for (const int32_t y : ys) {
        if (y > page.height - h) break;
        for (const int32_t x : xs) {
            if (x > page.width - w) break;
            const AtlasRect room{x, y, w, h};
            if (std::none_of(page.used.begin(), page.used.end(),
                             [&](const AtlasRect& r) { return r.overlaps(room); })) {
                return room;
            }
        }
    }
    return std::nullopt;
}

std::optional<uint32_t> AtlasPages::open(AtlasPageKind kind, int32_t w, int32_t h) {
    PagePixels pixels = blank_page_pixels(w, h);
    if (pixels == nullptr) return std::nullopt;
    // The index is taken only after the pixels exist, so a failed open consumes no index.
    const uint32_t index = next_index_++;
    pages_.emplace(index, AtlasPage{kind, w, h, std::move(pixels), {}});
    return index;
}

}  // namespace tessel::gfxrt
