// CUDA devices, through the CUDA driver of the system folder when one is installed. The driver
// is loaded at run time; nothing links to it.
#include <windows.h>

#include <mutex>
#include <string>

#include "DeviceBase.h"

namespace KSM {
namespace {

// The few driver types used here, as the driver's interface defines them.
using CUresult = int;
using CUdevice = int;
using CUcontext = struct CUctx_st*;
using CUstream = struct CUstream_st*;
using CUevent = struct CUevent_st*;
constexpr unsigned kEventDisableTiming = 0x2;

// Pointers into the loaded driver DLL, usable only while module stays loaded. Nothing here frees
// it, so whoever discards a table must call FreeLibrary.
struct DriverEntries {
    HMODULE module = nullptr;
    CUresult(WINAPI* cuInit)(unsigned) = nullptr;
    CUresult(WINAPI* cuDeviceGetCount)(int*) = nullptr;
    CUresult(WINAPI* cuDeviceGet)(CUdevice*, int) = nullptr;
    CUresult(WINAPI* cuDeviceTotalMem)(size_t*, CUdevice) = nullptr;
    CUresult(WINAPI* cuDevicePrimaryCtxRetain)(CUcontext*, CUdevice) = nullptr;
    CUresult(WINAPI* cuDevicePrimaryCtxRelease)(CUdevice) = nullptr;
    CUresult(WINAPI* cuCtxPushCurrent)(CUcontext) = nullptr;
    CUresult(WINAPI* cuCtxPopCurrent)(CUcontext*) = nullptr;
    CUresult(WINAPI* cuStreamCreate)(CUstream*, unsigned) = nullptr;
    CUresult(WINAPI* cuStreamDestroy)(CUstream) = nullptr;
    CUresult(WINAPI* cuEventCreate)(CUevent*, unsigned) = nullptr;
    CUresult(WINAPI* cuEventRecord)(CUevent, CUstream) = nullptr;
    CUresult(WINAPI* cuEventSynchronize)(CUevent) = nullptr;
    CUresult(WINAPI* cuEventDestroy)(CUevent) = nullptr;
    CUresult(WINAPI* cuGetErrorName)(CUresult, const char**) = nullptr;

    // cuGetErrorName is not required: a driver without it still gives devices, and
    // GetDriverErrorName then returns an empty string.
    bool Complete() const
    {
        return cuInit && cuDeviceGetCount && cuDeviceGet && cuDeviceTotalMem && cuDevicePrimaryCtxRetain &&
               cuDevicePrimaryCtxRelease && cuCtxPushCurrent && cuCtxPopCurrent && cuStreamCreate &&
               cuStreamDestroy && cuEventCreate && cuEventRecord && cuEventSynchronize && cuEventDestroy;
    }
};

// Guards the filling of g_driver. Device, stream and event code reads g_driver without this lock,
// which holds only because the table is written once, before the first CUDADevice is made, and is
// neither changed nor unloaded afterwards.
std::mutex g_driverMutex;
DriverEntries g_driver; // filled once the driver gave devices; kept for the process

HMODULE LoadDriver()
{
    // The flag limits the search to the system folder, so a DLL of the same name beside the
    // program is not picked up. Each success adds a module reference that the caller must free or
    // keep.
    return LoadLibraryExW(L"nvcuda.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

template <typename T>
void Resolve(HMODULE module, T& entry, const char* name, const char* alternative = nullptr)
{
    FARPROC address = GetProcAddress(module, name);
    // The alternative is tried only when the first name is missing. If both are missing the entry
    // becomes null, which Complete detects for the required ones.
    if (!address && alternative)
        address = GetProcAddress(module, alternative);
    entry = reinterpret_cast<T>(reinterpret_cast<void*>(address));
}

DriverEntries ResolveDriver(HMODULE module)
{
    DriverEntries entries;
    entries.module = module;
    Resolve(module, entries.cuInit, "cuInit");
    Resolve(module, entries.cuDeviceGetCount, "cuDeviceGetCount");
    Resolve(module, entries.cuDeviceGet, "cuDeviceGet");
    Resolve(module, entries.cuDeviceTotalMem, "cuDeviceTotalMem_v2", "cuDeviceTotalMem");
    Resolve(module, entries.cuDevicePrimaryCtxRetain, "cuDevicePrimaryCtxRetain");
    Resolve(module, entries.cuDevicePrimaryCtxRelease, "cuDevicePrimaryCtxRelease_v2", "cuDevicePrimaryCtxRelease");
    Resolve(module, entries.cuCtxPushCurrent, "cuCtxPushCurrent_v2", "cuCtxPushCurrent");
    Resolve(module, entries.cuCtxPopCurrent, "cuCtxPopCurrent_v2", "cuCtxPopCurrent");
    Resolve(module, entries.cuStreamCreate, "cuStreamCreate");
    Resolve(module, entries.cuStreamDestroy, "cuStreamDestroy_v2", "cuStreamDestroy");
    Resolve(module, entries.cuEventCreate, "cuEventCreate");
    Resolve(module, entries.cuEventRecord, "cuEventRecord");
    Resolve(module, entries.cuEventSynchronize, "cuEventSynchronize");
    Resolve(module, entries.cuEventDestroy, "cuEventDestroy_v2", "cuEventDestroy");
    Resolve(module, entries.cuGetErrorName, "cuGetErrorName");
    return entries;
}

// Makes the device's context current on the calling thread for one scope.
class ContextScope {
public:
    // CUDA keeps a stack of current contexts for each thread. A failed push leaves pushed_ false,
    // and the destructor then pops nothing; an unmatched pop would take away a context that the
    // caller had made current.
    explicit ContextScope(CUcontext context) : pushed_(g_driver.cuCtxPushCurrent(context) == 0) {}
    ~ContextScope()
    {
        if (pushed_) {
            CUcontext previous = nullptr;
            g_driver.cuCtxPopCurrent(&previous);
        }
    }
    bool Pushed() const { return pushed_; }

private:
    bool pushed_;
};

class CUDAEvent final : public ComputeEvent {
public:
    CUDAEvent(CUcontext context, CUevent event) : context_(context), event_(event) {}
    ~CUDAEvent() override
    {
        ContextScope scope(context_);
        g_driver.cuEventDestroy(event_);
    }
    void HostWait() override
    {
        ContextScope scope(context_);
        g_driver.cuEventSynchronize(event_);
    }
    _cl_event* GetOpenCLEvent() const override { return nullptr; }

private:
    CUcontext context_;
    CUevent event_;
};

class CUDAStream final : public ComputeStream {
public:
    CUDAStream(CUcontext context, CUstream stream) : context_(context), stream_(stream) {}
    ~CUDAStream() override
    {
        ContextScope scope(context_);
        g_driver.cuStreamDestroy(stream_);
    }
    void* GetNativeHandle() const override { return stream_; }
    // Each call makes a new event at the stream's present end, so it covers the work queued so far
    // and nothing queued later. The result is empty if the push, the creation or the recording
    // fails.
    std::shared_ptr<ComputeEvent> GetCurrentEvent() override
    {
        ContextScope scope(context_);
        if (!scope.Pushed())
            return {};
        CUevent event = nullptr;
        if (g_driver.cuEventCreate(&event, kEventDisableTiming) != 0)
            return {};
        if (g_driver.cuEventRecord(event, stream_) != 0) {
            g_driver.cuEventDestroy(event);
            return {};
        }
        return std::make_shared<CUDAEvent>(context_, event);
    }

private:
    CUcontext context_;
    CUstream stream_;
};

class CUDADevice final : public DeviceBase {
public:
    // Runs under g_driverMutex, since CreateCUDADevices makes the device. context_ is set only
    // once both the context and the stream exist, so IsInitialized vouches for both.
    CUDADevice(CUdevice ordinal, int index) : DeviceBase(DeviceFramework::CUDA, index), ordinal_(ordinal)
    {
        SetVendor(DeviceVendor::NVIDIA);
        size_t memory = 0;
        if (g_driver.cuDeviceTotalMem(&memory, ordinal) == 0)
            SetTotalVideoMemory(memory);
        CUcontext context = nullptr;
        if (g_driver.cuDevicePrimaryCtxRetain(&context, ordinal) != 0)
            return;
        ContextScope scope(context);
        CUstream stream = nullptr;
        if (!scope.Pushed() || g_driver.cuStreamCreate(&stream, 0) != 0) {
            // Gives back the retain from above; context_ is still null, so the destructor will not
            // do it.
            g_driver.cuDevicePrimaryCtxRelease(ordinal);
            return;
        }
        context_ = context;
        stream_ = std::make_shared<CUDAStream>(context, stream);
    }

    ~CUDADevice() override
    {
        // The member would otherwise be destroyed after this body, and its cuStreamDestroy call
        // would come after the context's release.
        stream_.reset();
        if (context_)
            g_driver.cuDevicePrimaryCtxRelease(ordinal_);
    }

    bool IsInitialized() const override { return context_ != nullptr; }
    // The handle is the ordinal itself in pointer form. Ordinal 0 gives a null pointer, so test
    // IsInitialized, not the handle, to learn whether the device has a context.
    void* GetNativeHandle() const override { return reinterpret_cast<void*>(static_cast<std::intptr_t>(ordinal_)); }
    bool NativePrefersHalfFloatFrames() const override { return true; }
    std::shared_ptr<ComputeStream> GetComputeStream() const override
    {
        return stream_ ? std::shared_ptr<ComputeStream>(stream_) : DeviceBase::GetComputeStream();
    }

private:
    const CUdevice ordinal_;
    CUcontext context_ = nullptr;
    std::shared_ptr<CUDAStream> stream_;
};

} // namespace

bool IsCUDAAvailable()
{
    // Asked afresh: a driver may be installed or removed while the process runs.
    HMODULE module = LoadDriver();
    if (!module)
        return false;
    // Drops only the reference taken by this call; a module held in g_driver stays loaded. True
    // says that the DLL loads, not that a device exists.
    FreeLibrary(module);
    return true;
}

std::vector<std::shared_ptr<DeviceBase>> CreateCUDADevices()
{
    std::vector<std::shared_ptr<DeviceBase>> devices;
    std::lock_guard<std::mutex> lock(g_driverMutex);
    if (!g_driver.module) {
        HMODULE module = LoadDriver();
        if (!module)
            return devices;
        DriverEntries entries = ResolveDriver(module);
        int count = 0;
        // The order matters: Complete guards the pointers called next, and cuInit must precede the
        // other driver calls. On failure g_driver stays empty, so a later call starts over with a
        // fresh load.
        if (!entries.Complete() || entries.cuInit(0) != 0 || entries.cuDeviceGetCount(&count) != 0 || count <= 0) {
            FreeLibrary(module);
            return devices;
        }
        g_driver = entries;
    }
    int count = 0;
    if (g_driver.cuDeviceGetCount(&count) != 0)
        return devices;
    for (int i = 0; i < count; ++i) {
        CUdevice ordinal = 0;
        if (g_driver.cuDeviceGet(&ordinal, i) != 0)
            continue;
        // The index counts the devices kept, not the ordinals tried. With three ordinals of which
        // the second fails, the third has i = 2 but gets index 1.
        auto device = std::make_shared<CUDADevice>(ordinal, static_cast<int>(devices.size()));
        if (device->IsInitialized())
            devices.push_back(std::move(device));
    }
    return devices;
}

std::string GetDriverErrorName(int result)
{
    // The mutex is not recursive, so this must not be called from CreateCUDADevices or the
    // CUDADevice constructor, where it is already held.
    std::lock_guard<std::mutex> lock(g_driverMutex);
    const char* name = nullptr;
    if (g_driver.cuGetErrorName && g_driver.cuGetErrorName(result, &name) == 0 && name)
        return name;
    return {};
}

} // namespace KSM
