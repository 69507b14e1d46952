#pragma once
// The GPU foundation library: compute devices of every framework the machine runs.
//
// The library is bound on first use by its callers, so this header holds only functions and
// abstract interfaces, and scope objects whose members are the library's functions: no data.
//
// Memory of a device is named by its native handle (a cl_mem on OpenCL devices). A picture in
// device memory is given by its buffer and its row pitch in bytes, the top row first. Four-channel
// pixels hold blue, green, red and alpha in that order, as the names of the formats say. A planar
// 4:2:0 picture lies in one buffer: the Y plane (height rows of the row pitch), then U, then V,
// each of (height + 1) / 2 rows of half the row pitch and (width + 1) / 2 samples. In a field
// picture the chroma rows of the two fields alternate (the last rows of a field picture whose
// height is not a multiple of four share the plane's last chroma row).
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "qivcore/utility.h"

// <windows.h> makes CopyMemory a macro of three arguments; the launcher has a member of that name.
#undef CopyMemory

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

    void Wait() { HostWait(); }
};
using Event = ComputeEvent;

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

    int SetBufferArgument(void* buffer, int /*reserved*/) { return AddBuffer(buffer); }
    int SetArgument(const void* data, std::size_t size, std::size_t alignment) { return AddValue(data, size, alignment); }
    int FinalizeArguments() { return Finish(); }
};

// Failures the library reports itself (in the range of OpenCL's codes, whose codes it passes on).
constexpr int kErrorNoContext = -1;           // the device has no native context
constexpr int kErrorFormatNotSupported = -10; // no conversion between these pixel formats
constexpr int kErrorInvalidValue = -30;       // a null buffer, a size or pitch that does not fit
constexpr int kErrorInvalidKernel = -48;      // the kernel is not this device's, or cannot be built

// Queues work on a device's compute stream.
class Launcher {
public:
    virtual ~Launcher() = default;

#pragma push_macro("CreateEvent")
#undef CreateEvent
    // An event that completes after the work queued so far; empty without a native context.
    virtual std::shared_ptr<Event> CreateEvent() = 0;
    // <windows.h> may have turned a caller's CreateEvent into one of these.
    std::shared_ptr<Event> CreateEventW() { return CreateEvent(); }
    std::shared_ptr<Event> CreateEventA() { return CreateEvent(); }
#pragma pop_macro("CreateEvent")

    // An empty argument list of the kernel (null when the kernel is not the device's); the hint
    // is the bytes its arguments take.
    virtual std::unique_ptr<KernelArguments> CreateKernelArguments(KernelHandle kernel, std::size_t sizeHint) = 0;
    // Queues groupsX x groupsY work groups of workGroupX x workGroupY items; event, when given,
    // receives an event of the launch's completion.
    virtual int EnqueueKernel(KernelHandle kernel, KernelArguments* arguments, std::uint32_t groupsX,
                              std::uint32_t groupsY, std::uint32_t workGroupX, std::uint32_t workGroupY,
                              std::shared_ptr<Event>* event) = 0;
    // Copies bytes from the start of one buffer of the device to the start of another; blocking
    // returns once the copy is done.
    virtual int CopyMemory(void* source, void* destination, std::uint64_t bytes, std::shared_ptr<Event>* event,
                           bool blocking) = 0;
    // The native queue: the CUstream or cl_command_queue; null without a native context.
    virtual void* GetCommandQueue() = 0;
};

// Allocation flags.
constexpr std::uint64_t kAllocateZeroed = 0x1;    // the memory starts as zero bytes
constexpr std::uint64_t kAllocateHostWrites = 0x4; // a hint: memory the host fills for the device

// Buffers of one kind of a device's memory. Counted, so that what is not freed can be found.
class MemoryManager {
public:
    virtual ~MemoryManager() = default;
    // A buffer of size bytes (alignment 0: the device's own); null when it cannot be had, also
    // after the device was asked to purge that much memory.
    virtual void* Allocate(std::uint64_t size, std::uint64_t alignment, std::uint64_t flags) = 0;
    // Gives the buffer back once the event has completed (at once when it is empty).
    virtual void Free(void* buffer, const std::shared_ptr<Event>& event) = 0;
};

// Host access to host-accessible buffers.
class MappingService {
public:
    virtual ~MappingService() = default;
    // The host address of the buffer's first size bytes, null on failure; event, when given,
    // receives the mapping's event.
    virtual void* MapBuffer(void* buffer, std::uint64_t size, std::shared_ptr<Event>* event, bool blocking) = 0;
    virtual int UnmapBuffer(void* buffer, void* mapped, std::shared_ptr<Event>* event, bool blocking) = 0;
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

    // The services of the data path; null on a device that has none.
    virtual Launcher* GetLauncher() { return nullptr; }
    virtual MemoryManager* GetDeviceMemoryManager() { return nullptr; }
    virtual MemoryManager* GetHostMemoryManager() { return nullptr; }
    virtual MappingService* GetMappingService() { return nullptr; }

    // Whether the device shares buffers and textures with OpenGL, and the offscreen device
    // context (HDC) and rendering context (HGLRC) it shares them through.
    virtual bool HasOpenGLSharing() const { return false; }
    virtual void* GetOffscreenOpenGLDeviceHandle() const { return nullptr; }
    virtual void* GetOffscreenOpenGLContextHandle() const { return nullptr; }
    // The names of the device's OpenCL extensions; empty on other devices.
    virtual std::set<std::string> GetOpenCLExtensions() const { return {}; }
    // The largest image the device makes, in pixels.
    virtual std::uint64_t GetMaxImageWidth() const { return 0; }
    virtual std::uint64_t GetMaxImageHeight() const { return 0; }

    // What the capability probe reports of the device.
    virtual std::string GetName() const { return {}; }
    virtual bool IsCPUDevice() const { return false; }
    virtual bool IsIntegrated() const { return false; }
    // The vendor of the framework's platform (the OpenCL platform), which may differ from the device's.
    virtual DeviceVendor GetPlatformVendor() const { return GetVendor(); }
    // The framework's version of the device (OpenCL version, Direct3D feature level, CUDA compute
    // capability) and of its driver, as major.minor; 0 when unknown.
    virtual double GetComputeCapability() const { return 0.0; }
    virtual double GetDriverVersion() const { return 0.0; }
    virtual std::uint32_t GetComputeUnitCount() const { return 0; }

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
// The name of an OpenCL result ("CL_INVALID_VALUE"), or the number for a code it does not know.
std::string GetOpenCLErrorString(int code);

// What the last Initialize found: one line per framework asked for and per device made.
std::string GetInitializationLog();

struct ColorConversionParameters;

// Converts a width x height picture between two buffers of the device. Sources: 8-bit BGRA,
// BGRX, ARGB, XRGB, VUYA and VUYX (also BT.709), UYVY and YUYV 4:2:2 (also BT.709), planar 4:2:0
// frame and field pictures, and four 16-bit or 32-bit floating-point channels with alpha or an
// unused fourth channel. Destinations: 8-bit BGRA and BGRX and the floating-point formats. Colour-
// difference pictures are turned into RGB with the matrix and range their format names, and
// clamped to 0..1; an unused fourth channel reads as opaque. The quality does not change these
// exact conversions; blocking returns once the work is done, else it is queued on the device's
// stream. No recycled memory or colour conversion is taken: they must be empty.
int PixelFormatConvert(const std::shared_ptr<Device>& device, void* source, std::int64_t sourcePitch,
                       std::uint64_t sourceFormat, void* destination, std::int32_t destinationPitch,
                       std::uint64_t destinationFormat, int width, int height, std::int32_t quality, bool blocking,
                       const std::shared_ptr<void>& recycledMemory,
                       const std::shared_ptr<ColorConversionParameters>& colorConversion,
                       const qivcore::utility::Guid& conversionId);

// An image of the device (a cl_mem image on OpenCL devices).
class TextureImpl {
public:
    virtual ~TextureImpl() = default;
    virtual void* GetNativeImage() const = 0;
};
// The image as a TextureImpl; with takeOwnership the TextureImpl releases it when it goes.
std::shared_ptr<TextureImpl> WrapOpenCLImage(void* image, bool takeOwnership);

// Writes a width x height picture of the buffer (at sourceOffset bytes, in any PixelFormatConvert
// source format) into the image's top-left corner; opaque writes alpha 1.
int CopyBufferToImage(const std::shared_ptr<Device>& device, void* source, std::uint64_t sourceOffset,
                      std::int64_t sourcePitch, std::uint64_t sourceFormat, const std::shared_ptr<TextureImpl>& image,
                      int width, int height, bool opaque, bool blocking);

// A colour with components from 0 to 1.
struct FillColor {
    float blue = 0.0f;
    float green = 0.0f;
    float red = 0.0f;
    float alpha = 0.0f;
};

// Fills a rectangle of a picture in a PixelFormatConvert destination format, queued on the
// device's stream.
int FillWithColor(const std::shared_ptr<Device>& device, void* buffer, std::int64_t pitch, std::uint64_t format, int x,
                  int y, int width, int height, const FillColor& color);
int FillWithTransparentBlack(const std::shared_ptr<Device>& device, void* buffer, std::int64_t pitch,
                             std::uint64_t format, int x, int y, int width, int height);

// Holds an OpenCL memory object shared with OpenGL for OpenCL's use: acquired on construction
// and released on destruction on the queue. Without glEvent (the device lacks "cl_khr_gl_event")
// both sides are waited for, since their work cannot be ordered by events. event, when given,
// receives the release's event.
class ScopedMapOpenCLMemory {
public:
    ScopedMapOpenCLMemory(void* queue, void* memory, bool glEvent, _cl_event** event);
    ~ScopedMapOpenCLMemory();
    ScopedMapOpenCLMemory(const ScopedMapOpenCLMemory&) = delete;
    ScopedMapOpenCLMemory& operator=(const ScopedMapOpenCLMemory&) = delete;
    // The result of the acquisition (0 on success).
    int GetResult() const { return result_; }

private:
    void* queue_;
    void* memory_;
    bool glEvent_;
    _cl_event** event_;
    int result_;
};

// Holds the Direct3D 11 device's immediate context for one thread at a time; re-entrant.
class ScopedD3D11DeviceContextAccess {
public:
    explicit ScopedD3D11DeviceContextAccess(ID3D11Device* device);
    ~ScopedD3D11DeviceContextAccess();
    ScopedD3D11DeviceContextAccess(const ScopedD3D11DeviceContextAccess&) = delete;
    ScopedD3D11DeviceContextAccess& operator=(const ScopedD3D11DeviceContextAccess&) = delete;

private:
    ID3D11Device* device_;
};

// The requirements a device must meet to be used.
bool MeetsMinimumDriverRequirements(const std::shared_ptr<Device>& device);
bool MeetsMinimumComputeCapability(const std::shared_ptr<Device>& device);
bool MeetsMinimumMemoryRequirements(const std::shared_ptr<Device>& device);
bool MeetsMinimumComputeUnitRequirements(const std::shared_ptr<Device>& device);
// Only the first four devices of a framework are used.
bool MeetsDeviceCount(const std::shared_ptr<Device>& device);
// An initialised device meeting the four minimums and, with checkDeviceCount, the device count.
bool MeetsAllRequirements(const std::shared_ptr<Device>& device, bool checkDeviceCount);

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
