// Replay files (--record-replay, --play-replay): the module's whole state after main, then for every
// rendered frame the host input that preceded its tick and the render trace of what it drew. Playing
// a file restores the state, feeds the same input and compares every frame's trace. The file format
// and the checks a file passes before it is played are in replay_format.hpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "host/module_library.hpp"
#include "host/options.hpp"
#include "host/private_storage.hpp"

namespace host {

/** Records or plays a replay as the options ask; does nothing without --record-replay or --play-replay. */
class ReplaySession {
public:
    /** Before the module's main: checks the module's snapshot entry points and opens (recording) or
     *  reads and checks (playing) the file. Playing keeps the module's saves in a private folder unless
     *  --storage names one. */
    ReplaySession(const ModuleLibrary& module, const Options& options);
    ~ReplaySession();
    ReplaySession(const ReplaySession&) = delete;
    ReplaySession& operator=(const ReplaySession&) = delete;

    /** False when the replay cannot be recorded or played; the reason is on standard error. */
    bool ready() const { return ready_; }

    /** After main: stores the module's state (recording) or puts the recorded state back (playing). */
    void start();

    /** After the host input of a frame was read: keeps it (recording) or replaces it by the recorded
     *  input, asking the module to quit once the recorded frames are spent or a frame differed. */
    void input(int32_t frame);

    /** After render: stores the frame (recording) or compares its render trace with the recorded one. */
    void rendered();

    /** After the last frame: completes the file (recording) or prints whether every frame matched
     *  (playing). False when the file could not be written, a frame differed or the run ended before
     *  the file's last frame. */
    bool finish();

private:
    class Recorder;
    class Player;

    std::unique_ptr<Recorder> recorder_;
    std::unique_ptr<Player> player_;
    PrivateStorage private_storage_;
    bool ready_ = true;
};

}  // namespace host
