#include "qivcore/oscomponents.h"
#include "qivcore/string.h"
#include "qivcore/TestControls.h"

#include <windows.h>

#include <cstdlib>
#include <mutex>
#include <set>

namespace qivcore {
namespace utility {
namespace {

struct Holder {
    std::mutex mutex;
    std::shared_ptr<OSComponentRegistry> registry;
};

Holder& TheHolder()
{
    static Holder* h = new Holder;
    return *h;
}

// The driver version of a display device from its registry key ("\Registry\Machine\...").
OSComponentVersion DriverVersion(const std::wstring& deviceKey)
{
    const std::wstring prefix = L"\\Registry\\Machine\\";
    if (deviceKey.compare(0, prefix.size(), prefix) != 0)
        return OSComponentVersion();
    const std::wstring subKey = deviceKey.substr(prefix.size());
    wchar_t value[128] = {};
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, subKey.c_str(), L"DriverVersion", RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS)
        return OSComponentVersion();
    return OSComponentVersion::Parse(string::UTF16toStdString(value));
}

std::vector<OSComponent> SurveyMachine()
{
    std::vector<OSComponent> out;
    OSVERSIONINFOW os = {};
    os.dwOSVersionInfoSize = sizeof(os);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (GetVersionExW(&os))
#pragma GCC diagnostic pop
        out.push_back(OSComponent{kOSComponentOperatingSystem, "Windows",
                                  OSComponentVersion(os.dwMajorVersion, os.dwMinorVersion, os.dwBuildNumber, 0),
                                  "Microsoft"});
    std::set<std::wstring> seen;
    DISPLAY_DEVICEW device = {};
    device.cb = sizeof(device);
    for (DWORD i = 0; EnumDisplayDevicesW(nullptr, i, &device, 0); ++i, device.cb = sizeof(device)) {
        const std::wstring name = device.DeviceString;
        if (name.empty() || !seen.insert(name).second)
            continue;
        out.push_back(OSComponent{kOSComponentDisplayDriver, string::UTF16toStdString(name),
                                  DriverVersion(device.DeviceKey), std::string()});
    }
    return out;
}

} // namespace

OSComponentVersion OSComponentVersion::Parse(const std::string& text)
{
    OSComponentVersion v;
    const char* p = text.c_str();
    for (int i = 0; i < 4 && *p; ++i) {
        char* end = nullptr;
        v.parts[i] = static_cast<std::uint32_t>(std::strtoul(p, &end, 10));
        if (end == p)
            break;
        p = end;
        if (*p != '.')
            break;
        ++p;
    }
    return v;
}

std::string OSComponentVersion::ToString() const
{
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + "." +
           std::to_string(parts[3]);
}

std::shared_ptr<OSComponentRegistry> OSComponentRegistry::Get(bool create)
{
    Holder& h = TheHolder();
    std::lock_guard<std::mutex> lock(h.mutex);
    if (!h.registry && create)
        h.registry = std::make_shared<OSComponentRegistry>(SurveyMachine());
    return h.registry;
}

std::vector<OSComponent> OSComponentRegistry::GetComponentsOfType(int type) const
{
    std::vector<OSComponent> out;
    for (const auto& c : components_)
        if (c.type == type)
            out.push_back(c);
    return out;
}

} // namespace utility

namespace testing {

void SetOSComponentRegistry(const std::vector<utility::OSComponent>& components)
{
    auto& h = utility::TheHolder();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.registry = std::make_shared<utility::OSComponentRegistry>(components);
}

void ResetOSComponentRegistry()
{
    auto& h = utility::TheHolder();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.registry.reset();
}

} // namespace testing
} // namespace qivcore
