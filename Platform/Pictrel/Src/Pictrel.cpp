#include "Pictrel/Pictrel.h"
#include "Pictrel/TestControls.h"

#include "qivcore/TestControls.h"

#include <mutex>

namespace {

std::mutex g_mutex;
int g_initializeCount = 0;

} // namespace

extern "C" int PKR_Initialize(void)
{
    qivcore::testing::RecordLifecycleCall("PKR_Initialize");
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_initializeCount;
    return 0;
}

extern "C" void PKR_Terminate(void)
{
    qivcore::testing::RecordLifecycleCall("PKR_Terminate");
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_initializeCount > 0)
        --g_initializeCount;
}

namespace Pictrel {
namespace testing {

bool IsInitialized()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_initializeCount > 0;
}

} // namespace testing
} // namespace Pictrel
