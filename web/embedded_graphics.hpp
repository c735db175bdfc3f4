// The web edition's embedded graphics host: the runtime's sprite, font and text services answered as
// the desktop graphics runtime answers them, without it. Handles come from the graphics runtime's own
// handle tables with its capacities, so that the same calls in the same order give the same handles;
// texts are measured from the font metrics of a graphics pack, bit for bit as the desktop measures.
//
// Sprites are handles only (nothing is drawn here): a sprite of an explicit size within the graphics
// runtime's image limits loads. The text cache and sprite reloading are not served (the module uses
// neither; their services give their defaults), and neither is audio.
#pragma once

#include <cstdint>

#include "tessel/services.h"
#include "web/graphics_pack.hpp"

namespace web {

/** Capacities of the graphics runtime's tables (graphics_runtime/fonts.hpp, sprites.hpp) and its
 *  limits on fonts and images (fonts.hpp, image_loader.hpp). */
inline constexpr uint32_t max_fonts = 64;
inline constexpr uint32_t max_sprites = 4096;
inline constexpr int32_t min_font_size = 1;
inline constexpr int32_t max_font_size = 512;
inline constexpr int32_t max_image_side = 8192;
inline constexpr int64_t max_image_pixels = int64_t{16} << 20;

/** Font status codes, as tessel_font_status gives them. */
inline constexpr int32_t font_status_none = 0;
inline constexpr int32_t font_status_ready = 3;
inline constexpr int32_t font_status_unknown = 4;

/** The entries of the host, for tessel::set_embedded_graphics_host on this thread, serving the fonts
 *  of pack (which must outlive their use) from empty tables; a later call starts the tables afresh. */
TesselEmbeddedGraphicsHost embedded_graphics_host(const GraphicsPack& pack);

}  // namespace web
