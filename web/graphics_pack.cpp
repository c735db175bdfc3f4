// The graphics pack: writing, reading and checking it, and measuring texts with its font metrics.
//
// Sections: bytes; measuring; writing; reading.
#include "web/graphics_pack.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "graphics_runtime/utf8.hpp"
#include "tessel/fnv1a.h"

namespace web {

namespace {

// ---------------------------------------------------------------------------------------------
// Bytes

constexpr char kMagic[8] = {'P', 'E', 'L', 'L', 'A', 'M', 'G', 'P'};
// read_graphics_pack refuses any pack whose version word differs from this.
constexpr uint32_t kVersion = 1;
// The header is the 8-byte magic, a 4-byte version and a 4-byte checksum.
constexpr std::size_t kHeaderSize = 16;
constexpr char kFontTag[4] = {'F', 'O', 'N', 'T'};
// Only this bit of the flags word is read back; other bits are ignored.
constexpr uint32_t kFlagKerning = 1;

void put_u32(std::string& out, uint32_t v) {
    // Words are little-endian, low byte first: 0x01020304 is written as bytes 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// A negative value keeps its two's complement bit pattern, which i32 turns back into the same
// value.
void put_i32(std::string& out, int32_t v) { put_u32(out, static_cast<uint32_t>(v)); }

/** Reads little-endian words off the front of a byte range; once a read runs past the end, every
 *  later read gives 0 and failed() stays true. */
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    uint32_t u32() {
        if (!take(4)) return 0;
        uint32_t v = 0;
        // take has already moved at_ past the word, so its bytes are at at_ − 4 through at_ − 1.
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes_[at_ - 4 + i])) << (8 * i);
        return v;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    // The result is a view into the reader's range, so it is valid only while the underlying bytes
    // are.
    std::string_view bytes(std::size_t n) { return take(n) ? bytes_.substr(at_ - n, n) : std::string_view{}; }

    bool failed() const { return failed_; }
    // A reader is done only when it has consumed exactly every byte.
    bool done() const { return at_ == bytes_.size(); }
    std::size_t left() const { return bytes_.size() - at_; }

private:
    bool take(std::size_t n) {
        // Failure is sticky: after one overrun, even a read of zero bytes fails.
        if (failed_ || left() < n) {
            failed_ = true;
            return false;
        }
        at_ += n;
        return true;
    }

    std::string_view bytes_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Measuring

float PackedFont::measure(std::string_view text) const {
    // The graphics runtime's layout, step by step: each code point's glyph, glyph 0 without advance
    // left out, kerning between two glyphs that both exist, the sum of 26.6 advances divided by 64.
    int64_t pen = 0;
    // A previous of 0 means there is no glyph to kern against: this is so at the start and after a
    // glyph whose index is 0.
    uint32_t previous = 0;
    for (std::size_t i = 0; i < text.size();) {
        // The loop has no increment of its own, so i moves forward only through next_code_point.
        const uint32_t cp = tessel::gfxrt::next_code_point(text, i);
        // Control characters keep glyph 0 with no advance, so the check below drops them.
        Glyph g{cp, 0, 0};
        if (!tessel::gfxrt::is_control_character(cp)) {
            // The binary search relies on glyphs being strictly ordered by code point, which
            // read_font checks.
            const auto found = std::lower_bound(glyphs.begin(), glyphs.end(), cp,
                                                [](const Glyph& a, uint32_t c) { return a.code_point < c; });
            // An absent code point uses glyph 0 with missing_advance; when that advance is 0 the
            // character is dropped entirely.
            g = found != glyphs.end() && found->code_point == cp ? *found : Glyph{cp, 0, missing_advance};
        }
        if (g.glyph_index == 0 && g.advance == 0) continue;
        if (has_kerning && previous != 0 && g.glyph_index != 0) {
            const auto pair = std::lower_bound(kerning.begin(), kerning.end(), std::pair{previous, g.glyph_index},
                                               [](const Kerning& k, std::pair<uint32_t, uint32_t> p) {
                                                   return k.left < p.first || (k.left == p.first && k.right < p.second);
                                               });
            // A kerning value is added to the pen before the glyph's own advance, in the same 26.6
            // units.
            if (pair != kerning.end() && pair->left == previous && pair->right == g.glyph_index) pen += pair->x;
        }
        pen += g.advance;
        previous = g.glyph_index;
    }
    // Example: advances of 640 and 576 give 1216 / 64 = 19.0 pixels.
    return static_cast<float>(pen) / 64.0f;
}

const PackedFont* GraphicsPack::font(std::string_view path, int32_t size) const {
    for (const PackedFont& f : fonts) {
        // The first font matching both path and size wins. The pointer points into the fonts
        // vector, so it stays valid only while that vector is unchanged.
        if (f.path == path && f.size == size) return &f;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Writing

std::string write_graphics_pack(const GraphicsPack& pack) {
    // The body is built in full first so that its checksum can go into the header ahead of it.
    std::string body;
    for (const PackedFont& f : pack.fonts) {
        // Each payload is built separately because its byte length must be written before it.
        std::string payload;
        put_i32(payload, f.size);
        put_i32(payload, f.ascent);
        put_i32(payload, f.descent);
        put_u32(payload, f.has_kerning ? kFlagKerning : 0);
        put_i32(payload, f.missing_advance);
        // The counts and the path length come before the data, so read_font can check the exact
        // payload size before reading any record.
        put_u32(payload, static_cast<uint32_t>(f.glyphs.size()));
        put_u32(payload, static_cast<uint32_t>(f.kerning.size()));
        put_u32(payload, static_cast<uint32_t>(f.path.size()));
        payload += f.path;
        for (const PackedFont::Glyph& g : f.glyphs) {
            put_u32(payload, g.code_point);
            put_u32(payload, g.glyph_index);
            put_i32(payload, g.advance);
        }
        for (const PackedFont::Kerning& k : f.kerning) {
            put_u32(payload, k.left);
            put_u32(payload, k.right);
            put_i32(payload, k.x);
        }
        // Each section is a 4-byte tag, a 32-bit payload length and then the payload.
        body.append(kFontTag, sizeof kFontTag);
        put_u32(body, static_cast<uint32_t>(payload.size()));
        body += payload;
    }
    std::string out(kMagic, sizeof kMagic);
    put_u32(out, kVersion);
    // The checksum covers the body only, not the magic or the version.
    put_u32(out, tessel::fnv1a_extend(TESSEL_FNV1A_OFFSET_BASIS, body));
    return out + body;
}

// ---------------------------------------------------------------------------------------------
// Reading

namespace {

/** One FONT section's font, or what is wrong with it. */
tessel::Result<PackedFont> read_font(std::string_view payload) {
    using R = tessel::Result<PackedFont>;
    // Each read goes through the sticky reader, so a short payload yields zeros instead of reading
    // out of range; a single failed() check below covers them all.
    Reader in(payload);
    PackedFont f;
    f.size = in.i32();
    f.ascent = in.i32();
    f.descent = in.i32();
    f.has_kerning = (in.u32() & kFlagKerning) != 0;
    f.missing_advance = in.i32();
    const uint32_t glyphs = in.u32();
    const uint32_t pairs = in.u32();
    f.path = in.bytes(in.u32());
    // Every glyph and kerning record is three words, 12 bytes. The 64-bit sum keeps large counts
    // from overflowing. For example, 2 glyphs and 1 pair need exactly 36 bytes, and bytes left
    // over are refused too.
    if (in.failed() || in.left() != (uint64_t{glyphs} + pairs) * 12) return R::failure("a font section is cut short");
    // Resizing happens only after the size check, so counts from the data cannot ask for more
    // entries than the payload has bytes for.
    f.glyphs.resize(glyphs);
    // The braced list evaluates its elements left to right, so the three words are read in file
    // order.
    for (PackedFont::Glyph& g : f.glyphs) g = {in.u32(), in.u32(), in.i32()};
    f.kerning.resize(pairs);
    for (PackedFont::Kerning& k : f.kerning) k = {in.u32(), in.u32(), in.i32()};
    const auto by_code_point = [](const PackedFont::Glyph& a, const PackedFont::Glyph& b) {
        return a.code_point < b.code_point;
    };
    const auto by_pair = [](const PackedFont::Kerning& a, const PackedFont::Kerning& b) {
        return a.left < b.left || (a.left == b.left && a.right < b.right);
    };
    // Neighbours that are not strictly increasing are refused, which rules out both duplicates and
    // disorder for measure's binary searches.
    if (std::adjacent_find(f.glyphs.begin(), f.glyphs.end(),
                           [&](const auto& a, const auto& b) { return !by_code_point(a, b); }) != f.glyphs.end() ||
        std::adjacent_find(f.kerning.begin(), f.kerning.end(),
                           [&](const auto& a, const auto& b) { return !by_pair(a, b); }) != f.kerning.end()) {
        return R::failure("the font " + f.path + " at " + std::to_string(f.size) + " pixels is out of order");
    }
    return f;
}

}  // namespace

tessel::Result<GraphicsPack> read_graphics_pack(std::string_view bytes) {
    using R = tessel::Result<GraphicsPack>;
    // The size check comes first so that memcmp never reads past a short input.
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
        return R::failure("it is not a graphics pack");
    }
    // This reader covers bytes 8 to 15: the version word, then the checksum word.
    Reader header(bytes.substr(sizeof kMagic, kHeaderSize - sizeof kMagic));
    if (const uint32_t version = header.u32(); version != kVersion) {
        return R::failure("it is a version " + std::to_string(version) + " graphics pack; this program reads version " +
                          std::to_string(kVersion));
    }
    const std::string_view body = bytes.substr(kHeaderSize);
    // This second u32 on the header reader is the checksum word.
    if (tessel::fnv1a_extend(TESSEL_FNV1A_OFFSET_BASIS, body) != header.u32()) {
        return R::failure("it is truncated or corrupted (its checksum does not match)");
    }
    GraphicsPack pack;
    Reader in(body);
    // Sections must end exactly at the body's end; a length running past it fails the read below.
    while (!in.done()) {
        const std::string_view tag = in.bytes(4);
        const std::string_view payload = in.bytes(in.u32());
        if (in.failed()) return R::failure("it is truncated or corrupted (a section is cut short)");
        // A section with another tag is skipped together with its payload.
        if (tag != std::string_view(kFontTag, sizeof kFontTag)) continue;  // a later section
        auto font = read_font(payload);
        if (!font.ok()) return R::failure("it is corrupted (" + font.error() + ")");
        // Fonts are kept in file order, so for duplicates GraphicsPack::font finds the first one.
        pack.fonts.push_back(std::move(font).value());
    }
    return pack;
}

}  // namespace web
