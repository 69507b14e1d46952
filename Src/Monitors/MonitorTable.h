#pragma once
#include "qivcore/geom.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace VTL {

// Frame durations are counted in ticks of 1/254016000000 s.
constexpr std::int64_t kFrameTicksPerSecond = 254016000000;
// The duration of a monitor that reports no refresh rate.
constexpr std::int64_t kUnknownFrameDuration = INT64_MAX;

struct MonitorRecord {
    qivcore::geom::RectT<int> bounds;
    std::int64_t frameDuration = kUnknownFrameDuration;
    bool advancedColorSupported = false;
    bool advancedColorEnabled = false;
};

// The Windows display queries the monitor enumeration reads, so that tests can describe other
// display layouts than the machine's. Each forwards to the Windows function of the same name.
class IDisplayQueries {
public:
    virtual ~IDisplayQueries() = default;
    virtual BOOL EnumDisplayDevicesA(const char* device, DWORD index, DISPLAY_DEVICEA* out, DWORD flags) const = 0;
    virtual BOOL EnumDisplaySettingsA(const char* device, DWORD mode, DEVMODEA* out) const = 0;
    virtual BOOL EnumDisplayMonitors(MONITORENUMPROC callback, LPARAM data) const = 0;
    virtual BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* out) const = 0;
    virtual LONG GetDisplayConfigBufferSizes(UINT32 flags, UINT32* paths, UINT32* modes) const = 0;
    virtual LONG QueryDisplayConfig(UINT32 flags, UINT32* pathCount, DISPLAYCONFIG_PATH_INFO* paths,
                                    UINT32* modeCount, DISPLAYCONFIG_MODE_INFO* modes,
                                    DISPLAYCONFIG_TOPOLOGY_ID* topology) const = 0;
    virtual LONG DisplayConfigGetDeviceInfo(DISPLAYCONFIG_DEVICE_INFO_HEADER* request) const = 0;
};

// The machine's own display queries.
const IDisplayQueries& SystemDisplayQueries();

// Duration of one refresh at the given rate, truncated; kUnknownFrameDuration for 0.
std::int64_t FrameDurationFromFrequency(DWORD hertz);
// Whole refreshes a second for a frame duration, rounded half up: 0 for kUnknownFrameDuration and
// for durations below one tick, and at most INT_MAX however short the duration.
int RefreshRateFromFrameDuration(std::int64_t frameDuration);

// Builds a fresh monitor table (and renews the device list that GetMonitorIdentifier reads).
void EnumerateMonitors(std::vector<MonitorRecord>& out);
void EnumerateMonitors(std::vector<MonitorRecord>& out, const IDisplayQueries& queries);

bool GetAdvancedColorInfo(const char* deviceName, bool* supported, bool* enabled, const IDisplayQueries& queries);

// The active display path whose source is the named GDI device; an embedded panel wins over other
// paths of the same source. E_INVALIDARG when there is none or the configuration cannot be read.
HRESULT FindDisplayPathForDevice(const std::wstring& deviceName, DISPLAYCONFIG_PATH_INFO* out,
                                 const IDisplayQueries& queries);

// The NUL-terminated GDI device name of the monitor at that index of the last enumeration, or null.
// The pointer stays valid for the life of the process, whatever later enumerations find.
void* GetMonitorIdentifier(int index);

// Rounded distance between two resolutions; computed wide enough not to overflow.
std::int64_t ResolutionDistance(int widthA, int heightA, int widthB, int heightB);
// The name of the nearest listed resolution; portrait sizes are looked up as landscape.
std::string ResolutionCategory(const qivcore::geom::RectT<int>& rect);

} // namespace VTL
