// The sprite atlas as the C interface shows it: snapshots of the pages, their sprites and the
// draw-order pair weights, and plans that move sprites between pages, staged and then committed.
//
// A snapshot's token is the draw-order revision, which changes with every load, release, reload,
// commit and every frame that adds pair weight; a plan staged under a token is committed only while
// the token is still the current one, so no plan is applied to an atlas it was not made for.
#include <algorithm>
#include <cstring>

#include "sprites.hpp"

namespace tessel::gfxrt {

bool SpriteStore::set_atlas_page_size(int32_t pixels) {
    const std::lock_guard lock(mutex_);
    return pages_.set_page_size(pixels);
}

uint32_t SpriteStore::atlas_page_count() {
    const std::lock_guard lock(mutex_);
    return static_cast<uint32_t>(pages_.pages().size());
}

TesselNativeAtlasPageV1 SpriteStore::page_record_locked(uint32_t index, const AtlasPage& page) const {
    const bool shared = page.kind == AtlasPageKind::shared;
    TesselNativeAtlasPageV1 record{};
    record.page_index = index;
    record.width = static_cast<uint32_t>(page.width);
    record.height = static_cast<uint32_t>(page.height);
    record.flags = shared ? atlas_page_flag_shared : atlas_page_flag_dedicated;
    record.compatibility_flags = 1;
    record.group_id = shared ? atlas_shared_group : 0;
    record.allocation_bytes = page.bytes();
    return record;
}

AtlasSnapshot SpriteStore::atlas_snapshot() {
    AtlasSnapshot snapshot;
    const std::lock_guard lock(mutex_);
    snapshot.pairs = draw_order_.pairs(snapshot.token);
    snapshot.renderer_generation = renderer_generation_;
    snapshot.asset_generation = asset_generation_;
    snapshot.flags = atlas_snapshot_plannable;
    uint64_t bytes = 0;
    for (const auto& [index, page] : pages_.pages()) {
        snapshot.pages.push_back(page_record_locked(index, page));
        bytes += page.bytes();
    }
    // A commit builds the new pages beside the old ones.
    snapshot.stage_peak_cap = 2 * bytes;
    table_.for_each([&](int32_t handle, Sprite& sprite) {
        const AtlasPage* page = pages_.find(sprite.slot.page);
        const bool shared = page != nullptr && page->kind == AtlasPageKind::shared;
        const AtlasRect& r = sprite.slot.rect;
        TesselNativeAtlasResidentV1 resident{};
        resident.handle = handle;
        resident.width = static_cast<uint32_t>(r.w);
        resident.height = static_cast<uint32_t>(r.h);
        resident.logical_width = static_cast<uint32_t>(sprite.requested_w > 0 ? sprite.requested_w : r.w);
        resident.logical_height = static_cast<uint32_t>(sprite.requested_h > 0 ? sprite.requested_h : r.h);
        resident.page_index = sprite.slot.page;
        resident.x = static_cast<uint32_t>(r.x);
        resident.y = static_cast<uint32_t>(r.y);
        resident.allocation_width = static_cast<uint32_t>(r.w);
        resident.allocation_height = static_cast<uint32_t>(r.h);
        resident.flags = shared ? atlas_resident_movable : 0;
        resident.group_id = shared ? atlas_shared_group : 0;
        resident.normalized_path_hash = sprite.path_hash;
        snapshot.residents.push_back(resident);
    });
    return snapshot;
}

bool SpriteStore::stage_atlas_plan(uint64_t token, std::span<const TesselNativeAtlasPageV1> pages,
                                   std::span<const TesselNativeAtlasPlacementV1> placements) {
    const std::lock_guard lock(mutex_);
    staged_.reset();
    if (token == 0 || token != draw_order_.revision()) return false;
    if (!plan_is_sound_locked(pages, placements)) return false;
    StagedPlan plan{token, {}, {placements.begin(), placements.end()}};
    for (const TesselNativeAtlasPageV1& page : pages) plan.pages.push_back(page.page_index);
    staged_ = std::move(plan);
    return true;
}

bool SpriteStore::plan_is_sound_locked(std::span<const TesselNativeAtlasPageV1> pages,
                                       std::span<const TesselNativeAtlasPlacementV1> placements) {
    if (pages.empty() || placements.empty() || placements.size() > table_.size()) return false;
    // Staged pages: shared pages as the snapshot shows them, each once.
    std::vector<const AtlasPage*> targets;
    for (const TesselNativeAtlasPageV1& record : pages) {
        const AtlasPage* page = pages_.find(record.page_index);
        if (page == nullptr || page->kind != AtlasPageKind::shared) return false;
        if (std::count(targets.begin(), targets.end(), page) != 0) return false;
        const TesselNativeAtlasPageV1 now = page_record_locked(record.page_index, *page);
        if (record.width != now.width || record.height != now.height || record.usable_x != now.usable_x ||
            record.usable_y != now.usable_y || record.padding != now.padding || record.flags != now.flags ||
            record.group_id != now.group_id || record.allocation_bytes != now.allocation_bytes) {
            return false;
        }
        targets.push_back(page);
    }
    // Placements: live movable sprites, each once, inside their page, overlapping no other.
    std::vector<std::vector<AtlasRect>> rooms(pages.size());
    std::vector<int32_t> moved;
    for (const TesselNativeAtlasPlacementV1& placement : placements) {
        const Sprite* sprite = table_.find(placement.handle);
        if (sprite == nullptr || placement.page_slot >= pages.size()) return false;
        const AtlasPage* from = pages_.find(sprite->slot.page);
        if (from == nullptr || from->kind != AtlasPageKind::shared) return false;
        const AtlasPage& to = *targets[placement.page_slot];
        const AtlasRect& size = sprite->slot.rect;
        if (uint64_t{placement.x} + static_cast<uint64_t>(size.w) > static_cast<uint64_t>(to.width) ||
            uint64_t{placement.y} + static_cast<uint64_t>(size.h) > static_cast<uint64_t>(to.height)) {
            return false;
        }
        const AtlasRect room{static_cast<int32_t>(placement.x), static_cast<int32_t>(placement.y), size.w, size.h};
        std::vector<AtlasRect>& taken = rooms[placement.page_slot];
        if (std::any_of(taken.begin(), taken.end(), [&](const AtlasRect& r) { return r.overlaps(room); })) return false;
        taken.push_back(room);
        moved.push_back(placement.handle);
    }
    std::sort(moved.begin(), moved.end());
    if (std::adjacent_find(moved.begin(), moved.end()) != moved.end()) return false;
    // A sprite the plan leaves out must not sit on a page the plan rebuilds.
    bool covered = true;
    table_.for_each([&](int32_t handle, Sprite& sprite) {
        const bool on_target =
            std::any_of(pages.begin(), pages.end(), [&](const auto& p) { return p.page_index == sprite.slot.page; });
        if (on_target && !std::binary_search(moved.begin(), moved.end(), handle)) covered = false;
    });
    return covered;
}

bool SpriteStore::commit_atlas_plan(uint64_t token) {
    const std::lock_guard lock(mutex_);
    if (!staged_ || staged_->token != token) return false;
    const StagedPlan plan = std::move(*staged_);
    staged_.reset();
    if (token != draw_order_.revision()) return false;  // the atlas changed since the plan was staged

    // The staged pages are rebuilt in new pixels from where the sprites are now; nothing changes
    // until every new page exists.
    std::vector<PagePixels> fresh;
    std::vector<std::vector<AtlasRect>> used(plan.pages.size());
    for (const uint32_t index : plan.pages) {
        const AtlasPage* page = pages_.find(index);
        fresh.push_back(blank_page_pixels(page->width, page->height));
        if (fresh.back() == nullptr) return false;
    }
    for (const TesselNativeAtlasPlacementV1& placement : plan.placements) {
        const Sprite* sprite = table_.find(placement.handle);
        const AtlasPage* page = pages_.find(plan.pages[placement.page_slot]);
        const ImageView& from = sprite->view;
        uint32_t* to = fresh[placement.page_slot].get() + static_cast<size_t>(placement.y) * page->width + placement.x;
        for (int32_t y = 0; y < from.height; ++y) {
            std::memcpy(to + static_cast<size_t>(y) * page->width, from.pixels + static_cast<size_t>(y) * from.stride,
                        sizeof(uint32_t) * static_cast<size_t>(from.width));
        }
        used[placement.page_slot].push_back(
            AtlasRect{static_cast<int32_t>(placement.x), static_cast<int32_t>(placement.y), from.width, from.height});
    }

    const auto staged = [&](uint32_t index) { return std::count(plan.pages.begin(), plan.pages.end(), index) != 0; };
    // Sprites leaving pages the plan does not rebuild give their rooms back there.
    for (const TesselNativeAtlasPlacementV1& placement : plan.placements) {
        const Sprite* sprite = table_.find(placement.handle);
        if (!staged(sprite->slot.page)) pages_.release(sprite->slot);
    }
    for (size_t slot = 0; slot < plan.pages.size(); ++slot) {
        AtlasPage* page = pages_.find(plan.pages[slot]);
        page->pixels = std::move(fresh[slot]);
        page->used = std::move(used[slot]);
        if (page->used.empty()) pages_.close(plan.pages[slot]);
    }
    for (const TesselNativeAtlasPlacementV1& placement : plan.placements) {
        Sprite* sprite = table_.find(placement.handle);
        sprite->slot = AtlasSlot{plan.pages[placement.page_slot],
                                 AtlasRect{static_cast<int32_t>(placement.x), static_cast<int32_t>(placement.y),
                                           sprite->slot.rect.w, sprite->slot.rect.h}};
        sprite->view = pages_.view(sprite->slot);
        draw_order_.place(placement.handle, sprite->slot.page);
    }
    ++renderer_generation_;
    draw_order_.changed();
    return true;
}

}  // namespace tessel::gfxrt
