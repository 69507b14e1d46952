#include "qivcore/threads.h"
#include "qivcore/TestControls.h"
#include "qivcore/debug.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace qivcore {
namespace threads {
namespace {

struct TimeoutPolicy {
    std::mutex mutex;
    testing::LockTimeoutHook hook;
    std::atomic<bool> fatal{false};
    std::atomic<unsigned> defaultOverride{0};
    std::atomic<unsigned> count{0};
};

TimeoutPolicy& Policy()
{
    static TimeoutPolicy* policy = new TimeoutPolicy; // outlives every static lock
    return *policy;
}

void ReportTimeout(const char* name, unsigned timeoutMs)
{
    TimeoutPolicy& p = Policy();
    p.count.fetch_add(1);
    const std::string text = std::string("RecursiveMutex: lock ") + (name ? name : "(unnamed)") +
                             " timed out after " + std::to_string(timeoutMs) + " ms\r\n";
    debug::Trace(1, "qivcore", text);
    testing::LockTimeoutHook hook;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        hook = p.hook;
    }
    if (hook)
        hook(name, timeoutMs);
    if (p.fatal.load()) {
        std::fprintf(stderr, "qivcore: FATAL: %s", text.c_str());
        std::fflush(stderr);
        std::abort();
    }
}

} // namespace

bool RecursiveMutex::Lock(const char* name, unsigned timeoutMs)
{
    const unsigned override = Policy().defaultOverride.load();
    if (override != 0 && timeoutMs == kDefaultTimeoutMs)
        timeoutMs = override;
    if (mutex_.try_lock_for(std::chrono::milliseconds(timeoutMs)))
        return true;
    ReportTimeout(name, timeoutMs);
    return false;
}

void RecursiveMutex::Unlock()
{
    mutex_.unlock();
}

} // namespace threads

namespace testing {

void SetLockTimeoutHook(LockTimeoutHook hook)
{
    auto& p = threads::Policy();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.hook = std::move(hook);
}

void SetLockTimeoutsFatal(bool fatal)
{
    threads::Policy().fatal.store(fatal);
}

void SetDefaultLockTimeoutOverride(unsigned timeoutMs)
{
    threads::Policy().defaultOverride.store(timeoutMs);
}

unsigned GetLockTimeoutCount()
{
    return threads::Policy().count.load();
}

} // namespace testing
} // namespace qivcore
