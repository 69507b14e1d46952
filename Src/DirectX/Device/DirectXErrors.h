#pragma once
#include "Vistrel/ResultCodes.h"

#include <windows.h>

#include <string>

namespace VTL {

// The result code of a failed Direct3D or DXGI call: out of memory, device removed and device
// reset keep their meaning, 0 stays 0, and every other value (positive success codes too) is a
// generic failure.
ResultCode HResultToResultCode(HRESULT hr);

// The system's text for an HRESULT, in UTF-8.
std::string HResultErrorText(HRESULT hr);

} // namespace VTL
