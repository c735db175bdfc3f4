// The host where a new user's session goes wrong: the display lost under it, a window that does not
// fit the screen, a broken module file, an unwritable screenshot or storage folder, probe files left
// by killed runs, an assets folder or a bare module name taken at their word, the ways a desktop
// program is told to end, a crash, and random command lines.
#include <elf.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <random>
#include <set>

#include "host_process.hpp"

namespace {

using namespace host_testing;
using namespace std::chrono_literals;

constexpr auto kHang = 20s;  // a run that has not ended by then hangs

fs::path saved_wall(const fs::path& storage) { return storage / "pellam_marble_wall" / "wall.ascii"; }

class HostFailures : public HostTest {};

TEST_F(HostFailures, ALostDisplayEndsTheProgramPromptlyAfterSaving) {
    ASSERT_TRUE(have("Xvfb") && have("xdotool")) << "Xvfb and xdotool are needed (scripts/setup.sh installs them)";
    // windowclose destroys the window (the next request on it fails); windowkill breaks the connection.
    for (const char* how : {"windowclose", "windowkill"}) {
        VirtualDisplay display(1920, 1080, dir_);
        ASSERT_TRUE(display.ok());
        const fs::path storage = dir_ / how;
        auto host = start({"--storage", storage.string()}, display.name());
        const std::string window = display.host_window();
        ASSERT_FALSE(window.empty()) << output();
        display.xdotool(std::string(how) + " " + window);
        const std::optional<int> status = host->wait_for(kHang);
        ASSERT_TRUE(status.has_value()) << how << ": the program hangs";
        EXPECT_TRUE(WIFEXITED(*status)) << how;
        EXPECT_NE(output().find("pellam-marble-wall: the "), std::string::npos) << how << ": " << output();
        EXPECT_TRUE(fs::exists(saved_wall(storage))) << how << ": " << output();
    }
}

TEST_F(HostFailures, TheWindowLiesWithinASmallerScreenCentred) {
    ASSERT_TRUE(have("Xvfb") && have("xdotool")) << "Xvfb and xdotool are needed (scripts/setup.sh installs them)";
    VirtualDisplay display(1920, 1080, dir_);
    ASSERT_TRUE(display.ok());
    auto host = start({"--storage", (dir_ / "store").string()}, display.name());
    ASSERT_FALSE(display.host_window().empty()) << output();
    // The module asks for 900 units high at the screen's aspect ratio: 1600 x 900. The new size and
    // position reach the server as two requests: wait for both.
    int x = 0, y = 0, w = 0, h = 0;
    eventually([&] {
        // Found again each time: the first window SDL maps may be replaced by its renderer.
        const std::string g = display.xdotool("getwindowgeometry --shell " + display.host_window());
        std::sscanf(g.c_str(), "WINDOW=%*d\nX=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d", &x, &y, &w, &h);
        return w == 1600 && x == (1920 - w) / 2;
    });
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(1600, 900));
    EXPECT_EQ(std::make_pair(x, y), std::make_pair((1920 - w) / 2, (1080 - h) / 2));
    EXPECT_TRUE(x >= 0 && y >= 0 && x + w <= 1920 && y + h <= 1080) << x << "," << y << " " << w << "x" << h;
    host->signal(SIGTERM);
    EXPECT_TRUE(host->wait_for(kHang).has_value());
}

TEST_F(HostFailures, ABrokenModuleFileIsNamedWithWhatIsWrong) {
    const std::string module = read_text(TESSEL_MODULE_PATH);
    ASSERT_GT(module.size(), 8192u);
    // The section header table is optional: a file without one, cut in the middle of its last loaded
    // segment, whose lost pages the loader would touch, is checked by its segments alone.
    const auto segments_cut_short = [&module] {
        Elf64_Ehdr header;
        std::memcpy(&header, module.data(), sizeof header);
        Elf64_Phdr last{};
        for (int i = 0; i < header.e_phnum; ++i) {
            Elf64_Phdr segment;
            std::memcpy(&segment, module.data() + header.e_phoff + i * sizeof segment, sizeof segment);
            if (segment.p_type == PT_LOAD && segment.p_offset + segment.p_filesz > last.p_offset + last.p_filesz) {
                last = segment;
            }
        }
        std::string cut = module.substr(0, last.p_offset + last.p_filesz / 2);
        std::fill_n(cut.begin() + offsetof(Elf64_Ehdr, e_shoff), 8, '\0');
        std::fill_n(cut.begin() + offsetof(Elf64_Ehdr, e_shnum), 4, '\0');  // and e_shstrndx
        return cut;
    };
    const struct {
        const char* name;
        std::string content;  // empty name of a folder: see below
        const char* says;
    } cases[] = {
        {"empty.so", "", "the file is empty"},
        {"text.so", "not a library\n", "it is not an ELF shared library"},
        {"magic.so", module.substr(0, 4), "the file is truncated"},
        {"header.so", module.substr(0, 63), "the file is truncated"},
        {"headers.so", module.substr(0, 200), "the file is truncated"},
        {"page.so", module.substr(0, 4096), "the file is truncated"},
        {"half.so", module.substr(0, module.size() / 2), "the file is truncated"},
        {"short.so", module.substr(0, module.size() - 1), "the file is truncated"},
        {"segments.so", segments_cut_short(), "the file is truncated: a segment runs past its end"},
    };
    for (const auto& c : cases) {
        std::ofstream(dir_ / c.name, std::ios::binary) << c.content;
        auto host = start({"--headless", "--frames", "1", "--module", (dir_ / c.name).string()});
        const std::optional<int> status = host->wait_for(kHang);
        ASSERT_TRUE(status.has_value()) << c.name;
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << c.name << " status " << *status;
        EXPECT_NE(output().find("cannot load the module " + (dir_ / c.name).string() + ": " + c.says),
                  std::string::npos)
            << c.name << ": " << output();
    }
    fs::create_directory(dir_ / "folder.so");
    auto host = start({"--headless", "--frames", "1", "--module", (dir_ / "folder.so").string()});
    const std::optional<int> status = host->wait_for(kHang);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2);
    EXPECT_NE(output().find("it is a directory"), std::string::npos) << output();
}

TEST_F(HostFailures, AScreenshotThatCannotBeWrittenIsAnError) {
    const fs::path shot = dir_ / "no-such-folder" / "shot.png";
    auto host =
        start({"--headless", "--frames", "2", "--screenshot", shot.string(), "--storage", (dir_ / "s").string()});
    const std::optional<int> status = host->wait_for(kHang);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0);
    EXPECT_NE(output().find("cannot write the screenshot " + shot.string()), std::string::npos) << output();
    EXPECT_FALSE(fs::exists(shot));
}

TEST_F(HostFailures, TheAssetsOptionNamesTheAssetsFolderItself) {
    // A copy under another name, in a folder with no assets folder beside it.
    const fs::path art = dir_ / "deep" / "art";
    fs::create_directories(art.parent_path());
    fs::copy(fs::path(TESSEL_SOURCE_DIR) / "assets", art, fs::copy_options::recursive);
    auto host = start({"--headless", "--frames", "30", "--assets", art.string(), "--storage", (dir_ / "s").string()});
    const std::optional<int> status = host->wait_for(kHang);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << output();
    EXPECT_EQ(output().find("failed"), std::string::npos) << output();
    EXPECT_TRUE(fs::exists(art / "pieces"));  // the copy is left as it was

    auto missing = start({"--headless", "--frames", "1", "--assets", (dir_ / "none").string()});
    ASSERT_TRUE(missing->wait_for(kHang).has_value());
    EXPECT_NE(output().find("the assets folder " + (dir_ / "none").string() + " is not a folder"), std::string::npos)
        << output();
}

TEST_F(HostFailures, ABareModuleNameIsTheFileInTheWorkingDirectory) {
    // A file of the name of a library the loader would find on its own search path.
    std::ofstream(dir_ / "libtessel_dynload.so") << "not a library\n";
    auto host = start({"--headless", "--frames", "1", "--module", "libtessel_dynload.so"}, {}, dir_);
    ASSERT_TRUE(host->wait_for(kHang).has_value());
    EXPECT_NE(output().find("cannot load the module " + (dir_ / "libtessel_dynload.so").string() +
                            ": it is not an ELF shared library"),
              std::string::npos)
        << output();

    fs::copy_file(TESSEL_MODULE_PATH, dir_ / "module.so");
    auto good = start({"--headless", "--frames", "2", "--module", "module.so", "--storage", "s"}, {}, dir_);
    const std::optional<int> status = good->wait_for(kHang);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << output();
}

// Every ordinary end saves as on quit: the module writes the wall.
TEST_F(HostFailures, TerminationSignalsSaveAsOnQuit) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        const fs::path storage = dir_ / std::to_string(sig);
        auto host = start({"--headless", "--storage", storage.string()});
        // The storage check makes the namespace folder once the signals are handled.
        ASSERT_TRUE(eventually([&] { return fs::exists(storage / "pellam_marble_wall"); })) << output();
        host->signal(sig);
        const std::optional<int> status = host->wait_for(kHang);
        ASSERT_TRUE(status.has_value()) << sig;
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << sig << " status " << *status;
        EXPECT_TRUE(fs::exists(saved_wall(storage))) << sig << ": " << output();
    }
}

TEST_F(HostFailures, AnUnwritableStorageFolderCostsTheSavesNotTheToy) {
    std::ofstream(dir_ / "a-file") << "where a folder should be";
    auto host = start({"--headless", "--frames", "120", "--storage", (dir_ / "a-file" / "store").string()});
    const std::optional<int> status = host->wait_for(kHang);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << output();
    const std::string out = output();
    const std::string says = "pellam-marble-wall: nothing will be saved: cannot create ";
    const std::size_t first = out.find(says);
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find(says, first + 1), std::string::npos) << out;  // said once
}

// Probe files of a write check that killed runs left in the storage are removed; the check of a run
// that ends leaves none of its own.
TEST_F(HostFailures, ProbeFilesOfKilledRunsAreRemoved) {
    const fs::path values = dir_ / "store" / "pellam_marble_wall";
    fs::create_directories(values);
    for (const char* name : {".write-check-a1B2c3", ".write-check-XXXXXX", ".write-check-zz9Q0w", ".a-note"}) {
        std::ofstream(values / name) << "ok";
    }
    auto host = start({"--headless", "--frames", "2", "--storage", (dir_ / "store").string()});
    const std::optional<int> status = host->wait_for(kHang);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << output();
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(values)) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{".a-note", "marbles.i32", "sound.i32", "wall.ascii"}));
}

// A crash saves as on quit where the module's state is whole: on the frame loop's thread between two
// frames, or on another thread (the frame loop then stops before it enters the module again); not when
// it comes inside the module. Either way the program says so, ends by the signal and leaves none of its
// private folders behind.
TEST_F(HostFailures, ACrashSavesAsOnQuitWhereTheModuleIsWhole) {
    enum class Where { between_frames, other_thread, in_module };
    struct Case {
        const char* what;
        Where where;
        const char* module;
        int signal;
        const char* name;
        bool saved;
    };
    const Case cases[] = {
        {"the frame loop's thread between frames", Where::between_frames, TESSEL_MODULE_PATH, SIGSEGV, "SIGSEGV", true},
        {"another thread", Where::other_thread, TESSEL_MODULE_PATH, SIGBUS, "SIGBUS", true},
        {"inside the module", Where::in_module, VARIANT_MODULE_CRASHES, SIGILL, "SIGILL", false},
    };
    fs::create_directories(dir_ / "tmp");
    env_.push_back("TMPDIR=" + (dir_ / "tmp").string());
    // Under AddressSanitizer the program's own handlers see these signals, as in a plain build, and the
    // signal raised again ends it instead of the sanitizer's report.
    env_.push_back("ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:detect_leaks=0");
    for (const Case& c : cases) {
        const fs::path storage = dir_ / ("store-" + std::string(c.name));
        // Watching, the headless run waits between frames as a window would, and keeps private copies.
        auto host =
            start({"--headless", "--frames", "100000", "--module", c.module, "--storage", storage.string(), "--watch"});
        const pid_t pid = host->pid();
        const fs::path task = "/proc/" + std::to_string(pid) + "/task";
        if (c.where != Where::in_module) {
            ASSERT_TRUE(eventually([&] { return output().find("for new builds") != std::string::npos; })) << output();
        }
        if (c.where == Where::other_thread) {
            // A thread that takes the signal, not the frame loop's.
            pid_t other = 0;
            for (const auto& entry : fs::directory_iterator(task)) {
                const pid_t tid = std::stoi(entry.path().filename().string());
                const std::string status = read_text(entry.path() / "status");
                const std::size_t at = status.find("SigBlk:");
                const unsigned long long blocked = std::stoull(status.substr(at + 7), nullptr, 16);
                if (tid != pid && (blocked & (1ull << (c.signal - 1))) == 0) other = tid;
            }
            ASSERT_NE(other, 0) << c.what;
            ::syscall(SYS_tgkill, pid, other, c.signal);
        }
        if (c.where == Where::between_frames) {
            // Stopped until the frame loop's thread is caught sleeping between frames (in clock_nanosleep).
            const fs::path thread = task / std::to_string(pid);
            ASSERT_TRUE(eventually([&] {
                host->signal(SIGSTOP);
                eventually([&] { return read_text(thread / "stat").find(") T ") != std::string::npos; });
                const bool sleeping =
                    read_text(thread / "syscall").starts_with(std::to_string(SYS_clock_nanosleep) + " ");
                if (sleeping) ::syscall(SYS_tgkill, pid, pid, c.signal);
                host->signal(SIGCONT);
                return sleeping;
            })) << c.what;
        }
        const std::optional<int> status = host->wait_for(kHang);
        ASSERT_TRUE(status.has_value()) << c.what << ": the program hangs";
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal) << c.what << " status " << *status;
        const std::string out = output();
        EXPECT_NE(out.find("the program crashed (" + std::string(c.name) + "); saving as on quit"), std::string::npos)
            << c.what << ": " << out;
        EXPECT_NE(out.find(c.saved ? "saved; ending" : "nothing could be saved"), std::string::npos)
            << c.what << ": " << out;
        EXPECT_EQ(fs::exists(saved_wall(storage)), c.saved) << c.what << ": " << out;
        EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << c.what << ": private folders stayed behind";
    }
}

// Random command lines from the options, their values and junk: the program answers every one with an
// exit status, never a crash.
TEST_F(HostFailures, RandomCommandLinesNeverCrashTheProgram) {
    const fs::path junk = dir_ / "junk.so";
    std::ofstream(junk) << "\x7f"
                           "ELF junk";
    const std::vector<std::string> words = {
        "--headless",
        "--frames",
        "--screenshot",
        "--storage",
        "--module",
        "--assets",
        "--mute",
        "--fullscreen",
        "--version",
        "--help",
        "-h",
        "--",
        "-",
        "",
        "0",
        "1",
        "3",
        "-1",
        "2147483648",
        "99999999999999999999",
        "x",
        "--frames=2",
        std::string(300, 'a'),
        "/",
        "/dev/null",
        "/nonexistent/x",
        junk.string(),
        (dir_ / "s").string(),
        (dir_ / "shot.png").string(),
        dir_.string(),
        "\xff\xfe",
        "%s%n",
    };
    std::mt19937 random(20261212);
    for (int round = 0; round < 40; ++round) {
        // Always bounded: headless and a few frames first; later words may override them.
        std::vector<std::string> args = {"--headless", "--frames", "2"};
        const int count = static_cast<int>(random() % 7);
        for (int i = 0; i < count; ++i) args.push_back(words[random() % words.size()]);
        for (std::size_t i = 0; i + 1 < args.size(); ++i) {
            if (args[i] == "--frames" && args[i + 1] != "2" && args[i + 1] != "1" && args[i + 1] != "3")
                args[i + 1] = "1";
        }
        std::string line;
        for (const std::string& a : args) line += "'" + a + "' ";
        // Files the words name (a screenshot called "--headless") land in the test's folder.
        auto host = start(args, {}, dir_);
        const std::optional<int> status = host->wait_for(kHang);
        ASSERT_TRUE(status.has_value()) << line;
        EXPECT_TRUE(WIFEXITED(*status)) << line << " status " << *status << ": " << output();
    }
}

}  // namespace
