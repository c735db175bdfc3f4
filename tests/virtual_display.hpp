// A private X server for tests that need a display: Xvfb started by the test itself on a display
// number it finds free (it reports the number through -displayfd), so tests running side by side each
// have their own, and no test depends on the display of whoever runs it. The server ends with the
// object, or with the test process.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace testdisplay {

class VirtualDisplay {
public:
    /** Starts Xvfb with one screen of width x height at 24 bits. */
    VirtualDisplay(int width, int height) {
        int pipe_fds[2];
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
            error_ = "no pipe for the display number";
            return;
        }
        // The server's end, without close-on-exec; everything the child needs is built before fork.
        const int report_fd = ::fcntl(pipe_fds[1], F_DUPFD, 10);
        const std::string fd_text = std::to_string(report_fd);
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        // -noreset: the server would otherwise reset, refusing connections for a moment, whenever its
        // last client leaves, as it does between two tests.
        std::vector<const char*> argv = {"Xvfb",         "-displayfd", fd_text.c_str(), "-screen",  "0",
                                         screen.c_str(), "-nolisten",  "tcp",           "-noreset", nullptr};
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the test
            if (::getppid() != parent) ::_exit(127);
            const int null_fd = ::open("/dev/null", O_RDWR);
            ::dup2(null_fd, STDIN_FILENO);
            ::dup2(null_fd, STDOUT_FILENO);
            ::dup2(null_fd, STDERR_FILENO);
            ::execvp(argv[0], const_cast<char* const*>(argv.data()));
            ::_exit(127);
        }
        ::close(report_fd);
        ::close(pipe_fds[1]);
        if (pid_ < 0) {
            ::close(pipe_fds[0]);
            error_ = "cannot start Xvfb";
            return;
        }
        // The number arrives once the server accepts connections; end of file means it failed.
        std::string number;
        char c = 0;
        while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(pipe_fds[0]);
        if (number.empty()) {
            error_ = "Xvfb did not start (is the xvfb package installed?)";
            stop();
            return;
        }
        name_ = ":" + number;
    }

    ~VirtualDisplay() { stop(); }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool ok() const { return !name_.empty(); }
    /** The DISPLAY value, ":N". */
    const std::string& name() const { return name_; }
    const std::string& error() const { return error_; }

private:
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    pid_t pid_ = -1;
    std::string name_;
    std::string error_;
};

extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

/** While alive, allocations of this thread are not leak-checked: opening a window makes SDL start a
 *  desktop-bus connection whose library keeps its memory until the process ends, and its records
 *  would read as our leaks. No effect without the leak checker. */
class LeaksOfTheDesktopBusIgnored {
public:
    LeaksOfTheDesktopBusIgnored() {
        if (__lsan_disable != nullptr) __lsan_disable();
    }
    ~LeaksOfTheDesktopBusIgnored() {
        if (__lsan_enable != nullptr) __lsan_enable();
    }
    LeaksOfTheDesktopBusIgnored(const LeaksOfTheDesktopBusIgnored&) = delete;
    LeaksOfTheDesktopBusIgnored& operator=(const LeaksOfTheDesktopBusIgnored&) = delete;
};

/** The display of this whole test process, started on first use and left to end with the process:
 *  libraries that keep a connection to it never see it go away. */
inline const VirtualDisplay& process_display(int width = 1024, int height = 768) {
    static const VirtualDisplay* display = new VirtualDisplay(width, height);
    return *display;
}

}  // namespace testdisplay
