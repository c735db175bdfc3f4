// Saving as on quit when the program must end at once.
//
// The frame loop's thread is outside the module, busy inside it (or changing builds), or halted for
// good. A save from another thread first asks it to halt: it stops at its next halt point, or, when it
// is the thread that failed, it stopped where it failed, which is good for a save only outside the
// module. The crash handler does as little as a signal handler may: it wakes a thread started before
// any crash, waits for it a while, and ends the program by the signal.
#include "host/emergency_save.hpp"

#include <semaphore.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "host/crash_guard.hpp"

namespace host {

namespace {

namespace fs = std::filesystem;

enum FrameLoop : int { kOutside, kBusy, kHalted };

std::atomic<int> frame_loop{kOutside};
std::atomic<bool> halt_wanted{false};
std::atomic<pid_t> frame_loop_thread{0};

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};
constexpr int kFatalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];
struct sigaction previous_actions[kFatalCount];  // the default, or a sanitizer's report
/** How long a crashed thread waits for the save, and the save for the frame loop to halt. */
constexpr std::chrono::milliseconds kCrashWait{3000}, kCrashHalt{1000};

std::atomic<SaveHook> crash_save{nullptr};
sem_t rescue_wanted;
std::atomic<int> rescue_result{-1};  // -1 while the save runs, then 1 saved or 0 not
std::atomic_flag crashing = ATOMIC_FLAG_INIT;
alignas(16) char alternate_stack[64 * 1024];

std::mutex folders_mutex;
std::vector<fs::path>& folders() {
    static auto* list = new std::vector<fs::path>();  // never destroyed: a crash may come during exit
    return *list;
}

pid_t this_thread_id() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

[[noreturn]] void stop_for_good() {
    for (;;) ::pause();
}

/** Writes the texts to standard error with write(2), which a signal handler may call. */
void say(std::initializer_list<const char*> parts) {
    char line[256];
    std::size_t n = 0;
    for (const char* part : parts) {
        const std::size_t length = std::strlen(part);
        if (n + length > sizeof line) break;
        std::memcpy(line + n, part, length);
        n += length;
    }
    while (n > 0 && ::write(STDERR_FILENO, line, n) < 0 && errno == EINTR) {
    }
}

int64_t monotonic_ms() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void nap_ms(long ms) {
    const timespec t{0, ms * 1000000};
    ::nanosleep(&t, nullptr);
}

void on_crash(int signal, siginfo_t* info, void*) {
    this_thread_stops();
    // A second crash, on this or another thread (the saving one included), waits for the first.
    if (crashing.test_and_set()) stop_for_good();
    say({"pellam-marble-wall: the program crashed (", signal_name(signal), "); saving as on quit where it can\n"});
    ::sem_post(&rescue_wanted);
    const int64_t give_up = monotonic_ms() + kCrashWait.count();
    while (rescue_result.load() < 0 && monotonic_ms() < give_up) nap_ms(5);
    say({rescue_result.load() == 1 ? "pellam-marble-wall: saved; ending\n"
                                   : "pellam-marble-wall: nothing could be saved; ending\n"});
    // The handler from before takes the signal: a fault comes again when the faulting instruction
    // runs again; a signal sent or raised (an abort), or a trap, which returns past its instruction, is
    // raised again, blocked until this handler returns.
    for (int i = 0; i < kFatalCount; ++i) {
        if (kFatalSignals[i] == signal) ::sigaction(signal, &previous_actions[i], nullptr);
    }
    if (info->si_code <= 0 || signal == SIGTRAP) ::raise(signal);
}

void rescue() {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);  // never the thread a signal from outside lands on
    while (::sem_wait(&rescue_wanted) != 0) {
    }
    const SaveHook save = crash_save.load();
    const bool saved = save != nullptr && halt_frame_loop(kCrashHalt) && save();
    remove_run_folders();
    rescue_result.store(saved ? 1 : 0);
}

}  // namespace

ModuleBusy::ModuleBusy() {
    frame_loop.store(kBusy);
    // Marked busy first, then the request read: a save that asks meanwhile sees one or the other.
    if (halt_wanted.load()) {
        frame_loop.store(kHalted);
        stop_for_good();
    }
}

ModuleBusy::~ModuleBusy() { frame_loop.store(kOutside); }

void halt_point() {
    if (!halt_wanted.load()) return;
    frame_loop.store(kHalted);
    stop_for_good();
}

void this_thread_stops() {
    if (this_thread_id() != frame_loop_thread.load()) return;
    int outside = kOutside;
    frame_loop.compare_exchange_strong(outside, kHalted);
}

bool halt_frame_loop(std::chrono::milliseconds limit) {
    halt_wanted.store(true);
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (frame_loop.load() != kHalted) {
        if (std::chrono::steady_clock::now() >= give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void handle_crashes() {
    frame_loop_thread.store(this_thread_id());
    ::sem_init(&rescue_wanted, 0, 0);
    std::thread(rescue).detach();
    // A stack overflow of the frame loop's thread needs a stack of its own for the handler.
    stack_t stack{};
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof alternate_stack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = on_crash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kFatalCount; ++i) ::sigaction(kFatalSignals[i], &action, &previous_actions[i]);
}

void save_on_crash(SaveHook save) { crash_save.store(save); }

void remove_at_any_end(const fs::path& folder) {
    const std::lock_guard lock(folders_mutex);
    folders().push_back(folder);
}

void forget_folder(const fs::path& folder) {
    const std::lock_guard lock(folders_mutex);
    std::erase(folders(), folder);
}

void remove_run_folders() {
    const std::lock_guard lock(folders_mutex);
    std::error_code ec;
    for (const fs::path& folder : folders()) fs::remove_all(folder, ec);
    folders().clear();
}

}  // namespace host
