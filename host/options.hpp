// Command-line options of the host program.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace host {

struct Options {
    bool headless = false;
    int32_t frames = -1;     // frames to run; -1 until the window closes
    std::string screenshot;  // PNG written after the last frame
    std::string storage;     // preference root
    std::string module;      // module library
    std::string assets;      // asset directory
    std::string record_audio;  // WAV file of the run's sound (with --headless and --frames)
    std::string wall;        // --wall: a code, a capture or a text file holding a code
    std::string check_wall;  // --check-wall: the same, reported on instead of played
    std::string captures;    // folder for F12 captures
    std::string record_replay;  // --record-replay: replay file written by this run
    std::string play_replay;    // --play-replay: replay file played headless and checked frame by frame
    bool watch = false;         // --watch: swap in new builds of the module while running
    bool mute = false;
    bool fullscreen = false;
    bool profile = false;  // time the entry points and the steps of a tick, print a table at exit
    int32_t atlas_page_size = 0;  // --atlas-page-size: side of the sprite atlas pages; 0: the runtime's own
    bool version = false;
    bool help = false;
};

/** Parses argv; an error text for an unknown option or a missing or malformed value. */
struct ParsedOptions {
    std::optional<Options> options;
    std::string error;
};
ParsedOptions parse_options(std::span<char* const> args);

/** The --help text. */
const char* usage();

}  // namespace host
