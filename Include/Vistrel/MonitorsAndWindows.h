#pragma once
#include "Vistrel/Export.h"

#include "qivcore/geom.h"
#include "qivmediatypes/FrameRate.h"

#include <windows.h>

#include <memory>

struct KrelProfile;

namespace qivmediatypes {
namespace color {
class ColorSpace;
}
} // namespace qivmediatypes

namespace VTL {

// Monitors, as the library last read them (at start-up and after each display change).
VTL_API int MonitorCount();
// The monitor's rectangle on the desktop; empty when the index is not a monitor.
VTL_API qivcore::geom::RectT<int> GetMonitorSize(int index);
// One refresh of the monitor as a frame rate in ticks; INT64_MAX ticks when unknown.
VTL_API qivmediatypes::FrameRate GetMonitorFrameRate(int index);
// The monitor's identifier (its NUL-terminated GDI device name), or null. Identifiers stay
// valid for the life of the process.
VTL_API void* GetMonitorID(int index);
// The monitor that shows most of the window (the first of equal overlaps), or -1.
VTL_API int FindNearestMonitorIndex(HWND window);
VTL_API int FindNearestMonitorIndexForWindow(HWND window);
// Whether the monitor that shows most of the window runs in advanced colour (HDR).
VTL_API bool GetViewEnablesHDR(HWND window);

// Refreshes a caller's monitor profile and colour space. changed (may be null) tells whether the
// profile differs from the one passed in. A caller that holds a profile is refreshed at most
// once a second process-wide; when no profile can be read, what the caller holds is kept.
VTL_API void CreateOrUpdateMonitorColorSpaceByID(void* monitorId, std::shared_ptr<KrelProfile*>& profile,
                                                 std::shared_ptr<qivmediatypes::color::ColorSpace>& colorSpace,
                                                 bool* changed);
VTL_API void CreateOrUpdateMonitorColorSpaceForWindow(HWND window, std::shared_ptr<KrelProfile*>& profile,
                                                      std::shared_ptr<qivmediatypes::color::ColorSpace>& colorSpace,
                                                      bool* changed);

// The window's rectangle on the desktop (the client area of a maximised window).
VTL_API qivcore::geom::RectT<int> GetWindowSize(HWND window);
VTL_API qivcore::geom::RectT<int> GetViewSize(HWND window);
VTL_API qivcore::geom::RectT<int> GetTrackedWindowSize(HWND window);
// Device pixels per logical pixel of the window's display.
VTL_API float GetViewScaleFactor(HWND window);
VTL_API void SetWindowSize(HWND window, const qivcore::geom::RectT<int>& rect);
// Shows the window on top without activating it; HideWindow hides it. Both act asynchronously.
VTL_API void ShowWindow(HWND window);
VTL_API void HideWindow(HWND window);
VTL_API bool IsValidView(HWND window);
VTL_API bool IsViewShown(HWND window);

} // namespace VTL
