#include "DirectX/DirectXErrors.h"

#include "qivcore/string.h"
#include "qivcore/utility.h"

namespace VTL {

ResultCode HResultToResultCode(HRESULT hr)
{
    switch (static_cast<std::uint32_t>(hr)) {
    case 0:
        return 0;
    case 0x8007000E: // E_OUTOFMEMORY
        return GENERIC_OUT_OF_MEMORY;
    case 0x887A0005: // DXGI_ERROR_DEVICE_REMOVED
        return DIRECTX_D3D12_DEVICE_REMOVED;
    case 0x887A0007: // DXGI_ERROR_DEVICE_RESET
        return DIRECTX_D3D12_DEVICE_RESET;
    default:
        return GENERIC_FAILURE;
    }
}

std::string HResultErrorText(HRESULT hr)
{
    return qivcore::string::UTF16toStdString(qivcore::utility::GetErrorString(hr));
}

} // namespace VTL
