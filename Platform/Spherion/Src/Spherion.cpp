#include "Spherion/Spherion.h"
#include "Spherion/TestControls.h"

#include "qivcore/TestControls.h"

#include <mutex>

namespace SPX {
namespace {

std::mutex g_mutex;
int g_initializeCount = 0;

} // namespace

bool Initialize()
{
    qivcore::testing::RecordLifecycleCall("SPX::Initialize");
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_initializeCount;
    return true;
}

void Terminate()
{
    qivcore::testing::RecordLifecycleCall("SPX::Terminate");
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_initializeCount > 0)
        --g_initializeCount;
}

namespace testing {

bool IsInitialized()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_initializeCount > 0;
}

} // namespace testing
} // namespace SPX
