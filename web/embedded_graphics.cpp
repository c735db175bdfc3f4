// The embedded graphics host: font and sprite tables and text measuring from a graphics pack.
#include "web/embedded_graphics.hpp"

#include <memory>
#include <string_view>

#include "graphics_runtime/handle_table.hpp"

namespace web {

namespace {

using tessel::gfxrt::HandleKind;
using tessel::gfxrt::HandleTable;

struct SpriteSize {
    int32_t w = 0;
    int32_t h = 0;
};

/** The host's tables. The entries of the C interface carry no context, and the host is per thread. */
struct Tables {
    const GraphicsPack* pack = nullptr;
    HandleTable<const PackedFont*, max_fonts, HandleKind::font> fonts;
    HandleTable<SpriteSize, max_sprites, HandleKind::sprite> sprites;
};

thread_local std::unique_ptr<Tables> tables;

std::string_view text_of(const uint8_t* bytes, int32_t length) {
    return bytes == nullptr || length <= 0 ? std::string_view{}
                                           : std::string_view(reinterpret_cast<const char*>(bytes), length);
}

int32_t load_sprite(const uint8_t* path, int32_t length, int32_t w, int32_t h) {
    if (text_of(path, length).empty() || w < 1 || h < 1 || w > max_image_side || h > max_image_side ||
        int64_t{w} * h > max_image_pixels) {
        return 0;
    }
    return tables->sprites.insert({w, h});
}

void release_sprite(int32_t sprite) { tables->sprites.erase(sprite); }

int32_t load_font(const uint8_t* path, int32_t length, int32_t size) {
    if (size < min_font_size || size > max_font_size) return 0;
    const PackedFont* font = tables->pack->font(text_of(path, length), size);
    return font == nullptr ? 0 : tables->fonts.insert(font);
}

int32_t font_status(int32_t font) {
    if (font == 0) return font_status_none;
    return tables->fonts.find(font) != nullptr ? font_status_ready : font_status_unknown;
}

void release_font(int32_t font) { tables->fonts.erase(font); }

float measure_text(int32_t font, const uint8_t* bytes, int32_t length) {
    const PackedFont* const* f = tables->fonts.find(font);
    const std::string_view text = text_of(bytes, length);
    // The library takes texts as C strings: one holding a zero byte never reaches it.
    if (f == nullptr || text.find('\0') != std::string_view::npos) return 0.0f;
    return (*f)->measure(text);
}

}  // namespace

TesselEmbeddedGraphicsHost embedded_graphics_host(const GraphicsPack& pack) {
    tables = std::make_unique<Tables>();
    tables->pack = &pack;
    TesselEmbeddedGraphicsHost host{};
    host.load_sprite = load_sprite;
    host.release_sprite = release_sprite;
    host.load_font = load_font;
    host.font_status = font_status;
    host.release_font = release_font;
    host.measure_text = measure_text;
    return host;
}

}  // namespace web
