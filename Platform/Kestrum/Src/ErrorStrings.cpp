/*
 * Turns numeric results from CUDA, OpenCL and DirectX into text for messages and logs. Each lookup
 * scans its own constant table from the top and returns the symbolic name of the first matching
 * code. They differ in what happens on a miss: CUDA asks the driver for a name before falling back
 * to a decimal number, OpenCL goes straight to a decimal number, and DirectX prints eight hex
 * digits. Success codes are in the tables too, so a non-empty string does not mean that something
 * failed. The tables are never modified, so the lookups share no changing state.
 */
#include <cstdio>
#include <string>

#include "DeviceBase.h"

namespace KSM {
namespace {

// One table row. The lookups do not depend on the rows being sorted, only on each code appearing
// once per table, because a second row with the same code would never be reached.
struct CodeName {
    // Long because HRESULT is a long on Windows; the int codes of CUDA and OpenCL widen to it in
    // the comparison without changing value or sign.
    long code;
    // Points at a string literal, which lives as long as the program. The lookups copy it into the
    // std::string they return, so callers own their text.
    const char* name;
};

// Takes an unsigned value because the %lX conversion expects one; a failing HRESULT is negative
// and has to be cast by the caller.
std::string Hex(unsigned long code)
{
    // A 32-bit code needs eleven bytes: two for the prefix, eight digits and the terminator.
    char text[16];
    // Zero padding keeps the width fixed, so 0x1 comes out as 0x00000001 and lines up with the way
    // HRESULTs are usually written.
    std::snprintf(text, sizeof(text), "0x%08lX", code);
    return text;
}

} // namespace

// Accepts any integer and always yields some text. For example 700 is found in the table and gives
// CUDA_ERROR_ILLEGAL_ADDRESS, while 5 has no row and goes on to the driver.
std::string GetCUDAErrorString(int result)
{
    // A selection of codes with gaps between them, so the value cannot serve as an array index and
    // the rows have to be searched. Being static, the table is not rebuilt on each call.
    static const CodeName names[] = {
        {0, "CUDA_SUCCESS"},
        {1, "CUDA_ERROR_INVALID_VALUE"},
        {2, "CUDA_ERROR_OUT_OF_MEMORY"},
        {3, "CUDA_ERROR_NOT_INITIALIZED"},
        {4, "CUDA_ERROR_DEINITIALIZED"},
        {34, "CUDA_ERROR_STUB_LIBRARY"},
        {46, "CUDA_ERROR_DEVICE_UNAVAILABLE"},
        {100, "CUDA_ERROR_NO_DEVICE"},
        {101, "CUDA_ERROR_INVALID_DEVICE"},
        {102, "CUDA_ERROR_DEVICE_NOT_LICENSED"},
        {200, "CUDA_ERROR_INVALID_IMAGE"},
        {201, "CUDA_ERROR_INVALID_CONTEXT"},
        {205, "CUDA_ERROR_MAP_FAILED"},
        {206, "CUDA_ERROR_UNMAP_FAILED"},
        {209, "CUDA_ERROR_NO_BINARY_FOR_GPU"},
        {216, "CUDA_ERROR_CONTEXT_ALREADY_IN_USE"},
        {218, "CUDA_ERROR_INVALID_PTX"},
        {300, "CUDA_ERROR_INVALID_SOURCE"},
        {301, "CUDA_ERROR_FILE_NOT_FOUND"},
        {400, "CUDA_ERROR_INVALID_HANDLE"},
        {401, "CUDA_ERROR_ILLEGAL_STATE"},
        {500, "CUDA_ERROR_NOT_FOUND"},
        {600, "CUDA_ERROR_NOT_READY"},
        {700, "CUDA_ERROR_ILLEGAL_ADDRESS"},
        {701, "CUDA_ERROR_LAUNCH_OUT_OF_RESOURCES"},
        {702, "CUDA_ERROR_LAUNCH_TIMEOUT"},
        {719, "CUDA_ERROR_LAUNCH_FAILED"},
        {801, "CUDA_ERROR_NOT_SUPPORTED"},
        {999, "CUDA_ERROR_UNKNOWN"},
    };
    for (const auto& entry : names)
        if (entry.code == result)
            return entry.name;
    // Reached only for codes without a row, so the driver cannot override a name given above. It
    // can still name codes that the table leaves out.
    const std::string driverName = GetDriverErrorName(result);
    // An empty string stands for no name from the driver; returning it as it is would leave the
    // caller's message blank.
    if (!driverName.empty())
        return driverName;
    // Last resort that keeps the number visible: when the driver has no name for 5 either, the
    // text is CUDA error 5.
    return "CUDA error " + std::to_string(result);
}

// Unlike the CUDA lookup this one asks no driver, so its answer depends on the table alone and it
// works without any OpenCL context.
std::string GetOpenCLErrorString(int code)
{
    // Apart from success the codes are negative, in three runs: -1 to -19, -30 to -68 and -1000 to
    // -1009. The library's own kernel errors -1, -48 and -52 from Kernels.h fall on rows here, so
    // passing one of them yields the OpenCL name with the same number.
    static const CodeName names[] = {
        {0, "CL_SUCCESS"},
        {-1, "CL_DEVICE_NOT_FOUND"},
        {-2, "CL_DEVICE_NOT_AVAILABLE"},
        {-3, "CL_COMPILER_NOT_AVAILABLE"},
        {-4, "CL_MEM_OBJECT_ALLOCATION_FAILURE"},
        {-5, "CL_OUT_OF_RESOURCES"},
        {-6, "CL_OUT_OF_HOST_MEMORY"},
        {-7, "CL_PROFILING_INFO_NOT_AVAILABLE"},
        {-8, "CL_MEM_COPY_OVERLAP"},
        {-9, "CL_IMAGE_FORMAT_MISMATCH"},
        {-10, "CL_IMAGE_FORMAT_NOT_SUPPORTED"},
        {-11, "CL_BUILD_PROGRAM_FAILURE"},
        {-12, "CL_MAP_FAILURE"},
        {-13, "CL_MISALIGNED_SUB_BUFFER_OFFSET"},
        {-14, "CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST"},
        {-15, "CL_COMPILE_PROGRAM_FAILURE"},
        {-16, "CL_LINKER_NOT_AVAILABLE"},
        {-17, "CL_LINK_PROGRAM_FAILURE"},
        {-18, "CL_DEVICE_PARTITION_FAILED"},
        {-19, "CL_KERNEL_ARG_INFO_NOT_AVAILABLE"},
        {-30, "CL_INVALID_VALUE"},
        {-31, "CL_INVALID_DEVICE_TYPE"},
        {-32, "CL_INVALID_PLATFORM"},
        {-33, "CL_INVALID_DEVICE"},
        {-34, "CL_INVALID_CONTEXT"},
        {-35, "CL_INVALID_QUEUE_PROPERTIES"},
        {-36, "CL_INVALID_COMMAND_QUEUE"},
        {-37, "CL_INVALID_HOST_PTR"},
        {-38, "CL_INVALID_MEM_OBJECT"},
        {-39, "CL_INVALID_IMAGE_FORMAT_DESCRIPTOR"},
        {-40, "CL_INVALID_IMAGE_SIZE"},
        {-41, "CL_INVALID_SAMPLER"},
        {-42, "CL_INVALID_BINARY"},
        {-43, "CL_INVALID_BUILD_OPTIONS"},
        {-44, "CL_INVALID_PROGRAM"},
        {-45, "CL_INVALID_PROGRAM_EXECUTABLE"},
        {-46, "CL_INVALID_KERNEL_NAME"},
        {-47, "CL_INVALID_KERNEL_DEFINITION"},
        {-48, "CL_INVALID_KERNEL"},
        {-49, "CL_INVALID_ARG_INDEX"},
        {-50, "CL_INVALID_ARG_VALUE"},
        {-51, "CL_INVALID_ARG_SIZE"},
        {-52, "CL_INVALID_KERNEL_ARGS"},
        {-53, "CL_INVALID_WORK_DIMENSION"},
        {-54, "CL_INVALID_WORK_GROUP_SIZE"},
        {-55, "CL_INVALID_WORK_ITEM_SIZE"},
        {-56, "CL_INVALID_GLOBAL_OFFSET"},
        {-57, "CL_INVALID_EVENT_WAIT_LIST"},
        {-58, "CL_INVALID_EVENT"},
        {-59, "CL_INVALID_OPERATION"},
        {-60, "CL_INVALID_GL_OBJECT"},
        {-61, "CL_INVALID_BUFFER_SIZE"},
        {-62, "CL_INVALID_MIP_LEVEL"},
        {-63, "CL_INVALID_GLOBAL_WORK_SIZE"},
        {-64, "CL_INVALID_PROPERTY"},
        {-65, "CL_INVALID_IMAGE_DESCRIPTOR"},
        {-66, "CL_INVALID_COMPILER_OPTIONS"},
        {-67, "CL_INVALID_LINKER_OPTIONS"},
        {-68, "CL_INVALID_DEVICE_PARTITION_COUNT"},
        {-1000, "CL_INVALID_GL_SHAREGROUP_REFERENCE_KHR"},
        {-1001, "CL_PLATFORM_NOT_FOUND_KHR"},
        {-1002, "CL_INVALID_D3D10_DEVICE_KHR"},
        {-1003, "CL_INVALID_D3D10_RESOURCE_KHR"},
        {-1004, "CL_D3D10_RESOURCE_ALREADY_ACQUIRED_KHR"},
        {-1005, "CL_D3D10_RESOURCE_NOT_ACQUIRED_KHR"},
        {-1006, "CL_INVALID_D3D11_DEVICE_KHR"},
        {-1007, "CL_INVALID_D3D11_RESOURCE_KHR"},
        {-1008, "CL_D3D11_RESOURCE_ALREADY_ACQUIRED_KHR"},
        {-1009, "CL_D3D11_RESOURCE_NOT_ACQUIRED_KHR"},
    };
    for (const auto& entry : names)
        if (entry.code == code)
            return entry.name;
    // Codes in the gaps end up here with their sign kept; -25, for example, gives OpenCL error
    // -25.
    return "OpenCL error " + std::to_string(code);
}

// Takes any HRESULT, including success and status codes: S_FALSE and the DXGI_STATUS rows are not
// failures but are still named.
std::string GetDirectXErrorString(long code)
{
    // Failure codes have the top bit set and do not fit a positive 32-bit long, hence the casts.
    // 0x80004005 becomes -2147467259, the same value a caller's HRESULT holds, so the comparison
    // matches. Status codes such as 0x087A0001 fit as they are. A new failure row needs the same
    // cast.
    static const CodeName names[] = {
        {0x00000000L, "S_OK"},
        {0x00000001L, "S_FALSE"},
        {static_cast<long>(0x80004001UL), "E_NOTIMPL"},
        {static_cast<long>(0x80004002UL), "E_NOINTERFACE"},
        {static_cast<long>(0x80004003UL), "E_POINTER"},
        {static_cast<long>(0x80004004UL), "E_ABORT"},
        {static_cast<long>(0x80004005UL), "E_FAIL"},
        {static_cast<long>(0x8000FFFFUL), "E_UNEXPECTED"},
        {static_cast<long>(0x80070005UL), "E_ACCESSDENIED"},
        {static_cast<long>(0x80070006UL), "E_HANDLE"},
        {static_cast<long>(0x8007000EUL), "E_OUTOFMEMORY"},
        {static_cast<long>(0x80070057UL), "E_INVALIDARG"},
        {0x087A0001L, "DXGI_STATUS_OCCLUDED"},
        {0x087A0002L, "DXGI_STATUS_CLIPPED"},
        {0x087A0007L, "DXGI_STATUS_MODE_CHANGED"},
        {0x087A0008L, "DXGI_STATUS_MODE_CHANGE_IN_PROGRESS"},
        {static_cast<long>(0x887A0001UL), "DXGI_ERROR_INVALID_CALL"},
        {static_cast<long>(0x887A0002UL), "DXGI_ERROR_NOT_FOUND"},
        {static_cast<long>(0x887A0003UL), "DXGI_ERROR_MORE_DATA"},
        {static_cast<long>(0x887A0004UL), "DXGI_ERROR_UNSUPPORTED"},
        {static_cast<long>(0x887A0005UL), "DXGI_ERROR_DEVICE_REMOVED"},
        {static_cast<long>(0x887A0006UL), "DXGI_ERROR_DEVICE_HUNG"},
        {static_cast<long>(0x887A0007UL), "DXGI_ERROR_DEVICE_RESET"},
        {static_cast<long>(0x887A000AUL), "DXGI_ERROR_WAS_STILL_DRAWING"},
        {static_cast<long>(0x887A000BUL), "DXGI_ERROR_FRAME_STATISTICS_DISJOINT"},
        {static_cast<long>(0x887A000CUL), "DXGI_ERROR_GRAPHICS_VIDPN_SOURCE_IN_USE"},
        {static_cast<long>(0x887A0020UL), "DXGI_ERROR_DRIVER_INTERNAL_ERROR"},
        {static_cast<long>(0x887A0021UL), "DXGI_ERROR_NONEXCLUSIVE"},
        {static_cast<long>(0x887A0022UL), "DXGI_ERROR_NOT_CURRENTLY_AVAILABLE"},
        {static_cast<long>(0x887A0023UL), "DXGI_ERROR_REMOTE_CLIENT_DISCONNECTED"},
        {static_cast<long>(0x887A0024UL), "DXGI_ERROR_REMOTE_OUTOFMEMORY"},
        {static_cast<long>(0x887A0025UL), "DXGI_ERROR_MODE_CHANGE_IN_PROGRESS"},
        {static_cast<long>(0x887A0026UL), "DXGI_ERROR_ACCESS_LOST"},
        {static_cast<long>(0x887A0027UL), "DXGI_ERROR_WAIT_TIMEOUT"},
        {static_cast<long>(0x887A0028UL), "DXGI_ERROR_SESSION_DISCONNECTED"},
        {static_cast<long>(0x887A0029UL), "DXGI_ERROR_RESTRICT_TO_OUTPUT_STALE"},
        {static_cast<long>(0x887A002AUL), "DXGI_ERROR_CANNOT_PROTECT_CONTENT"},
        {static_cast<long>(0x887A002BUL), "DXGI_ERROR_ACCESS_DENIED"},
        {static_cast<long>(0x887A002CUL), "DXGI_ERROR_NAME_ALREADY_EXISTS"},
        {static_cast<long>(0x887A002DUL), "DXGI_ERROR_SDK_COMPONENT_MISSING"},
        {static_cast<long>(0x887A002EUL), "DXGI_ERROR_NOT_CURRENT"},
        {static_cast<long>(0x887A0030UL), "DXGI_ERROR_HW_PROTECTION_OUTOFMEMORY"},
        {static_cast<long>(0x887A0031UL), "DXGI_ERROR_DYNAMIC_CODE_POLICY_VIOLATION"},
        {static_cast<long>(0x887A0032UL), "DXGI_ERROR_NON_COMPOSITED_UI"},
        {static_cast<long>(0x887C0001UL), "D3D11_ERROR_TOO_MANY_UNIQUE_STATE_OBJECTS"},
        {static_cast<long>(0x887C0002UL), "D3D11_ERROR_FILE_NOT_FOUND"},
        {static_cast<long>(0x887C0003UL), "D3D11_ERROR_TOO_MANY_UNIQUE_VIEW_OBJECTS"},
        {static_cast<long>(0x887C0004UL), "D3D11_ERROR_DEFERRED_CONTEXT_MAP_WITHOUT_INITIAL_DISCARD"},
        {static_cast<long>(0x887E0001UL), "D3D12_ERROR_ADAPTER_NOT_FOUND"},
        {static_cast<long>(0x887E0002UL), "D3D12_ERROR_DRIVER_VERSION_MISMATCH"},
        {static_cast<long>(0x887E0003UL), "D3D12_ERROR_INVALID_REDIST"},
    };
    for (const auto& entry : names)
        if (entry.code == code)
            return entry.name;
    // Hex rather than decimal, because that is how HRESULTs are documented and searched for. The
    // cast restores the bit pattern: -2147024894 is printed as 0x80070002.
    return Hex(static_cast<unsigned long>(code));
}

} // namespace KSM
