// The sprite table: loading, releasing and reloading sprites onto atlas pages.
#include "sprites.hpp"

#include <optional>

#include "asset_paths.hpp"

namespace tessel::gfxrt {

namespace {

/** 64-bit FNV-1a of an asset path as the caller named it; never 0. */
uint64_t path_hash(std::string_view path) {
    // Standard FNV-1a: each byte is XORed in and then multiplied by the 64-bit FNV prime, starting
    // from the offset basis.
    uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : path) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 0x100000001b3u;
    }
    // A zero result is folded to 1, which keeps the never-0 promise.
    return hash == 0 ? 1 : hash;
}

}  // namespace

int32_t SpriteStore::load(std::string_view path, int32_t w, int32_t h) {
    std::string file = resolve_asset_path(path);
    std::optional<Image> image = load_image_file(file, w, h);  // outside the lock: rasterising is slow
    if (!image) return 0;
    const std::lock_guard lock(mutex_);
    // The hash covers the path as given, while file keeps the resolved path that
    // notify_file_changed compares against.
    return insert_locked(Sprite{{}, {}, std::move(file), path_hash(path), w, h, false}, *image);
}

int32_t SpriteStore::insert_locked(Sprite sprite, const Image& image) {
    // A full table is refused before any atlas space is allocated.
    if (table_.size() >= table_.capacity()) return 0;
    const std::optional<AtlasSlot> slot = pages_.allocate(image.width, image.height);
    if (!slot) return 0;
    pages_.write(*slot, image.pixels.data(), image.width);
    sprite.slot = *slot;
    sprite.view = pages_.view(*slot);
    const int32_t handle = table_.insert(std::move(sprite));
    // Insertion can still fail, so the slot is released to keep its page space from leaking.
    if (handle == 0) {
        pages_.release(*slot);
        return 0;
    }
    // Generation and draw order change only once both the slot and the handle exist.
    ++asset_generation_;
    draw_order_.place(handle, slot->page);
    return handle;
}

bool SpriteStore::release(int32_t handle) {
    const std::lock_guard lock(mutex_);
    const std::optional<Sprite> sprite = table_.erase(handle);
    if (!sprite) return false;
    pages_.release(sprite->slot);
    ++asset_generation_;
    draw_order_.forget(handle);
    return true;
}

void SpriteStore::notify_file_changed(std::string_view path) {
    const std::string file = resolve_asset_path(path);
    const std::lock_guard lock(mutex_);
    table_.for_each([&](int32_t, Sprite& sprite) {
        if (sprite.file == file) sprite.reload_pending = true;
    });
}

bool SpriteStore::poll_reload(int32_t handle) {
    std::string file;
    int32_t w = 0, h = 0;
    {
        const std::lock_guard lock(mutex_);
        Sprite* sprite = table_.find(handle);
        if (sprite == nullptr || !sprite->reload_pending) return false;
        // The flag is cleared before the unlocked load, so a change notified during the load marks
        // the sprite again. A failed load is not retried until the next notification.
        sprite->reload_pending = false;
        file = sprite->file;
        w = sprite->requested_w;
        h = sprite->requested_h;
    }
    std::optional<Image> image = load_image_file(file, w, h);
    if (!image) return false;  // a half-written file: keep the old pixels
    const std::lock_guard lock(mutex_);
    // The lock was dropped during loading, so the handle is looked up again.
    Sprite* sprite = table_.find(handle);
    if (sprite == nullptr) return false;  // released meanwhile
    // At the same size the pixels are overwritten in place, and slot and view stay the same.
    if (image->width == sprite->slot.rect.w && image->height == sprite->slot.rect.h) {
        pages_.write(sprite->slot, image->pixels.data(), image->width);
        draw_order_.changed();
    } else {
        // A document of another intrinsic size: the new image needs a room of its own.
        const std::optional<AtlasSlot> slot = pages_.allocate(image->width, image->height);
        // If there is no room, the sprite keeps its old slot and pixels.
        if (!slot) return false;
        pages_.write(*slot, image->pixels.data(), image->width);
        // The old slot is released only after the new one is written, so the sprite never points
        // at freed space.
        pages_.release(sprite->slot);
        sprite->slot = *slot;
        sprite->view = pages_.view(*slot);
        draw_order_.place(handle, slot->page);
    }
    ++asset_generation_;
    return true;
}

uint32_t SpriteStore::count() {
    const std::lock_guard lock(mutex_);
    return table_.size();
}

// The view points into the table entry. Reloads and releases replace it, so it is only usable
// under mutex_.
const ImageView* SpriteStore::find_locked(int32_t handle) {
    Sprite* sprite = table_.find(handle);
    return sprite == nullptr ? nullptr : &sprite->view;
}

SpriteStore& sprite_store() {
    // A function-local static is initialised once, even when the first calls race.
    static SpriteStore store;
    return store;
}

}  // namespace tessel::gfxrt
