// Replay files: the recording and playing of a run through the module library; the file format and
// its checks are in replay_format.cpp.
//
// Sections: input; recorder; player; session.
#include "host/replay_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "host/replay_format.hpp"
#include "tessel/module.h"
#include "tessel_dynload/tessel_dynload.hpp"

namespace host {

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Input

using replay::InputWords;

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

    void start() {
        std::vector<uint8_t> state;
        if (!module_.write_state_record(state)) {
            fail("the module did not write its state");
            return;
        }
        write(replay::file_header(static_cast<uint32_t>(state.size())), false);
        write(std::string_view(reinterpret_cast<const char*>(state.data()), state.size()), true);
    }

    void input() { pending_ = read_input(module_); }

    void rendered() {
        write(replay::frame_record(frame_trace(module_), pending_, previous_), true);
        previous_ = pending_;
        ++frames_;
    }

    bool finish() {
        if (error_.empty()) {
            if (std::fseek(file_, replay::kCountOffset, SEEK_SET) != 0) fail(std::strerror(errno));
            write(replay::header_tail(frames_, checksum_), false);
        }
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
    void write(std::string_view bytes, bool body) {
        if (!error_.empty()) return;
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) fail(std::strerror(errno));
        if (body) checksum_ = replay::checksum(checksum_, bytes);
    }

    const ModuleLibrary& module_;
    fs::path path_;
    std::FILE* file_ = nullptr;
    std::string error_;
    InputWords pending_{}, previous_{};
    uint32_t frames_ = 0;
    uint32_t checksum_ = replay::kChecksumStart;
};

// ---------------------------------------------------------------------------------------------
// Player

/** Plays a file checked before anything runs (replay_format.hpp), frame by frame. */
class ReplaySession::Player {
public:
    Player(const ModuleLibrary& module, const fs::path& path) : module_(module), path_(path) {
        if (module.state_record_size() <= 0) {
            error_ = kNoSnapshot;
        } else if (auto problem = playback_.load(path, module.state_record_size())) {
            error_ = *problem;
        }
    }
    const std::string& error() const { return error_; }

    void start() {
        if (!module_.restore_state_record(playback_.state())) error_ = "the module refused the recorded state";
    }

    void input() {
        if (!error_.empty() || !playback_.more()) {
            module_.host_i32()[TESSEL_HOST_I32_QUIT_REQUESTED] = 1;
            return;
        }
        playback_.next(input_);
        write_input(module_, input_);
    }

    void rendered() {
        if (error_.empty()) playback_.rendered(frame_trace(module_));
    }

    bool finish() const {
        if (!error_.empty()) {
            std::fprintf(stderr, "pellam-marble-wall: cannot play the replay %s: %s\n", path_.c_str(), error_.c_str());
            return false;
        }
        const replay::Verdict verdict = playback_.verdict();
        std::printf("%s\n", verdict.line.c_str());
        return verdict.passed;
    }

private:
    const ModuleLibrary& module_;
    fs::path path_;
    replay::Playback playback_;
    std::string error_;
    InputWords input_{};
};

// ---------------------------------------------------------------------------------------------
// Session

ReplaySession::ReplaySession(const ModuleLibrary& module, const Options& options) {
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
            ready_ = (player_->finish(), false);
            return;
        }
        // The run's saves would overwrite the player's own wall with the recorded one.
        if (options.storage.empty()) {
            if (auto opened = private_storage_.open(false); !opened.ok()) {
                std::fprintf(stderr, "pellam-marble-wall: cannot play the replay %s: %s\n", options.play_replay.c_str(),
                             opened.error().c_str());
                ready_ = false;
            }
        }
    }
}

ReplaySession::~ReplaySession() = default;

void ReplaySession::start() {
    if (recorder_) recorder_->start();
    if (player_) player_->start();
}

void ReplaySession::input(int32_t) {
    if (recorder_) recorder_->input();
    if (player_) player_->input();
}

void ReplaySession::rendered() {
    if (recorder_) recorder_->rendered();
    if (player_) player_->rendered();
}

bool ReplaySession::finish() {
    bool ok = true;
    if (recorder_) ok = recorder_->finish() && ok;
    if (player_) ok = player_->finish() && ok;
    return ok;
}

}  // namespace host
