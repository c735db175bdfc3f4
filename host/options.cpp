// Command-line options of the host program.
#include "host/options.hpp"

#include <charconv>
#include <string_view>

namespace host {

// Every option listed here has a branch in parse_options, which also takes -h for --help.
const char* usage() {
    return "Usage: pellam-marble-wall [options]\n"
           "Build a marble run on a pegboard wall.\n"
           "\n"
           "  --headless           render without a window (frames go to --screenshot)\n"
           "  --frames N           stop after N frames (saving as on quit)\n"
           "  --screenshot FILE    with --frames N: write the last frame to FILE as PNG\n"
           "  --storage DIR        keep the saved wall, slots and settings in DIR\n"
           "  --module FILE        load the module from FILE\n"
           "  --assets DIR         read images, sounds and fonts from DIR\n"
           "  --mute               play no sound\n"
           "  --record-audio FILE  with --headless and --frames N: write the N/60 seconds of sound to FILE (WAV)\n"
           "  --fullscreen         fill the screen\n"
           "  --profile            time main, tick, render and the steps of a tick; print a table of them at exit\n"
           "  --wall CODE|FILE     start on this wall: a wall code, a capture (PNG) or a text file holding a code\n"
           "  --check-wall CODE|FILE  say whether the code is valid and what wall it holds, then exit (2: not valid)\n"
           "  --captures DIR       keep F12 captures in DIR (default: $XDG_PICTURES_DIR, ~/Pictures or the storage folder)\n"
           "  --record-replay FILE record the run into FILE: the state after start-up, every frame's input and render trace\n"
           "  --play-replay FILE   play FILE headless and say whether every frame draws what was recorded (1: a frame differs)\n"
           "  --watch              when the module file changes, run the new build with the running state\n"
           "  --atlas-page-size N  keep sprites on atlas pages of N x N pixels (a power of two, 64 to 8192)\n"
           "  --version            print the version and exit\n"
           "  --help               print this text and exit\n"
           "\n"
           "In the window, F12 writes a capture: a PNG picture of the window that carries the wall's code.\n";
}

ParsedOptions parse_options(std::span<char* const> args) {
    Options o;
    // args[0] is the program name and is skipped; options may come in any order, and a repeated
    // option overwrites the earlier value.
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // Takes the next argument as this option's value and moves i past it, so the value is not
        // read again as an option; whatever follows is taken, even text starting with --. False
        // when the option is last, as in a trailing '--module'.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        if (arg == "--headless") {
            o.headless = true;
        } else if (arg == "--mute") {
            o.mute = true;
        } else if (arg == "--fullscreen") {
            o.fullscreen = true;
        } else if (arg == "--watch") {
            o.watch = true;
        } else if (arg == "--profile") {
            o.profile = true;
        } else if (arg == "--version") {
            o.version = true;
        } else if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--frames" || arg == "--atlas-page-size") {
            std::string text;
            int32_t n = 0;
            if (!value(text)) return {std::nullopt, std::string(arg) + " needs a number"};
            // from_chars takes no leading '+' or spaces and stops at the first non-digit, so
            // '12x', '+5' and ' 5' fail; '-3' and '0' parse but fail n < 1, and a value beyond
            // int32_t's range sets ec.
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
            if (ec != std::errc() || end != text.data() + text.size() || n < 1) {
                return {std::nullopt, std::string(arg) + " needs a positive number, not '" + text + "'"};
            }
            (arg == "--frames" ? o.frames : o.atlas_page_size) = n;
        } else if (arg == "--wall" || arg == "--check-wall") {
            // A value that is present but empty, as from --wall "", counts as missing.
            std::string& out = arg == "--wall" ? o.wall : o.check_wall;
            if (!value(out) || out.empty()) return {std::nullopt, std::string(arg) + " needs a wall code or a file"};
        } else if (arg == "--captures") {
            if (!value(o.captures) || o.captures.empty()) return {std::nullopt, "--captures needs a path"};
        } else if (arg == "--record-replay" || arg == "--play-replay") {
            std::string& out = arg == "--record-replay" ? o.record_replay : o.play_replay;
            if (!value(out) || out.empty()) return {std::nullopt, std::string(arg) + " needs a path"};
            // Playing a replay forces headless mode, so the --record-audio check below also
            // accepts --play-replay in place of --headless.
            if (arg == "--play-replay") o.headless = true;
        } else if (arg == "--record-audio") {
            if (!value(o.record_audio) || o.record_audio.empty()) return {std::nullopt, "--record-audio needs a path"};
        } else if (arg == "--screenshot" || arg == "--storage" || arg == "--module" || arg == "--assets") {
            std::string& out = arg == "--screenshot" ? o.screenshot
                               : arg == "--storage"  ? o.storage
                               : arg == "--module"   ? o.module
                                                     : o.assets;
            if (!value(out) || out.empty()) return {std::nullopt, std::string(arg) + " needs a path"};
        } else {
            return {std::nullopt, "unknown option '" + std::string(arg) + "'"};
        }
    }
    // These checks of option combinations run after the loop, so their order on the command line
    // does not matter; frames stays -1 unless --frames set it to 1 or more.
    if (!o.record_audio.empty() && (!o.headless || o.frames < 1)) {
        return {std::nullopt, "--record-audio needs --headless and --frames N"};
    }
    // The screenshot is of frame N: without it there is no last frame to write.
    if (!o.screenshot.empty() && o.frames < 1) return {std::nullopt, "--screenshot needs --frames N"};
    if (!o.record_replay.empty() && !o.play_replay.empty()) {
        return {std::nullopt, "--record-replay and --play-replay cannot be used together"};
    }
    // On success error is empty; on every failure above options is empty.
    return {o, {}};
}

}  // namespace host
