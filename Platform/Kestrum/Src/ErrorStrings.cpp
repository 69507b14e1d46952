#include <cstdio>
#include <string>

#include "DeviceBase.h"

namespace KSM {
namespace {

struct CodeName {
    long code;
    const char* name;
};

std::string Hex(unsigned long code)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08lX", code);
    return text;
}

} // namespace

std::string GetCUDAErrorString(int result)
{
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
    const std::string driverName = GetDriverErrorName(result);
    if (!driverName.empty())
        return driverName;
    return "CUDA error " + std::to_string(result);
}

std::string GetDirectXErrorString(long code)
{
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
    return Hex(static_cast<unsigned long>(code));
}

} // namespace KSM
