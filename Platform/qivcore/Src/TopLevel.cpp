/*
 * Provides process-level helpers: a wrapper that keeps exceptions from leaving a top-level
 * function, an atomic flag that tests can switch, and the application's name taken from the
 * executable's path. The wrapper reports what it catches through debug::Trace and tells its caller
 * by returning false.
 */
#include "qivcore/config.h"
#include "qivcore/debug.h"
#include "qivcore/string.h"
#include "qivcore/TestControls.h"

#include <windows.h>

#include <atomic>

namespace qivcore {
namespace config {
namespace {

std::atomic<bool> g_betaPrime{false};

void TraceEscaped(const char* context, const std::string& what)
{
    debug::Trace(1, "qivcore",
                 std::string("Exception contained by top-level function") + (context ? std::string(" ") + context : "") +
                     ": " + what + "\r\n");
}

} // namespace

bool ExecuteTopLevelFunction(const std::function<void()>& function, const char* context)
{
    // An empty function counts as success; calling it would throw std::bad_function_call.
    if (!function)
        return true;
    try {
        function();
        return true;
    } catch (const std::exception& e) {
        TraceEscaped(context, e.what());
    } catch (...) {
        TraceEscaped(context, "unknown exception");
    }
    return false;
}

bool IsBetaPrime()
{
    return g_betaPrime.load();
}

std::string GetApplicationName()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // If the path cannot be read, n is 0 and the result is empty. Otherwise only the last
    // extension goes: C:\Apps\Tool.v2.exe gives Tool.v2.
    std::wstring name(path, n);
    const auto slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos)
        name.erase(0, slash + 1);
    const auto dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos)
        name.erase(dot);
    return string::UTF16toStdString(name);
}

} // namespace config

namespace testing {

void SetBetaPrime(bool betaPrime)
{
    config::g_betaPrime.store(betaPrime);
}

} // namespace testing
} // namespace qivcore
