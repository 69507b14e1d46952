#pragma once
#include <string>

namespace VTL {

// Names and help texts of the probe's console commands, built at load.
const std::wstring& GravnikTestCommandName();
const std::wstring& GravnikLaunchCommandName();
const std::wstring& GPUExtensionsCommandName();
const std::wstring& GravnikTestCommandHelp();
const std::wstring& GravnikLaunchCommandHelp();
const std::wstring& GPUExtensionsCommandHelp();

} // namespace VTL
