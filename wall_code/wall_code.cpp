// Wall codes as text.
//
// Sections: reading position, records, scanning, encoding.
#include "wall_code/wall_code.hpp"

#include <algorithm>

namespace wall_code {

namespace {

// Kinds run 0..8, so the largest accepted kind is 8; read_part refuses any kind above it in both
// versions.
constexpr int32_t kMaxKind = kKindCount - 1;
constexpr int32_t kMaxNote = 7;
constexpr int32_t kMaxAngle = 359;
// 4095 is 64 × 64 − 1, the largest value two base64url digits hold; "__" encodes it.
constexpr int32_t kMaxCoord = 4095;  // two digits
constexpr int32_t kMaxDigits = 5;    // 64^5 still fits a signed 32-bit value
// Nine digits give at most 999,999,999, below the signed 32-bit limit, so read_int's value * 10
// never overflows.
constexpr int32_t kMaxDecimalDigits = 9;

// Every code encode writes (at most 10 + 7 × 100 = 710 bytes) passes decode's too_long check.
static_assert(kMaxEncodedBytes < kCapacity);

// Example: kind 3, flipped 1, note 2, angle 90 gives ((3 × 2 + 1) × 8 + 2) × 512 + 90 = 29786. The
// largest clamped value, kind 8, flipped 1, note 7, angle 359, is 73575, below 64³ = 262144, so
// three digits always hold it.
constexpr int32_t pack_part(int32_t kind, int32_t flipped, int32_t note, int32_t angle) {
    return ((kind * 2 + flipped) * 8 + note) * 512 + angle;
}

// Advancing never checks the end; peek does the bounds checking, so a cursor past the end just
// reads as -1.
void advance(Reader& r) { r.cursor += 1; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reading position

int32_t peek(const Reader& r) {
    if (r.text == nullptr || r.cursor < 0 || r.cursor >= r.length) return -1;
    // The bytes are uint8_t, so a real byte is 0..255 and can never be mistaken for the -1 end
    // marker.
    return r.text[r.cursor];
}

int32_t digit_value(int32_t c) {
    // The alphabet order is A–Z, a–z, 0–9, '-', '_'; for example 'B' is 1, 'b' is 27 and '0' is
    // 52.
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}

int32_t digit_char(int32_t value) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    return kAlphabet[std::clamp(value, 0, 63)];
}

int32_t read_digits(Reader& r, int32_t count) {
    int32_t value = 0;
    // The count is capped at five digits because 64⁵ − 1 still fits a signed 32-bit value, so
    // larger requests read only five.
    for (int32_t i = 0; i < std::min(count, kMaxDigits); ++i) {
        const int32_t digit = digit_value(peek(r));
        // The end of the text arrives here as peek's -1, which digit_value maps to -1, so a short
        // code fails rather than reading past its length.
        if (digit < 0) {
            r.ok = 0;
            return 0;
        }
        // The first digit is the most significant; for example "BA" gives 1 × 64 + 0 = 64.
        value = value * 64 + digit;
        advance(r);
    }
    return value;
}

int32_t read_int(Reader& r) {
    const bool negative = peek(r) == '-';
    if (negative) advance(r);
    int32_t value = 0;
    int32_t digits = 0;
    // Reading stops at the first non-digit or after nine digits; a tenth digit is left for the
    // following expect to refuse.
    for (int32_t c = peek(r); digits < kMaxDecimalDigits && c >= '0' && c <= '9'; c = peek(r)) {
        value = value * 10 + (c - '0');
        digits += 1;
        advance(r);
    }
    if (digits == 0) r.ok = 0;
    return negative ? -value : value;
}

void expect(Reader& r, int32_t c) {
    if (peek(r) == c) {
        advance(r);
    } else {
        r.ok = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Records

bool read_part(Reader& r, int32_t version, Part& part) {
    if (version == 2) {
        // The 3-digit packed field is unpacked below by division in the reverse order of
        // pack_part: 29786 gives kind 3, flipped 1, note 2, angle 90.
        const int32_t packed = read_digits(r, 3);
        part.x = read_digits(r, 2);
        part.y = read_digits(r, 2);
        part.kind = packed / 8192;
        part.flipped = (packed / 4096) % 2;
        // The note cannot exceed 7 because of the modulus, so only the kind and angle need range
        // checks.
        part.note = (packed / 512) % 8;
        part.angle = packed % 512;
        return r.ok == 1 && part.angle <= kMaxAngle && part.kind <= kMaxKind;
    }
    // Version 1: "kind,x,y,angle,flipped,note;"; every value but the kind is left to the wall's limits.
    part.kind = read_int(r);
    expect(r, ',');
    part.x = read_int(r);
    expect(r, ',');
    part.y = read_int(r);
    expect(r, ',');
    part.angle = read_int(r);
    expect(r, ',');
    // Any value other than 1, including a negative one, reads as not flipped.
    part.flipped = read_int(r) == 1 ? 1 : 0;
    expect(r, ',');
    part.note = read_int(r);
    expect(r, ';');
    if (part.kind < 0 || part.kind > kMaxKind) r.ok = 0;
    return r.ok == 1;
}

// ---------------------------------------------------------------------------------------------
// Scanning

namespace {

Verdict scan_v2(Reader& r, Scan& out) {
    // Position 3 follows the "MW2" marker that scan already checked.
    r.cursor = 3;
    r.ok = 1;
    // The header is the 3-byte marker plus 7 header digits; for example a 24-byte code has a
    // 14-byte body, which is two records. A code shorter than 10 bytes gives a negative body and
    // is refused.
    const int32_t body = r.length - kHeaderBytes;
    if (body < 0 || body % kRecordBytes != 0) return Verdict::bad_length;
    if (body / kRecordBytes > kMaxParts) return Verdict::too_many_parts;
    const int32_t width_step = read_digits(r, 1);
    const int32_t height_step = read_digits(r, 1);
    const int32_t hopper_x = read_digits(r, 2);
    const int32_t hopper_y = read_digits(r, 2);
    const int32_t drip = read_digits(r, 1);
    // The hopper is not range-checked: any two-digit value 0..4095 is accepted.
    if (r.ok != 1 || width_step > kMaxStep || height_step > kMaxStep || drip > 1) return Verdict::bad_header;
    const int32_t start = r.cursor;
    const int32_t count = body / kRecordBytes;
    Part part;
    // Every record is read only to check it; decode reads the parts again from start.
    for (int32_t k = 0; k < count; ++k) {
        if (!read_part(r, 2, part)) {
            // The failing record's index k is reported through count, as the header describes for
            // bad_part.
            out.count = k;
            return Verdict::bad_part;
        }
    }
    out = Scan{2, start, width_step, height_step, hopper_x, hopper_y, drip == 1 ? 1 : 0, count};
    return Verdict::valid;
}

Verdict scan_v1(Reader& r, Scan& out) {
    r.cursor = 3;
    r.ok = 1;
    // The v1 header is "|x,y,drip|" directly after "MW1"; any missing separator clears ok and
    // fails the header.
    expect(r, '|');
    const int32_t hopper_x = read_int(r);
    expect(r, ',');
    const int32_t hopper_y = read_int(r);
    expect(r, ',');
    const int32_t drip = read_int(r);
    expect(r, '|');
    if (r.ok != 1) return Verdict::bad_header;
    const int32_t start = r.cursor;
    // One record more than a wall holds is read, so that a code with too many parts is refused
    // rather than cut short; the loop otherwise ends only at the end of the text or on an error,
    // so trailing text is refused too.
    int32_t count = 0;
    Part part;
    for (int32_t k = 0; k <= kMaxParts; ++k) {
        // This check comes before each read, so after a damaged record the loop stops with count
        // already including that record.
        if (r.ok != 1 || peek(r) < 0) break;
        read_part(r, 1, part);
        count += 1;
    }
    if (r.ok != 1) {
        // count was incremented after the failing read, so count − 1 is that record's index.
        out.count = count - 1;
        return Verdict::bad_part;
    }
    if (count > kMaxParts) return Verdict::too_many_parts;
    out = Scan{1, start, 0, 0, hopper_x, hopper_y, drip == 1 ? 1 : 0, count};
    return Verdict::valid;
}

}  // namespace

Verdict scan(Reader& r, Scan& out) {
    // Marker checks come before any cursor change, so an unmarked text leaves the reader
    // untouched.
    if (r.text == nullptr || r.length < 4 || r.text[0] != 'M' || r.text[1] != 'W') return Verdict::not_marked;
    switch (r.text[2]) {
        case '1':
            return scan_v1(r, out);
        case '2':
            return scan_v2(r, out);
        default:
            return Verdict::not_marked;
    }
}

Verdict decode(std::string_view text, Wall& out) {
    // The length is checked before scanning, so a code over 1800 bytes is refused even if it is
    // otherwise well formed.
    if (text.size() > static_cast<std::size_t>(kCapacity)) return Verdict::too_long;
    Reader r{reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()), 0, 1};
    const Verdict verdict = scan(r, out.scan);
    if (verdict != Verdict::valid) return verdict;
    // scan left the cursor after the last record, so it is reset to the first record. Because
    // read_part gives the same result on the same bytes, these reads repeat the checks scan
    // already passed.
    r.cursor = out.scan.start;
    r.ok = 1;
    for (int32_t k = 0; k < out.scan.count; ++k) read_part(r, out.scan.version, out.parts[k]);
    return Verdict::valid;
}

const char* verdict_text(Verdict verdict) {
    switch (verdict) {
        case Verdict::valid:
            return "a wall code";
        case Verdict::not_marked:
            return "it does not begin with MW1 or MW2";
        case Verdict::too_long:
            return "it is longer than 1800 characters";
        case Verdict::bad_length:
            return "its length is not 10 characters plus 7 for each part";
        case Verdict::too_many_parts:
            return "it holds more than 100 parts";
        case Verdict::bad_header:
            return "its wall size, hopper or dripping flag is damaged";
        case Verdict::bad_part:
            return "a part record is damaged";
    }
    // Only a value outside the enumerators, such as one produced by a cast, reaches here.
    return "it is not a wall code";
}

// ---------------------------------------------------------------------------------------------
// Encoding

namespace {

/** Truncates toward zero and clamps to 0..4095; anything that is not a number writes 0. */
int32_t coord(float v) {
    // Written this way, the test also sends NaN, zero and negatives to 0, since every comparison
    // with NaN is false.
    if (!(v > 0.0f)) return 0;
    if (v >= static_cast<float>(kMaxCoord)) return kMaxCoord;
    return static_cast<int32_t>(v);
}

/** Appends to a buffer whose room was checked before. */
struct Writer {
    uint8_t* out;
    int32_t length = 0;
    void put(int32_t c) { out[length++] = static_cast<uint8_t>(c); }
    void digits(int32_t value, int32_t count) {
        // Digits are written most significant first, matching read_digits; for example 4095 with a
        // count of 2 gives 63 and 63, which is "__".
        for (int32_t i = count - 1; i >= 0; --i) put(digit_char(value / (1 << (6 * i)) % 64));
    }
};

}  // namespace

int32_t encode(const WallView& wall, uint8_t* out, int32_t capacity) {
    const int32_t slots = std::clamp(wall.slots, 0, kMaxParts);
    int32_t parts = 0;
    // Active slots are counted first so that the full length is known, and checked against
    // capacity, before any byte is written.
    for (int32_t i = 0; i < slots; ++i) parts += wall.active[i] != 0 ? 1 : 0;
    const int32_t length = kHeaderBytes + kRecordBytes * parts;
    // One extra byte is needed for the terminating 0. On -1 nothing has been written to out.
    if (out == nullptr || capacity < length + 1) return -1;
    Writer w{out};
    w.put('M');
    w.put('W');
    w.put('2');
    w.digits(std::clamp(wall.width_step, 0, kMaxStep), 1);
    w.digits(std::clamp(wall.height_step, 0, kMaxStep), 1);
    w.digits(coord(wall.hopper_x), 2);
    // The hopper coordinates get two digits each, so values are clamped to 4095 by coord.
    w.digits(coord(wall.hopper_y), 2);
    w.digits(wall.dripping != 0 ? 1 : 0, 1);
    for (int32_t i = 0; i < slots; ++i) {
        // Inactive slots are skipped, so records are packed in slot order with no gaps; the part
        // indices a decoder sees can differ from slot indices.
        if (wall.active[i] == 0) continue;
        const int32_t kind = std::clamp(wall.kind[i], 0, kMaxKind);
        const int32_t flipped = wall.flipped[i] != 0 ? 1 : 0;
        const int32_t note = std::clamp(wall.note[i], 0, kMaxNote);
        const int32_t angle = std::clamp(wall.angle[i], 0, kMaxAngle);
        w.digits(pack_part(kind, flipped, note, angle), 3);
        w.digits(coord(wall.x[i]), 2);
        w.digits(coord(wall.y[i]), 2);
    }
    // The terminator is not counted in the returned length.
    out[w.length] = 0;
    return w.length;
}

}  // namespace wall_code
