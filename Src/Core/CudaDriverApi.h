#pragma once
// The CUDA driver is never linked: InitCudaDriverApi loads it at run time and fills one
// process-wide table of entry points, which is the only way this library calls CUDA.
//
// cuda.h maps many public names to versioned ones (cuMemFree to cuMemFree_v2 and so on). The slot
// members below carry the public names and go through the same mapping wherever this header is
// included, so they stay consistent; what a slot holds is decided by the loader, not by the macro.
#include <cuda.h>

#include <utility>

struct IDXGIAdapter;
struct ID3D11Device;
struct ID3D11Resource;

namespace VTL {

// One slot per driver entry point (144), null until a loader call fills it. A function known by a
// legacy name and a "_v2" name has one slot holding whichever name the loader chose; the types
// are those of the names a current caller gets (the legacy memory names, stored only for a
// requested version below 3020, take 32-bit sizes and addresses instead).
struct CudaDriverApiTable {
    // Initialisation.
    CUresult(CUDAAPI* cuInit)(unsigned int flags);
    CUresult(CUDAAPI* cuDriverGetVersion)(int* driverVersion);

    // Base: devices.
    CUresult(CUDAAPI* cuDeviceGet)(CUdevice* device, int ordinal);
    CUresult(CUDAAPI* cuDeviceGetCount)(int* count);
    CUresult(CUDAAPI* cuDeviceGetName)(char* name, int length, CUdevice device);
    CUresult(CUDAAPI* cuDeviceComputeCapability)(int* major, int* minor, CUdevice device);
    CUresult(CUDAAPI* cuDeviceGetProperties)(CUdevprop* properties, CUdevice device);
    CUresult(CUDAAPI* cuDeviceGetAttribute)(int* value, CUdevice_attribute attribute, CUdevice device);
    // Base: contexts (the first, fourth and fifth also take the "_v2" names).
    CUresult(CUDAAPI* cuCtxDestroy)(CUcontext context);
    CUresult(CUDAAPI* cuCtxAttach)(CUcontext* context, unsigned int flags);
    CUresult(CUDAAPI* cuCtxDetach)(CUcontext context);
    CUresult(CUDAAPI* cuCtxPushCurrent)(CUcontext context);
    CUresult(CUDAAPI* cuCtxPopCurrent)(CUcontext* context);
    CUresult(CUDAAPI* cuCtxGetDevice)(CUdevice* device);
    CUresult(CUDAAPI* cuCtxSynchronize)();
    CUresult(CUDAAPI* cuCtxGetStreamPriorityRange)(int* leastPriority, int* greatestPriority);
    // Base: modules.
    CUresult(CUDAAPI* cuModuleLoad)(CUmodule* module, const char* fileName);
    CUresult(CUDAAPI* cuModuleLoadData)(CUmodule* module, const void* image);
    CUresult(CUDAAPI* cuModuleUnload)(CUmodule module);
    CUresult(CUDAAPI* cuModuleGetFunction)(CUfunction* function, CUmodule module, const char* name);
    CUresult(CUDAAPI* cuModuleGetTexRef)(CUtexref* texRef, CUmodule module, const char* name);
    // Base: host memory.
    CUresult(CUDAAPI* cuMemFreeHost)(void* pointer);
    CUresult(CUDAAPI* cuMemHostAlloc)(void** pointer, size_t byteSize, unsigned int flags);
    // Base: functions.
    CUresult(CUDAAPI* cuFuncSetBlockShape)(CUfunction function, int x, int y, int z);
    CUresult(CUDAAPI* cuFuncSetSharedSize)(CUfunction function, unsigned int bytes);
    CUresult(CUDAAPI* cuFuncGetAttribute)(int* value, CUfunction_attribute attribute, CUfunction function);
    CUresult(CUDAAPI* cuArrayDestroy)(CUarray array);
    // Base: texture references.
    CUresult(CUDAAPI* cuTexRefCreate)(CUtexref* texRef);
    CUresult(CUDAAPI* cuTexRefDestroy)(CUtexref texRef);
    CUresult(CUDAAPI* cuTexRefSetArray)(CUtexref texRef, CUarray array, unsigned int flags);
    CUresult(CUDAAPI* cuTexRefSetFormat)(CUtexref texRef, CUarray_format format, int packedComponents);
    CUresult(CUDAAPI* cuTexRefSetAddressMode)(CUtexref texRef, int dimension, CUaddress_mode mode);
    CUresult(CUDAAPI* cuTexRefSetFilterMode)(CUtexref texRef, CUfilter_mode mode);
    CUresult(CUDAAPI* cuTexRefSetFlags)(CUtexref texRef, unsigned int flags);
    CUresult(CUDAAPI* cuTexRefGetArray)(CUarray* array, CUtexref texRef);
    CUresult(CUDAAPI* cuTexRefGetAddressMode)(CUaddress_mode* mode, CUtexref texRef, int dimension);
    CUresult(CUDAAPI* cuTexRefGetFilterMode)(CUfilter_mode* mode, CUtexref texRef);
    CUresult(CUDAAPI* cuTexRefGetFormat)(CUarray_format* format, int* channels, CUtexref texRef);
    CUresult(CUDAAPI* cuTexRefGetFlags)(unsigned int* flags, CUtexref texRef);
    // Base: parameters.
    CUresult(CUDAAPI* cuParamSetSize)(CUfunction function, unsigned int byteCount);
    CUresult(CUDAAPI* cuParamSeti)(CUfunction function, int offset, unsigned int value);
    CUresult(CUDAAPI* cuParamSetf)(CUfunction function, int offset, float value);
    CUresult(CUDAAPI* cuParamSetv)(CUfunction function, int offset, void* pointer, unsigned int byteCount);
    CUresult(CUDAAPI* cuParamSetTexRef)(CUfunction function, int textureUnit, CUtexref texRef);
    // Base: launch.
    CUresult(CUDAAPI* cuLaunch)(CUfunction function);
    CUresult(CUDAAPI* cuLaunchGrid)(CUfunction function, int gridWidth, int gridHeight);
    CUresult(CUDAAPI* cuLaunchGridAsync)(CUfunction function, int gridWidth, int gridHeight, CUstream stream);
    // Base: events (cuEventDestroy also takes the "_v2" name).
    CUresult(CUDAAPI* cuEventCreate)(CUevent* event, unsigned int flags);
    CUresult(CUDAAPI* cuEventRecord)(CUevent event, CUstream stream);
    CUresult(CUDAAPI* cuEventQuery)(CUevent event);
    CUresult(CUDAAPI* cuEventSynchronize)(CUevent event);
    CUresult(CUDAAPI* cuEventDestroy)(CUevent event);
    CUresult(CUDAAPI* cuEventElapsedTime)(float* milliseconds, CUevent start, CUevent end);
    // Base: streams (cuStreamDestroy also takes the "_v2" name).
    CUresult(CUDAAPI* cuStreamCreate)(CUstream* stream, unsigned int flags);
    CUresult(CUDAAPI* cuStreamCreateWithPriority)(CUstream* stream, unsigned int flags, int priority);
    CUresult(CUDAAPI* cuStreamWaitEvent)(CUstream stream, CUevent event, unsigned int flags);
    CUresult(CUDAAPI* cuStreamAddCallback)(CUstream stream, CUstreamCallback callback, void* userData, unsigned int flags);
    CUresult(CUDAAPI* cuStreamQuery)(CUstream stream);
    CUresult(CUDAAPI* cuStreamSynchronize)(CUstream stream);
    CUresult(CUDAAPI* cuStreamDestroy)(CUstream stream);

    // External interop.
    CUresult(CUDAAPI* cuDeviceGetLuid)(char* luid, unsigned int* deviceNodeMask, CUdevice device);
    CUresult(CUDAAPI* cuDestroyExternalMemory)(CUexternalMemory memory);
    CUresult(CUDAAPI* cuDestroyExternalSemaphore)(CUexternalSemaphore semaphore);
    CUresult(CUDAAPI* cuExternalMemoryGetMappedBuffer)(
        CUdeviceptr* pointer, CUexternalMemory memory, const CUDA_EXTERNAL_MEMORY_BUFFER_DESC* description);
    CUresult(CUDAAPI* cuExternalMemoryGetMappedMipmappedArray)(CUmipmappedArray* mipmap, CUexternalMemory memory,
                                                               const CUDA_EXTERNAL_MEMORY_MIPMAPPED_ARRAY_DESC* description);
    CUresult(CUDAAPI* cuImportExternalMemory)(CUexternalMemory* memory, const CUDA_EXTERNAL_MEMORY_HANDLE_DESC* description);
    CUresult(CUDAAPI* cuImportExternalSemaphore)(CUexternalSemaphore* semaphore,
                                                 const CUDA_EXTERNAL_SEMAPHORE_HANDLE_DESC* description);
    CUresult(CUDAAPI* cuSignalExternalSemaphoresAsync)(const CUexternalSemaphore* semaphores,
                                                       const CUDA_EXTERNAL_SEMAPHORE_SIGNAL_PARAMS* parameters,
                                                       unsigned int count, CUstream stream);
    CUresult(CUDAAPI* cuWaitExternalSemaphoresAsync)(const CUexternalSemaphore* semaphores,
                                                     const CUDA_EXTERNAL_SEMAPHORE_WAIT_PARAMS* parameters,
                                                     unsigned int count, CUstream stream);

    // Memory: "_v2" names, or the legacy names for a requested version below 3020.
    CUresult(CUDAAPI* cuDeviceTotalMem)(size_t* bytes, CUdevice device);
    CUresult(CUDAAPI* cuCtxCreate)(CUcontext* context, unsigned int flags, CUdevice device);
    CUresult(CUDAAPI* cuModuleGetGlobal)(CUdeviceptr* pointer, size_t* bytes, CUmodule module, const char* name);
    CUresult(CUDAAPI* cuMemGetInfo)(size_t* freeBytes, size_t* totalBytes);
    CUresult(CUDAAPI* cuMemAlloc)(CUdeviceptr* pointer, size_t byteSize);
    CUresult(CUDAAPI* cuMemAllocPitch)(CUdeviceptr* pointer, size_t* pitch, size_t widthInBytes, size_t height,
                                       unsigned int elementSizeBytes);
    CUresult(CUDAAPI* cuMemFree)(CUdeviceptr pointer);
    CUresult(CUDAAPI* cuMemGetAddressRange)(CUdeviceptr* base, size_t* size, CUdeviceptr pointer);
    CUresult(CUDAAPI* cuMemAllocHost)(void** pointer, size_t byteSize);
    CUresult(CUDAAPI* cuMemHostGetDevicePointer)(CUdeviceptr* devicePointer, void* hostPointer, unsigned int flags);
    CUresult(CUDAAPI* cuMemcpyHtoD)(CUdeviceptr destination, const void* source, size_t byteCount);
    CUresult(CUDAAPI* cuMemcpyDtoH)(void* destination, CUdeviceptr source, size_t byteCount);
    CUresult(CUDAAPI* cuMemcpyDtoD)(CUdeviceptr destination, CUdeviceptr source, size_t byteCount);
    CUresult(CUDAAPI* cuMemcpyDtoA)(CUarray destination, size_t destinationOffset, CUdeviceptr source, size_t byteCount);
    CUresult(CUDAAPI* cuMemcpyAtoD)(CUdeviceptr destination, CUarray source, size_t sourceOffset, size_t byteCount);
    CUresult(CUDAAPI* cuMemcpyHtoA)(CUarray destination, size_t destinationOffset, const void* source, size_t byteCount);
    CUresult(CUDAAPI* cuMemcpyAtoH)(void* destination, CUarray source, size_t sourceOffset, size_t byteCount);
    CUresult(CUDAAPI* cuMemcpyAtoA)(CUarray destination, size_t destinationOffset, CUarray source, size_t sourceOffset,
                                    size_t byteCount);
    CUresult(CUDAAPI* cuMemcpy2D)(const CUDA_MEMCPY2D* copy);
    CUresult(CUDAAPI* cuMemcpy2DUnaligned)(const CUDA_MEMCPY2D* copy);
    CUresult(CUDAAPI* cuMemcpy3D)(const CUDA_MEMCPY3D* copy);
    CUresult(CUDAAPI* cuMemcpyHtoDAsync)(CUdeviceptr destination, const void* source, size_t byteCount, CUstream stream);
    CUresult(CUDAAPI* cuMemcpyDtoHAsync)(void* destination, CUdeviceptr source, size_t byteCount, CUstream stream);
    CUresult(CUDAAPI* cuMemcpyHtoAAsync)(CUarray destination, size_t destinationOffset, const void* source,
                                         size_t byteCount, CUstream stream);
    CUresult(CUDAAPI* cuMemcpyAtoHAsync)(void* destination, CUarray source, size_t sourceOffset, size_t byteCount,
                                         CUstream stream);
    CUresult(CUDAAPI* cuMemcpy2DAsync)(const CUDA_MEMCPY2D* copy, CUstream stream);
    CUresult(CUDAAPI* cuMemcpy3DAsync)(const CUDA_MEMCPY3D* copy, CUstream stream);
    CUresult(CUDAAPI* cuMemsetD8)(CUdeviceptr destination, unsigned char value, size_t count);
    CUresult(CUDAAPI* cuMemsetD16)(CUdeviceptr destination, unsigned short value, size_t count);
    CUresult(CUDAAPI* cuMemsetD32)(CUdeviceptr destination, unsigned int value, size_t count);
    CUresult(CUDAAPI* cuMemsetD2D8)(CUdeviceptr destination, size_t pitch, unsigned char value, size_t width, size_t height);
    CUresult(CUDAAPI* cuMemsetD2D16)(CUdeviceptr destination, size_t pitch, unsigned short value, size_t width,
                                     size_t height);
    CUresult(CUDAAPI* cuMemsetD2D32)(CUdeviceptr destination, size_t pitch, unsigned int value, size_t width, size_t height);
    CUresult(CUDAAPI* cuArrayCreate)(CUarray* array, const CUDA_ARRAY_DESCRIPTOR* description);
    CUresult(CUDAAPI* cuArrayGetDescriptor)(CUDA_ARRAY_DESCRIPTOR* description, CUarray array);
    CUresult(CUDAAPI* cuArray3DCreate)(CUarray* array, const CUDA_ARRAY3D_DESCRIPTOR* description);
    CUresult(CUDAAPI* cuArray3DGetDescriptor)(CUDA_ARRAY3D_DESCRIPTOR* description, CUarray array);
    CUresult(CUDAAPI* cuTexRefSetAddress)(size_t* byteOffset, CUtexref texRef, CUdeviceptr pointer, size_t bytes);
    CUresult(CUDAAPI* cuTexRefSetAddress2D)(CUtexref texRef, const CUDA_ARRAY_DESCRIPTOR* description,
                                            CUdeviceptr pointer, size_t pitch);
    CUresult(CUDAAPI* cuTexRefGetAddress)(CUdeviceptr* pointer, CUtexref texRef);

    // Linker.
    CUresult(CUDAAPI* cuLinkCreate)(unsigned int optionCount, CUjit_option* options, void** optionValues,
                                    CUlinkState* state);
    CUresult(CUDAAPI* cuLinkAddData)(CUlinkState state, CUjitInputType type, void* data, size_t size, const char* name,
                                     unsigned int optionCount, CUjit_option* options, void** optionValues);
    CUresult(CUDAAPI* cuLinkAddFile)(CUlinkState state, CUjitInputType type, const char* path, unsigned int optionCount,
                                     CUjit_option* options, void** optionValues);
    CUresult(CUDAAPI* cuLinkComplete)(CUlinkState state, void** cubin, size_t* size);
    CUresult(CUDAAPI* cuLinkDestroy)(CUlinkState state);

    // Driver 2010 and 2030.
    CUresult(CUDAAPI* cuModuleLoadDataEx)(CUmodule* module, const void* image, unsigned int optionCount,
                                          CUjit_option* options, void** optionValues);
    CUresult(CUDAAPI* cuModuleLoadFatBinary)(CUmodule* module, const void* fatBinary);
    CUresult(CUDAAPI* cuGraphicsGLRegisterBuffer)(CUgraphicsResource* resource, unsigned int buffer, unsigned int flags);
    CUresult(CUDAAPI* cuGraphicsGLRegisterImage)(CUgraphicsResource* resource, unsigned int image, unsigned int target,
                                                 unsigned int flags);
    // deviceList is a CUGLDeviceList.
    CUresult(CUDAAPI* cuGLGetDevices)(unsigned int* deviceCount, CUdevice* devices, unsigned int capacity,
                                      unsigned int deviceList);
    CUresult(CUDAAPI* cuMemHostGetFlags)(unsigned int* flags, void* pointer);

    // Driver 3000. Always the legacy name of cuMemcpyDtoDAsync, with its 32-bit addresses and size.
    CUresult(CUDAAPI* cuMemcpyDtoDAsync)(unsigned int destination, unsigned int source, unsigned int byteCount,
                                         CUstream stream);
    CUresult(CUDAAPI* cuFuncSetCacheConfig)(CUfunction function, CUfunc_cache config);
    CUresult(CUDAAPI* cuD3D11GetDevice)(CUdevice* device, IDXGIAdapter* adapter);
    CUresult(CUDAAPI* cuD3D11CtxCreate)(CUcontext* context, CUdevice* device, unsigned int flags,
                                        ID3D11Device* d3d11Device);
    CUresult(CUDAAPI* cuGraphicsD3D11RegisterResource)(CUgraphicsResource* resource, ID3D11Resource* d3d11Resource,
                                                       unsigned int flags);
    CUresult(CUDAAPI* cuGraphicsUnregisterResource)(CUgraphicsResource resource);
    CUresult(CUDAAPI* cuGraphicsSubResourceGetMappedArray)(CUarray* array, CUgraphicsResource resource,
                                                           unsigned int arrayIndex, unsigned int mipLevel);
    // "_v2" name, or the legacy name for a requested version below 3020.
    CUresult(CUDAAPI* cuGraphicsResourceGetMappedPointer)(CUdeviceptr* pointer, size_t* size,
                                                          CUgraphicsResource resource);
    CUresult(CUDAAPI* cuGraphicsResourceSetMapFlags)(CUgraphicsResource resource, unsigned int flags);
    CUresult(CUDAAPI* cuGraphicsMapResources)(unsigned int count, CUgraphicsResource* resources, CUstream stream);
    CUresult(CUDAAPI* cuGraphicsUnmapResources)(unsigned int count, CUgraphicsResource* resources, CUstream stream);
    CUresult(CUDAAPI* cuGetExportTable)(const void** exportTable, const CUuuid* exportTableId);

    // Driver 3010.
    CUresult(CUDAAPI* cuModuleGetSurfRef)(CUsurfref* surfRef, CUmodule module, const char* name);
    CUresult(CUDAAPI* cuSurfRefSetArray)(CUsurfref surfRef, CUarray array, unsigned int flags);
    CUresult(CUDAAPI* cuSurfRefGetArray)(CUarray* array, CUsurfref surfRef);
    CUresult(CUDAAPI* cuCtxSetLimit)(CUlimit limit, size_t value);
    CUresult(CUDAAPI* cuCtxGetLimit)(size_t* value, CUlimit limit);

    // Driver 4000.
    CUresult(CUDAAPI* cuCtxSetCurrent)(CUcontext context);
    CUresult(CUDAAPI* cuCtxGetCurrent)(CUcontext* context);
    CUresult(CUDAAPI* cuMemHostRegister)(void* pointer, size_t byteSize, unsigned int flags);
    CUresult(CUDAAPI* cuMemHostUnregister)(void* pointer);
    CUresult(CUDAAPI* cuMemcpy)(CUdeviceptr destination, CUdeviceptr source, size_t byteCount);
    CUresult(CUDAAPI* cuMemcpyPeer)(CUdeviceptr destination, CUcontext destinationContext, CUdeviceptr source,
                                    CUcontext sourceContext, size_t byteCount);
    CUresult(CUDAAPI* cuLaunchKernel)(CUfunction function, unsigned int gridX, unsigned int gridY, unsigned int gridZ,
                                      unsigned int blockX, unsigned int blockY, unsigned int blockZ,
                                      unsigned int sharedMemoryBytes, CUstream stream, void** kernelParameters,
                                      void** extra);
};

// The process-wide table. Written only by InitCudaDriverApi (start-up and the probe's test), which
// takes no lock: readers run after that call, on threads that start-up ordered after it.
CudaDriverApiTable& GetCudaDriverApiTable();

// Loads the driver from the system folder and fills the table by the requested version and by the
// version the driver reports. 0 on success; 999 (CUDA_ERROR_UNKNOWN) when the driver or a required
// entry point is missing; otherwise the failure of cuInit or cuDriverGetVersion. Never cleared: a
// call that stops early leaves filled and unreached slots as they were.
int InitCudaDriverApi(unsigned flags, int requestedVersion);

// The CUDA driver interface the library is written against (10.1), the version start-up asks for.
constexpr int kCudaInterfaceVersion = 10010;

// What CallCudaDriver answers for a slot the loader left empty.
constexpr CUresult kCudaDriverEntryMissing = CUDA_ERROR_UNKNOWN;

// Calls a table entry, or answers kCudaDriverEntryMissing when the slot is empty, so a driver that
// lacked the entry fails the call instead of crashing it:
//     CallCudaDriver(GetCudaDriverApiTable().cuMemFree, pointer)
template <typename... Parameters, typename... Arguments>
CUresult CallCudaDriver(CUresult(CUDAAPI* entry)(Parameters...), Arguments&&... arguments)
{
    if (!entry)
        return kCudaDriverEntryMissing;
    return entry(std::forward<Arguments>(arguments)...);
}

} // namespace VTL
