#include "DisplayThread.h"

#include "OpenGL/InitializeGLEW.h"
#include "TracedLock.h"

#include "Mervane/Mervane.h"
#include "qivcore/config.h"
#include "qivcore/debug.h"

#include <chrono>

namespace VTL {
namespace {

qivcore::threads::RecursiveMutex g_displayThreadMutex;
unsigned g_acquireCount = 0;
std::shared_ptr<qivcore::threads::IAsyncExecutor> g_displayExecutor;
std::shared_ptr<qivcore::debug::IHangMonitor> g_hangMonitor;
std::mutex g_executorReferenceMutex; // readers copy the reference without the display-thread mutex
constexpr std::chrono::seconds kGLEWStartLimit(60);

void SetDisplayExecutor(std::shared_ptr<qivcore::threads::IAsyncExecutor> executor)
{
    std::lock_guard<std::mutex> lock(g_executorReferenceMutex);
    g_displayExecutor = std::move(executor);
}

// Waits for the stopped executor. On the registered main thread the wait keeps running queued
// main-thread calls: display work that waits on the main thread would otherwise never finish.
void WaitForStoppedExecutor(qivcore::threads::IAsyncExecutor& executor)
{
    if (!qivcore::threads::CurrentThreadIsMainThread()) {
        executor.Wait();
        return;
    }
    while (!executor.WaitFor(std::chrono::milliseconds(10)))
        qivcore::threads::RunPendingMainThreadCalls();
}

} // namespace

std::shared_ptr<qivcore::threads::IAsyncExecutor> GetDisplayExecutor()
{
    std::lock_guard<std::mutex> lock(g_executorReferenceMutex);
    return g_displayExecutor;
}

std::shared_ptr<KSM::Device> GetPrimaryComputeDevice(KSM::DeviceFramework framework)
{
    if (!MVN::IsGPUAccelerationAvailable())
        return {};
    return KSM::Detail::GetPrimaryDevice(framework);
}

void AcquireDisplayThread(bool skipGLEW)
{
    TracedLock lock(g_displayThreadMutex, "AcquireDisplayThread");
    if (!lock)
        return;
    if (++g_acquireCount != 1)
        return;

    auto executor = qivcore::threads::CreateAsyncThreadedExecutor("Display Thread", 1,
                                                                  qivcore::threads::ThreadPriority(5), {}, {}, {});
    SetDisplayExecutor(executor);
    if (qivcore::config::IsBetaPrime())
        g_hangMonitor = qivcore::debug::CreateHangMonitor(executor, qivcore::debug::GetDefaultExpectedLatency(),
                                                          qivcore::debug::GetDefaultCallstackDepth());
    if (!skipGLEW) {
        // GLEW's entry points are process-wide and a surface made at once on the host's thread
        // (a synchronous creation) calls them: start-up returns only once they are loaded.
        const auto loaded = std::make_shared<qivcore::threads::Gate>();
        executor->Post(
            [loaded] {
                const std::shared_ptr<void> open(nullptr, [loaded](void*) { loaded->Open(); });
                InitializeGLEW();
            },
            0);
        if (!loaded->PassThroughFor(kGLEWStartLimit) && qivcore::debug::TraceEnabled("Vistrel", 5))
            qivcore::debug::Trace(5, "Vistrel", "Error: GLEW start-up on the display thread did not finish in time.\r\n");
    }

    if (MVN::IsGPUAccelerationAvailable()) {
        const KSM::DeviceFramework order[] = {KSM::DeviceFramework::CUDA, KSM::DeviceFramework::OpenCL,
                                              KSM::DeviceFramework::DirectX, KSM::DeviceFramework::Metal,
                                              KSM::DeviceFramework::Vulkan};
        std::shared_ptr<KSM::Device> devices[5];
        for (int i = 0; i < 5; ++i)
            devices[i] = GetPrimaryComputeDevice(order[i]);
        for (const auto& device : devices)
            if (device)
                device->SetExecutor(executor);
    }
}

void ReleaseDisplayThread()
{
    TracedLock lock(g_displayThreadMutex, "ReleaseDisplayThread");
    if (!lock)
        return;
    // A release without an acquire must not wrap the count around.
    if (g_acquireCount == 0)
        return;
    if (g_acquireCount == 1) {
        g_hangMonitor.reset();
        if (auto executor = GetDisplayExecutor()) {
            executor->Stop();
            WaitForStoppedExecutor(*executor);
        }
        SetDisplayExecutor(nullptr);
    }
    --g_acquireCount;
}

} // namespace VTL
