/*
 * Gives tests access to the internals of a device through the public Device type. Most functions
 * cast the device to DeviceBase and forward the call; a device that is not a DeviceBase gives a
 * zero, empty or false answer, or ignores the request. The pointer form of dynamic_cast is what
 * makes this work, since it yields null where the reference form would throw. CreateTestDevice
 * supplies devices to use with these functions, while AddOpenCLProgram changes the program
 * registry that all devices share.
 */
#include "Kestrum/TestControls.h"

#include "BufferManager.h"
#include "DeviceBase.h"

namespace KSM {
namespace testing {

// Creates the whole list of the framework's devices but returns just the first, so a test may pay
// for making several native contexts.
std::shared_ptr<Device> CreateTestDevice(DeviceFramework framework)
{
    std::vector<std::shared_ptr<DeviceBase>> devices;
    if (framework == DeviceFramework::OpenCL)
        devices = CreateOpenCLDevices();
    else if (framework == DeviceFramework::DirectX)
        devices = CreateDirectXDevices();
    // The list is also empty for frameworks other than OpenCL and DirectX, which then get an
    // uninitialised device with index 0.
    if (!devices.empty())
        return devices.front();
    return CreateUninitializedDevice(framework, 0);
}

std::uint64_t CallMemoryPurgeCallbacks(const Device& device, std::uint64_t bytes)
{
    auto* base = dynamic_cast<const DeviceBase*>(&device);
    // The cast removes const because the callbacks are called through a non-const DeviceBase,
    // while this function accepts a const Device.
    return base ? const_cast<DeviceBase*>(base)->CallAllMemoryPurgeCallbacks(bytes) : 0;
}

std::size_t GetMemoryPurgeCallbackCount(const Device& device)
{
    auto* base = dynamic_cast<const DeviceBase*>(&device);
    return base ? base->GetMemoryPurgeCallbackCount() : 0;
}

std::shared_ptr<qivcore::threads::IAsyncExecutor> GetExecutor(const Device& device)
{
    auto* base = dynamic_cast<const DeviceBase*>(&device);
    return base ? base->GetExecutor() : nullptr;
}

std::string GetExclusiveAccessLabel(const Device& device)
{
    auto* base = dynamic_cast<const DeviceBase*>(&device);
    return base ? base->GetExclusiveAccessLabel() : std::string();
}

int GetExclusiveAccessDepth(const Device& device)
{
    auto* base = dynamic_cast<const DeviceBase*>(&device);
    return base ? base->GetExclusiveAccessDepth() : 0;
}

std::vector<std::string> GetExclusiveAccessLabelHistory(const Device& device)
{
    auto* base = dynamic_cast<const DeviceBase*>(&device);
    return base ? base->GetExclusiveAccessLabelHistory() : std::vector<std::string>();
}

void ClearExclusiveAccessLabelHistory(Device& device)
{
    if (auto* base = dynamic_cast<DeviceBase*>(&device))
        base->ClearExclusiveAccessLabelHistory();
}

// Takes a non-const device because counting can first give buffers back. With waitForDeferred the
// call may block until pending events complete.
MemoryCounts GetDeviceMemoryCounts(Device& device, bool waitForDeferred)
{
    auto* base = dynamic_cast<DeviceBase*>(&device);
    return base ? base->GetDeviceMemory().Count(waitForDeferred) : MemoryCounts();
}

MemoryCounts GetHostMemoryCounts(Device& device, bool waitForDeferred)
{
    auto* base = dynamic_cast<DeviceBase*>(&device);
    return base ? base->GetHostMemory().Count(waitForDeferred) : MemoryCounts();
}

void SetAllocationFailure(Device& device, std::optional<int> successes)
{
    if (auto* base = dynamic_cast<DeviceBase*>(&device))
        base->SetAllocationFailure(successes);
}

void SetLaunchFailure(Device& device, std::optional<int> successes)
{
    if (auto* base = dynamic_cast<DeviceBase*>(&device))
        base->SetLaunchFailure(successes);
}

void SetOpenGLSharing(Device& device, bool sharing, void* deviceContext, void* renderingContext)
{
    if (auto* base = dynamic_cast<DeviceBase*>(&device))
        base->SetOpenGLSharing(sharing, deviceContext, renderingContext);
}

void OverrideDeviceFacts(Device& device, const DeviceFactsOverride& facts)
{
    if (auto* base = dynamic_cast<DeviceBase*>(&device))
        base->OverrideFacts(facts);
}

// False means either that the device is no DeviceBase or that the rebuild itself failed; the
// caller cannot tell which.
bool RebuildNativeContext(Device& device)
{
    auto* base = dynamic_cast<DeviceBase*>(&device);
    return base && base->RebuildNativeContext();
}

void AddOpenCLProgram(const std::string& program, const std::string& source)
{
    // The KSM:: qualifier is required: without it the name would resolve to this function, which
    // would call itself without end.
    KSM::AddOpenCLProgram(program, source);
}

} // namespace testing
} // namespace KSM
