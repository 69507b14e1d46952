#pragma once
// Test-only controls of the GPU foundation library.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Kestrum/Kestrum.h"

namespace KSM {
namespace testing {

// The answer of DirectXConfig::IsDebugLayerEnabled (off at start). Devices made while it is on
// are made with the Direct3D debug layer.
void SetDebugLayerEnabled(bool enabled);

// A device that is not in the library's device list and needs no Initialize: OpenCL and DirectX
// devices get a real native context when the machine has one (device 0 of the framework), the
// others are not initialised. Exclusive access, the purge registry and the executor work alike.
std::shared_ptr<Device> CreateTestDevice(DeviceFramework framework);

// Calls every registered purge callback with bytes (registration order); the sum of answers.
std::uint64_t CallMemoryPurgeCallbacks(const Device& device, std::uint64_t bytes);
std::size_t GetMemoryPurgeCallbackCount(const Device& device);

std::shared_ptr<qivcore::threads::IAsyncExecutor> GetExecutor(const Device& device);

// The label of the holder's first acquisition and its depth; empty and 0 when free.
std::string GetExclusiveAccessLabel(const Device& device);
int GetExclusiveAccessDepth(const Device& device);

// Every acquisition of the device's exclusive access (nested ones too) by label, oldest first;
// the last 256 are kept.
std::vector<std::string> GetExclusiveAccessLabelHistory(const Device& device);
void ClearExclusiveAccessLabelHistory(Device& device);

// A memory manager's buffers not yet given back (also those waiting for their event), their
// bytes, and how many of them wait for an event.
struct MemoryCounts {
    std::size_t buffers = 0;
    std::uint64_t bytes = 0;
    std::size_t deferred = 0;
};
// Gives back the deferred buffers whose event has completed (with waitForDeferred, waits for
// all of them), then counts.
MemoryCounts GetDeviceMemoryCounts(Device& device, bool waitForDeferred = true);
MemoryCounts GetHostMemoryCounts(Device& device, bool waitForDeferred = true);

// After successes more allocations (of either manager) or kernel launches have succeeded, every
// further one fails; an empty value ends the failures.
void SetAllocationFailure(Device& device, std::optional<int> successes);
void SetLaunchFailure(Device& device, std::optional<int> successes);

// The device's OpenGL-sharing flag and offscreen context handles (clear and null on devices that
// share nothing).
void SetOpenGLSharing(Device& device, bool sharing, void* deviceContext, void* renderingContext);

// Replaces the facts the device reports; fields left empty keep the device's own.
struct DeviceFactsOverride {
    std::optional<std::string> name;
    std::optional<bool> cpuDevice;
    std::optional<bool> integrated;
    std::optional<DeviceVendor> platformVendor;
    std::optional<double> computeCapability;
    std::optional<double> driverVersion;
    std::optional<std::uint32_t> computeUnitCount;
    std::optional<std::uint64_t> totalVideoMemory;
    std::optional<std::uint64_t> maxImageWidth;
    std::optional<std::uint64_t> maxImageHeight;
    std::optional<std::set<std::string>> openCLExtensions;
    std::optional<bool> prefersHalfFloatFrames;
};
void OverrideDeviceFacts(Device& device, const DeviceFactsOverride& facts);

// Makes one requirement test answer the value for every device; empty goes back to the test.
enum class Requirement { Driver, ComputeCapability, Memory, ComputeUnits, DeviceCount, All };
void SetRequirementOverride(Requirement requirement, std::optional<bool> meets);

// Makes the device's native context again (its identity changes; earlier kernels are gone).
bool RebuildNativeContext(Device& device);

// Adds (or replaces) an OpenCL C program that LoadKernel finds by name.
void AddOpenCLProgram(const std::string& program, const std::string& source);

// Whether Initialize has run without its matching Terminate.
bool IsLibraryInitialized();

// The arguments of the process's last Initialize call; empty before the first.
struct InitializeArguments {
    bool cuda = false;
    bool openCL = false;
    bool metal = false;
    bool vulkan = false;
    bool directXCompute = false;
    int kernelLoadAction = 0;
};
std::optional<InitializeArguments> GetLastInitializeArguments();

// Makes Detail::IsFrameworkSupported answer supported for the framework; an empty value goes back
// to asking the machine. Which devices Initialize makes does not change.
void SetFrameworkSupportOverride(DeviceFramework framework, std::optional<bool> supported);

} // namespace testing
} // namespace KSM
