// Replay files: writing, reading and checking them, and the recording and playing of a run.
//
// Sections: encoding; recorder; player; session.
#include "host/replay_file.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

#include "tessel/fnv1a.h"
#include "tessel/module.h"
#include "tessel_dynload/tessel_dynload.hpp"

namespace host {

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Encoding

constexpr char kMagic[8] = {'P', 'E', 'L', 'L', 'A', 'M', 'R', 'P'};
// A file of any other version is refused by load before anything is played.
constexpr uint32_t kVersion = 1;
// Header, all little-endian: 8 magic bytes, then a u32 version at 8, the host_i32 capacity at 12,
// the host_f32 capacity at 16, the state size at 20, the frame count at 24 and the body checksum
// at 28; 8 + 6 * 4 = 32 bytes.
constexpr std::size_t kHeaderSize = 32;
// Where finish seeks back to write the frame count, with the checksum right after it.
constexpr std::size_t kCountOffset = 24;
// Each recorded change names its word by a u16 index, so the word count, and with it the per-frame
// change count, must fit in 16 bits.
constexpr std::size_t kInputWords = TESSEL_HOST_I32_CAPACITY + TESSEL_HOST_F32_CAPACITY;
static_assert(kInputWords <= UINT16_MAX);

/** Every word of the host input, host_i32 first, as 32 bits. */
using InputWords = std::array<uint32_t, kInputWords>;

// Copies bytes instead of converting, so f32 words keep their exact bits and two inputs compare
// equal only when they are bitwise the same.
InputWords read_input(const ModuleLibrary& module) {
    InputWords words;
    std::memcpy(words.data(), module.host_i32().data(), TESSEL_HOST_I32_CAPACITY * 4);
    std::memcpy(words.data() + TESSEL_HOST_I32_CAPACITY, module.host_f32().data(), TESSEL_HOST_F32_CAPACITY * 4);
    return words;
}

void write_input(const ModuleLibrary& module, const InputWords& words) {
    std::memcpy(module.host_i32().data(), words.data(), TESSEL_HOST_I32_CAPACITY * 4);
    std::memcpy(module.host_f32().data(), words.data() + TESSEL_HOST_I32_CAPACITY, TESSEL_HOST_F32_CAPACITY * 4);
}

void put_u16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}

void put_u32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// No bounds check: callers keep at + 4 within bytes, which load's walk over the frames makes hold
// for the Player's reads.
uint32_t get_u32(std::string_view bytes, std::size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return v;
}

uint16_t get_u16(std::string_view bytes, std::size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8));
}

// The recorder extends the hash write by write and the Player hashes the whole body at once, so
// the two agree only while extending piece by piece gives the hash of the joined bytes.
uint32_t checksum(uint32_t hash, std::string_view bytes) { return tessel::fnv1a_extend(hash, bytes); }

/** The trace of the frame the module has just drawn. */
uint32_t frame_trace(const ModuleLibrary& module) {
    return tessel::current_render_trace(module.cmd_i32(), module.cmd_f32(), module.cmd_u8());
}

constexpr const char* kNoSnapshot = "the module does not export its replay state snapshot";

}  // namespace

// ---------------------------------------------------------------------------------------------
// Recorder

/** Writes the file as the run goes; the frame count and checksum go into the header at the end, so a
 *  file cut short by a crash is refused when played. */
class ReplaySession::Recorder {
public:
    // A module without a snapshot fails before fopen, so no file is created for it.
    Recorder(const ModuleLibrary& module, const fs::path& path) : module_(module), path_(path) {
        if (module.state_record_size() <= 0) {
            error_ = kNoSnapshot;
            return;
        }
        file_ = std::fopen(path.c_str(), "wb");
        if (file_ == nullptr) error_ = std::strerror(errno);
    }
    ~Recorder() {
        if (file_ != nullptr) std::fclose(file_);
    }
    const std::string& error() const { return error_; }

    // The header goes out with a zero frame count and checksum and stays out of the checksum; the
    // state that follows is the first body part hashed.
    void start() {
        std::vector<uint8_t> state;
        if (!module_.write_state_record(state)) {
            fail("the module did not write its state");
            return;
        }
        std::string header(kMagic, sizeof kMagic);
        put_u32(header, kVersion);
        put_u32(header, TESSEL_HOST_I32_CAPACITY);
        put_u32(header, TESSEL_HOST_F32_CAPACITY);
        put_u32(header, static_cast<uint32_t>(state.size()));
        put_u32(header, 0);  // frame count and checksum: written by finish
        put_u32(header, 0);
        write(header, false);
        write(std::string_view(reinterpret_cast<const char*>(state.data()), state.size()), true);
    }

    // The input is held until rendered, so each record pairs the input read before a tick with the
    // trace of the frame drawn after it.
    void input() { pending_ = read_input(module_); }

    // Record: a u32 trace, a u16 count, then for each changed word a u16 index and its u32 value.
    // Example: if only word 5 changed, to 7, the record takes 6 + 6 = 12 bytes. The first frame is
    // compared with the zeroed previous_.
    void rendered() {
        std::string frame;
        put_u32(frame, frame_trace(module_));
        std::string changes;
        uint16_t changed = 0;
        for (std::size_t i = 0; i < kInputWords; ++i) {
            if (pending_[i] == previous_[i]) continue;
            put_u16(changes, static_cast<uint16_t>(i));
            put_u32(changes, pending_[i]);
            ++changed;
        }
        put_u16(frame, changed);
        write(frame + changes, true);
        // Later frames record only what changed since this one, so the Player must apply the
        // changes onto the input it has built up.
        previous_ = pending_;
        ++frames_;
    }

    // After any earlier error the header keeps its zero count and checksum, and the reason is
    // printed instead.
    bool finish() {
        if (error_.empty()) {
            std::string tail;
            put_u32(tail, frames_);
            put_u32(tail, checksum_);
            if (std::fseek(file_, kCountOffset, SEEK_SET) != 0) fail(std::strerror(errno));
            write(tail, false);
        }
        // fclose flushes buffered bytes and can fail doing so, but a reason found earlier takes
        // precedence.
        if (file_ != nullptr && std::fclose(file_) != 0 && error_.empty()) error_ = std::strerror(errno);
        file_ = nullptr;
        if (!error_.empty()) {
            std::fprintf(stderr, "pellam-marble-wall: cannot record the replay %s: %s\n", path_.c_str(),
                         error_.c_str());
            return false;
        }
        return true;
    }

private:
    void fail(const std::string& why) {
        if (error_.empty()) error_ = why;
    }
    // Once an error is set, every later write is skipped, checksum included; body marks the bytes
    // that count in the checksum.
    void write(std::string_view bytes, bool body) {
        if (!error_.empty()) return;
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) fail(std::strerror(errno));
        if (body) checksum_ = checksum(checksum_, bytes);
    }

    const ModuleLibrary& module_;
    fs::path path_;
    std::FILE* file_ = nullptr;
    std::string error_;
    InputWords pending_{}, previous_{};
    uint32_t frames_ = 0;
    uint32_t checksum_ = TESSEL_FNV1A_OFFSET_BASIS;
};

// ---------------------------------------------------------------------------------------------
// Player

/** A replay file read whole and checked before anything runs; frames are decoded as they are played. */
class ReplaySession::Player {
public:
    // The whole file is read and checked here; error_ holds the first problem found.
    Player(const ModuleLibrary& module, const fs::path& path) : module_(module), path_(path) {
        if (auto problem = load()) error_ = *problem;
    }
    const std::string& error() const { return error_; }

    // After a successful load the state lies within the bytes right after the header; at_ then
    // points at the first frame record, even when the module refuses the state.
    void start() {
        const auto* state = reinterpret_cast<const uint8_t*>(bytes_.data()) + kHeaderSize;
        if (!module_.restore_state_record(std::span<const uint8_t>(state, state_size_))) {
            error_ = "the module refused the recorded state";
        }
        at_ = kHeaderSize + state_size_;
    }

    void input(int32_t frame) {
        // On an error, after a divergence, or once frame is past the recorded count, the module is
        // asked to quit and no record is read. A negative frame converts to a large unsigned value
        // and quits too.
        if (!error_.empty() || diverged_ || static_cast<uint32_t>(frame) > frames_) {
            module_.host_i32()[TESSEL_HOST_I32_QUIT_REQUESTED] = 1;
            return;
        }
        expected_trace_ = get_u32(bytes_, at_);
        const uint16_t changed = get_u16(bytes_, at_ + 4);
        at_ += 6;
        // Each change lands on input_, which still holds every word set by earlier frames,
        // matching the recorder's diff against its previous_.
        for (uint16_t i = 0; i < changed; ++i, at_ += 6) input_[get_u16(bytes_, at_)] = get_u32(bytes_, at_ + 2);
        write_input(module_, input_);
        if (quit_frame_ == 0 && input_[TESSEL_HOST_I32_QUIT_REQUESTED] != 0) quit_frame_ = static_cast<uint32_t>(frame);
    }

    // After a divergence played_ stops counting, so it stays the number of the frame that
    // differed.
    void rendered() {
        if (!error_.empty() || diverged_) return;
        ++played_;
        const uint32_t trace = frame_trace(module_);
        if (trace != expected_trace_) {
            diverged_ = true;
            actual_trace_ = trace;
        }
    }

    bool finish() const {
        if (!error_.empty()) {
            std::fprintf(stderr, "pellam-marble-wall: cannot play the replay %s: %s\n", path_.c_str(), error_.c_str());
            return false;
        }
        if (diverged_) {
            std::printf("frame %u of %u differs: render trace %08x, recorded %08x\n", played_, frames_, actual_trace_,
                        expected_trace_);
            return false;
        }
        // A run that ended early proves nothing about the frames it did not play.
        if (played_ < frames_) {
            const std::string why = quit_frame_ != 0
                                        ? "the recorded input of frame " + std::to_string(quit_frame_) + " asks to quit"
                                        : std::string("the run was ended early");
            std::printf("only %u of %u frames were played (%s); those match\n", played_, frames_, why.c_str());
            return false;
        }
        std::printf("all %u frames match\n", frames_);
        return true;
    }

private:
    /** Reads and checks the whole file; what is wrong with it, or none. */
    std::optional<std::string> load() {
        if (module_.state_record_size() <= 0) return kNoSnapshot;
        std::error_code ec;
        const auto size = fs::file_size(path_, ec);
        if (ec) return ec.message();
        // Files over 2^31 bytes are refused before the whole file is read into memory.
        if (size > (std::size_t{1} << 31)) return std::string("it is too large to be a replay file");
        std::ifstream in(path_, std::ios::binary);
        bytes_.resize(size);
        if (!in.read(bytes_.data(), static_cast<std::streamsize>(size))) return std::string("it cannot be read");

        // The checks run in this order: magic, version, input shape, checksum, state size, frame
        // structure; the first failure is the reason given.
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
        frames_ = get_u32(bytes_, 24);
        const std::string_view body = std::string_view(bytes_).substr(kHeaderSize);
        if (checksum(TESSEL_FNV1A_OFFSET_BASIS, body) != get_u32(bytes_, 28)) {
            return std::string("it is truncated or corrupted (its checksum does not match)");
        }
        // state_record_size is above 0 here, since the first check in load returns otherwise, so
        // the cast keeps its value.
        if (const int32_t own = module_.state_record_size(); state_size_ != static_cast<uint32_t>(own)) {
            return "it records a module state of " + std::to_string(state_size_) + " bytes; this module's has " +
                   std::to_string(own);
        }
        // The structure is checked too: a file with a matching checksum may still have been written wrong.
        std::size_t at = kHeaderSize + std::size_t{state_size_};
        if (bytes_.size() < at) return std::string("it is truncated or corrupted (the state is cut short)");
        // Each frame needs a 6-byte head and then 6 bytes per change; every index must name a
        // word, so input_ is never indexed out of range during play.
        for (uint32_t frame = 1; frame <= frames_; ++frame) {
            if (bytes_.size() < at + 6) return "it is truncated or corrupted (frame " + std::to_string(frame) + ")";
            const std::size_t changes = get_u16(bytes_, at + 4);
            at += 6;
            // at is at most the size here, so the subtraction cannot wrap; changes * 6 is at most
            // 393210.
            if (bytes_.size() - at < changes * 6)
                return "it is truncated or corrupted (frame " + std::to_string(frame) + ")";
            for (std::size_t i = 0; i < changes; ++i, at += 6) {
                if (get_u16(bytes_, at) >= kInputWords) {
                    return "it is corrupted (frame " + std::to_string(frame) + " changes no input word)";
                }
            }
        }
        if (at != bytes_.size()) {
            // The checksum leaves the header out: a frame count lowered there must not pass for a whole run.
            uint32_t held = frames_;
            // Counts the well-formed records after the last one the header counts. Example: a
            // header of 2 over 3 whole records ends with held at 3 and at on the end.
            while (bytes_.size() - at >= 6 && (bytes_.size() - at - 6) / 6 >= get_u16(bytes_, at + 4)) {
                at += 6 + std::size_t{get_u16(bytes_, at + 4)} * 6;
                ++held;
            }
            if (at != bytes_.size()) return std::string("it is corrupted (bytes after the last frame)");
            return "it is corrupted (its header counts " + std::to_string(frames_) + " frames, but it holds " +
                   std::to_string(held) + ")";
        }
        return std::nullopt;
    }

    const ModuleLibrary& module_;
    fs::path path_;
    std::string bytes_;
    std::string error_;
    uint32_t state_size_ = 0, frames_ = 0, played_ = 0;
    std::size_t at_ = 0;
    InputWords input_{};
    uint32_t expected_trace_ = 0, actual_trace_ = 0;
    uint32_t quit_frame_ = 0;  // the first frame whose recorded input asks to quit; 0 when none does
    bool diverged_ = false;
};

// ---------------------------------------------------------------------------------------------
// Session

ReplaySession::ReplaySession(const ModuleLibrary& module, const Options& options) {
    // A recorder that cannot open its file marks the session not ready but does not stop the
    // player from being set up and checked.
    if (!options.record_replay.empty()) {
        recorder_ = std::make_unique<Recorder>(module, options.record_replay);
        if (!recorder_->error().empty()) {
            std::fprintf(stderr, "pellam-marble-wall: cannot record the replay %s: %s\n", options.record_replay.c_str(),
                         recorder_->error().c_str());
            ready_ = false;
        }
    }
    if (!options.play_replay.empty()) {
        player_ = std::make_unique<Player>(module, options.play_replay);
        if (!player_->error().empty()) {
            // finish prints the load problem, the comma gives ready_ the value false, and the
            // return leaves the private folder unopened.
            ready_ = (player_->finish(), false);
            return;
        }
        // The run's saves would overwrite the player's own wall with the recorded one.
        if (options.storage.empty()) {
            // open(false) gives an empty folder; private_storage_ lives as long as the session,
            // and the folder with it.
            if (auto opened = private_storage_.open(false); !opened.ok()) {
                std::fprintf(stderr, "pellam-marble-wall: cannot play the replay %s: %s\n", options.play_replay.c_str(),
                             opened.error().c_str());
                ready_ = false;
            }
        }
    }
}

// Defined here, where Recorder and Player are complete, because unique_ptr needs their full types
// to destroy them.
ReplaySession::~ReplaySession() = default;

// Recording and playing can run in one session; the recorder always goes first.
void ReplaySession::start() {
    if (recorder_) recorder_->start();
    if (player_) player_->start();
}

void ReplaySession::input(int32_t frame) {
    if (recorder_) recorder_->input();
    if (player_) player_->input(frame);
}

void ReplaySession::rendered() {
    if (recorder_) recorder_->rendered();
    if (player_) player_->rendered();
}

bool ReplaySession::finish() {
    bool ok = true;
    // finish is called before the &&, so each part runs and prints its outcome even when an
    // earlier one failed.
    if (recorder_) ok = recorder_->finish() && ok;
    if (player_) ok = player_->finish() && ok;
    return ok;
}

}  // namespace host
