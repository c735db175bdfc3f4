// The replay file format: encoding, the checks of a file before it is played, and playing it.
//
// Sections: encoding; checks; playing.
#include "host/replay_format.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host::replay {

namespace {

// ---------------------------------------------------------------------------------------------
// Encoding

constexpr char kMagic[8] = {'P', 'E', 'L', 'L', 'A', 'M', 'R', 'P'};
// load refuses any other version.
constexpr uint32_t kVersion = 1;
constexpr std::size_t kHeaderSize = 32;

void put_u16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}

void put_u32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

uint32_t get_u32(std::string_view bytes, std::size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return v;
}

uint16_t get_u16(std::string_view bytes, std::size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8));
}

}  // namespace

// 20 bytes of magic, version, both capacities and state size, then an 8-byte tail of zero frames
// and zero checksum, to be rewritten once the run's count and checksum are known.
std::string file_header(uint32_t state_size) {
    std::string header(kMagic, sizeof kMagic);
    put_u32(header, kVersion);
    put_u32(header, TESSEL_HOST_I32_CAPACITY);
    put_u32(header, TESSEL_HOST_F32_CAPACITY);
    put_u32(header, state_size);
    header += header_tail(0, 0);
    return header;
}

// The frame count, then the checksum, each a little-endian u32; load reads them at kCountOffset
// and 4 bytes after it.
std::string header_tail(uint32_t frames, uint32_t checksum) {
    std::string tail;
    put_u32(tail, frames);
    put_u32(tail, checksum);
    return tail;
}

// Only words that differ from previous are stored, as index and value, so previous must be the
// input of the frame recorded just before. Example: two changed words give a 6-byte head and 12
// bytes of changes.
std::string frame_record(uint32_t trace, const InputWords& input, const InputWords& previous) {
    std::string changes;
    uint16_t changed = 0;
    for (std::size_t i = 0; i < kInputWords; ++i) {
        if (input[i] == previous[i]) continue;
        put_u16(changes, static_cast<uint16_t>(i));
        put_u32(changes, input[i]);
        ++changed;
    }
    std::string frame;
    put_u32(frame, trace);
    put_u16(frame, changed);
    return frame + changes;
}

// ---------------------------------------------------------------------------------------------
// Checks

std::optional<std::string> Playback::load(const std::filesystem::path& path, int32_t own_state_size) {
    // Read with the C library, which every target has, in the words of the file system's errors.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::string(std::strerror(errno));
    // A directory is reported with the EISDIR message, and any other file that is not regular with
    // the ENOTSUP one.
    if (!S_ISREG(info.st_mode)) return std::string(std::strerror(S_ISDIR(info.st_mode) ? EISDIR : ENOTSUP));
    // Files over 2^31 bytes are refused before any memory is allocated for them.
    if (static_cast<uint64_t>(info.st_size) > (uint64_t{1} << 31)) {
        return std::string("it is too large to be a replay file");
    }
    bytes_.resize(static_cast<std::size_t>(info.st_size));
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // One fread of the whole size; a short read counts as failure, and the file is closed in every
    // case before the result is looked at.
    const bool read = file != nullptr && std::fread(bytes_.data(), 1, bytes_.size(), file) == bytes_.size();
    if (file != nullptr) std::fclose(file);
    if (!read) return std::string("it cannot be read");

    if (bytes_.size() < kHeaderSize || std::memcmp(bytes_.data(), kMagic, sizeof kMagic) != 0) {
        return std::string("it is not a replay file");
    }
    if (const uint32_t version = get_u32(bytes_, 8); version != kVersion) {
        return "it is a version " + std::to_string(version) + " replay file; this program plays version " +
               std::to_string(kVersion);
    }
    if (get_u32(bytes_, 12) != TESSEL_HOST_I32_CAPACITY || get_u32(bytes_, 16) != TESSEL_HOST_F32_CAPACITY) {
        return std::string("it records host input of another shape than this program's");
    }
    state_size_ = get_u32(bytes_, 20);
    frames_ = get_u32(bytes_, kCountOffset);
    const std::string_view body = std::string_view(bytes_).substr(kHeaderSize);
    // The checksum starts after the header, so the frame count and the checksum itself stay out of
    // it.
    if (checksum(kChecksumStart, body) != get_u32(bytes_, kCountOffset + 4)) {
        return std::string("it is truncated or corrupted (its checksum does not match)");
    }
    if (state_size_ != static_cast<uint32_t>(own_state_size)) {
        return "it records a module state of " + std::to_string(state_size_) + " bytes; this module's has " +
               std::to_string(own_state_size);
    }
    // The structure is checked too: a file with a matching checksum may still have been written wrong.
    // Sizes are compared as differences, which cannot overflow on a 32-bit target either.
    if (bytes_.size() - kHeaderSize < state_size_) {
        return std::string("it is truncated or corrupted (the state is cut short)");
    }
    // From here at never passes the size, because every step forward is checked first, so
    // bytes_.size() - at cannot wrap.
    std::size_t at = kHeaderSize + std::size_t{state_size_};
    for (uint32_t frame = 1; frame <= frames_; ++frame) {
        if (bytes_.size() - at < 6) return "it is truncated or corrupted (frame " + std::to_string(frame) + ")";
        const std::size_t changes = get_u16(bytes_, at + 4);
        at += 6;
        // Division instead of multiplication: with 17 bytes left, 17 / 6 = 2 allows at most 2
        // changes, so a count of 3 is refused; 18 bytes allow 3.
        if ((bytes_.size() - at) / 6 < changes) {
            return "it is truncated or corrupted (frame " + std::to_string(frame) + ")";
        }
        for (std::size_t i = 0; i < changes; ++i, at += 6) {
            // Every index must name an input word, so applying the changes in next never writes
            // outside the input array.
            if (get_u16(bytes_, at) >= kInputWords) {
                return "it is corrupted (frame " + std::to_string(frame) + " changes no input word)";
            }
        }
    }
    if (at != bytes_.size()) {
        // The checksum leaves the header out: a frame count lowered there must not pass for a whole run.
        uint32_t held = frames_;
        // Steps over whole records past the counted ones to report how many the file really holds,
        // and stops at the first record that would run past the end.
        while (bytes_.size() - at >= 6 && (bytes_.size() - at - 6) / 6 >= get_u16(bytes_, at + 4)) {
            at += 6 + std::size_t{get_u16(bytes_, at + 4)} * 6;
            ++held;
        }
        if (at != bytes_.size()) return std::string("it is corrupted (bytes after the last frame)");
        return "it is corrupted (its header counts " + std::to_string(frames_) + " frames, but it holds " +
               std::to_string(held) + ")";
    }
    // The checks moved at forward; play starts again at the first frame, right after the state.
    at_ = kHeaderSize + std::size_t{state_size_};
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Playing

std::span<const uint8_t> Playback::state() const {
    // Points into bytes_, so it holds only while this Playback lives and bytes_ is not loaded
    // again.
    return {reinterpret_cast<const uint8_t*>(bytes_.data()) + kHeaderSize, state_size_};
}

// No bounds checks: reads stay within bytes_ only after a successful load and for at most frames_
// calls, the records load walked.
void Playback::next(InputWords& input) {
    expected_trace_ = get_u32(bytes_, at_);
    const uint16_t changed = get_u16(bytes_, at_ + 4);
    at_ += 6;
    for (uint16_t i = 0; i < changed; ++i, at_ += 6) input[get_u16(bytes_, at_)] = get_u32(bytes_, at_ + 2);
    ++read_;
    // quit_frame_ is the 1-based number of the record whose input first asks to quit, and 0 while
    // none has.
    if (quit_frame_ == 0 && input[TESSEL_HOST_I32_QUIT_REQUESTED] != 0) quit_frame_ = read_;
}

void Playback::rendered(uint32_t trace) {
    // After a divergence nothing more is counted, so played_ stays the number of the frame that
    // differed.
    if (diverged_) return;
    ++played_;
    if (trace != expected_trace_) {
        diverged_ = true;
        actual_trace_ = trace;
    }
}

Verdict Playback::verdict() const {
    // snprintf truncates at the 160-byte buffer rather than writing past it.
    char line[160];
    if (diverged_) {
        std::snprintf(line, sizeof line, "frame %u of %u differs: render trace %08x, recorded %08x", played_, frames_,
                      actual_trace_, expected_trace_);
        return {false, line};
    }
    // A run that ended early proves nothing about the frames it did not play.
    if (played_ < frames_) {
        // Names the recorded quit request as the reason when one was read, and otherwise says the
        // run was ended early.
        const std::string why = quit_frame_ != 0
                                    ? "the recorded input of frame " + std::to_string(quit_frame_) + " asks to quit"
                                    : std::string("the run was ended early");
        std::snprintf(line, sizeof line, "only %u of %u frames were played (%s); those match", played_, frames_,
                      why.c_str());
        return {false, line};
    }
    std::snprintf(line, sizeof line, "all %u frames match", frames_);
    return {true, line};
}

}  // namespace host::replay
