/*
 * Finds the ICC profile of a monitor from its GDI device name and returns it in a holder. A call
 * is counted first, then the failure switch and the overrides are consulted, and only after that
 * is Windows asked for the profile's path and the file read. A step that yields nothing leads to
 * an empty holder. The test controls work on the same mutex-guarded state.
 */
#include "KrelProfileData.h"
#include "KrelWrapper/TestControls.h"

#include <map>
#include <mutex>
#include <string>

#include <windows.h>

namespace KrelW {
namespace {

// Profiles are a few kilobytes; anything far larger is not one.
constexpr DWORD kMaxProfileBytes = 16u << 20;

struct TestState {
    std::mutex mutex;
    std::map<std::string, std::vector<std::uint8_t>> overrides;
    bool fail = false;
    unsigned calls = 0;
};

TestState& TheTestState()
{
    static TestState state;
    return state;
}

// A display device attached to the desktop under that name; the display driver's device context
// would otherwise answer for any name.
bool IsAttachedDisplay(const char* deviceName)
{
    DISPLAY_DEVICEA device{};
    device.cb = sizeof(device);
    for (DWORD i = 0; EnumDisplayDevicesA(nullptr, i, &device, 0); ++i) {
        // The name comparison ignores case, and a device that exists but is not part of the
        // desktop does not count.
        if ((device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) && lstrcmpiA(device.DeviceName, deviceName) == 0)
            return true;
        // EnumDisplayDevicesA needs cb set before each call, so the size is restored after
        // clearing.
        device = {};
        device.cb = sizeof(device);
    }
    return false;
}

std::wstring MonitorProfilePath(const char* deviceName)
{
    if (!IsAttachedDisplay(deviceName))
        return {};
    HDC dc = CreateDCA("DISPLAY", deviceName, nullptr, nullptr);
    if (!dc)
        return {};
    std::wstring path(MAX_PATH, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    BOOL ok = GetICMProfileW(dc, &size, &path[0]);
    // The size counts characters, not bytes. When MAX_PATH is too short, the call reports the
    // length it needs and the second attempt uses a buffer that long.
    if (!ok && GetLastError() == ERROR_INSUFFICIENT_BUFFER && size > path.size()) {
        path.assign(size, L'\0');
        ok = GetICMProfileW(dc, &size, &path[0]);
    }
    DeleteDC(dc);
    if (!ok)
        return {};
    // Cuts the string at the terminator, so the path carries no trailing nulls.
    path.resize(wcsnlen(path.c_str(), path.size()));
    return path;
}

std::vector<std::uint8_t> ReadFileBytes(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::vector<std::uint8_t> bytes;
    LARGE_INTEGER size{};
    // The limit of 16777216 bytes also keeps the size within the DWORD that ReadFile takes. An
    // empty, oversized or partly read file gives an empty vector.
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart <= kMaxProfileBytes) {
        bytes.resize(static_cast<std::size_t>(size.QuadPart));
        DWORD read = 0;
        if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) || read != bytes.size())
            bytes.clear();
    }
    CloseHandle(file);
    return bytes;
}

} // namespace

std::shared_ptr<KrelProfile*> CreateMonitorKrelProfileN(void* monitorId)
{
    const char* deviceName = static_cast<const char*>(monitorId);
    {
        TestState& t = TheTestState();
        // Held only while the test state is in use; the block ends before the slower display and
        // file calls.
        std::lock_guard<std::mutex> lock(t.mutex);
        ++t.calls;
        if (t.fail)
            return {};
        // A null name is counted like any other call, but it has no override to look up and ends
        // empty below.
        if (deviceName) {
            auto it = t.overrides.find(deviceName);
            if (it != t.overrides.end())
                return detail::MakeProfile(it->second);
        }
    }
    if (!deviceName)
        return {};
    const std::wstring path = MonitorProfilePath(deviceName);
    if (path.empty())
        return {};
    return detail::MakeProfile(ReadFileBytes(path));
}

namespace testing {

void SetMonitorProfileOverride(const std::string& deviceName, const std::vector<std::uint8_t>& bytes)
{
    TestState& t = TheTestState();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.overrides[deviceName] = bytes;
}

void SetMonitorProfileFailure(bool fail)
{
    TestState& t = TheTestState();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.fail = fail;
}

void ResetMonitorProfiles()
{
    TestState& t = TheTestState();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.overrides.clear();
    t.fail = false;
    t.calls = 0;
}

unsigned GetCreateMonitorProfileCallCount()
{
    TestState& t = TheTestState();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.calls;
}

} // namespace testing
} // namespace KrelW
