/*
 * Holds the process-wide state of the library: a count of initialisations, and the switches and
 * counters used by tests. The functions in the testing namespace set the switches and read the
 * counters; those declared in Library.h read the switches and advance the counters. The
 * initialisation count is guarded by a mutex, while the other values are independent atomics.
 */
#include "Library.h"

#include <atomic>
#include <mutex>

#include "Framewyn/Framewyn.h"
#include "Framewyn/TestControls.h"
#include "qivcore/debug.h"

namespace FWY {
namespace {

std::mutex g_mutex;
int g_initializeCount = 0;
std::atomic<bool> g_creationFails{false};
std::atomic<bool> g_copyFails{false};
std::atomic<std::size_t> g_successfulCopies{0};
std::atomic<bool> g_testKernelsBroken{false};
std::atomic<bool> g_testKernelsFault{false};
// Signed, and changed from frame constructors and destructors on whichever thread runs them.
std::atomic<std::int64_t> g_liveFrames{0};

} // namespace

bool Initialize()
{
    qivcore::debug::RecordLifecycleCall("FWY::Initialize");
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_initializeCount;
    return true;
}

void Shutdown()
{
    qivcore::debug::RecordLifecycleCall("FWY::Shutdown");
    std::lock_guard<std::mutex> lock(g_mutex);
    // A Shutdown without a matching Initialize leaves the count at 0, so the next Initialize still
    // marks the library as initialised.
    if (g_initializeCount > 0)
        --g_initializeCount;
}

bool FrameCreationFails() { return g_creationFails.load(); }
bool FrameCopyFails() { return g_copyFails.load(); }
void CountSuccessfulCopy() { ++g_successfulCopies; }
bool TestKernelsBroken() { return g_testKernelsBroken.load(); }
bool TestKernelsFault() { return g_testKernelsFault.load(); }
void CountFrame(int change) { g_liveFrames += change; }

namespace testing {

void SetFrameCreationFails(bool fails) { g_creationFails.store(fails); }
void SetFrameCopyFails(bool fails) { g_copyFails.store(fails); }
std::size_t GetSuccessfulCopyCount() { return g_successfulCopies.load(); }
void SetTestKernelsBroken(bool broken) { g_testKernelsBroken.store(broken); }
void SetTestKernelsFault(bool fault) { g_testKernelsFault.store(fault); }
std::int64_t GetLiveFrameCount() { return g_liveFrames.load(); }

bool IsLibraryInitialized()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_initializeCount > 0;
}

} // namespace testing
} // namespace FWY
