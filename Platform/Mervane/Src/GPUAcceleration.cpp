/*
 * Keeps one process-wide atomic flag, true at start, that callers read and the test control sets
 * without a lock.
 */
#include "Mervane/Mervane.h"
#include "Mervane/TestControls.h"

#include <atomic>

namespace MVN {
namespace {

std::atomic<bool> g_gpuAccelerationAvailable{true};

} // namespace

bool IsGPUAccelerationAvailable()
{
    return g_gpuAccelerationAvailable.load();
}

namespace testing {

void SetGPUAccelerationAvailable(bool available)
{
    g_gpuAccelerationAvailable.store(available);
}

} // namespace testing
} // namespace MVN
