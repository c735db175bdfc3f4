// Internal to the graphics runtime library, and shared with the web edition's text measuring: the
// UTF-8 decoding of texts, so that both read the same code points from the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessel::gfxrt {

inline constexpr uint32_t replacement_character = 0xFFFD;

/** The code point at s[i], advancing i; U+FFFD for an invalid or truncated sequence. */
inline uint32_t next_code_point(std::string_view s, size_t& i) {
    const auto c = static_cast<unsigned char>(s[i++]);
    if (c < 0x80) return c;
    int trailing = 0;
    uint32_t cp = 0, minimum = 0;
    if ((c & 0xE0) == 0xC0) {
        trailing = 1, cp = c & 0x1F, minimum = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        trailing = 2, cp = c & 0x0F, minimum = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        trailing = 3, cp = c & 0x07, minimum = 0x10000;
    } else {
        return replacement_character;
    }
    for (int k = 0; k < trailing; ++k) {
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return replacement_character;
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return replacement_character;
    return cp;
}

/** Control characters have neither ink nor width. */
inline bool is_control_character(uint32_t cp) { return cp < 0x20 || cp == 0x7F; }

}  // namespace tessel::gfxrt
