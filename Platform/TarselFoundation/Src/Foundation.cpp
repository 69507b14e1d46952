/*
 * Keeps a mutex-guarded count that Initialize raises and Terminate lowers, and reports the
 * foundation as initialised while it is above 0.
 */
#include "TarselFoundation/Foundation.h"
#include "TarselFoundation/TestControls.h"

#include "qivcore/TestControls.h"

#include <mutex>

namespace Tarsel {
namespace {

std::mutex g_mutex;
int g_initializeCount = 0;

} // namespace

namespace Foundation {

bool Initialize()
{
    qivcore::testing::RecordLifecycleCall("Tarsel::Foundation::Initialize");
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_initializeCount;
    return true;
}

void Terminate()
{
    qivcore::testing::RecordLifecycleCall("Tarsel::Foundation::Terminate");
    std::lock_guard<std::mutex> lock(g_mutex);
    // Without this test an extra Terminate would leave -1, and the next Initialize would only
    // reach 0.
    if (g_initializeCount > 0)
        --g_initializeCount;
}

} // namespace Foundation

namespace testing {

bool IsFoundationInitialized()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_initializeCount > 0;
}

} // namespace testing
} // namespace Tarsel
