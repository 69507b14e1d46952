#pragma once
// The GPU foundation library: compute devices of every framework the machine runs.
//
// The library is bound on first use by its callers, so this header holds only functions and
// abstract interfaces: no data, and no class that a caller constructs.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Native handle types, declared as their own headers declare them (cl_context is _cl_context*).
struct _cl_platform_id;
struct _cl_context;
struct _cl_event;
struct ID3D11Device;

namespace qivcore {
namespace threads {
class IAsyncExecutor;
}
} // namespace qivcore

namespace KSM {

enum class DeviceFramework : int { CUDA = 0, OpenCL = 1, Metal = 2, Vulkan = 3, DirectX = 4 };
enum class KernelLoadAction : int {};
enum class DeviceVendor : int { Apple = 0, AMD = 1, Intel = 2, NVIDIA = 3, Microsoft = 4, Adreno = 5, Mali = 6, Other = 7 };

// Marks the work queued on a compute stream up to the moment the event was taken.
class ComputeEvent {
public:
    virtual ~ComputeEvent() = default;
    // Returns once the marked work is done.
    virtual void HostWait() = 0;
    // The native cl_event of an OpenCL device's event (owned by this object), else null.
    virtual _cl_event* GetOpenCLEvent() const = 0;
};

// The in-order queue a device runs its compute work on.
class ComputeStream {
public:
    virtual ~ComputeStream() = default;
    // CUstream (CUDA), cl_command_queue (OpenCL) or the ID3D12CommandQueue of compute type
    // (DirectX); null on a device without a native context.
    virtual void* GetNativeHandle() const = 0;
    // A new event marking all work queued so far; empty on a device without a native context.
    virtual std::shared_ptr<ComputeEvent> GetCurrentEvent() = 0;
};

// A kernel loaded for one device; owned by the device and valid while the device's identity
// (Device::GetIdentity) stays the same.
struct Kernel;
using KernelHandle = Kernel*;

// Three-dimensional launch sizes.
struct Dim3 {
    std::uint32_t x = 1;
    std::uint32_t y = 1;
    std::uint32_t z = 1;
};

// The arguments of one launch, added in parameter order. AddBuffer and AddValue answer the
// argument's index, Finish 0; a negative result is a failure, after which the list cannot be
// launched.
class KernelArguments {
public:
    virtual ~KernelArguments() = default;
    // A buffer of the device's framework (cl_mem, ID3D12Resource*, CUdeviceptr).
    virtual int AddBuffer(void* buffer) = 0;
    // A value copied into the list: size bytes at data, aligned to alignment within the list.
    virtual int AddValue(const void* data, std::size_t size, std::size_t alignment) = 0;
    // Closes the list; only a finished list can be launched.
    virtual int Finish() = 0;
};

// Called with a number of bytes the device wants back; answers the bytes it freed.
using MemoryPurgeCallback = std::function<std::uint64_t(std::uint64_t bytes)>;

class Device {
public:
    virtual ~Device() = default;

    virtual DeviceFramework GetFramework() const = 0;
    // Index of the device among the devices of its framework.
    virtual int GetIndex() const = 0;
    virtual DeviceVendor GetVendor() const = 0;
    // Whether the device has a working native context.
    virtual bool IsInitialized() const = 0;
    virtual std::uint64_t GetTotalVideoMemory() const = 0;
    // The CUDA device ordinal (its integer value: device 0 answers null too), the cl_device_id, or
    // the ID3D12Device of a DirectX device (not AddRef'd); null on a device without a native context.
    virtual void* GetNativeHandle() const = 0;
    // The Direct3D 11 device an OpenCL device shares memory through; null when it has none.
    virtual ID3D11Device* GetD3D11Device() const = 0;
    virtual _cl_platform_id* GetOpenCLPlatform() const = 0;
    virtual _cl_context* GetOpenCLContext() const = 0;
    // Unique within the process; changes whenever the native context is rebuilt.
    virtual std::uint64_t GetIdentity() const = 0;
    // Whether frames of four 16-bit floating-point channels suit the device better than 32-bit.
    virtual bool PrefersHalfFloatFrames() const = 0;

    virtual void SetExecutor(std::shared_ptr<qivcore::threads::IAsyncExecutor> executor) = 0;

    // Brackets all work on the device. Re-entrant on one thread; another thread waits until
    // every acquisition of the holder has been released. The label names the caller.
    virtual void AcquireExclusiveAccess(const char* label) = 0;
    virtual void ReleaseExclusiveAccess() = 0;

    virtual std::shared_ptr<ComputeStream> GetComputeStream() const = 0;

    // Callbacks may be called on any thread; one may still be running while it is unregistered.
    virtual std::uint32_t RegisterMemoryPurgeCallback(MemoryPurgeCallback callback) = 0;
    virtual void UnregisterMemoryPurgeCallback(std::uint32_t id, int reserved) = 0;
    // Asks the callbacks, in registration order, until bytes are freed; answers the bytes freed.
    virtual std::uint64_t PurgeMemory(std::uint64_t bytes) = 0;

    // An empty list for kernel, or null when kernel is not one of this device's.
    virtual std::unique_ptr<KernelArguments> CreateKernelArguments(KernelHandle kernel) = 0;
    // Queues the kernel on the compute stream: groups work groups of localSize items each.
    virtual int LaunchKernel(KernelHandle kernel, const KernelArguments& arguments, Dim3 groups, Dim3 localSize) = 0;
};

// Starts the library with the frameworks asked for; devices are made for those the machine
// runs. Calls are counted: only the first starts and the matching last Terminate stops.
bool Initialize(bool cuda, bool openCL, bool metal, bool vulkan, bool directXCompute,
                KernelLoadAction kernelLoadAction, void* reserved1, void* reserved2, void* reserved3);
void Terminate();

// The kernel of that name from the library's program of that name, built for the device; null
// when the program or kernel is unknown or cannot be built there.
KernelHandle LoadKernel(const std::shared_ptr<Device>& device, const char* program, const char* kernel);

std::string GetCUDAErrorString(int result);
std::string GetDirectXErrorString(long code);

class DirectXConfig {
public:
    static std::shared_ptr<DirectXConfig> Instance();
    virtual ~DirectXConfig() = default;
    // Whether devices are made with the Direct3D debug layer.
    virtual bool IsDebugLayerEnabled() const = 0;
};

namespace Detail {

// Whether the library can run the framework on this machine (asked before Initialize too).
bool IsFrameworkSupported(DeviceFramework framework);
// Device 0 of the framework; empty when there is none or the library is not started.
std::shared_ptr<Device> GetPrimaryDevice(DeviceFramework framework);
// All devices: CUDA first, then OpenCL, then DirectX, each in its own index order.
int GetDeviceCount();
std::shared_ptr<Device> GetDevice(int index);

} // namespace Detail

} // namespace KSM
