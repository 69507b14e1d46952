#include "MonitorTable.h"

#include "DebugFlag.h"
#include "TraceSite.h"

#include "qivcore/debug.h"
#include "qivcore/string.h"
#include "qivcore/utility.h"

#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>

namespace VTL {
namespace {

class SystemQueries final : public IDisplayQueries {
public:
    BOOL EnumDisplayDevicesA(const char* device, DWORD index, DISPLAY_DEVICEA* out, DWORD flags) const override
    {
        return ::EnumDisplayDevicesA(device, index, out, flags);
    }
    BOOL EnumDisplaySettingsA(const char* device, DWORD mode, DEVMODEA* out) const override
    {
        return ::EnumDisplaySettingsA(device, mode, out);
    }
    BOOL EnumDisplayMonitors(MONITORENUMPROC callback, LPARAM data) const override
    {
        return ::EnumDisplayMonitors(nullptr, nullptr, callback, data);
    }
    BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* out) const override { return ::GetMonitorInfoW(monitor, out); }
    LONG GetDisplayConfigBufferSizes(UINT32 flags, UINT32* paths, UINT32* modes) const override
    {
        return ::GetDisplayConfigBufferSizes(flags, paths, modes);
    }
    LONG QueryDisplayConfig(UINT32 flags, UINT32* pathCount, DISPLAYCONFIG_PATH_INFO* paths, UINT32* modeCount,
                            DISPLAYCONFIG_MODE_INFO* modes, DISPLAYCONFIG_TOPOLOGY_ID* topology) const override
    {
        return ::QueryDisplayConfig(flags, pathCount, paths, modeCount, modes, topology);
    }
    LONG DisplayConfigGetDeviceInfo(DISPLAYCONFIG_DEVICE_INFO_HEADER* request) const override
    {
        return ::DisplayConfigGetDeviceInfo(request);
    }
};

// The display devices of the last enumeration. Identifiers handed out point into records that are
// kept, one per device name, for the life of the process, so a caller holding one while another
// thread enumerates again never reads freed memory.
class DisplayDeviceList {
public:
    static DisplayDeviceList& Instance()
    {
        static DisplayDeviceList list;
        return list;
    }

    void Replace(const std::vector<DISPLAY_DEVICEA>& devices)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        current_.clear();
        for (const auto& device : devices)
            current_.push_back(Intern(device));
    }

    void* Identifier(int index)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (index < 0 || static_cast<std::size_t>(index) >= current_.size())
            return nullptr;
        return current_[index]->DeviceName;
    }

private:
    DISPLAY_DEVICEA* Intern(const DISPLAY_DEVICEA& device)
    {
        for (auto& kept : kept_) {
            if (std::strncmp(kept.DeviceName, device.DeviceName, sizeof(kept.DeviceName)) == 0)
                return &kept;
        }
        kept_.push_back(device);
        kept_.back().DeviceName[sizeof(device.DeviceName) - 1] = '\0';
        return &kept_.back();
    }

    std::mutex mutex_;
    std::deque<DISPLAY_DEVICEA> kept_; // never shrinks; deque keeps element addresses
    std::vector<DISPLAY_DEVICEA*> current_;
};

constexpr DWORD kDisplayDeviceSize = 424;
constexpr WORD kDevModeSize = 156;
constexpr std::int64_t kSixtyHertzDuration = 4233600000;

bool IsEmbeddedPanel(DISPLAYCONFIG_VIDEO_OUTPUT_TECHNOLOGY technology)
{
    return technology == DISPLAYCONFIG_OUTPUT_TECHNOLOGY_INTERNAL ||
           technology == DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DISPLAYPORT_EMBEDDED ||
           technology == DISPLAYCONFIG_OUTPUT_TECHNOLOGY_UDI_EMBEDDED;
}

struct MonitorCollection {
    const IDisplayQueries* queries;
    std::vector<MonitorRecord>* records;
};

BOOL CALLBACK CollectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data)
{
    auto* collection = reinterpret_cast<MonitorCollection*>(data);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    collection->queries->GetMonitorInfoW(monitor, &info);
    MonitorRecord record;
    record.bounds = {info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right - info.rcMonitor.left,
                     info.rcMonitor.bottom - info.rcMonitor.top};
    record.frameDuration = kSixtyHertzDuration;
    collection->records->push_back(record);
    return TRUE;
}

struct ResolutionName {
    int width;
    int height;
    const char* name;
};

constexpr ResolutionName kResolutionCategories[] = {
    {1024, 576, "Lower_Outlier"},
    {1280, 720, "HD"},
    {1600, 900, "HD+"},
    {1600, 1200, "UXGA_UGA"},
    {1920, 1080, "FHD"},
    {1920, 1200, "WUXGA"},
    {2560, 1080, "UW-FHD"},
    {2560, 1440, "QHD"},
    {2560, 1600, "WQXGA"},
    {3200, 1800, "QHD+"},
    {3440, 1440, "UW-QHD"},
    {3840, 1080, "Dual-FHD"},
    {3840, 1600, "UW4K_WQHD+_UWQHD+_QHD+"},
    {3840, 2160, "4K-UHD"},
    {5120, 2160, "5K2K-WUHD"},
    {5120, 2880, "5K"},
    {6016, 3384, "Apple_Pro_Display_XDR"},
    {7680, 4320, "8K-UHD"},
    {15360, 8640, "16K"},
    {18432, 10368, "Upper_Outlier"},
};

} // namespace

const IDisplayQueries& SystemDisplayQueries()
{
    static const SystemQueries queries;
    return queries;
}

std::int64_t FrameDurationFromFrequency(DWORD hertz)
{
    if (hertz == 0)
        return kUnknownFrameDuration;
    return static_cast<std::int64_t>(static_cast<double>(kFrameTicksPerSecond) / static_cast<double>(hertz));
}

int RefreshRateFromFrameDuration(std::int64_t frameDuration)
{
    if (frameDuration == kUnknownFrameDuration || frameDuration <= 0)
        return 0;
    const double refresh = static_cast<double>(kFrameTicksPerSecond) / static_cast<double>(frameDuration) + 0.5;
    const double most = static_cast<double>(std::numeric_limits<int>::max());
    return refresh >= most ? std::numeric_limits<int>::max() : static_cast<int>(refresh);
}

HRESULT FindDisplayPathForDevice(const std::wstring& deviceName, DISPLAYCONFIG_PATH_INFO* out,
                                 const IDisplayQueries& queries)
{
    std::vector<DISPLAYCONFIG_PATH_INFO> paths;
    std::vector<DISPLAYCONFIG_MODE_INFO> modes;
    for (;;) {
        UINT32 pathCount = 0;
        UINT32 modeCount = 0;
        if (queries.GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &pathCount, &modeCount) != ERROR_SUCCESS ||
            pathCount == 0)
            return E_INVALIDARG;
        paths.assign(pathCount, DISPLAYCONFIG_PATH_INFO{});
        modes.assign(modeCount, DISPLAYCONFIG_MODE_INFO{});
        // Called once, outside the macro, which evaluates its argument twice.
        const LONG status =
            queries.QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &pathCount, paths.data(), &modeCount, modes.data(), nullptr);
        const HRESULT result = HRESULT_FROM_WIN32(status);
        if (result == HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER))
            continue;
        if (FAILED(result))
            return E_INVALIDARG;
        paths.resize(pathCount);
        break;
    }

    const DISPLAYCONFIG_PATH_INFO* taken = nullptr;
    for (const auto& path : paths) {
        DISPLAYCONFIG_SOURCE_DEVICE_NAME source{};
        source.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME;
        source.header.size = sizeof(source);
        source.header.adapterId = path.sourceInfo.adapterId;
        source.header.id = path.sourceInfo.id;
        if (queries.DisplayConfigGetDeviceInfo(&source.header) != ERROR_SUCCESS)
            continue;
        if (deviceName != source.viewGdiDeviceName)
            continue;
        if (!taken || IsEmbeddedPanel(path.targetInfo.outputTechnology))
            taken = &path;
    }
    if (!taken)
        return E_INVALIDARG;
    *out = *taken;
    return S_OK;
}

bool GetAdvancedColorInfo(const char* deviceName, bool* supported, bool* enabled, const IDisplayQueries& queries)
{
    static TraceSite pathSite("Vistrel", 5);
    static TraceSite querySite("Vistrel", 5);
    DISPLAYCONFIG_PATH_INFO path{};
    const HRESULT found = FindDisplayPathForDevice(qivcore::string::StdToUTF16String(deviceName), &path, queries);
    if (FAILED(found)) {
        if (pathSite.Enabled())
            pathSite.WriteLine("[WinUtils] Error: Failed to get path info for display device: " +
                               qivcore::string::UTF16toStdString(qivcore::utility::GetErrorString(found)));
        return false;
    }

    DISPLAYCONFIG_GET_ADVANCED_COLOR_INFO info{};
    info.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_ADVANCED_COLOR_INFO;
    info.header.size = sizeof(info);
    info.header.adapterId = path.targetInfo.adapterId;
    info.header.id = path.targetInfo.id;
    if (queries.DisplayConfigGetDeviceInfo(&info.header) != ERROR_SUCCESS) {
        if (querySite.Enabled())
            querySite.WriteLine(
                "[WinUtils] Error: Failed to query monitor advanced color info, DisplayConfigGetDeviceInfo failed.");
        return false;
    }
    *supported = (info.value & 0x1) != 0;
    *enabled = (info.value & 0x2) != 0;
    return true;
}

void EnumerateMonitors(std::vector<MonitorRecord>& out, const IDisplayQueries& queries)
{
    const bool dpiAware = GetDebugFlag(qivcore::debug::DebugDatabase::Instance(), "VTL.UseDpiAwareMonitorQuery", false);

    std::vector<MonitorRecord> fromMonitors;
    if (dpiAware) {
        MonitorCollection collection{&queries, &fromMonitors};
        queries.EnumDisplayMonitors(CollectMonitor, reinterpret_cast<LPARAM>(&collection));
    }

    std::vector<MonitorRecord> fromDevices;
    std::vector<DISPLAY_DEVICEA> devices;
    for (DWORD i = 0;; ++i) {
        DISPLAY_DEVICEA device{};
        device.cb = kDisplayDeviceSize;
        if (!queries.EnumDisplayDevicesA(nullptr, i, &device, 0))
            break;
        if (!(device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) || (device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER))
            continue;
        device.DeviceName[sizeof(device.DeviceName) - 1] = '\0';

        DEVMODEA mode{};
        mode.dmSize = kDevModeSize;
        queries.EnumDisplaySettingsA(device.DeviceName, ENUM_CURRENT_SETTINGS, &mode);

        MonitorRecord record;
        if (!GetAdvancedColorInfo(device.DeviceName, &record.advancedColorSupported, &record.advancedColorEnabled,
                                  queries)) {
            static TraceSite colorSite("Vistrel", 6);
            record.advancedColorSupported = record.advancedColorEnabled = false;
            if (colorSite.Enabled())
                colorSite.WriteLine(std::string("[WinUtils] Error: Failed to get advanced color info for device '") +
                                    device.DeviceName + "'");
        }
        record.bounds = {mode.dmPosition.x, mode.dmPosition.y, static_cast<int>(mode.dmPelsWidth),
                         static_cast<int>(mode.dmPelsHeight)};
        record.frameDuration = FrameDurationFromFrequency(mode.dmDisplayFrequency);
        fromDevices.push_back(record);
        devices.push_back(device);
    }
    DisplayDeviceList::Instance().Replace(devices);

    if (dpiAware) {
        for (std::size_t i = 0; i < fromMonitors.size() && i < fromDevices.size(); ++i) {
            fromMonitors[i].frameDuration = fromDevices[i].frameDuration;
            fromMonitors[i].advancedColorSupported = fromDevices[i].advancedColorSupported;
            fromMonitors[i].advancedColorEnabled = fromDevices[i].advancedColorEnabled;
        }
        out.swap(fromMonitors);
    } else {
        out.swap(fromDevices);
    }
}

void EnumerateMonitors(std::vector<MonitorRecord>& out) { EnumerateMonitors(out, SystemDisplayQueries()); }

void* GetMonitorIdentifier(int index) { return DisplayDeviceList::Instance().Identifier(index); }

std::int64_t ResolutionDistance(int widthA, int heightA, int widthB, int heightB)
{
    // Differences of 32-bit values need 33 bits and their squares 65: long double holds them
    // (exactly for every realistic size), where 32-bit squares would wrap.
    const long double dx = static_cast<long double>(static_cast<long long>(widthA) - widthB);
    const long double dy = static_cast<long double>(static_cast<long long>(heightA) - heightB);
    return static_cast<std::int64_t>(std::floor(std::sqrt(dx * dx + dy * dy) + 0.5L));
}

std::string ResolutionCategory(const qivcore::geom::RectT<int>& rect)
{
    const int longSide = rect.width > rect.height ? rect.width : rect.height;
    const int shortSide = rect.width > rect.height ? rect.height : rect.width;
    const ResolutionName* best = &kResolutionCategories[0];
    std::int64_t bestDistance = ResolutionDistance(longSide, shortSide, best->width, best->height);
    for (const auto& category : kResolutionCategories) {
        const std::int64_t distance = ResolutionDistance(longSide, shortSide, category.width, category.height);
        if (distance < bestDistance) {
            best = &category;
            bestDistance = distance;
        }
    }
    return best->name;
}

} // namespace VTL
