#pragma once
#include "Vistrel/ResultCodes.h"

#include <windows.h>

#include <string>
#include <string_view>

namespace VTL {

// The result code of a failed Direct3D or DXGI call: out of memory, device removed and device
// reset keep their meaning, 0 stays 0, and every other value (positive success codes too) is a
// generic failure.
ResultCode HResultToResultCode(HRESULT hr);

// The system's text for an HRESULT, in UTF-8.
std::string HResultErrorText(HRESULT hr);

// Traces text followed by the system's text for hr (and then after) as one line at the given
// level. For failures whose caller answers with something other than hr's result code.
void TraceHResult(int level, std::string_view text, HRESULT hr, std::string_view after = {});

// The DirectX layer's one way to fail on an HRESULT: traces as TraceHResult does and returns the
// result code hr maps to, so a failure path reads `return DirectXFailure(5, "...: ", hr);`.
ResultCode DirectXFailure(int level, std::string_view text, HRESULT hr, std::string_view after = {});

} // namespace VTL
