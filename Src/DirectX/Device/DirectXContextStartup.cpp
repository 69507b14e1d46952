/*
 * Makes and drops the shared DirectX context for start-up and shut-down and turns the outcome into
 * a plain result, unless a test has put its own creation function in its place.
 */
#include "DirectXContextStartup.h"

#include "DirectX/Device/DirectXContext.h"

#include <mutex>

namespace VTL {
namespace {

std::mutex g_seamMutex;
std::function<DirectXContextStartupResult()> g_createForTesting;

} // namespace

DirectXContextStartupResult CreateDirectXContextForStartup()
{
    {
        std::lock_guard<std::mutex> lock(g_seamMutex);
        // Runs with the mutex held, so the replacement must not call the setter, which would
        // deadlock.
        if (g_createForTesting)
            return g_createForTesting();
    }
    DirectXContextStartupResult result;
    const qivcore::classref::InterfaceRef<DirectXContext> context = DirectXContext::GetInstance(true);
    if (!context) {
        result.status = DirectXContext::GetLastInitializeResult();
        // Without a context the status must end up negative.
        if (result.status >= 0)
            result.status = GENERIC_FAILURE;
        return result;
    }
    result.tearingSupported = context->IsTearingSupported();
    result.vsyncForced = context->IsVsyncForced();
    return result;
}

void ReleaseDirectXContextForShutdown()
{
    DirectXContext::ReleaseInstance();
}

void SetDirectXContextStartupForTesting(std::function<DirectXContextStartupResult()> create)
{
    std::lock_guard<std::mutex> lock(g_seamMutex);
    g_createForTesting = std::move(create);
}

} // namespace VTL
