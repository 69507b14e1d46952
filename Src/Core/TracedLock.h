#pragma once
#include "qivcore/threads.h"

namespace VTL {

// Holds one of the core library's recursive mutexes for its scope, taken with the 60000 ms
// time-out. A lock that timed out is never treated as held: it is traced ("Vistrel", level 5,
// naming where) and the caller refuses its work when the guard tests false.
class TracedLock {
public:
    TracedLock(qivcore::threads::RecursiveMutex& mutex, const char* where);
    TracedLock(const TracedLock&) = delete;
    TracedLock& operator=(const TracedLock&) = delete;

    explicit operator bool() const { return lock_.IsLocked(); }
    // The core library's guard, for helpers that ask for proof that the lock is held.
    const qivcore::threads::ScopedLock& Guard() const { return lock_; }

private:
    qivcore::threads::ScopedLock lock_;
};

} // namespace VTL
