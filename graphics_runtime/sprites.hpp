// Internal to the graphics runtime library: the loaded sprites, addressed by sprite handles. Every
// sprite's pixels sit on an atlas page (atlas_pages.hpp); the atlas functions of the C interface read a
// snapshot of the pages and move sprites between them (atlas_plans.cpp).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "atlas_draw_order.hpp"
#include "atlas_pages.hpp"
#include "handle_table.hpp"
#include "image_loader.hpp"
#include "raster.hpp"
#include "tessel/graphics.h"

namespace tessel::gfxrt {

/** Most sprites alive at once. */
inline constexpr uint32_t max_sprites = 4096;

/** Page flags of the atlas snapshot: a shared page, which plans may rearrange, and a dedicated page. */
inline constexpr uint32_t atlas_page_flag_shared = 0x10;
inline constexpr uint32_t atlas_page_flag_dedicated = 0x20;
/** Resident flag: the sprite may be moved. */
inline constexpr uint32_t atlas_resident_movable = 1;
/** Snapshot flag: the atlas takes plans. */
inline constexpr uint32_t atlas_snapshot_plannable = 1;
/** The one compatibility group of the shared pages and their sprites (0: a dedicated page). */
inline constexpr uint64_t atlas_shared_group = 1;

/** A snapshot of the atlas in the records of the C interface. */
struct AtlasSnapshot {
    uint64_t token = 0;
    uint32_t renderer_generation = 0;
    uint64_t asset_generation = 0;
    uint32_t flags = 0;
    uint64_t stage_peak_cap = 0;
    std::vector<TesselNativeAtlasResidentV1> residents;
    std::vector<TesselNativeAtlasPageV1> pages;
    std::vector<TesselNativeAtlasPairV1> pairs;
};

/** The sprite table. Every member is thread safe; rendering holds mutex() while it looks sprites up
 *  with find_locked, so that a sprite loaded on a worker thread, or moved by a plan, never changes
 *  under a frame. */
class SpriteStore {
public:
    /** Rasterises the asset at path at w x h pixels onto an atlas page and returns its handle, or 0
     *  when the file cannot be loaded, the table is full or memory runs out. */
    int32_t load(std::string_view path, int32_t w, int32_t h);

    /** Frees a sprite; false for a handle that is not live. */
    bool release(int32_t handle);

    /** Marks every sprite loaded from file (an asset path) for reloading. */
    void notify_file_changed(std::string_view path);

    /** Reloads a sprite marked by notify_file_changed; true when it was reloaded now. */
    bool poll_reload(int32_t handle);

    /** Live sprites. */
    uint32_t count();

    std::mutex& mutex() { return mutex_; }
    /** The image of a live handle, or null; the caller holds mutex(). */
    const ImageView* find_locked(int32_t handle);

    /** A number that changes whenever a sprite is loaded, reloaded, released or moved by a plan; the
     *  caller holds mutex(). */
    uint64_t pixels_generation_locked() const { return asset_generation_ + renderer_generation_; }

    /** The draw-order counts of the frames drawn with these sprites. */
    SpriteDrawOrder& draw_order() { return draw_order_; }

    // Atlas (atlas_plans.cpp)

    /** Side of the shared pages opened from now on; false for a side the atlas refuses. */
    bool set_atlas_page_size(int32_t pixels);
    /** Open pages. */
    uint32_t atlas_page_count();
    /** Every sprite, page and pair weight, with the token a plan must name. */
    AtlasSnapshot atlas_snapshot();
    /** Checks a plan against the atlas as it is under token and keeps it for commit_atlas_plan; false
     *  (and no plan kept) when the token is not the current one or the plan is unsound. */
    bool stage_atlas_plan(uint64_t token, std::span<const TesselNativeAtlasPageV1> pages,
                          std::span<const TesselNativeAtlasPlacementV1> placements);
    /** Moves the sprites as the plan staged under token says; false, with nothing moved, when no plan
     *  is staged under token or the atlas changed since. A plan is committed at most once. */
    bool commit_atlas_plan(uint64_t token);

private:
    struct Sprite {
        AtlasSlot slot;
        ImageView view;
        std::string file;
        uint64_t path_hash = 0;
        int32_t requested_w = 0;
        int32_t requested_h = 0;
        bool reload_pending = false;
    };

    /** A staged plan: the page index of every slot and where each sprite goes. */
    struct StagedPlan {
        uint64_t token = 0;
        std::vector<uint32_t> pages;
        std::vector<TesselNativeAtlasPlacementV1> placements;
    };

    /** Puts the image on a page and the sprite in the table; 0 when either is full. */
    int32_t insert_locked(Sprite sprite, const Image& image);
    TesselNativeAtlasPageV1 page_record_locked(uint32_t index, const AtlasPage& page) const;
    bool plan_is_sound_locked(std::span<const TesselNativeAtlasPageV1> pages,
                              std::span<const TesselNativeAtlasPlacementV1> placements);

    std::mutex mutex_;
    HandleTable<Sprite, max_sprites, HandleKind::sprite> table_;
    AtlasPages pages_;
    std::optional<StagedPlan> staged_;
    uint32_t renderer_generation_ = 1;  // plans committed, plus one
    uint64_t asset_generation_ = 1;     // sprites loaded, reloaded or released, plus one
    SpriteDrawOrder draw_order_;
};

/** The process-wide sprite table. */
SpriteStore& sprite_store();

}  // namespace tessel::gfxrt
