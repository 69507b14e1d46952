#pragma once
// Test-only controls of the GPU foundation library.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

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
