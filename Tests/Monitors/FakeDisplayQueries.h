/*
 * Stands in for the Windows display calls behind the IDisplayQueries interface. A test fills the
 * public tables and hands the object over; the device and monitor calls read their own tables, and
 * the display-configuration calls read the paths. The tables are not checked against each other,
 * so a test links a path to a device by writing the same name in both. QueryDisplayConfig gives
 * path i the source id i and the target id 100 + i, and DisplayConfigGetDeviceInfo turns those ids
 * back into table rows.
 */
#pragma once
// A display layout described in a table, answering the display queries the monitor enumeration
// makes, for layouts the test machine does not have.
#include "MonitorTable.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace VTLTest {

// One display adapter. The bounds are edges, from which EnumDisplaySettingsA works out the width
// and height.
struct FakeDevice {
    std::string name; // "\\\\.\\DISPLAY1"
    DWORD stateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
    RECT bounds{};    // left, top, right, bottom
    DWORD frequency = 60;
};

struct FakePath {
    std::wstring sourceName; // the GDI device name the path's source reports
    DISPLAYCONFIG_VIDEO_OUTPUT_TECHNOLOGY technology = DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DISPLAYPORT_EXTERNAL;
    bool colorInfoAnswers = true; // false: the advanced-colour query fails
    UINT32 colorValue = 0;        // bit 0 supported, bit 1 enabled
};

class FakeDisplayQueries final : public VTL::IDisplayQueries {
public:
    std::vector<FakeDevice> devices;
    std::vector<RECT> monitors; // what EnumDisplayMonitors reports
    std::vector<FakePath> paths;
    bool sizesFail = false;
    int insufficientBufferAnswers = 0; // QueryDisplayConfig answers ERROR_INSUFFICIENT_BUFFER this often first
    // Mutable, like the list below, because the interface's methods are const and still have to
    // record their calls.
    mutable int queryCalls = 0;
    mutable std::vector<UINT32> colorTargetsAsked; // target ids of advanced-colour requests

    BOOL EnumDisplayDevicesA(const char*, DWORD index, DISPLAY_DEVICEA* out, DWORD) const override
    {
        // Running past the end is how the caller learns that the list is over.
        if (index >= devices.size())
            return FALSE;
        // The caller fills in cb beforehand, so it is kept across the clearing.
        const DWORD cb = out->cb;
        std::memset(out, 0, sizeof(*out));
        out->cb = cb;
        // One byte less than the buffer is copied into cleared memory, so even a cut name stays
        // terminated.
        std::strncpy(out->DeviceName, devices[index].name.c_str(), sizeof(out->DeviceName) - 1);
        out->StateFlags = devices[index].stateFlags;
        return TRUE;
    }
    BOOL EnumDisplaySettingsA(const char* device, DWORD, DEVMODEA* out) const override
    {
        // Found by exact name, which must not be null; the mode number asked for makes no
        // difference.
        for (const auto& d : devices) {
            if (d.name == device) {
                out->dmPosition.x = d.bounds.left;
                out->dmPosition.y = d.bounds.top;
                out->dmPelsWidth = d.bounds.right - d.bounds.left;
                out->dmPelsHeight = d.bounds.bottom - d.bounds.top;
                out->dmDisplayFrequency = d.frequency;
                return TRUE;
            }
        }
        return FALSE;
    }
    BOOL EnumDisplayMonitors(MONITORENUMPROC callback, LPARAM data) const override
    {
        for (std::size_t i = 0; i < monitors.size(); ++i) {
            // The callback takes a writable rectangle, so it gets a copy and cannot alter the
            // table.
            RECT r = monitors[i];
            // Handles are the index plus 1, so that the first monitor does not get a null handle.
            // A callback that returns FALSE ends the listing.
            if (!callback(reinterpret_cast<HMONITOR>(i + 1), nullptr, &r, data))
                break;
        }
        return TRUE;
    }
    BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* out) const override
    {
        // Undoes the plus 1. A null handle wraps round to the largest value and is refused by the
        // range check.
        const std::size_t i = reinterpret_cast<std::size_t>(monitor) - 1;
        if (i >= monitors.size())
            return FALSE;
        out->rcMonitor = monitors[i];
        // The work area equals the whole monitor, as if no taskbar took up space.
        out->rcWork = monitors[i];
        return TRUE;
    }
    LONG GetDisplayConfigBufferSizes(UINT32, UINT32* pathCount, UINT32* modeCount) const override
    {
        if (sizesFail)
            return ERROR_INVALID_PARAMETER;
        *pathCount = static_cast<UINT32>(paths.size());
        *modeCount = static_cast<UINT32>(paths.size() * 2);
        return ERROR_SUCCESS;
    }
    LONG QueryDisplayConfig(UINT32, UINT32* pathCount, DISPLAYCONFIG_PATH_INFO* out, UINT32* modeCount,
                            DISPLAYCONFIG_MODE_INFO*, DISPLAYCONFIG_TOPOLOGY_ID*) const override
    {
        // Counts every call, refused ones included. With a setting of 2, calls one and two are
        // refused and the third goes on, which makes a caller repeat its size query and retry.
        if (queryCalls++ < insufficientBufferAnswers)
            return ERROR_INSUFFICIENT_BUFFER;
        // Checked before anything is written, so a short array is never overrun.
        if (*pathCount < paths.size())
            return ERROR_INSUFFICIENT_BUFFER;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            out[i] = DISPLAYCONFIG_PATH_INFO{};
            out[i].sourceInfo.id = static_cast<UINT32>(i);
            // The offset keeps target ids apart from source ids in small layouts, so a caller that
            // mixes them up gets an error instead of another path's data.
            out[i].targetInfo.id = static_cast<UINT32>(100 + i);
            out[i].targetInfo.outputTechnology = paths[i].technology;
        }
        *pathCount = static_cast<UINT32>(paths.size());
        *modeCount = 0;
        return ERROR_SUCCESS;
    }
    LONG DisplayConfigGetDeviceInfo(DISPLAYCONFIG_DEVICE_INFO_HEADER* request) const override
    {
        if (request->type == DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME) {
            // The size must match the structure exactly, which catches a caller that did not fill
            // in the request header.
            if (request->id >= paths.size() || request->size != sizeof(DISPLAYCONFIG_SOURCE_DEVICE_NAME))
                return ERROR_INVALID_PARAMETER;
            auto* source = reinterpret_cast<DISPLAYCONFIG_SOURCE_DEVICE_NAME*>(request);
            wcsncpy(source->viewGdiDeviceName, paths[request->id].sourceName.c_str(), CCHDEVICENAME - 1);
            return ERROR_SUCCESS;
        }
        if (request->type == DISPLAYCONFIG_DEVICE_INFO_GET_ADVANCED_COLOR_INFO) {
            // Noted before the checks, so that refused requests are listed as well.
            colorTargetsAsked.push_back(request->id);
            // Unsigned arithmetic: an id below 100 wraps to a huge number and fails the range
            // check.
            const std::size_t i = request->id - 100;
            if (i >= paths.size() || request->size != sizeof(DISPLAYCONFIG_GET_ADVANCED_COLOR_INFO) ||
                !paths[i].colorInfoAnswers)
                return ERROR_INVALID_PARAMETER;
            reinterpret_cast<DISPLAYCONFIG_GET_ADVANCED_COLOR_INFO*>(request)->value = paths[i].colorValue;
            return ERROR_SUCCESS;
        }
        return ERROR_NOT_SUPPORTED;
    }
};

inline FakeDevice Device(const char* name, int left, int top, int width, int height, DWORD frequency = 60,
                         DWORD flags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP)
{
    // Turns a position and size into edges: left 1920 with width 1280 gives right 3200, and
    // EnumDisplaySettingsA subtracts back to 1280.
    return FakeDevice{name, flags, RECT{left, top, left + width, top + height}, frequency};
}

} // namespace VTLTest
