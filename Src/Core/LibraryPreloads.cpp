// Loads three in-house libraries from this library's own folder at load time, so that their
// delay-load binding on first use finds these copies rather than whatever the search path holds.
#include <windows.h>
#include <shlwapi.h>

#include <memory>

namespace VTL {
namespace {

struct LibraryDeleter {
    void operator()(HMODULE module) const
    {
        if (module)
            FreeLibrary(module);
    }
};
using LibraryOwner = std::unique_ptr<std::remove_pointer<HMODULE>::type, LibraryDeleter>;

HMODULE OwnModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&OwnModule), &module);
    return module;
}

template <const wchar_t* LibraryName>
int PreloadLibrary(int value)
{
    try {
        wchar_t path[MAX_PATH] = {};
        const DWORD length = GetModuleFileNameW(OwnModule(), path, MAX_PATH);
        if (length == 0 || length >= MAX_PATH)
            return value;
        if (!PathRemoveFileSpecW(path))
            return value;
        if (!PathAppendW(path, LibraryName))
            return value;
        static LibraryOwner owner(LoadLibraryExW(path, nullptr, 0));
    } catch (...) {
    }
    return value;
}

constexpr wchar_t kCompatibilityReport[] = L"qivsystemcompatibilityreport";
constexpr wchar_t kAnalytics[] = L"Tallyon";
constexpr wchar_t kFoundation[] = L"Kestrum";

const int g_compatibilityReportPreload = PreloadLibrary<kCompatibilityReport>(0);
const int g_analyticsPreload = PreloadLibrary<kAnalytics>(0);
const int g_foundationPreload = PreloadLibrary<kFoundation>(0);

} // namespace
} // namespace VTL
