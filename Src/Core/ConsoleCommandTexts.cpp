#include "ConsoleCommandTexts.h"

namespace VTL {
namespace {

// Names first: each help text starts with its command's name.
const std::wstring g_gravnikTestName = L"Gravnik.test";
const std::wstring g_gravnikLaunchName = L"Gravnik.launch";
const std::wstring g_gpuExtensionsName = L"GPUExtensions";
const std::wstring g_gravnikTestHelp = g_gravnikTestName + L" [test] - run Gravnik to get information about the system's GPUs";
const std::wstring g_gravnikLaunchHelp = g_gravnikLaunchName + L" [additional launch args] - launch Gravnik app";
const std::wstring g_gpuExtensionsHelp = L"GPUExtensions - Information about available extensions";

} // namespace

const std::wstring& GravnikTestCommandName() { return g_gravnikTestName; }
const std::wstring& GravnikLaunchCommandName() { return g_gravnikLaunchName; }
const std::wstring& GPUExtensionsCommandName() { return g_gpuExtensionsName; }
const std::wstring& GravnikTestCommandHelp() { return g_gravnikTestHelp; }
const std::wstring& GravnikLaunchCommandHelp() { return g_gravnikLaunchHelp; }
const std::wstring& GPUExtensionsCommandHelp() { return g_gpuExtensionsHelp; }

} // namespace VTL
