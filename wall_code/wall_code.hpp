// Wall codes as text: encoding a wall, scanning a code and reading its parts. Pure functions over
// caller-owned memory: no state, no allocation, no input or output, so the module, the host program
// and the tests share one reading of the format.
//
// A wall code is one line of printable ASCII. Version 2, the only one written, is "MW2", then in
// base64url digits the width step (1), height step (1), hopper x (2), hopper y (2), dripping (1), and
// one 7-digit record per part: ((kind × 2 + flipped) × 8 + note) × 512 + angle (3), x (2), y (2).
// Version 1, read only, is "MW1|x,y,drip|" followed by "kind,x,y,angle,flipped,note;" per part.
#pragma once

#include <cstdint>
#include <string_view>

namespace wall_code {

/** Most bytes a code may have where it is kept (the module's code array). */
inline constexpr int32_t kCapacity = 1800;
/** Most parts a code may hold (the wall's slot count). */
inline constexpr int32_t kMaxParts = 100;
/** Part kinds 0..8. */
inline constexpr int32_t kKindCount = 9;
/** Size steps 0..6. */
inline constexpr int32_t kMaxStep = 6;
/** Bytes of a version 2 code without parts, and per part. */
inline constexpr int32_t kHeaderBytes = 10;
inline constexpr int32_t kRecordBytes = 7;
/** Longest code the encoder writes. */
inline constexpr int32_t kMaxEncodedBytes = kHeaderBytes + kRecordBytes * kMaxParts;

// ---------------------------------------------------------------------------------------------
// Reading position

/** A read position in a code: the bytes, their count (a negative count reads as empty), the cursor
 *  and the error flag (1 while nothing went wrong). Reads never go below 0 or at or past length. */
struct Reader {
    const uint8_t* text = nullptr;
    int32_t length = 0;
    int32_t cursor = 0;
    int32_t ok = 1;
};

/** The byte at the cursor, or -1 at the end of the text (or a cursor outside it). */
int32_t peek(const Reader& r);
/** Reads count (0..5) base64url digits; on a character outside the alphabet or the end of the text
 *  clears ok and yields 0. */
int32_t read_digits(Reader& r, int32_t count);
/** Reads an optional "-" and 1 to 9 decimal digits (a tenth digit is left unread); clears ok when
 *  no digit follows. */
int32_t read_int(Reader& r);
/** Steps over character c, or clears ok when another byte (or the end) is there. */
void expect(Reader& r, int32_t c);
/** Value 0..63 of a base64url character; -1 for any other value (including -1, the end). */
int32_t digit_value(int32_t c);
/** Base64url character of value, clamped to 0..63. */
int32_t digit_char(int32_t value);

// ---------------------------------------------------------------------------------------------
// Scanning and parts

/** One part as a code holds it, before the wall applies its limits. */
struct Part {
    int32_t kind = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t angle = 0;
    int32_t flipped = 0;
    int32_t note = 0;
};

/** What a scan found. On success every field is set; on failure only `count`, which is then the
 *  index of the part record found damaged (for Verdict::bad_part). */
struct Scan {
    int32_t version = 0;  // 1 or 2
    int32_t start = 0;    // position of the first part record
    int32_t width_step = 0;
    int32_t height_step = 0;
    int32_t hopper_x = 0;
    int32_t hopper_y = 0;
    int32_t drip = 0;  // 1 when the hopper drips
    int32_t count = 0;
};

/** The outcome of a scan: valid, or the first thing found wrong. */
enum class Verdict : int32_t {
    valid = 0,
    not_marked,      // shorter than 4 bytes, or not "MW1" / "MW2" at the start
    too_long,        // longer than kCapacity (only decode checks this)
    bad_length,      // version 2: not 10 bytes plus 7 per part
    too_many_parts,  // more than 100 parts
    bad_header,      // size steps, hopper or dripping unreadable or out of range
    bad_part,        // a part record unreadable, or its kind or angle out of range
};

/** Checks the text of r (from position 0) as a wall code. The cursor and ok are left where the
 *  checks left them; they are untouched when the text is not marked as a code. */
Verdict scan(Reader& r, Scan& out);
/** Reads the next part record of a code of this version at the cursor; false on a damaged record
 *  (then ok is 0). */
bool read_part(Reader& r, int32_t version, Part& part);

/** A whole code, read: the scan and its parts in code order. */
struct Wall {
    Scan scan;
    Part parts[kMaxParts];
};
/** Scans and reads text; Verdict::valid only when out holds the whole wall. */
Verdict decode(std::string_view text, Wall& out);
/** A short description of a verdict other than valid, for a person ("part 3 is damaged" needs the
 *  scan's count: the damaged record's index is in it). */
const char* verdict_text(Verdict verdict);

// ---------------------------------------------------------------------------------------------
// Encoding

/** The wall to encode, as parallel arrays of `slots` part slots (inactive slots are skipped). */
struct WallView {
    int32_t width_step = 0;
    int32_t height_step = 0;
    float hopper_x = 0.0f;
    float hopper_y = 0.0f;
    int32_t dripping = 0;
    int32_t slots = 0;  // at most kMaxParts are read
    const int32_t* active = nullptr;
    const int32_t* kind = nullptr;
    const int32_t* angle = nullptr;
    const int32_t* flipped = nullptr;
    const int32_t* note = nullptr;
    const float* x = nullptr;
    const float* y = nullptr;
};

/** Writes the version 2 code of wall into out, followed by a 0 byte; its length (at most
 *  kMaxEncodedBytes), or -1 when out has fewer than length + 1 bytes. Coordinates are truncated
 *  toward zero and clamped to 0..4095; kind, note, angle and size steps are clamped into the ranges
 *  the scanner accepts, so every encoded code scans. */
int32_t encode(const WallView& wall, uint8_t* out, int32_t capacity);

/** Wall width and height as the slot summary shows them: 16..40 by 8..20. */
inline constexpr int32_t wall_width_units(int32_t width_step) { return (1600 + 400 * width_step) / 100; }
inline constexpr int32_t wall_height_units(int32_t height_step) { return (800 + 200 * height_step) / 100; }

}  // namespace wall_code
