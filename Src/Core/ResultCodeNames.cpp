/*
 * Turns a result code into text for traces and reports. SUCCESS is tested first, codes below it
 * are looked up by their distance from a fixed base, and whatever has no name comes out as a
 * signed number.
 */
#include "ResultCodeNames.h"

#include <cstdio>

namespace VTL {

std::string ErrorCodeToString(ResultCode code)
{
    if (code == SUCCESS)
        return "SUCCESS";
    if (code < SUCCESS) {
        // Unsigned offset from the base: 0xA0B40066 gives 2, DISABLED_BETA_FEATURE_FLAG, and
        // 0xA0B400C8 gives 100. A code below the base wraps to a large index and ends in default.
        const std::uint32_t index = static_cast<std::uint32_t>(code) - 0xA0B40064u;
        switch (index) {
        case 0: return "INVALID_KSM_DEVICE";
        case 1: return "UNSUPPORTED";
        case 2: return "DISABLED_BETA_FEATURE_FLAG";
        case 3: return "DISABLED_DEBUG_DATABASE_FLAG";
        case 4: return "DRIVER_COMPATIBILITY_CHECK_FAILED";
        case 5: return "VALIDATION_FAILED";
        case 6: return "INTEROP_FAILED";
        case 7: return "ADAPTER_NOT_MATCH";
        case 8: return "SHADER_FILE_NOT_FOUND";
        case 9: return "ADAPTER_NOT_FOUND";
        case 100: return "DIRECTX_SURFACE_DISABLED";
        case 101: return "DIRECTX_CREATE_DXGI_FACTORY_FAILED";
        case 102: return "DIRECTX_ENUMERATE_DXGI_ADAPTER_FAILED";
        case 103: return "DIRECTX_CREATE_D3D12_DEVICE_FAILED";
        case 104: return "DIRECTX_CREATE_D3D12_COMMAND_QUEUE_FAILED";
        case 105: return "DIRECTX_D3D12_DEVICE_REMOVED";
        case 106: return "DIRECTX_D3D12_DEVICE_RESET";
        case 107: return "DIRECTX_D3D_READ_FILE_TO_BLOB_FAILED";
        case 108: return "DIRECTX_D3D12_COMPATIBLE_ADAPTER_NOT_FOUND";
        case 109: return "DIRECTX_D3D12_COMPATIBLE_ADAPTER_NO_VALID_OUTPUT";
        default: break;
        }
    }
    // The longest text, with a number such as -2147483648, takes 33 bytes including its
    // terminator.
    char text[48];
    std::snprintf(text, sizeof text, "Unrecognized error (%i)", static_cast<int>(code));
    return text;
}

} // namespace VTL
