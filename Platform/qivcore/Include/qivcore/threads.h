#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace qivcore {
namespace threads {

// ---------------------------------------------------------------------------------------------
// Locks

// Re-entrant lock whose every acquisition is bounded in time.
class RecursiveMutex {
public:
    static constexpr unsigned kDefaultTimeoutMs = 60000;

    RecursiveMutex() = default;
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;

    // False when the lock could not be taken within timeoutMs. A time-out is traced as an error
    // (category "qivcore", level 1) and reported to the lock-timeout hook of the test controls.
    bool Lock(const char* name = nullptr, unsigned timeoutMs = kDefaultTimeoutMs);
    void Unlock();

private:
    std::recursive_timed_mutex mutex_;
};

// Holds a RecursiveMutex for its scope. IsLocked tells whether the lock was obtained; a guard that
// timed out also calls onTimeout (when given) so that its owner can react.
class ScopedLock {
public:
    explicit ScopedLock(RecursiveMutex& mutex, const char* name = nullptr,
                        unsigned timeoutMs = RecursiveMutex::kDefaultTimeoutMs,
                        const std::function<void()>& onTimeout = {})
        : mutex_(mutex), locked_(mutex.Lock(name, timeoutMs))
    {
        if (!locked_ && onTimeout)
            onTimeout();
    }
    ~ScopedLock()
    {
        if (locked_)
            mutex_.Unlock();
    }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

    bool IsLocked() const { return locked_; }
    explicit operator bool() const { return locked_; }

private:
    RecursiveMutex& mutex_;
    bool locked_;
};

// Re-entrant reader/writer lock. Any number of threads may hold read locks; one thread may hold
// the upgrade lock beside the readers and turn it into the write lock once they are gone; the
// write lock excludes everyone else. The holder of a write or upgrade lock may take any lock
// again, and a reader may take further read locks.
class MultiTenantRecursiveMutex {
public:
    static constexpr unsigned kDefaultTimeoutMs = 60000;

    MultiTenantRecursiveMutex() = default;
    MultiTenantRecursiveMutex(const MultiTenantRecursiveMutex&) = delete;
    MultiTenantRecursiveMutex& operator=(const MultiTenantRecursiveMutex&) = delete;

    bool LockRead(unsigned timeoutMs = kDefaultTimeoutMs);
    void UnlockRead();
    bool LockUpgrade(unsigned timeoutMs = kDefaultTimeoutMs);
    void UnlockUpgrade();
    bool LockWrite(unsigned timeoutMs = kDefaultTimeoutMs);
    void UnlockWrite();

private:
    bool OwnsExclusive() const;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint32_t writer_ = 0;   // thread id of the write holder, 0 when none
    int writeDepth_ = 0;
    std::uint32_t upgrader_ = 0; // thread id of the upgrade holder, 0 when none
    int upgradeDepth_ = 0;
    int readers_ = 0;
    int ownReadersOfExclusive_ = 0; // read locks taken by the write or upgrade holder
};

class ScopedReadLock {
public:
    explicit ScopedReadLock(MultiTenantRecursiveMutex& m,
                            unsigned timeoutMs = MultiTenantRecursiveMutex::kDefaultTimeoutMs)
        : m_(m), locked_(m.LockRead(timeoutMs)) {}
    ~ScopedReadLock() { if (locked_) m_.UnlockRead(); }
    ScopedReadLock(const ScopedReadLock&) = delete;
    ScopedReadLock& operator=(const ScopedReadLock&) = delete;
    bool IsLocked() const { return locked_; }

private:
    MultiTenantRecursiveMutex& m_;
    bool locked_;
};

class ScopedUpgradeLock {
public:
    explicit ScopedUpgradeLock(MultiTenantRecursiveMutex& m,
                               unsigned timeoutMs = MultiTenantRecursiveMutex::kDefaultTimeoutMs)
        : m_(m), locked_(m.LockUpgrade(timeoutMs)) {}
    ~ScopedUpgradeLock() { if (locked_) m_.UnlockUpgrade(); }
    ScopedUpgradeLock(const ScopedUpgradeLock&) = delete;
    ScopedUpgradeLock& operator=(const ScopedUpgradeLock&) = delete;
    bool IsLocked() const { return locked_; }

private:
    MultiTenantRecursiveMutex& m_;
    bool locked_;
};

class ScopedWriteLock {
public:
    explicit ScopedWriteLock(MultiTenantRecursiveMutex& m,
                             unsigned timeoutMs = MultiTenantRecursiveMutex::kDefaultTimeoutMs)
        : m_(m), locked_(m.LockWrite(timeoutMs)) {}
    ~ScopedWriteLock() { if (locked_) m_.UnlockWrite(); }
    ScopedWriteLock(const ScopedWriteLock&) = delete;
    ScopedWriteLock& operator=(const ScopedWriteLock&) = delete;
    bool IsLocked() const { return locked_; }

private:
    MultiTenantRecursiveMutex& m_;
    bool locked_;
};

// ---------------------------------------------------------------------------------------------
// Gates

// A gate made closed (unless asked otherwise); threads pass through once it is open.
class Gate {
public:
    explicit Gate(bool open = false) : open_(open) {}
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    void Open();
    void Close();
    bool IsOpen() const;
    // Waits until the gate is open.
    void PassThrough();
    // Waits until the gate is open or the time point has passed; true when it is open.
    bool PassThroughUntil(std::chrono::steady_clock::time_point deadline);
    bool PassThroughFor(std::chrono::nanoseconds timeout)
    {
        return PassThroughUntil(std::chrono::steady_clock::now() + timeout);
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable opened_;
    bool open_;
};

// A gate that opens once and never closes again.
class OpenOnceGate {
public:
    OpenOnceGate() : gate_(std::make_shared<Gate>(false)) {}
    // Wraps a gate of the caller's (made closed); a null gate gets a new closed one.
    explicit OpenOnceGate(std::shared_ptr<Gate> gate)
        : gate_(gate ? std::move(gate) : std::make_shared<Gate>(false)) {}

    void Open() { gate_->Open(); }
    bool IsOpen() const { return gate_->IsOpen(); }
    void PassThrough() { gate_->PassThrough(); }
    bool PassThroughUntil(std::chrono::steady_clock::time_point deadline)
    {
        return gate_->PassThroughUntil(deadline);
    }
    bool PassThroughFor(std::chrono::nanoseconds timeout) { return gate_->PassThroughFor(timeout); }

private:
    std::shared_ptr<Gate> gate_;
};

// ---------------------------------------------------------------------------------------------
// Queues

// A FIFO queue that any thread may push to and pop from.
template <typename T>
class ThreadSafeQueue {
public:
    void Push(T value)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            items_.push_back(std::move(value));
        }
        pushed_.notify_one();
    }
    // Takes the oldest item, waiting at most timeout for one (0 never waits).
    bool Pop(T& out, std::chrono::milliseconds timeout = std::chrono::milliseconds(0))
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (items_.empty() && timeout.count() > 0)
            pushed_.wait_for(lock, timeout, [this] { return !items_.empty(); });
        if (items_.empty())
            return false;
        out = std::move(items_.front());
        items_.pop_front();
        return true;
    }
    // Takes the oldest item only when pred accepts it.
    template <typename Pred>
    bool PopIf(T& out, Pred pred)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (items_.empty() || !pred(items_.front()))
            return false;
        out = std::move(items_.front());
        items_.pop_front();
        return true;
    }
    std::size_t Size() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_.size();
    }
    bool Empty() const { return Size() == 0; }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable pushed_;
    std::deque<T> items_;
};

// ---------------------------------------------------------------------------------------------
// Executors

// Thread priority levels of the executors' OS threads:
// 0 idle, 1 lowest, 2 below normal, 3 normal, 4 above normal, 5 highest, 6 time critical.
enum ThreadPriority : int {
    kThreadPriorityIdle = 0,
    kThreadPriorityLowest = 1,
    kThreadPriorityBelowNormal = 2,
    kThreadPriorityNormal = 3,
    kThreadPriorityAboveNormal = 4,
    kThreadPriorityHighest = 5,
    kThreadPriorityTimeCritical = 6,
};

struct ThreadAttributes {
    std::size_t stackSize = 0; // bytes; 0 takes the system's default
};

// Runs posted functions on its own threads, in posting order (with one thread, one after the
// other; with several, started in posting order).
class IAsyncExecutor {
public:
    virtual ~IAsyncExecutor() = default;

    // Queues fn. flags is reserved (callers pass 0). Work posted after Stop is dropped.
    virtual void Post(std::function<void()> fn, int flags = 0) = 0;
    // Stops taking work. Work posted before still runs; the threads end after it.
    virtual void Stop() = 0;
    // Returns once all work posted so far has run (and, after Stop, once the threads ended).
    // Called from one of the executor's own threads it returns at once.
    virtual void Wait() = 0;
    // Wait with a limit; true when all work posted so far has run.
    virtual bool WaitFor(std::chrono::milliseconds timeout) = 0;
    // True when the caller runs on one of the executor's threads (for a sub-executor: inside one
    // of its tasks).
    virtual bool IsCurrentThread() const = 0;
    virtual bool IsStopped() const = 0;

    virtual std::string GetName() const = 0;
    virtual unsigned GetThreadCount() const = 0;
    virtual ThreadPriority GetPriority() const = 0;
};

using ExecutorPtr = std::shared_ptr<IAsyncExecutor>;

// An executor of threadCount named OS threads (the thread description is the name) at the given
// priority. start runs first on each thread, end last; both may be empty.
std::shared_ptr<IAsyncExecutor> CreateAsyncThreadedExecutor(const std::string& name, unsigned threadCount,
                                                            ThreadPriority priority,
                                                            std::function<void()> start = {},
                                                            std::function<void()> end = {},
                                                            const ThreadAttributes& attributes = {});

// The process-wide executor for CPU-bound work ("CPUBound", one thread per processor).
std::shared_ptr<IAsyncExecutor> CreateCPUBoundExecutor();
// The process-wide executor for work that must finish before the application terminates
// ("PreTermination").
std::shared_ptr<IAsyncExecutor> CreatePreTerminationExecutor();
// An executor with a queue of its own whose work runs on parent's threads, at most
// maxConcurrency tasks at a time (-1: as many as parent has threads).
std::shared_ptr<IAsyncExecutor> CreateSubExecutor(const std::shared_ptr<IAsyncExecutor>& parent,
                                                  int maxConcurrency = 1);
// Posts fn to executor (nothing happens when executor is empty).
void CallAsync(const std::shared_ptr<IAsyncExecutor>& executor, std::function<void()> fn);

// ---------------------------------------------------------------------------------------------
// Main thread

// Makes the calling thread the process's registered main thread: main-thread calls are then
// posted as window messages to a hidden message window of this thread, so any ordinary message
// pump of the thread runs them. Replaces an earlier registration.
void RegisterMainThread();
// Drops the registration (on any thread); calls not yet run are dropped.
void UnregisterMainThread();

bool CurrentThreadIsMainThread();
// The registered main thread as an executor (Post queues a main-thread call; Wait on the main
// thread runs the pending calls); empty when none is registered.
std::shared_ptr<IAsyncExecutor> GetRegisteredMainThread();
// Queues fn on the registered main thread; false (and fn dropped) when none is registered.
// flags is reserved (callers pass 0).
bool AsyncCallFromMainThread(std::function<void()> fn, int flags = 0);
// On the main thread, runs the main-thread calls queued so far; elsewhere does nothing.
void RunPendingMainThreadCalls();

// ---------------------------------------------------------------------------------------------
// Identities

std::uint32_t GetCurrentThreadID();
std::uint32_t GetCurrentProcessID();

} // namespace threads
} // namespace qivcore
