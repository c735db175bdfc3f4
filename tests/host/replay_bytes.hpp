// Test helpers of tests/host and tests/web: reading and editing the bytes of a replay file the way a
// damaged or edited file would hold them (the layout is in host/replay_format.hpp), and the session
// that both record in a window.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "tessel/fnv1a.h"

namespace host_testing {

inline constexpr std::size_t kReplayHeader = 32;

inline uint32_t get_u32(const std::string& b, std::size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

inline void put_u32(std::string& b, std::size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

inline uint16_t get_u16(const std::string& b, std::size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}

/** Writes a new body checksum into the header, as a file written that way would carry. */
inline void seal(std::string& b) {
    put_u32(b, 28, tessel::fnv1a_extend(TESSEL_FNV1A_OFFSET_BASIS, std::string_view(b).substr(kReplayHeader)));
}

/** Offset of the render trace of frame (1-based). */
inline std::size_t frame_offset(const std::string& b, uint32_t frame) {
    std::size_t at = kReplayHeader + get_u32(b, 20);
    for (uint32_t f = 1; f < frame; ++f) at += 6 + 6 * get_u16(b, at + 4);
    return at;
}

/** Makes frame's input set word to value, as a host that read it so would have recorded. */
inline void add_input_change(std::string& b, uint32_t frame, uint16_t word, uint32_t value) {
    const std::size_t at = frame_offset(b, frame);
    const uint16_t changes = get_u16(b, at + 4) + 1;
    b[at + 4] = static_cast<char>(changes & 0xff), b[at + 5] = static_cast<char>(changes >> 8);
    std::string change(6, '\0');
    change[0] = static_cast<char>(word & 0xff), change[1] = static_cast<char>(word >> 8);
    std::memcpy(change.data() + 2, &value, 4);
    b.insert(at + 6, change);
    seal(b);
}

/** How many of the first frames of a file change some input word. */
inline int frames_with_input(const std::string& b, uint32_t frames) {
    int count = 0;
    for (uint32_t frame = 1; frame <= frames; ++frame) count += get_u16(b, frame_offset(b, frame) + 4) != 0;
    return count;
}

/** The pointer of the window session the replay tests record, as xdotool commands for a 2000 x 900
 *  window: marbles dropped on the wall, a ramp dragged from the shelf, the menu tab opened. */
inline std::string window_session_script() {
    std::string script = "mousemove 400 300 click 1 sleep 0.3 mousemove 700 250 click 1 sleep 0.3";
    script += " mousemove 1668 200 sleep 0.1 mousedown 1 sleep 0.1";
    for (int step = 1; step <= 12; ++step) {
        script += " mousemove " + std::to_string(1668 - 900 * step / 12) + " " + std::to_string(200 + 230 * step / 12) +
                  " sleep 0.05";
    }
    return script + " mouseup 1 sleep 0.3 mousemove 900 200 click 1";
}

}  // namespace host_testing
