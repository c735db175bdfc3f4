// The replay file format, apart from any module or target: the header, the frames, the checks made
// before a file is played and their texts, and the playing of its frames one by one. The host's
// --record-replay and --play-replay (replay_file.hpp) and the web edition's replay player both use it,
// so that both refuse a file for the same reasons in the same words.
//
// File layout, little-endian: the header (8-byte magic "PELLAMRP", version 1, the host_i32 and host_f32
// word counts, the state's size in bytes, the frame count, the FNV-1a 32 checksum of the body), then
// the body: the state bytes, then per frame its render trace (u32), the number of input words that
// changed since the previous frame (u16) and each change as word index (u16; host_f32 follows host_i32)
// and the word's 32 bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tessel/fnv1a.h"
#include "tessel/host_frame.h"

namespace host::replay {

inline constexpr std::size_t kInputWords = TESSEL_HOST_I32_CAPACITY + TESSEL_HOST_F32_CAPACITY;
static_assert(kInputWords <= UINT16_MAX);

/** Every word of the host input, host_i32 first, as 32 bits. */
using InputWords = std::array<uint32_t, kInputWords>;

// ---------------------------------------------------------------------------------------------
// Writing

/** Where the frame count and the checksum sit: written last, once the frames are known. */
inline constexpr std::size_t kCountOffset = 24;

/** The checksum of the body so far, continued over more of its bytes; start from kChecksumStart. */
inline constexpr uint32_t kChecksumStart = TESSEL_FNV1A_OFFSET_BASIS;
inline uint32_t checksum(uint32_t hash, std::string_view bytes) { return tessel::fnv1a_extend(hash, bytes); }

/** The header of a file recording a state of state_size bytes, its frame count and checksum 0. */
std::string file_header(uint32_t state_size);

/** The frame count and checksum that complete the header at kCountOffset. */
std::string header_tail(uint32_t frames, uint32_t checksum);

/** One frame: its render trace and the words of input that differ from previous. */
std::string frame_record(uint32_t trace, const InputWords& input, const InputWords& previous);

// ---------------------------------------------------------------------------------------------
// Playing

/** How the playing of a file went: the line to print, and whether it counts as passed (every frame
 *  played and matching). */
struct Verdict {
    bool passed = false;
    std::string line;
};

/** A replay file read whole and checked before anything runs; frames are decoded as they are played. */
class Playback {
public:
    /** Reads and checks the file for a module whose state record has own_state_size bytes; what is
     *  wrong with it, or none. */
    std::optional<std::string> load(const std::filesystem::path& path, int32_t own_state_size);

    /** The recorded state, to be restored after main. */
    std::span<const uint8_t> state() const;

    /** True while a recorded frame remains to be played and none has differed. */
    bool more() const { return !diverged_ && read_ < frames_; }

    /** Applies the next frame's input changes to input; only while more(). The first frame whose
     *  input asks to quit is kept, to say why a run ended early. */
    void next(InputWords& input);

    /** Compares the render trace of the frame just drawn with the recorded one. */
    void rendered(uint32_t trace);

    /** The outcome once the run has ended. */
    Verdict verdict() const;

private:
    std::string bytes_;
    uint32_t state_size_ = 0, frames_ = 0, read_ = 0, played_ = 0;
    std::size_t at_ = 0;
    uint32_t expected_trace_ = 0, actual_trace_ = 0;
    uint32_t quit_frame_ = 0;  // the first frame whose recorded input asks to quit; 0 when none does
    bool diverged_ = false;
};

}  // namespace host::replay
