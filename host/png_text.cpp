// Text chunks of PNG pictures.
#include "host/png_text.hpp"

#include <array>
#include <cstdint>

namespace host {

namespace {

// The fixed 8-byte signature that opens every PNG; the first chunk starts right after it.
constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);

// Built at compile time: entry n is the result of running byte n through the eight bit steps,
// which png_crc then applies a whole byte at a time.
constexpr std::array<uint32_t, 256> kCrcTable = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}();

// PNG stores lengths and checksums big-endian: the bytes 00 00 01 00 read as 256.
uint32_t read_u32(std::string_view bytes, std::size_t at) {
    uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
    return v;
}

void put_u32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

/** One chunk: its type and data, and the position just after its checksum. */
struct Chunk {
    std::string_view type;
    std::string_view data;
    uint32_t crc = 0;
    std::size_t end = 0;
};

/** The chunk at position at, or none when it does not lie whole within png. */
std::optional<Chunk> chunk_at(std::string_view png, std::size_t at) {
    // A chunk is 4 length bytes, 4 type bytes, the data and 4 CRC bytes, so 12 bytes frame the
    // data.
    if (png.size() < at + 12) return std::nullopt;
    const uint32_t length = read_u32(png, at);
    // Compared against the room left instead of summing at + 12 + length, so a huge length cannot
    // wrap; at 8 in a 45-byte file, lengths up to 25 fit.
    if (length > png.size() - at - 12) return std::nullopt;
    return Chunk{png.substr(at + 4, 4), png.substr(at + 8, length), read_u32(png, at + 8 + length), at + 12 + length};
}

bool valid_keyword(std::string_view keyword) {
    // Keywords are 1 to 79 bytes of printable Latin-1: codes 0 to 31 and 127 to 160 are rejected.
    if (keyword.empty() || keyword.size() > 79) return false;
    for (unsigned char c : keyword) {
        if (c < 32 || (c > 126 && c < 161)) return false;
    }
    return true;
}

}  // namespace

uint32_t png_crc(std::string_view bytes) {
    // The register starts at all ones and is inverted at the end, as the PNG chunk CRC requires.
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) c = kCrcTable[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

tessel::Result<std::string> png_with_text(std::string_view png, std::string_view keyword, std::string_view text) {
    using R = tessel::Result<std::string>;
    if (!valid_keyword(keyword)) return R::failure("a PNG text keyword is 1 to 79 printable characters");
    // Keyword and text are split by a 0 byte, so a text holding one would be read back cut short.
    if (text.find('\0') != std::string_view::npos) return R::failure("a PNG text holds no 0 byte");
    if (!png.starts_with(kSignature)) return R::failure("not a PNG picture");
    const std::optional<Chunk> header = chunk_at(png, kSignature.size());
    if (!header || header->type != "IHDR") return R::failure("the PNG picture has no whole IHDR chunk");

    // The CRC covers the type and the data but not the length, so body starts with the type and 4
    // is taken off its size for the length field.
    std::string body = "tEXt";
    body.append(keyword);
    body.push_back('\0');
    body.append(text);
    // The new tEXt chunk goes right after IHDR, which must stay first; the rest of the picture
    // follows unchanged.
    std::string out(png.substr(0, header->end));
    put_u32(out, static_cast<uint32_t>(body.size() - 4));
    out.append(body);
    put_u32(out, png_crc(body));
    out.append(png.substr(header->end));
    return R(std::move(out));
}

tessel::Result<std::string> png_text(std::string_view png, std::string_view keyword) {
    using R = tessel::Result<std::string>;
    if (!png.starts_with(kSignature)) return R::failure("it is not a PNG picture");
    std::optional<std::string> found;
    bool damaged = false;
    // Walks chunk by chunk until IEND; a chunk running past the end, or an end reached with no
    // IEND, gives a failure.
    for (std::size_t at = kSignature.size();;) {
        const std::optional<Chunk> chunk = chunk_at(png, at);
        if (!chunk) return R::failure("the picture is cut short");
        if (chunk->type == "IEND") break;
        const std::size_t zero = chunk->data.find('\0');
        // The first matching chunk whose CRC checks is kept and later ones are skipped; a damaged
        // match is noted and the search goes on.
        if (!found && chunk->type == "tEXt" && zero != std::string_view::npos &&
            chunk->data.substr(0, zero) == keyword) {
            // The CRC is recomputed over the type and data, which are the bytes after the length
            // field.
            if (png_crc(png.substr(at + 4, 4 + chunk->data.size())) != chunk->crc) {
                damaged = true;
            } else {
                found = std::string(chunk->data.substr(zero + 1));
            }
        }
        at = chunk->end;
    }
    if (found) return R(std::move(*found));
    // Damage is reported only when no intact chunk with this keyword was found.
    if (damaged) return R::failure("the picture's " + std::string(keyword) + " chunk is damaged");
    return R::failure("the picture holds no " + std::string(keyword) + " chunk");
}

}  // namespace host
