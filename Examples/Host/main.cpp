// A small host application: starts the library, asks it about the monitors, makes a surface for a
// window of its own and stops the library again, printing what the library reports.
#include "Vistrel/Vistrel.h"

#include "Mervane/PlatformWindowManager.h"
#include "qivcore/threads.h"

#include <windows.h>

#include <cstdio>

namespace {

HWND CreateHostWindow()
{
    WNDCLASSEXW wc = {sizeof wc};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VistrelExampleHostWindow";
    RegisterClassExW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"Vistrel example host", WS_OVERLAPPEDWINDOW, 100, 100, 640, 360,
                           nullptr, nullptr, wc.hInstance, nullptr);
}

} // namespace

int main()
{
    // The host's main thread runs the library's main-thread work through its message pump.
    qivcore::threads::RegisterMainThread();

    const bool started = VTL::Initialize();
    std::printf("Vistrel: Initialize %s\n", started ? "succeeded" : "reported a total GPU failure");

    const int monitors = VTL::MonitorCount();
    std::printf("Vistrel: %d monitor(s)\n", monitors);
    for (int i = 0; i < monitors; ++i) {
        const auto bounds = VTL::GetMonitorSize(i);
        std::printf("  monitor %d: %dx%d at (%d, %d)\n", i, bounds.width, bounds.height, bounds.left, bounds.top);
    }

    HWND window = CreateHostWindow();
    MVN::PlatformWindowManager::Register(window);
    {
        auto surface = VTL::CreateVistrel(window, nullptr, false);
        std::printf("Vistrel: surface for the host window %s\n", surface ? "made" : "refused");
        std::printf("Vistrel: %llu tracked surface(s)\n",
                    static_cast<unsigned long long>(VTL::GetNonexpiredSurfaceCount()));
    }

    const auto fit = VTL::CalculateViewportRect({0, 0, 1920, 1080}, qivmediatypes::PixelAspectRatio(1, 1),
                                                {0, 0, 1000, 1000}, VTL::kUnityView);
    std::printf("Vistrel: a 1920x1080 frame in a 1000x1000 view is drawn at {%d, %d, %d, %d}\n", fit.left, fit.top,
                fit.width, fit.height);

    VTL::Terminate();
    MVN::PlatformWindowManager::Unregister(window);
    DestroyWindow(window);
    std::printf("Vistrel: stopped\n");
    return started ? 0 : 1;
}
