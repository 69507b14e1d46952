#include "CudaDriverApi.h"

#include <windows.h>

#include <string>

namespace VTL {

namespace {

constexpr int kDriverOrEntryMissing = CUDA_ERROR_UNKNOWN;
// What a driver without cuDriverGetVersion counts as.
constexpr int kOldestDriverVersion = 1000;

class EntryLoader {
public:
    explicit EntryLoader(HMODULE driver) : m_driver(driver) {}

    // Stores the named entry in its slot, null included, and tells whether it was found.
    template <typename Entry>
    bool operator()(Entry& slot, const char* name) const
    {
        slot = reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(GetProcAddress(m_driver, name)));
        return slot != nullptr;
    }

    // The same with "_v2" appended to the name when secondName is set.
    template <typename Entry>
    bool operator()(Entry& slot, const char* name, bool secondName) const
    {
        if (!secondName)
            return (*this)(slot, name);
        return (*this)(slot, (std::string(name) + "_v2").c_str());
    }

private:
    HMODULE m_driver;
};

bool LoadBaseGroup(const EntryLoader& load, CudaDriverApiTable& t)
{
    return load(t.cuDeviceGet, "cuDeviceGet") && load(t.cuDeviceGetCount, "cuDeviceGetCount") &&
           load(t.cuDeviceGetName, "cuDeviceGetName") &&
           load(t.cuDeviceComputeCapability, "cuDeviceComputeCapability") &&
           load(t.cuDeviceGetProperties, "cuDeviceGetProperties") &&
           load(t.cuDeviceGetAttribute, "cuDeviceGetAttribute") && load(t.cuCtxDestroy, "cuCtxDestroy") &&
           load(t.cuCtxAttach, "cuCtxAttach") && load(t.cuCtxDetach, "cuCtxDetach") &&
           load(t.cuCtxPushCurrent, "cuCtxPushCurrent") && load(t.cuCtxPopCurrent, "cuCtxPopCurrent") &&
           load(t.cuCtxGetDevice, "cuCtxGetDevice") && load(t.cuCtxSynchronize, "cuCtxSynchronize") &&
           load(t.cuCtxGetStreamPriorityRange, "cuCtxGetStreamPriorityRange") &&
           load(t.cuModuleLoad, "cuModuleLoad") && load(t.cuModuleLoadData, "cuModuleLoadData") &&
           load(t.cuModuleUnload, "cuModuleUnload") && load(t.cuModuleGetFunction, "cuModuleGetFunction") &&
           load(t.cuModuleGetTexRef, "cuModuleGetTexRef") && load(t.cuMemFreeHost, "cuMemFreeHost") &&
           load(t.cuMemHostAlloc, "cuMemHostAlloc") && load(t.cuFuncSetBlockShape, "cuFuncSetBlockShape") &&
           load(t.cuFuncSetSharedSize, "cuFuncSetSharedSize") && load(t.cuFuncGetAttribute, "cuFuncGetAttribute") &&
           load(t.cuArrayDestroy, "cuArrayDestroy") && load(t.cuTexRefCreate, "cuTexRefCreate") &&
           load(t.cuTexRefDestroy, "cuTexRefDestroy") && load(t.cuTexRefSetArray, "cuTexRefSetArray") &&
           load(t.cuTexRefSetFormat, "cuTexRefSetFormat") && load(t.cuTexRefSetAddressMode, "cuTexRefSetAddressMode") &&
           load(t.cuTexRefSetFilterMode, "cuTexRefSetFilterMode") && load(t.cuTexRefSetFlags, "cuTexRefSetFlags") &&
           load(t.cuTexRefGetArray, "cuTexRefGetArray") && load(t.cuTexRefGetAddressMode, "cuTexRefGetAddressMode") &&
           load(t.cuTexRefGetFilterMode, "cuTexRefGetFilterMode") && load(t.cuTexRefGetFormat, "cuTexRefGetFormat") &&
           load(t.cuTexRefGetFlags, "cuTexRefGetFlags") && load(t.cuParamSetSize, "cuParamSetSize") &&
           load(t.cuParamSeti, "cuParamSeti") && load(t.cuParamSetf, "cuParamSetf") &&
           load(t.cuParamSetv, "cuParamSetv") && load(t.cuParamSetTexRef, "cuParamSetTexRef") &&
           load(t.cuLaunch, "cuLaunch") && load(t.cuLaunchGrid, "cuLaunchGrid") &&
           load(t.cuLaunchGridAsync, "cuLaunchGridAsync") && load(t.cuEventCreate, "cuEventCreate") &&
           load(t.cuEventRecord, "cuEventRecord") && load(t.cuEventQuery, "cuEventQuery") &&
           load(t.cuEventSynchronize, "cuEventSynchronize") && load(t.cuEventDestroy, "cuEventDestroy") &&
           load(t.cuEventElapsedTime, "cuEventElapsedTime") && load(t.cuStreamCreate, "cuStreamCreate") &&
           load(t.cuStreamCreateWithPriority, "cuStreamCreateWithPriority") &&
           load(t.cuStreamWaitEvent, "cuStreamWaitEvent") && load(t.cuStreamAddCallback, "cuStreamAddCallback") &&
           load(t.cuStreamQuery, "cuStreamQuery") && load(t.cuStreamSynchronize, "cuStreamSynchronize") &&
           load(t.cuStreamDestroy, "cuStreamDestroy");
}

bool LoadExternalInteropGroup(const EntryLoader& load, CudaDriverApiTable& t)
{
    return load(t.cuDeviceGetLuid, "cuDeviceGetLuid") && load(t.cuDestroyExternalMemory, "cuDestroyExternalMemory") &&
           load(t.cuDestroyExternalSemaphore, "cuDestroyExternalSemaphore") &&
           load(t.cuExternalMemoryGetMappedBuffer, "cuExternalMemoryGetMappedBuffer") &&
           load(t.cuExternalMemoryGetMappedMipmappedArray, "cuExternalMemoryGetMappedMipmappedArray") &&
           load(t.cuImportExternalMemory, "cuImportExternalMemory") &&
           load(t.cuImportExternalSemaphore, "cuImportExternalSemaphore") &&
           load(t.cuSignalExternalSemaphoresAsync, "cuSignalExternalSemaphoresAsync") &&
           load(t.cuWaitExternalSemaphoresAsync, "cuWaitExternalSemaphoresAsync");
}

// The "_v2" names of five base entries, into the base slots.
bool LoadContextSecondNames(const EntryLoader& load, CudaDriverApiTable& t)
{
    return load(t.cuCtxDestroy, "cuCtxDestroy_v2") && load(t.cuCtxPopCurrent, "cuCtxPopCurrent_v2") &&
           load(t.cuCtxPushCurrent, "cuCtxPushCurrent_v2") && load(t.cuStreamDestroy, "cuStreamDestroy_v2") &&
           load(t.cuEventDestroy, "cuEventDestroy_v2");
}

bool LoadMemoryGroup(const EntryLoader& load, CudaDriverApiTable& t, bool v2)
{
    return load(t.cuDeviceTotalMem, "cuDeviceTotalMem", v2) && load(t.cuCtxCreate, "cuCtxCreate", v2) &&
           load(t.cuModuleGetGlobal, "cuModuleGetGlobal", v2) && load(t.cuMemGetInfo, "cuMemGetInfo", v2) &&
           load(t.cuMemAlloc, "cuMemAlloc", v2) && load(t.cuMemAllocPitch, "cuMemAllocPitch", v2) &&
           load(t.cuMemFree, "cuMemFree", v2) && load(t.cuMemGetAddressRange, "cuMemGetAddressRange", v2) &&
           load(t.cuMemAllocHost, "cuMemAllocHost", v2) &&
           load(t.cuMemHostGetDevicePointer, "cuMemHostGetDevicePointer", v2) &&
           load(t.cuMemcpyHtoD, "cuMemcpyHtoD", v2) && load(t.cuMemcpyDtoH, "cuMemcpyDtoH", v2) &&
           load(t.cuMemcpyDtoD, "cuMemcpyDtoD", v2) && load(t.cuMemcpyDtoA, "cuMemcpyDtoA", v2) &&
           load(t.cuMemcpyAtoD, "cuMemcpyAtoD", v2) && load(t.cuMemcpyHtoA, "cuMemcpyHtoA", v2) &&
           load(t.cuMemcpyAtoH, "cuMemcpyAtoH", v2) && load(t.cuMemcpyAtoA, "cuMemcpyAtoA", v2) &&
           load(t.cuMemcpy2D, "cuMemcpy2D", v2) && load(t.cuMemcpy2DUnaligned, "cuMemcpy2DUnaligned", v2) &&
           load(t.cuMemcpy3D, "cuMemcpy3D", v2) && load(t.cuMemcpyHtoDAsync, "cuMemcpyHtoDAsync", v2) &&
           load(t.cuMemcpyDtoHAsync, "cuMemcpyDtoHAsync", v2) && load(t.cuMemcpyHtoAAsync, "cuMemcpyHtoAAsync", v2) &&
           load(t.cuMemcpyAtoHAsync, "cuMemcpyAtoHAsync", v2) && load(t.cuMemcpy2DAsync, "cuMemcpy2DAsync", v2) &&
           load(t.cuMemcpy3DAsync, "cuMemcpy3DAsync", v2) && load(t.cuMemsetD8, "cuMemsetD8", v2) &&
           load(t.cuMemsetD16, "cuMemsetD16", v2) && load(t.cuMemsetD32, "cuMemsetD32", v2) &&
           load(t.cuMemsetD2D8, "cuMemsetD2D8", v2) && load(t.cuMemsetD2D16, "cuMemsetD2D16", v2) &&
           load(t.cuMemsetD2D32, "cuMemsetD2D32", v2) && load(t.cuArrayCreate, "cuArrayCreate", v2) &&
           load(t.cuArrayGetDescriptor, "cuArrayGetDescriptor", v2) && load(t.cuArray3DCreate, "cuArray3DCreate", v2) &&
           load(t.cuArray3DGetDescriptor, "cuArray3DGetDescriptor", v2) &&
           load(t.cuTexRefSetAddress, "cuTexRefSetAddress", v2) &&
           load(t.cuTexRefSetAddress2D, "cuTexRefSetAddress2D", v2) &&
           load(t.cuTexRefGetAddress, "cuTexRefGetAddress", v2);
}

bool LoadLinkerGroup(const EntryLoader& load, CudaDriverApiTable& t)
{
    return load(t.cuLinkCreate, "cuLinkCreate") && load(t.cuLinkAddData, "cuLinkAddData") &&
           load(t.cuLinkAddFile, "cuLinkAddFile") && load(t.cuLinkComplete, "cuLinkComplete") &&
           load(t.cuLinkDestroy, "cuLinkDestroy");
}

bool LoadOpenGLInterop(const EntryLoader& load, CudaDriverApiTable& t)
{
    return load(t.cuGraphicsGLRegisterBuffer, "cuGraphicsGLRegisterBuffer") &&
           load(t.cuGraphicsGLRegisterImage, "cuGraphicsGLRegisterImage") && load(t.cuGLGetDevices, "cuGLGetDevices");
}

bool LoadDriver2010Group(const EntryLoader& load, CudaDriverApiTable& t)
{
    return load(t.cuModuleLoadDataEx, "cuModuleLoadDataEx") &&
           load(t.cuModuleLoadFatBinary, "cuModuleLoadFatBinary") && LoadOpenGLInterop(load, t);
}

bool LoadDriver2030Group(const EntryLoader& load, CudaDriverApiTable& t)
{
    return load(t.cuMemHostGetFlags, "cuMemHostGetFlags") && LoadOpenGLInterop(load, t);
}

bool LoadDriver3000Group(const EntryLoader& load, CudaDriverApiTable& t, int requestedVersion)
{
    return load(t.cuMemcpyDtoDAsync, "cuMemcpyDtoDAsync") &&
           load(t.cuFuncSetCacheConfig, "cuFuncSetCacheConfig") && load(t.cuD3D11GetDevice, "cuD3D11GetDevice") &&
           load(t.cuD3D11CtxCreate, "cuD3D11CtxCreate") &&
           load(t.cuGraphicsD3D11RegisterResource, "cuGraphicsD3D11RegisterResource") &&
           load(t.cuGraphicsUnregisterResource, "cuGraphicsUnregisterResource") &&
           load(t.cuGraphicsSubResourceGetMappedArray, "cuGraphicsSubResourceGetMappedArray") &&
           load(t.cuGraphicsResourceGetMappedPointer, "cuGraphicsResourceGetMappedPointer", requestedVersion >= 3020) &&
           load(t.cuGraphicsResourceSetMapFlags, "cuGraphicsResourceSetMapFlags") &&
           load(t.cuGraphicsMapResources, "cuGraphicsMapResources") &&
           load(t.cuGraphicsUnmapResources, "cuGraphicsUnmapResources") && load(t.cuGetExportTable, "cuGetExportTable");
}

bool LoadDriver3010Group(const EntryLoader& load, CudaDriverApiTable& t)
{
    return load(t.cuModuleGetSurfRef, "cuModuleGetSurfRef") && load(t.cuSurfRefSetArray, "cuSurfRefSetArray") &&
           load(t.cuSurfRefGetArray, "cuSurfRefGetArray") && load(t.cuCtxSetLimit, "cuCtxSetLimit") &&
           load(t.cuCtxGetLimit, "cuCtxGetLimit");
}

bool LoadDriver4000Group(const EntryLoader& load, CudaDriverApiTable& t)
{
    return load(t.cuCtxSetCurrent, "cuCtxSetCurrent") && load(t.cuCtxGetCurrent, "cuCtxGetCurrent") &&
           load(t.cuMemHostRegister, "cuMemHostRegister") && load(t.cuMemHostUnregister, "cuMemHostUnregister") &&
           load(t.cuMemcpy, "cuMemcpy") && load(t.cuMemcpyPeer, "cuMemcpyPeer") &&
           load(t.cuLaunchKernel, "cuLaunchKernel");
}

bool LoadByRequestedVersion(const EntryLoader& load, CudaDriverApiTable& t, int requestedVersion)
{
    if (requestedVersion >= 10000)
        return LoadExternalInteropGroup(load, t) && LoadContextSecondNames(load, t) &&
               LoadMemoryGroup(load, t, true) && LoadLinkerGroup(load, t);
    if (requestedVersion < 4000)
        return LoadMemoryGroup(load, t, requestedVersion >= 3020);
    return LoadContextSecondNames(load, t) && LoadMemoryGroup(load, t, true) &&
           (requestedVersion < 5050 || LoadLinkerGroup(load, t));
}

bool LoadByDriverVersion(const EntryLoader& load, CudaDriverApiTable& t, int driverVersion, int requestedVersion)
{
    return (driverVersion < 2010 || LoadDriver2010Group(load, t)) &&
           (driverVersion < 2030 || LoadDriver2030Group(load, t)) &&
           (driverVersion < 3000 || LoadDriver3000Group(load, t, requestedVersion)) &&
           (driverVersion < 3010 || LoadDriver3010Group(load, t)) &&
           (driverVersion < 4000 || LoadDriver4000Group(load, t));
}

} // namespace

CudaDriverApiTable& GetCudaDriverApiTable()
{
    static CudaDriverApiTable table{};
    return table;
}

int InitCudaDriverApi(unsigned flags, int requestedVersion)
{
    // Only the system folder may answer: a bare name would also find a DLL planted in the
    // application's or the current folder. Loaded on every call and never freed.
    const HMODULE driver = LoadLibraryExW(L"nvcuda.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!driver)
        return kDriverOrEntryMissing;

    CudaDriverApiTable& table = GetCudaDriverApiTable();
    const EntryLoader load(driver);

    if (!load(table.cuInit, "cuInit"))
        return kDriverOrEntryMissing;
    if (const CUresult result = table.cuInit(flags))
        return result;

    int driverVersion = kOldestDriverVersion;
    if (load(table.cuDriverGetVersion, "cuDriverGetVersion")) {
        if (const CUresult result = table.cuDriverGetVersion(&driverVersion))
            return result;
    }

    if (!LoadBaseGroup(load, table) || !LoadByRequestedVersion(load, table, requestedVersion) ||
        !LoadByDriverVersion(load, table, driverVersion, requestedVersion))
        return kDriverOrEntryMissing;
    return CUDA_SUCCESS;
}

} // namespace VTL
