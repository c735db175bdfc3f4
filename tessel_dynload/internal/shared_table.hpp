// Internal to tessel_dynload: a reader-writer lock that is poisoned when a writer unwinds, for the
// runtime tables that many threads read and few replace (profiler aggregates, hot-render metadata).
#pragma once

#include <exception>
#include "tessel_dynload/internal/tables.hpp"

namespace tessel::internal {

/** A shared mutex whose writers poison it when they leave by an exception; every later locker then
 *  stops the process with the table's message. */
class PoisonableSharedMutex {
public:
    explicit PoisonableSharedMutex(const char* message) : message_(message) {}

    /** Holds the lock for reading until the end of the scope. */
    class Reader {
    public:
        explicit Reader(PoisonableSharedMutex& m) : lock_(m.mutex_) {
            if (m.poisoned_) die_poisoned(m.message_);
        }

    private:
        SharedLock<SharedMutex> lock_;
    };

    /** Holds the lock for writing until the end of the scope; leaving by an exception poisons it. */
    class Writer {
    public:
        explicit Writer(PoisonableSharedMutex& m)
            : mutex_(m), lock_(m.mutex_), exceptions_(std::uncaught_exceptions()) {
            if (m.poisoned_) die_poisoned(m.message_);
        }
        Writer(const Writer&) = delete;
        Writer& operator=(const Writer&) = delete;
        ~Writer() {
            if (std::uncaught_exceptions() > exceptions_) mutex_.poisoned_ = true;
        }

    private:
        PoisonableSharedMutex& mutex_;
        UniqueLock<SharedMutex> lock_;
        int exceptions_;
    };

private:
    SharedMutex mutex_;
    const char* message_;
    bool poisoned_ = false;  // written under the write lock, read under either lock
};

}  // namespace tessel::internal
