#pragma once
#include "qivcore/string.h"

#include <string>

namespace VTL {

// The probe's console commands "GPUExtensions", "Gravnik.launch" and "Gravnik.test"; each
// answers the command's result.
int RunGPUExtensionsCommand(const std::wstring& arguments, qivcore::UTF16OutputStream& out);
int RunGravnikLaunchCommand(const std::wstring& arguments, qivcore::UTF16OutputStream& out);
int RunGravnikTestCommand(const std::wstring& arguments, qivcore::UTF16OutputStream& out);

} // namespace VTL
