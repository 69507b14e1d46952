#pragma once
// A real mode change of the test X server's first monitor, made through Windows and put back when
// the object goes; every process on the server sees it.
#include <windows.h>

namespace VTLTest {

class DisplayModeChange {
public:
    static constexpr const wchar_t* kFirstMonitor = L"\\\\.\\DISPLAY1";

    DisplayModeChange()
    {
        saved_.dmSize = sizeof(saved_);
        EnumDisplaySettingsW(kFirstMonitor, ENUM_CURRENT_SETTINGS, &saved_);
    }
    ~DisplayModeChange() { Restore(); }
    DisplayModeChange(const DisplayModeChange&) = delete;
    DisplayModeChange& operator=(const DisplayModeChange&) = delete;

    LONG To(DWORD width, DWORD height)
    {
        DEVMODEW mode{};
        mode.dmSize = sizeof(mode);
        mode.dmPelsWidth = width;
        mode.dmPelsHeight = height;
        mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
        changed_ = true;
        return ChangeDisplaySettingsExW(kFirstMonitor, &mode, nullptr, CDS_FULLSCREEN, nullptr);
    }

    void Restore()
    {
        if (!changed_)
            return;
        changed_ = false;
        DEVMODEW mode = saved_;
        mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
        if (ChangeDisplaySettingsExW(kFirstMonitor, &mode, nullptr, CDS_FULLSCREEN, nullptr) != DISP_CHANGE_SUCCESSFUL)
            ChangeDisplaySettingsExW(nullptr, nullptr, nullptr, 0, nullptr);
    }

    DWORD SavedWidth() const { return saved_.dmPelsWidth; }
    DWORD SavedHeight() const { return saved_.dmPelsHeight; }

private:
    DEVMODEW saved_{};
    bool changed_ = false;
};

} // namespace VTLTest
