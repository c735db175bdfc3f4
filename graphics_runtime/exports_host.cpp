// Exported functions of the host side: identity, window, input frames, submission, sprite atlas,
// recording, performance counters and window placement.
#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "asset_paths.hpp"
#include "audio_output.hpp"
#include "display.hpp"
#include "exports.hpp"
#include "sprites.hpp"
#include "tessel/build_identity.h"

using namespace tessel::gfxrt;

// ---------------------------------------------------------------------------------------------
// Identity

TESSEL_GRAPHICS_API int32_t tessel_graphics_runtime_abi_version() noexcept { return TESSEL_GRAPHICS_RUNTIME_ABI_VERSION; }
// The value is fixed when the library is built, so a caller can compare it before using any other
// entry.
TESSEL_GRAPHICS_CHECK(tessel_graphics_runtime_abi_version);

TESSEL_GRAPHICS_API const char* tessel_graphics_build_fingerprint() noexcept { return TESSEL_BUILD_FINGERPRINT; }
TESSEL_GRAPHICS_CHECK(tessel_graphics_build_fingerprint);

TESSEL_GRAPHICS_API const char* tessel_graphics_release_id() noexcept { return TESSEL_RELEASE_ID; }
TESSEL_GRAPHICS_CHECK(tessel_graphics_release_id);

// ---------------------------------------------------------------------------------------------
// Window, frames and submission

TESSEL_GRAPHICS_API int32_t tessel_init_window(int32_t width, int32_t height, const char* title) noexcept {
    // The display's true or false is mapped to 1 or 0; headless mode does not by itself make this
    // fail.
    return guarded(0, [&] { return display().init_window(width, height, title) ? 1 : 0; });
}
TESSEL_GRAPHICS_CHECK(tessel_init_window);

TESSEL_GRAPHICS_API int32_t tessel_set_asset_root(const char* path) noexcept {
    // The path passes through text_arg before set_asset_root sees it.
    return guarded(0, [&] { return set_asset_root(text_arg(path)) ? 1 : 0; });
}
TESSEL_GRAPHICS_CHECK(tessel_set_asset_root);

TESSEL_GRAPHICS_API void tessel_host_get_frame(int32_t* host_i32, float* host_f32) noexcept {
    // The display writes its host input frame into the two caller arrays.
    guarded_void([&] { display().get_frame(host_i32, host_f32); });
}
TESSEL_GRAPHICS_CHECK(tessel_host_get_frame);

TESSEL_GRAPHICS_API void tessel_host_bulk_init(int32_t* request_words) noexcept {
    guarded_void([&] { display().bulk_init(request_words); });
}
TESSEL_GRAPHICS_CHECK(tessel_host_bulk_init);

TESSEL_GRAPHICS_API void tessel_host_bulk_apply_requests() noexcept {
    guarded_void([] { display().apply_requests(); });
}
TESSEL_GRAPHICS_CHECK(tessel_host_bulk_apply_requests);

TESSEL_GRAPHICS_API void tessel_gfx_submit_u8(const int32_t* cmd_i32, const float* cmd_f32, const uint8_t* cmd_u8) noexcept {
    // The three command arrays are passed on unchanged, in the order 32-bit integer words, floats,
    // bytes.
    guarded_void([&] { display().submit(cmd_i32, cmd_f32, cmd_u8); });
}
TESSEL_GRAPHICS_CHECK(tessel_gfx_submit_u8);

TESSEL_GRAPHICS_API void tessel_sleep_ms(int32_t ms) noexcept {
    // Under recording mode 2 (recorded clock) this returns at once, as display.hpp describes.
    guarded_void([&] { display().sleep_ms(ms); });
}
TESSEL_GRAPHICS_CHECK(tessel_sleep_ms);

TESSEL_GRAPHICS_API int32_t tessel_test_get_render_submission_state(int32_t* words, int32_t capacity) noexcept {
    // The full record has submission_state_words (5) words; the display decides what a smaller
    // capacity gets.
    return guarded(0, [&] { return display().submission_state(words, capacity) ? 1 : 0; });
}
TESSEL_GRAPHICS_CHECK(tessel_test_get_render_submission_state);

TESSEL_GRAPHICS_API void tessel_gfx_notify_file_changed(const char* path) noexcept {
    guarded_void([&] {
        // A null or empty path is dropped here, so the sprite store is never notified of it.
        if (path != nullptr && *path != '\0') sprite_store().notify_file_changed(path);
    });
}
TESSEL_GRAPHICS_CHECK(tessel_gfx_notify_file_changed);

// ---------------------------------------------------------------------------------------------
// Sprite atlas

TESSEL_GRAPHICS_API int32_t tessel_gfx_set_sprite_atlas_page_size(int32_t pixels) noexcept {
    return guarded(0, [&] { return sprite_store().set_atlas_page_size(pixels) ? 1 : 0; });
}
TESSEL_GRAPHICS_CHECK(tessel_gfx_set_sprite_atlas_page_size);

namespace {

/** Copies records into a caller's buffer; false when the buffer cannot take them all. */
template <typename T>
bool copy_records(const std::vector<T>& records, T* buffer, uint32_t capacity) {
    // A null buffer is accepted only when there is nothing to copy; e.g. 3 records against a
    // capacity of 2 fails before anything is written.
    if (records.size() > capacity || (buffer == nullptr && !records.empty())) return false;
    // With no records and a null buffer the copied range is empty, so the null destination is
    // never written through.
    std::copy(records.begin(), records.end(), buffer);
    return true;
}

}  // namespace

/** 1 with every record copied; 2 with the counts only when a buffer is missing or too small; 0 when an
 *  out-pointer is null. */
TESSEL_GRAPHICS_API int32_t tessel_gfx_sprite_atlas_query_v1(
    uint64_t* token, uint32_t* renderer_generation, uint64_t* asset_generation, uint32_t* flags,
    uint64_t* stage_peak_cap, TesselNativeAtlasResidentV1* residents, uint32_t residents_capacity,
    uint32_t* resident_count, TesselNativeAtlasPageV1* pages, uint32_t pages_capacity, uint32_t* page_count,
    TesselNativeAtlasPairV1* pairs, uint32_t pairs_capacity, uint32_t* pair_count) noexcept {
    return guarded(0, [&] {
        // Any null out-pointer ends the call with 0 before a snapshot is taken, so none of the
        // outputs are written.
        if (token == nullptr || renderer_generation == nullptr || asset_generation == nullptr || flags == nullptr ||
            stage_peak_cap == nullptr || resident_count == nullptr || page_count == nullptr || pair_count == nullptr) {
            return 0;
        }
        // A single snapshot supplies every count and record, so they all describe the same state
        // of the atlas.
        const AtlasSnapshot snapshot = sprite_store().atlas_snapshot();
        *token = snapshot.token;
        *renderer_generation = snapshot.renderer_generation;
        *asset_generation = snapshot.asset_generation;
        *flags = snapshot.flags;
        *stage_peak_cap = snapshot.stage_peak_cap;
        *resident_count = static_cast<uint32_t>(snapshot.residents.size());
        *page_count = static_cast<uint32_t>(snapshot.pages.size());
        *pair_count = static_cast<uint32_t>(snapshot.pairs.size());
        // The counts above are written before this check, so a result of 2 still tells the caller
        // how large each buffer must be; when any capacity is short, no list is copied.
        const bool fits = snapshot.residents.size() <= residents_capacity && snapshot.pages.size() <= pages_capacity &&
                          snapshot.pairs.size() <= pairs_capacity;
        // A null buffer for a non-empty list is caught only inside copy_records, so lists checked
        // earlier, residents first, may already have been copied when 2 is returned.
        if (!fits || !copy_records(snapshot.residents, residents, residents_capacity) ||
            !copy_records(snapshot.pages, pages, pages_capacity) ||
            !copy_records(snapshot.pairs, pairs, pairs_capacity)) {
            return 2;
        }
        return 1;
    });
}
TESSEL_GRAPHICS_CHECK(tessel_gfx_sprite_atlas_query_v1);

TESSEL_GRAPHICS_API int32_t tessel_gfx_sprite_atlas_stage_plan_v1(uint64_t token, const TesselNativeAtlasPageV1* pages,
                                                                  uint32_t page_count,
                                                                  const TesselNativeAtlasPlacementV1* placements,
                                                                  uint32_t placement_count) noexcept {
    return guarded(0, [&] {
        // A null array with a non-zero count is refused with 0 before the sprite store is reached.
        if ((pages == nullptr && page_count != 0) || (placements == nullptr && placement_count != 0)) return 0;
        // Any null pointer that reaches here has count 0, so the span built from it is empty.
        const std::span<const TesselNativeAtlasPageV1> page_span(pages, pages == nullptr ? 0 : page_count);
        const std::span<const TesselNativeAtlasPlacementV1> placement_span(placements,
                                                                           placements == nullptr ? 0 : placement_count);
        // Staging only hands the plan and its token to the store;
        // tessel_gfx_sprite_atlas_commit_plan_v1 below takes the same token, and the store decides
        // whether that token is accepted.
        return sprite_store().stage_atlas_plan(token, page_span, placement_span) ? 1 : 0;
    });
}
TESSEL_GRAPHICS_CHECK(tessel_gfx_sprite_atlas_stage_plan_v1);

TESSEL_GRAPHICS_API int32_t tessel_gfx_sprite_atlas_commit_plan_v1(uint64_t token) noexcept {
    return guarded(0, [&] { return sprite_store().commit_atlas_plan(token) ? 1 : 0; });
}
TESSEL_GRAPHICS_CHECK(tessel_gfx_sprite_atlas_commit_plan_v1);

// ---------------------------------------------------------------------------------------------
// Performance counters

TESSEL_GRAPHICS_API void tessel_host_set_performance_metrics(int32_t tick_us, int32_t render_us) noexcept {
    // These two values become counters 0 and 1 of the performance record.
    guarded_void([&] { display().set_host_metrics(tick_us, render_us); });
}
TESSEL_GRAPHICS_CHECK(tessel_host_set_performance_metrics);

TESSEL_GRAPHICS_API int32_t tessel_host_performance_metrics_enabled() noexcept {
    return guarded(0, [] { return display().metrics_enabled() ? 1 : 0; });
}
TESSEL_GRAPHICS_CHECK(tessel_host_performance_metrics_enabled);

TESSEL_GRAPHICS_API void tessel_host_set_performance_metrics_enabled(int32_t enabled) noexcept {
    // Any non-zero value enables the counters, not just 1.
    guarded_void([&] { display().set_metrics_enabled(enabled != 0); });
}
TESSEL_GRAPHICS_CHECK(tessel_host_set_performance_metrics_enabled);

/** The display's counters (display.hpp); the first eight reserved bytes carry the sprite atlas: the
 *  last frame's page switches and the open atlas pages, as two little-endian u32. */
TESSEL_GRAPHICS_API int32_t tessel_host_get_latest_performance_metrics_v1(TesselPerformanceMetricsV1* record,
                                                                          uint32_t capacity) noexcept {
    return guarded(0, [&] {
        // When the display refuses the record or capacity, 0 is returned and the reserved bytes
        // are left untouched.
        if (!display().latest_metrics(record, capacity)) return 0;
        // sizeof atlas is 8 bytes: the page switches of the last frame come first, then the count
        // of open atlas pages.
        const uint32_t atlas[2] = {sprite_store().draw_order().last_frame_page_switches(),
                                   sprite_store().atlas_page_count()};
        std::memcpy(record->reserved, atlas, sizeof atlas);
        return 1;
    });
}
TESSEL_GRAPHICS_CHECK(tessel_host_get_latest_performance_metrics_v1);

// ---------------------------------------------------------------------------------------------
// Recording

TESSEL_GRAPHICS_API int32_t tessel_set_recording_config(int32_t mode, int32_t fps, int32_t frame_limit) noexcept {
    return guarded(0, [&] { return display().set_recording_config(mode, fps, frame_limit) ? 1 : 0; });
}
TESSEL_GRAPHICS_CHECK(tessel_set_recording_config);

TESSEL_GRAPHICS_API int32_t tessel_set_recording_audio_config(int32_t enabled) noexcept {
    return guarded(0, [&] {
        // Only 0 and 1 are accepted; e.g. 2 returns 0 and leaves the audio recording state as it
        // was.
        if (enabled != 0 && enabled != 1) return 0;
        audio_output().set_recording(enabled == 1);
        return 1;
    });
}
TESSEL_GRAPHICS_CHECK(tessel_set_recording_audio_config);

TESSEL_GRAPHICS_API int32_t tessel_recording_audio_pull_f32_interleaved(float* samples, int32_t frames) noexcept {
    // The count returned by pull is passed through unchanged.
    return guarded(0, [&] { return audio_output().pull(samples, frames); });
}
TESSEL_GRAPHICS_CHECK(tessel_recording_audio_pull_f32_interleaved);

TESSEL_GRAPHICS_API int32_t tessel_recording_audio_configure_device_v1(const TesselRecordingAudioDeviceConfigV1* config) noexcept {
    return guarded(0, [&] { return audio_output().configure_device(config) ? 1 : 0; });
}
TESSEL_GRAPHICS_CHECK(tessel_recording_audio_configure_device_v1);

TESSEL_GRAPHICS_API int32_t tessel_recording_audio_set_device_state_v1(int32_t present, int32_t paused) noexcept {
    return guarded(0, [&] {
        // Any non-zero value counts as true for each flag, and the call always reports 1.
        audio_output().set_device_state(present != 0, paused != 0);
        return 1;
    });
}
TESSEL_GRAPHICS_CHECK(tessel_recording_audio_set_device_state_v1);

TESSEL_GRAPHICS_API int32_t tessel_recording_audio_advance_v1(float* samples, int32_t frames) noexcept {
    // The count returned by advance is passed through unchanged.
    return guarded(0, [&] { return audio_output().advance(samples, frames); });
}
TESSEL_GRAPHICS_CHECK(tessel_recording_audio_advance_v1);

TESSEL_GRAPHICS_API int32_t tessel_recording_audio_get_health_v1(TesselRecordingAudioHealthV1* health) noexcept {
    return guarded(0, [&] { return audio_output().health(health) ? 1 : 0; });
}
TESSEL_GRAPHICS_CHECK(tessel_recording_audio_get_health_v1);

// ---------------------------------------------------------------------------------------------
// Window placement

TESSEL_GRAPHICS_API int32_t tessel_host_get_window_placement(int32_t* words, int32_t words_capacity, float* scales,
                                                             int32_t scales_capacity) noexcept {
    // Both buffers and their capacities go to the display, which decides what a short buffer
    // receives.
    return guarded(0, [&] { return display().window_placement(words, words_capacity, scales, scales_capacity) ? 1 : 0; });
}
TESSEL_GRAPHICS_CHECK(tessel_host_get_window_placement);

TESSEL_GRAPHICS_API int32_t tessel_host_apply_window_placement(int32_t x, int32_t y, int32_t width, int32_t height,
                                                               int32_t flag) noexcept {
    // The flag is passed on as the display's maximized argument.
    return guarded(0, [&] { return display().apply_window_placement(x, y, width, height, flag) ? 1 : 0; });
}
TESSEL_GRAPHICS_CHECK(tessel_host_apply_window_placement);

TESSEL_GRAPHICS_API int32_t tessel_host_focus_window() noexcept {
    return guarded(0, [] { return display().focus_window() ? 1 : 0; });
}
TESSEL_GRAPHICS_CHECK(tessel_host_focus_window);

TESSEL_GRAPHICS_API int32_t tessel_host_set_window_title(const char* title) noexcept {
    // The display returns false for a null title, which becomes 0 here.
    return guarded(0, [&] { return display().set_title(title) ? 1 : 0; });
}
TESSEL_GRAPHICS_CHECK(tessel_host_set_window_title);

TESSEL_GRAPHICS_API int32_t tessel_host_get_monitor_usable_bounds(int32_t x, int32_t y, int32_t* bounds) noexcept {
    // The point x, y selects the monitor whose usable bounds are written into bounds.
    return guarded(0, [&] { return display().monitor_usable_bounds(x, y, bounds) ? 1 : 0; });
}
TESSEL_GRAPHICS_CHECK(tessel_host_get_monitor_usable_bounds);
