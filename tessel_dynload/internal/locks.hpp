// Internal to tessel_dynload: the lock types every runtime table uses. Natively they are the standard
// ones. A build for a target without threads (TESSEL_SINGLE_THREADED, the wasm32 build) has one
// thread, so a lock guards nothing and its operations do nothing; waiting for another thread cannot
// end, so a wait returns at once as a timeout would.
#pragma once

#include <chrono>

#ifndef TESSEL_SINGLE_THREADED
#define TESSEL_SINGLE_THREADED 0
#endif

#if !TESSEL_SINGLE_THREADED
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#endif

namespace tessel::internal {

#if TESSEL_SINGLE_THREADED

class Mutex {
public:
    void lock() noexcept {}
    void unlock() noexcept {}
};

class SharedMutex {
public:
    void lock() noexcept {}
    void unlock() noexcept {}
    void lock_shared() noexcept {}
    void unlock_shared() noexcept {}
};

/** Holds a mutex for the scope (the shape of std::unique_lock that the runtime uses). */
template <class M>
class UniqueLock {
public:
    explicit UniqueLock(M&) noexcept {}
};

template <class M>
class SharedLock {
public:
    explicit SharedLock(M&) noexcept {}
};

class ConditionVariable {
public:
    void notify_all() noexcept {}
    /** Nothing else runs to notify: returns at once. */
    void wait(UniqueLock<Mutex>&) noexcept {}
    /** Nothing else runs to notify: reports the deadline as reached. */
    bool wait_until(UniqueLock<Mutex>&, std::chrono::steady_clock::time_point) noexcept { return false; }
};

#else

using Mutex = std::mutex;
using SharedMutex = std::shared_mutex;
template <class M>
using UniqueLock = std::unique_lock<M>;
template <class M>
using SharedLock = std::shared_lock<M>;

class ConditionVariable {
public:
    void notify_all() noexcept { changed_.notify_all(); }
    void wait(UniqueLock<Mutex>& lock) { changed_.wait(lock); }
    /** False when the deadline passed without a notification. */
    bool wait_until(UniqueLock<Mutex>& lock, std::chrono::steady_clock::time_point deadline) {
        return changed_.wait_until(lock, deadline) == std::cv_status::no_timeout;
    }

private:
    std::condition_variable changed_;
};

#endif

/** Holds a mutex until the end of the scope. */
template <class M>
class LockGuard {
public:
    explicit LockGuard(M& mutex) : mutex_(mutex) { mutex_.lock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;
    ~LockGuard() { mutex_.unlock(); }

private:
    M& mutex_;
};

}  // namespace tessel::internal
