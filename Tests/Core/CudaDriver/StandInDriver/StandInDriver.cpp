// A CUDA driver for tests (built as nvcuda.dll, never shipped): it exports every entry point the
// library's loader may look up, under both names where a function has a legacy and a "_v2" name,
// and behaves as a driver that sees no device, except for external memory and semaphores, which it
// imports, maps, signals and destroys as bookkeeping of its own (no device needed). cuInit's result,
// the reported version and the results of the external entries come from the settings in
// StandInDriverSettings.h.
//
// A variant leaves one export out by being compiled with -D<name>=<name>_Omitted: the function
// then exists under another name, and GetProcAddress of <name> fails as with an older driver.
// cuda.h is deliberately not included: its macros would rename these exports.
#include "StandInDriverSettings.h"

#include <windows.h>

#include <cwchar>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace {

// Being zero matters: the "if (const int result = ...)" tests below leave the function early for
// any other value and go on for this one.
constexpr int kSuccess = 0;
constexpr int kInvalidValue = 1;   // CUDA_ERROR_INVALID_VALUE
constexpr int kNotInitialized = 3; // CUDA_ERROR_NOT_INITIALIZED
constexpr int kNoDevice = 100;     // CUDA_ERROR_NO_DEVICE

// Answer for an object pointer that is not in the matching live set: null, already destroyed, or
// of the other kind. An unknown device address given to cuMemFree_v2 gets kInvalidValue instead.
constexpr int kInvalidHandle = 400; // CUDA_ERROR_INVALID_HANDLE

// Set by a successful cuInit and not cleared again while the DLL stays loaded. The device count
// and the macro-generated entries depend on it; the external memory and semaphore entries do not,
// so those work without cuInit.
volatile LONG g_initialized = 0;

// Reads the environment on every call and caches nothing, so a test can change a result between
// two calls without reloading the DLL. A variable that is missing, empty or too long gives the
// default.
int ReadSetting(const wchar_t* name, int defaultValue)
{
    wchar_t text[32];
    const DWORD length = GetEnvironmentVariableW(name, text, 32);
    // On success the returned length excludes the terminator, so it is at most 31 here. When the
    // buffer is too small it is the required size including the terminator, at least 33, and the
    // buffer contents must not be used.
    if (length == 0 || length >= 32)
        return defaultValue;
    // Text that does not start with a number converts to 0 and not to the default: "100" gives
    // 100, "abc" gives 0, which for a result variable means success.
    return static_cast<int>(std::wcstol(text, nullptr, 10));
}

// Shared body of the macro-generated entries. Before a successful cuInit they report 3, afterwards
// 100, whatever arguments were passed.
int AnswerWithoutDevice()
{
    return g_initialized ? kNoDevice : kNotInitialized;
}

} // namespace

extern "C" {

__declspec(dllexport) int __stdcall cuInit(unsigned int flags)
{
    // The configured result wins over the flags check and returns before the state is set, so
    // after a simulated failure the other entries still answer "not initialized".
    if (const int result = ReadSetting(kStandInInitResultVariable, kSuccess))
        return result;
    if (flags != 0)
        return kInvalidValue;
    // Interlocked because callers may initialize from several threads. Repeating it is harmless,
    // as the value simply stays 1.
    InterlockedExchange(&g_initialized, 1);
    return kSuccess;
}

// Does not look at g_initialized, so the version can be queried before cuInit. A configured
// failure leaves the output untouched.
__declspec(dllexport) int __stdcall cuDriverGetVersion(int* driverVersion)
{
    if (const int result = ReadSetting(kStandInVersionResultVariable, kSuccess))
        return result;
    if (!driverVersion)
        return kInvalidValue;
    *driverVersion = ReadSetting(kStandInDriverVersionVariable, kStandInDefaultDriverVersion);
    return kSuccess;
}

// Succeeds with a count of 0 once initialized, whereas the generated device entries fail with
// kNoDevice. The initialization check comes before the null check, so a null pointer before cuInit
// yields kNotInitialized.
__declspec(dllexport) int __stdcall cuDeviceGetCount(int* count)
{
    if (!g_initialized)
        return kNotInitialized;
    if (!count)
        return kInvalidValue;
    *count = 0;
    return kSuccess;
}

// Every other entry: a driver without devices. Callers pass arguments that these ignore, which the
// x64 calling convention allows (the caller owns its argument space).
#define VTL_STANDIN_ENTRY(name)                                                                                   \
    __declspec(dllexport) int __stdcall name()                                                                    \
    {                                                                                                             \
        return AnswerWithoutDevice();                                                                             \
    }

// Devices, contexts, modules, host memory, functions, texture references, parameters, launch,
// events, streams.
VTL_STANDIN_ENTRY(cuDeviceGet)
VTL_STANDIN_ENTRY(cuDeviceGetName)
VTL_STANDIN_ENTRY(cuDeviceComputeCapability)
VTL_STANDIN_ENTRY(cuDeviceGetProperties)
VTL_STANDIN_ENTRY(cuDeviceGetAttribute)
VTL_STANDIN_ENTRY(cuCtxDestroy)
VTL_STANDIN_ENTRY(cuCtxAttach)
VTL_STANDIN_ENTRY(cuCtxDetach)
VTL_STANDIN_ENTRY(cuCtxPushCurrent)
VTL_STANDIN_ENTRY(cuCtxPopCurrent)
VTL_STANDIN_ENTRY(cuCtxGetDevice)
VTL_STANDIN_ENTRY(cuCtxSynchronize)
VTL_STANDIN_ENTRY(cuCtxGetStreamPriorityRange)
VTL_STANDIN_ENTRY(cuModuleLoad)
VTL_STANDIN_ENTRY(cuModuleLoadData)
VTL_STANDIN_ENTRY(cuModuleUnload)
VTL_STANDIN_ENTRY(cuModuleGetFunction)
VTL_STANDIN_ENTRY(cuModuleGetTexRef)
VTL_STANDIN_ENTRY(cuMemFreeHost)
VTL_STANDIN_ENTRY(cuMemHostAlloc)
VTL_STANDIN_ENTRY(cuFuncSetBlockShape)
VTL_STANDIN_ENTRY(cuFuncSetSharedSize)
VTL_STANDIN_ENTRY(cuFuncGetAttribute)
VTL_STANDIN_ENTRY(cuArrayDestroy)
VTL_STANDIN_ENTRY(cuTexRefCreate)
VTL_STANDIN_ENTRY(cuTexRefDestroy)
VTL_STANDIN_ENTRY(cuTexRefSetArray)
VTL_STANDIN_ENTRY(cuTexRefSetFormat)
VTL_STANDIN_ENTRY(cuTexRefSetAddressMode)
VTL_STANDIN_ENTRY(cuTexRefSetFilterMode)
VTL_STANDIN_ENTRY(cuTexRefSetFlags)
VTL_STANDIN_ENTRY(cuTexRefGetArray)
VTL_STANDIN_ENTRY(cuTexRefGetAddressMode)
VTL_STANDIN_ENTRY(cuTexRefGetFilterMode)
VTL_STANDIN_ENTRY(cuTexRefGetFormat)
VTL_STANDIN_ENTRY(cuTexRefGetFlags)
VTL_STANDIN_ENTRY(cuParamSetSize)
VTL_STANDIN_ENTRY(cuParamSeti)
VTL_STANDIN_ENTRY(cuParamSetf)
VTL_STANDIN_ENTRY(cuParamSetv)
VTL_STANDIN_ENTRY(cuParamSetTexRef)
VTL_STANDIN_ENTRY(cuLaunch)
VTL_STANDIN_ENTRY(cuLaunchGrid)
VTL_STANDIN_ENTRY(cuLaunchGridAsync)
VTL_STANDIN_ENTRY(cuEventCreate)
VTL_STANDIN_ENTRY(cuEventRecord)
VTL_STANDIN_ENTRY(cuEventQuery)
VTL_STANDIN_ENTRY(cuEventSynchronize)
VTL_STANDIN_ENTRY(cuEventDestroy)
VTL_STANDIN_ENTRY(cuEventElapsedTime)
VTL_STANDIN_ENTRY(cuStreamCreate)
VTL_STANDIN_ENTRY(cuStreamCreateWithPriority)
VTL_STANDIN_ENTRY(cuStreamWaitEvent)
VTL_STANDIN_ENTRY(cuStreamAddCallback)
VTL_STANDIN_ENTRY(cuStreamQuery)
VTL_STANDIN_ENTRY(cuStreamSynchronize)
VTL_STANDIN_ENTRY(cuStreamDestroy)
VTL_STANDIN_ENTRY(cuCtxDestroy_v2)
VTL_STANDIN_ENTRY(cuCtxPopCurrent_v2)
VTL_STANDIN_ENTRY(cuCtxPushCurrent_v2)
VTL_STANDIN_ENTRY(cuStreamDestroy_v2)
VTL_STANDIN_ENTRY(cuEventDestroy_v2)

// External memory and semaphores.
VTL_STANDIN_ENTRY(cuDeviceGetLuid)
VTL_STANDIN_ENTRY(cuExternalMemoryGetMappedMipmappedArray)
VTL_STANDIN_ENTRY(cuWaitExternalSemaphoresAsync)

// Memory, under the legacy and the "_v2" names.
#define VTL_STANDIN_ENTRY_BOTH_NAMES(name)                                                                        \
    VTL_STANDIN_ENTRY(name)                                                                                       \
    VTL_STANDIN_ENTRY(name##_v2)

VTL_STANDIN_ENTRY_BOTH_NAMES(cuDeviceTotalMem)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuCtxCreate)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuModuleGetGlobal)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuMemGetInfo)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuMemAlloc)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuMemAllocPitch)
VTL_STANDIN_ENTRY(cuMemFree)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuMemGetAddressRange)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuMemAllocHost)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuMemHostGetDevicePointer)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuMemcpyHtoD)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuMemcpyDtoH)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuMemcpyDtoD)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuMemcpyDtoA)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuMemcpyAtoD)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuMemcpyHtoA)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuMemcpyAtoH)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuMemcpyAtoA)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuMemcpy2D)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuMemcpy2DUnaligned)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuMemcpy3D)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuMemcpyHtoDAsync)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuMemcpyDtoHAsync)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuMemcpyHtoAAsync)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuMemcpyAtoHAsync)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuMemcpy2DAsync)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuMemcpy3DAsync)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuMemsetD8)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuMemsetD16)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuMemsetD32)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuMemsetD2D8)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuMemsetD2D16)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuMemsetD2D32)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuArrayCreate)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuArrayGetDescriptor)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuArray3DCreate)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuArray3DGetDescriptor)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuTexRefSetAddress)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuTexRefSetAddress2D)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuTexRefGetAddress)

// Linker.
VTL_STANDIN_ENTRY(cuLinkCreate)
VTL_STANDIN_ENTRY(cuLinkAddData)
VTL_STANDIN_ENTRY(cuLinkAddFile)
VTL_STANDIN_ENTRY(cuLinkComplete)
VTL_STANDIN_ENTRY(cuLinkDestroy)

// Later drivers: modules, OpenGL and Direct3D 11 interop, graphics resources, surfaces, limits,
// current contexts, host registration, peer copies, kernel launch.
VTL_STANDIN_ENTRY(cuModuleLoadDataEx)
VTL_STANDIN_ENTRY(cuModuleLoadFatBinary)
VTL_STANDIN_ENTRY(cuGraphicsGLRegisterBuffer)
VTL_STANDIN_ENTRY(cuGraphicsGLRegisterImage)
VTL_STANDIN_ENTRY(cuGLGetDevices)
VTL_STANDIN_ENTRY(cuMemHostGetFlags)
VTL_STANDIN_ENTRY(cuMemcpyDtoDAsync)
VTL_STANDIN_ENTRY(cuFuncSetCacheConfig)
VTL_STANDIN_ENTRY(cuD3D11GetDevice)
VTL_STANDIN_ENTRY(cuD3D11CtxCreate)
VTL_STANDIN_ENTRY(cuGraphicsD3D11RegisterResource)
VTL_STANDIN_ENTRY(cuGraphicsUnregisterResource)
VTL_STANDIN_ENTRY(cuGraphicsSubResourceGetMappedArray)
VTL_STANDIN_ENTRY_BOTH_NAMES(cuGraphicsResourceGetMappedPointer)
VTL_STANDIN_ENTRY(cuGraphicsResourceSetMapFlags)
VTL_STANDIN_ENTRY(cuGraphicsMapResources)
VTL_STANDIN_ENTRY(cuGraphicsUnmapResources)
VTL_STANDIN_ENTRY(cuGetExportTable)
VTL_STANDIN_ENTRY(cuModuleGetSurfRef)
VTL_STANDIN_ENTRY(cuSurfRefSetArray)
VTL_STANDIN_ENTRY(cuSurfRefGetArray)
VTL_STANDIN_ENTRY(cuCtxSetLimit)
VTL_STANDIN_ENTRY(cuCtxGetLimit)
VTL_STANDIN_ENTRY(cuCtxSetCurrent)
VTL_STANDIN_ENTRY(cuCtxGetCurrent)
VTL_STANDIN_ENTRY(cuMemHostRegister)
VTL_STANDIN_ENTRY(cuMemHostUnregister)
VTL_STANDIN_ENTRY(cuMemcpy)
VTL_STANDIN_ENTRY(cuMemcpyPeer)
VTL_STANDIN_ENTRY(cuLaunchKernel)

} // extern "C"

// ---- External memory and semaphores ----------------------------------------------------------------
// The layouts of the driver's descriptions, as its interface defines them.

struct Win32Handle {
    // The only member the imports use. A description that identifies its object by name alone has
    // a null handle here and is refused with kInvalidValue.
    void* handle;
    const void* name;
};

// Filled in by the caller's binary, so field order, types and padding are a binary contract. On
// x64 the type is at offset 0, the union at 8, size at 24, flags at 32 and reserved at 36, for 104
// bytes in total.
struct MemoryHandleDescription {
    int type;
    // The type tells which member is valid, so it has to be checked before win32 is read.
    union {
        int fd;
        Win32Handle win32;
        const void* nvSciBufObject;
    } handle;
    unsigned long long size;
    unsigned int flags;
    unsigned int reserved[16];
};

// Selects a byte range inside an imported memory object. It is 88 bytes on x64, including 4 bytes
// of tail padding.
struct MemoryBufferDescription {
    unsigned long long offset;
    unsigned long long size;
    unsigned int flags;
    unsigned int reserved[16];
};

// Same start as the memory description but without a size, so flags directly follow the union at
// offset 24.
struct SemaphoreHandleDescription {
    int type;
    union {
        int fd;
        Win32Handle win32;
        const void* nvSciSyncObject;
    } handle;
    unsigned int flags;
    unsigned int reserved[16];
};

// Passed as an array, so the total size matters as well as the offsets: params takes 72 bytes,
// flags and reserved 68, and padding brings it to 144. With a wrong size every element after the
// first would be read from the wrong place.
struct SemaphoreSignalParameters {
    struct {
        struct {
            unsigned long long value;
        } fence;
        union {
            void* fence;
            unsigned long long reserved;
        } nvSciSync;
        struct {
            unsigned long long key;
        } keyedMutex;
        unsigned int reserved[12];
    } params;
    unsigned int flags;
    unsigned int reserved[16];
};

namespace {

constexpr int kMemoryTypeD3D12Heap = 4;
constexpr int kMemoryTypeD3D12Resource = 5;
// Equal to kMemoryTypeD3D12Heap but from a separate numbering: semaphore and memory types are
// never compared with each other.
constexpr int kSemaphoreTypeD3D12Fence = 4;
constexpr unsigned int kMemoryDedicated = 0x1;

// What the caller holds as an opaque semaphore or memory. Its address serves as the handle value
// and as the key in the live sets.
struct ImportedObject {
    // A duplicate owned by this object; the matching destroy entry closes it.
    HANDLE handle;
    // Size in bytes that bounds mapped buffers; 0 for semaphores, where it has no use.
    unsigned long long size;
};

// What the process imported, mapped and signalled; one lock for all of it.
struct InteropState {
    std::mutex mutex;
    // Calls per exported name, including those that failed.
    std::map<std::string, int> calls;
    // Live objects, one set per kind. Entries look a pointer up here before dereferencing it, so a
    // stale pointer, or a memory passed as a semaphore, is refused without being touched.
    std::set<ImportedObject*> semaphores;
    std::set<ImportedObject*> memories;
    // Mapped addresses not yet freed, with the memory each came from. An entry may outlive that
    // memory, so the stored object pointer must not be dereferenced without checking the memories
    // set first.
    std::map<unsigned long long, ImportedObject*> pointers;
    // Next address to hand out. It only grows, so a freed address does not come back and a second
    // free of it is detected.
    unsigned long long nextPointer = 0x200000000ull;
    unsigned long long lastSignalValue = 0;
    void* lastSignalStream = nullptr;
};

// Built on first use; C++ makes that initialization thread-safe. The mutex inside protects
// everything after that, so each exported function locks it before touching the state.
InteropState& Interop()
{
    static InteropState state;
    return state;
}

// Counts the call; the configured result when one is set, else 0 (go on with the work).
int Enter(InteropState& state, const char* entry, const wchar_t* resultVariable)
{
    // Counted before the configured result is read, so simulated failures show up in the call
    // count too. The caller must already hold the lock.
    ++state.calls[entry];
    return ReadSetting(resultVariable, kSuccess);
}

// The driver keeps its own reference to an imported handle, as the real one does.
HANDLE DuplicateImportedHandle(void* handle)
{
    // The copy has the same access rights and its own lifetime, so the caller may close its handle
    // right after the import. A null or invalid handle gives null, which the imports report as
    // kInvalidValue.
    HANDLE copy = nullptr;
    if (!handle || !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE,
                                    DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

} // namespace

extern "C" {

// Every external entry follows this order: lock, count, configured result, validation, work. A
// configured failure therefore creates nothing and leaves the output untouched.
__declspec(dllexport) int __stdcall cuImportExternalSemaphore(ImportedObject** semaphore,
                                                              const SemaphoreHandleDescription* description)
{
    InteropState& state = Interop();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (const int result = Enter(state, "cuImportExternalSemaphore", kStandInImportSemaphoreResultVariable))
        return result;
    // Evaluated left to right: the null checks protect the reads of the description, and the type
    // check makes the win32 member below the valid one.
    if (!semaphore || !description || description->type != kSemaphoreTypeD3D12Fence || description->flags != 0)
        return kInvalidValue;
    const HANDLE handle = DuplicateImportedHandle(description->handle.win32.handle);
    if (!handle)
        return kInvalidValue;
    // Owned by this driver until cuDestroyExternalSemaphore; the caller only receives the pointer.
    auto* object = new ImportedObject{handle, 0};
    state.semaphores.insert(object);
    *semaphore = object;
    return kSuccess;
}

// Records the request instead of carrying it out: the fence behind the handle is not signalled, so
// nothing waiting on it wakes up.
__declspec(dllexport) int __stdcall cuSignalExternalSemaphoresAsync(ImportedObject* const* semaphores,
                                                                    const SemaphoreSignalParameters* parameters,
                                                                    unsigned int count, void* stream)
{
    InteropState& state = Interop();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (const int result = Enter(state, "cuSignalExternalSemaphoresAsync", kStandInSignalSemaphoreResultVariable))
        return result;
    if (!semaphores || !parameters || count == 0)
        return kInvalidValue;
    // All semaphores are checked before anything is recorded, so one unknown entry leaves the
    // previous value and stream in place.
    for (unsigned int i = 0; i < count; ++i)
        if (!state.semaphores.count(semaphores[i]))
            return kInvalidHandle;
    // Only the last element is kept: with count 3 and values 5, 6 and 7, the test reads back 7.
    state.lastSignalValue = parameters[count - 1].params.fence.value;
    state.lastSignalStream = stream;
    return kSuccess;
}

__declspec(dllexport) int __stdcall cuDestroyExternalSemaphore(ImportedObject* semaphore)
{
    InteropState& state = Interop();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (const int result = Enter(state, "cuDestroyExternalSemaphore", kStandInDestroySemaphoreResultVariable))
        return result;
    // Removing by address needs no access to the object, so null or a second destroy ends here
    // with kInvalidHandle. Only a pointer that was in the set reaches the close and delete below.
    if (!state.semaphores.erase(semaphore))
        return kInvalidHandle;
    // The handle must be closed before the delete, which frees the object that holds it.
    CloseHandle(semaphore->handle);
    delete semaphore;
    return kSuccess;
}

__declspec(dllexport) int __stdcall cuImportExternalMemory(ImportedObject** memory,
                                                           const MemoryHandleDescription* description)
{
    InteropState& state = Interop();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (const int result = Enter(state, "cuImportExternalMemory", kStandInImportMemoryResultVariable))
        return result;
    // Any flag bit other than kMemoryDedicated is refused: flags 0x3 leave 0x2 after masking and
    // fail, 0x1 leaves 0 and passes.
    if (!memory || !description || description->size == 0 || (description->flags & ~kMemoryDedicated) != 0)
        return kInvalidValue;
    if (description->type != kMemoryTypeD3D12Heap && description->type != kMemoryTypeD3D12Resource)
        return kInvalidValue;
    // A committed resource is imported only as a dedicated allocation.
    if (description->type == kMemoryTypeD3D12Resource && !(description->flags & kMemoryDedicated))
        return kInvalidValue;
    const HANDLE handle = DuplicateImportedHandle(description->handle.win32.handle);
    if (!handle)
        return kInvalidValue;
    // Keeps the size the caller declared, which is not compared with the real resource behind the
    // handle. Later mappings are checked against this value.
    auto* object = new ImportedObject{handle, description->size};
    state.memories.insert(object);
    *memory = object;
    return kSuccess;
}

// Hands out an address that works only as a token: no memory stands behind it. It stays registered
// until cuMemFree_v2.
__declspec(dllexport) int __stdcall cuExternalMemoryGetMappedBuffer(unsigned long long* pointer, ImportedObject* memory,
                                                                    const MemoryBufferDescription* description)
{
    InteropState& state = Interop();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (const int result = Enter(state, "cuExternalMemoryGetMappedBuffer", kStandInMappedBufferResultVariable))
        return result;
    if (!pointer || !description || description->flags != 0)
        return kInvalidValue;
    if (!state.memories.count(memory))
        return kInvalidHandle;
    // Written with a subtraction because offset + size could wrap around. The offset test must
    // come first so that the subtraction cannot underflow. For a memory of 0x10000 bytes and
    // offset 0xF000, size 0x1000 fits exactly and 0x1001 is refused.
    if (description->size == 0 || description->offset > memory->size ||
        description->size > memory->size - description->offset)
        return kInvalidValue;
    const unsigned long long address = state.nextPointer;
    // Rounds the size up to a multiple of 64 KiB, so ranges do not overlap and each address stays
    // 64 KiB aligned. A first buffer of 0x10001 bytes gets 0x200000000 and advances by 0x20000, so
    // the next one gets 0x200020000.
    state.nextPointer += (description->size + 0xFFFFull) & ~0xFFFFull;
    state.pointers[address] = memory;
    *pointer = address;
    return kSuccess;
}

__declspec(dllexport) int __stdcall cuDestroyExternalMemory(ImportedObject* memory)
{
    InteropState& state = Interop();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (const int result = Enter(state, "cuDestroyExternalMemory", kStandInDestroyMemoryResultVariable))
        return result;
    // As with semaphores, an unknown or already destroyed pointer is refused before it is
    // dereferenced.
    if (!state.memories.erase(memory))
        return kInvalidHandle;
    // Buffers mapped from it stay until they are freed, as with the real driver.
    CloseHandle(memory->handle);
    delete memory;
    return kSuccess;
}

// Defined by hand because it has to release mapped addresses; the legacy cuMemFree stays a
// generated entry and releases nothing. It accepts only the exact address returned by the mapping,
// and works after the memory object is gone.
__declspec(dllexport) int __stdcall cuMemFree_v2(unsigned long long pointer)
{
    InteropState& state = Interop();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (const int result = Enter(state, "cuMemFree_v2", kStandInMemFreeResultVariable))
        return result;
    // erase returns the number of entries removed, so an unknown address, or one freed before,
    // gives kInvalidValue.
    return state.pointers.erase(pointer) ? kSuccess : kInvalidValue;
}

// ---- What the tests read back ----------------------------------------------------------------------

__declspec(dllexport) int __stdcall VtlStandInCallCount(const char* entry)
{
    InteropState& state = Interop();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Uses find so that a query does not add an entry. The name must match the string given to
    // Enter, for example "cuMemFree_v2"; generated entries are not counted and give 0. Null is
    // replaced because a std::string cannot be built from it.
    const auto found = state.calls.find(entry ? entry : "");
    return found == state.calls.end() ? 0 : found->second;
}

// Clears only what was recorded about calls. Live objects, the next address and the cuInit state
// remain, so leftovers of an earlier test still appear in VtlStandInLiveObjectCount.
__declspec(dllexport) void __stdcall VtlStandInResetCalls()
{
    InteropState& state = Interop();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.calls.clear();
    state.lastSignalValue = 0;
    state.lastSignalStream = nullptr;
}

// Gives 0 when no signal has succeeded since loading or the last reset, which looks the same as a
// signalled value of 0; the call count helps to tell them apart.
__declspec(dllexport) unsigned long long __stdcall VtlStandInLastSignalValue()
{
    InteropState& state = Interop();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.lastSignalValue;
}

// The pointer exactly as the caller passed it, for comparison only; it is not dereferenced here.
__declspec(dllexport) void* __stdcall VtlStandInLastSignalStream()
{
    InteropState& state = Interop();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.lastSignalStream;
}

// Zero means that everything imported or mapped was released. One semaphore and one memory with
// two mapped buffers give 4; destroying the memory leaves 3, because its buffers count until each
// is freed.
__declspec(dllexport) int __stdcall VtlStandInLiveObjectCount()
{
    InteropState& state = Interop();
    std::lock_guard<std::mutex> lock(state.mutex);
    return static_cast<int>(state.semaphores.size() + state.memories.size() + state.pointers.size());
}

} // extern "C"
