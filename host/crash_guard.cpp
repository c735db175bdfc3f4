// Catching a crash in a call into the module: handlers for the fatal signals are in place only for the
// length of the call, and jump back to it from an alternate stack (which a stack overflow needs).
#include "host/crash_guard.hpp"

#include <csetjmp>
#include <csignal>

namespace host {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};
constexpr int kFatalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];

struct sigaction previous_actions[kFatalCount];
thread_local sigjmp_buf* jump_back = nullptr;
volatile sig_atomic_t caught_signal = 0;
alignas(16) char alternate_stack[256 * 1024];

void on_fatal_signal(int signal) {
    if (jump_back != nullptr) {
        caught_signal = signal;
        siglongjmp(*jump_back, 1);
    }
    // Another thread crashed while this one was in the module: the handlers from before take it.
    for (int i = 0; i < kFatalCount; ++i) {
        if (kFatalSignals[i] == signal) sigaction(signal, &previous_actions[i], nullptr);
    }
    if (signal == SIGABRT || signal == SIGTRAP) raise(signal);
    // A fault returns to the faulting instruction, which faults again under the old handler.
}

}  // namespace

int32_t call_catching_crash(Entry entry, int& signal) {
    stack_t stack{};
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof alternate_stack;
    stack_t previous_stack{};
    sigaltstack(&stack, &previous_stack);
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    action.sa_flags = SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kFatalCount; ++i) sigaction(kFatalSignals[i], &action, &previous_actions[i]);

    sigjmp_buf jump;
    volatile int32_t result = -1;
    caught_signal = 0;
    jump_back = &jump;
    if (sigsetjmp(jump, 1) == 0) result = call_entry(entry);
    jump_back = nullptr;

    for (int i = 0; i < kFatalCount; ++i) sigaction(kFatalSignals[i], &previous_actions[i], nullptr);
    sigaltstack(&previous_stack, nullptr);
    signal = caught_signal;
    return signal != 0 ? -1 : result;
}

const char* signal_name(int signal) {
    switch (signal) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGABRT: return "SIGABRT";
        case SIGTRAP: return "SIGTRAP";
        default: return "a fatal signal";
    }
}

}  // namespace host
