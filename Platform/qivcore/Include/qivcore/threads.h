#pragma once
#include <mutex>

namespace qivcore {
namespace threads {

// Re-entrant lock whose every acquisition is bounded in time.
class RecursiveMutex {
public:
    static constexpr unsigned kDefaultTimeoutMs = 60000;

    RecursiveMutex() = default;
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;

    // False when the lock could not be taken within timeoutMs (the time-out is traced).
    bool Lock(const char* name = nullptr, unsigned timeoutMs = kDefaultTimeoutMs);
    void Unlock();

private:
    std::recursive_timed_mutex mutex_;
};

// Holds a RecursiveMutex for its scope; IsLocked tells whether the lock was obtained.
class ScopedLock {
public:
    explicit ScopedLock(RecursiveMutex& mutex, const char* name = nullptr,
                        unsigned timeoutMs = RecursiveMutex::kDefaultTimeoutMs)
        : mutex_(mutex), locked_(mutex.Lock(name, timeoutMs)) {}
    ~ScopedLock()
    {
        if (locked_)
            mutex_.Unlock();
    }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

    bool IsLocked() const { return locked_; }

private:
    RecursiveMutex& mutex_;
    bool locked_;
};

} // namespace threads
} // namespace qivcore
