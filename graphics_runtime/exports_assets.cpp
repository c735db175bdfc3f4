// Exported functions of the service side: sprites, fonts, text, asset tasks, images, clipboard, links.
// These names are also exported by the module with other signatures; the library is linked with
// -Bsymbolic so that its own calls bind here.
#include <algorithm>

#include "asset_tasks.hpp"
#include "display.hpp"
#include "exports.hpp"
#include "font_metrics.h"
#include "fonts.hpp"
#include "sprites.hpp"

using namespace tessel::gfxrt;

// ---------------------------------------------------------------------------------------------
// Sprites

TESSEL_GRAPHICS_API int32_t tessel_gfx_load_sprite(const char* path, int32_t w, int32_t h) noexcept {
    // A path that text_arg reduces to empty text returns 0 without asking the sprite store;
    // otherwise the raw path pointer, not the text_arg result, is handed to load together with the
    // requested width and height.
    return guarded(0, [&] { return text_arg(path).empty() ? 0 : sprite_store().load(path, w, h); });
}
TESSEL_GRAPHICS_CHECK(tessel_gfx_load_sprite);

TESSEL_GRAPHICS_API void tessel_gfx_release_sprite(int32_t sprite) noexcept {
    guarded_void([&] { sprite_store().release(sprite); });
}
TESSEL_GRAPHICS_CHECK(tessel_gfx_release_sprite);

TESSEL_GRAPHICS_API int32_t tessel_gfx_poll_reload(int32_t sprite) noexcept {
    // The store's true or false for a pending reload of this sprite is mapped to 1 or 0, so a
    // caller can poll this once per frame.
    return guarded(0, [&] { return sprite_store().poll_reload(sprite) ? 1 : 0; });
}
TESSEL_GRAPHICS_CHECK(tessel_gfx_poll_reload);

// ---------------------------------------------------------------------------------------------
// Fonts and text

TESSEL_GRAPHICS_API int32_t tessel_load_font(const char* path, int32_t size) noexcept {
    // Unlike tessel_gfx_load_sprite there is no empty-path check here: the text_arg result goes
    // straight to the font store, which alone decides the returned id.
    return guarded(0, [&] { return font_store().load(text_arg(path), size); });
}
TESSEL_GRAPHICS_CHECK(tessel_load_font);

TESSEL_GRAPHICS_API void tessel_gfx_release_font(int32_t font) noexcept {
    guarded_void([&] { font_store().release(font); });
}
TESSEL_GRAPHICS_CHECK(tessel_gfx_release_font);

TESSEL_GRAPHICS_API int32_t tessel_font_status(int32_t font) noexcept {
    // font_status_unknown, rather than 0, is the value handed to guarded for this call, so callers
    // can tell it apart from the store's own status codes.
    return guarded(font_status_unknown, [&] { return font_store().status(font); });
}
TESSEL_GRAPHICS_CHECK(tessel_font_status);

TESSEL_GRAPHICS_API float tessel_measure_text(int32_t font, const char* text) noexcept {
    return guarded(0.0f, [&] { return font_store().measure(font, text_arg(text)); });
}
TESSEL_GRAPHICS_CHECK(tessel_measure_text);

TESSEL_GRAPHICS_API int32_t tessel_gfx_cache_text(int32_t font, const char* text) noexcept {
    // A null text returns 0 before the cache is touched; the raw pointer, not a text_arg result,
    // is what the cache receives.
    return guarded(0, [&] { return text == nullptr ? 0 : text_cache().cache(font, text); });
}
TESSEL_GRAPHICS_CHECK(tessel_gfx_cache_text);

/** Caches text like tessel_gfx_cache_text. The old id stays valid until the cache evicts it: entries
 *  are shared by every caller of the same text. */
TESSEL_GRAPHICS_API int32_t tessel_gfx_replace_text(int32_t, int32_t font, const char* text) noexcept {
    // The first argument is never read, so passing the old id neither frees nor reuses it.
    return guarded(0, [&] { return text == nullptr ? 0 : text_cache().cache(font, text); });
}
TESSEL_GRAPHICS_CHECK(tessel_gfx_replace_text);

TESSEL_GRAPHICS_API float tessel_gfx_measure_text_cached(int32_t id) noexcept {
    return guarded(0.0f, [&] { return text_cache().width(id); });
}
TESSEL_GRAPHICS_CHECK(tessel_gfx_measure_text_cached);

TESSEL_GRAPHICS_API float tessel_gfx_measure_text_cached_height(int32_t id) noexcept {
    return guarded(0.0f, [&] { return text_cache().height(id); });
}
TESSEL_GRAPHICS_CHECK(tessel_gfx_measure_text_cached_height);

TESSEL_GRAPHICS_API int32_t tessel_font_metrics_v1(int32_t font, TesselFontMetricsV1* metrics,
                                                   TesselFontGlyphV1* glyphs, int32_t glyph_capacity,
                                                   TesselFontKerningV1* kerning, int32_t kerning_capacity) noexcept {
    return guarded(0, [&] {
        // A null metrics pointer turns into nullopt without querying the font store, so it ends in
        // 0 like an unknown font.
        const std::optional<FontMetrics> m = metrics == nullptr ? std::nullopt : font_store().metrics(font);
        // On 0, nothing has been written through any out-pointer.
        if (!m) return 0;
        *metrics = {m->ascent,
                    m->descent,
                    m->has_kerning ? 1 : 0,
                    m->missing_advance,
                    static_cast<int32_t>(m->glyphs.size()),
                    static_cast<int32_t>(m->kerning.size())};
        // A list with count 0 needs no buffer at all; otherwise the buffer must be non-null and
        // hold every entry, e.g. 95 glyphs against a capacity of 64 does not fit.
        const bool glyphs_fit =
            metrics->glyph_count == 0 || (glyphs != nullptr && glyph_capacity >= metrics->glyph_count);
        const bool kerning_fits =
            metrics->kerning_count == 0 || (kerning != nullptr && kerning_capacity >= metrics->kerning_count);
        // On -1 the header in *metrics is already filled, so its glyph_count and kerning_count
        // tell the caller how large the buffers must be for a second call; neither buffer has been
        // written.
        if (!glyphs_fit || !kerning_fits) return -1;
        // Copying starts only after both lists have passed their checks, so a call never leaves
        // one list copied and the other missing.
        std::copy(m->glyphs.begin(), m->glyphs.end(), glyphs);
        std::copy(m->kerning.begin(), m->kerning.end(), kerning);
        return 1;
    });
}
TESSEL_GRAPHICS_CHECK(tessel_font_metrics_v1);

// ---------------------------------------------------------------------------------------------
// Asset tasks

TESSEL_GRAPHICS_API int32_t tessel_asset_request_sprite(const char* path, int32_t w, int32_t h) noexcept {
    // The request's task id is returned as the store gives it; poll, take_handle and cancel below
    // all work on that id.
    return guarded(0, [&] { return asset_tasks().request_sprite(text_arg(path), w, h); });
}
TESSEL_GRAPHICS_CHECK(tessel_asset_request_sprite);

TESSEL_GRAPHICS_API int32_t tessel_asset_request_audio(const char* path) noexcept {
    return guarded(0, [&] { return asset_tasks().request_audio(text_arg(path)); });
}
TESSEL_GRAPHICS_CHECK(tessel_asset_request_audio);

TESSEL_GRAPHICS_API int32_t tessel_asset_task_poll(int32_t task) noexcept {
    return guarded(0, [&] { return asset_tasks().poll(task); });
}
TESSEL_GRAPHICS_CHECK(tessel_asset_task_poll);

TESSEL_GRAPHICS_API int32_t tessel_asset_task_take_handle(int32_t task) noexcept {
    // Whatever take_handle yields for the task is returned unchanged.
    return guarded(0, [&] { return asset_tasks().take_handle(task); });
}
TESSEL_GRAPHICS_CHECK(tessel_asset_task_take_handle);

TESSEL_GRAPHICS_API void tessel_asset_task_cancel(int32_t task) noexcept {
    guarded_void([&] { asset_tasks().cancel(task); });
}
TESSEL_GRAPHICS_CHECK(tessel_asset_task_cancel);

// ---------------------------------------------------------------------------------------------
// Images of the displayed frame, focus

TESSEL_GRAPHICS_API int32_t tessel_gfx_dump_bmp(const char* path) noexcept {
    // The display's true or false is mapped to 1 or 0; tessel_gfx_dump_png does the same for PNG
    // output.
    return guarded(0, [&] { return display().dump_bmp(path) ? 1 : 0; });
}
TESSEL_GRAPHICS_CHECK(tessel_gfx_dump_bmp);

TESSEL_GRAPHICS_API int32_t tessel_gfx_dump_png(const char* path) noexcept {
    return guarded(0, [&] { return display().dump_png(path) ? 1 : 0; });
}
TESSEL_GRAPHICS_CHECK(tessel_gfx_dump_png);

TESSEL_GRAPHICS_API int32_t tessel_host_schedule_screenshot(const char* path) noexcept {
    // Only the path is recorded here; the display decides when the image is written.
    return guarded(0, [&] { return display().schedule_screenshot(path) ? 1 : 0; });
}
TESSEL_GRAPHICS_CHECK(tessel_host_schedule_screenshot);

TESSEL_GRAPHICS_API int32_t tessel_host_focus_game_window() noexcept {
    // The display's own int32 result is passed through, not narrowed to 1 or 0 like the other
    // focus call.
    return guarded(0, [] { return display().focus_game_window(); });
}
TESSEL_GRAPHICS_CHECK(tessel_host_focus_game_window);

// ---------------------------------------------------------------------------------------------
// Clipboard and links

TESSEL_GRAPHICS_API int32_t tessel_clipboard_load_ascii(uint8_t* buffer, int32_t capacity) noexcept {
    // The display's count of bytes written into buffer is returned as is.
    return guarded(0, [&] { return display().clipboard_load(buffer, capacity); });
}
TESSEL_GRAPHICS_CHECK(tessel_clipboard_load_ascii);

TESSEL_GRAPHICS_API int32_t tessel_clipboard_save_ascii(const uint8_t* text, int32_t length) noexcept {
    return guarded(0, [&] { return display().clipboard_save(text, length) ? 1 : 0; });
}
TESSEL_GRAPHICS_CHECK(tessel_clipboard_save_ascii);

TESSEL_GRAPHICS_API int32_t tessel_open_external_url(const uint8_t* url, int32_t length) noexcept {
    return guarded(0, [&] { return display().open_url(url, length) ? 1 : 0; });
}
TESSEL_GRAPHICS_CHECK(tessel_open_external_url);
