#include "DirectX/Device/DirectXErrors.h"

#include "TraceSite.h"

#include "qivcore/string.h"
#include "qivcore/utility.h"

namespace VTL {

ResultCode HResultToResultCode(HRESULT hr)
{
    switch (hr) {
    case S_OK:
        return 0;
    case E_OUTOFMEMORY:
        return GENERIC_OUT_OF_MEMORY;
    case DXGI_ERROR_DEVICE_REMOVED:
        return DIRECTX_D3D12_DEVICE_REMOVED;
    case DXGI_ERROR_DEVICE_RESET:
        return DIRECTX_D3D12_DEVICE_RESET;
    default:
        return GENERIC_FAILURE;
    }
}

std::string HResultErrorText(HRESULT hr)
{
    return qivcore::string::UTF16toStdString(qivcore::utility::GetErrorString(hr));
}

void TraceHResult(int level, std::string_view text, HRESULT hr, std::string_view after)
{
    // Failure paths only: a fresh site asks the trace configuration once, and no text is built
    // when the level is off.
    TraceSite site("Vistrel", level);
    if (!site.Enabled())
        return;
    std::string line(text);
    line += HResultErrorText(hr);
    line += after;
    site.WriteLine(line);
}

ResultCode DirectXFailure(int level, std::string_view text, HRESULT hr, std::string_view after)
{
    TraceHResult(level, text, hr, after);
    return HResultToResultCode(hr);
}

} // namespace VTL
