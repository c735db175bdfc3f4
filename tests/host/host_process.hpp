// Shared by the host tests: the host program started as a child with its output in a file, a virtual
// X display of a chosen size, and xdotool driving it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace host_testing {

namespace fs = std::filesystem;

inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/** A child process; killed when dropped. */
class Child {
public:
    /** Starts argv with the extra environment entries ("NAME=value"; "NAME=" with nothing after the
     *  equals sign removes NAME), standard output and error going to output_file. */
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& output_file,
          const fs::path& working_dir = {}) {
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            bool overridden = false;
            for (const std::string& extra : env) {
                if (entry.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0) overridden = true;
            }
            if (!overridden) environment.push_back(entry);
        }
        for (const std::string& extra : env) {
            if (extra.back() != '=') environment.push_back(extra);
        }
        std::vector<char*> args, envp;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
        args.push_back(nullptr);
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (!working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    pid_t pid() const { return pid_; }
    bool running() { return pid_ > 0 && !wait_for(std::chrono::milliseconds(0)); }
    void signal(int sig) const { ::kill(pid_, sig); }

    /** The wait status once the child has ended within limit; none while it still runs. */
    std::optional<int> wait_for(std::chrono::milliseconds limit) {
        if (status_) return status_;
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int status = 0;
            if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) return status_ = status;
            if (std::chrono::steady_clock::now() >= until) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

/** Waits up to limit for ready(); its last answer. */
template <class Ready>
bool eventually(Ready ready, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= until) return ready();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

/** Standard output of a shell command line. */
inline std::string shell(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    ::pclose(pipe);
    return out;
}

/** The first complete line of text that is a number, or empty. */
inline std::string display_number(const std::string& text) {
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        const std::string line = text.substr(start, end - start);
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) return line;
        start = end + 1;
    }
    return {};
}

/** An Xvfb server of one screen, width x height, on a free display number. */
class VirtualDisplay {
public:
    VirtualDisplay(int width, int height, const fs::path& scratch) {
        const fs::path number_file = scratch / "display-number";
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        // -displayfd 1: the server picks a free number and writes it to standard output. -noreset: it
        // keeps serving when its last client leaves, instead of refusing connections while it resets.
        server_.emplace(
            std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
            std::vector<std::string>{}, number_file);
        // The server's complaints about numbers in use go to the same file: the number is the line
        // of digits alone.
        eventually([&] { return !display_number(read_text(number_file)).empty() || !server_->running(); },
                   std::chrono::seconds(20));
        const std::string number = display_number(read_text(number_file));
        if (!number.empty()) name_ = ":" + number;
    }
    bool ok() const { return !name_.empty(); }
    /** ":N". */
    const std::string& name() const { return name_; }
    /** Runs xdotool with these arguments on this display; its output. */
    std::string xdotool(const std::string& args) const {
        return shell("DISPLAY=" + name_ + " xdotool " + args + " 2>&1");
    }
    /** The id of the host's window, waiting for it to be mapped and to stay the same for a moment (the
     *  first window SDL maps may be replaced by its renderer); empty when there never is one. */
    std::string host_window() const {
        auto find = [&] {
            std::string id = xdotool("search --onlyvisible --name 'Pellam Marble Wall'");
            id = id.substr(0, id.find('\n'));
            return !id.empty() && id.find_first_not_of("0123456789") == std::string::npos ? id : std::string();
        };
        std::string id;
        eventually([&] {
            id = find();
            if (id.empty()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return find() == id;
        });
        return id;
    }

private:
    std::optional<Child> server_;
    std::string name_;
};

/** A folder on a file system of its own, 64 KiB in memory, that fill() makes full: every later write
 *  of a byte fails with "No space left on device". Mounting needs the right to; without it ok() is
 *  false. Unmounted when dropped. */
class FullDisk {
public:
    explicit FullDisk(const fs::path& folder) : folder_(folder) {
        fs::create_directories(folder);
        mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") == 0;
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
    ~FullDisk() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    bool ok() const { return mounted_; }
    /** Takes all the space that is left with a file named .filler. */
    void fill() const {
        const int fd = ::open((folder_ / ".filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        const std::string block(4096, 'x');
        while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
        }
        while (fd >= 0 && ::write(fd, block.data(), 1) > 0) {
        }
        if (fd >= 0) ::close(fd);
    }

private:
    fs::path folder_;
    bool mounted_ = false;
};

inline bool have(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

/** A fresh folder for one test, removed afterwards. */
class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("pellam-host-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    /** The host with these arguments, sound off, without a display unless one is given. */
    std::unique_ptr<Child> start(std::vector<std::string> args, const std::string& display = {},
                                 const fs::path& working_dir = {}) {
        args.insert(args.begin(), TESSEL_HOST_PROGRAM);
        // Saves land in the test's folder unless the arguments say otherwise, never in a real home.
        std::vector<std::string> env{"SDL_AUDIODRIVER=dummy", "SDL_RENDER_DRIVER=software",
                                     "WAYLAND_DISPLAY=", "DISPLAY=" + display,
                                     "TESSEL_STORAGE_DIR=" + (dir_ / "default-storage").string()};
        // With a display, SDL's desktop-bus connection keeps memory until the process ends, which the
        // leak checker would take for leaks of ours.
        if (!display.empty()) env.push_back("ASAN_OPTIONS=detect_leaks=0");
        env.insert(env.end(), env_.begin(), env_.end());
        return std::make_unique<Child>(args, env, dir_ / "output.txt", working_dir);
    }
    std::string output() const { return read_text(dir_ / "output.txt"); }

    fs::path dir_;
    std::vector<std::string> env_;  // more environment entries for every start ("NAME=value")
};

}  // namespace host_testing
