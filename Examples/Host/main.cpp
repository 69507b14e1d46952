// The example host: how an application shows video through Vistrel.
//
//   VistrelExampleHost [--opengl] [--seconds N] [--screenshots DIR]
//
// It starts the library, opens a borderless window on every monitor and asks the library for a
// surface for each, draws a moving test pattern into them at each monitor's refresh rate, then
// shows the pattern in the library's full-screen window on the second monitor, takes one
// screenshot per monitor, releases the surfaces and stops the library.
#include "HostOptions.h"
#include "Screenshots.h"
#include "TestPattern.h"

#include "Vistrel/Vistrel.h"

#include "Framewyn/Framewyn.h"
#include "Mervane/PlatformWindowManager.h"
#include "qivcore/debug.h"
#include "qivcore/threads.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using qivcore::classref::InterfaceRef;
using Clock = std::chrono::steady_clock;

constexpr qivmediatypes::RenderQuality kQuality = 2;
const Tarsel::ParamColor<unsigned char> kBlack(0, 0, 0);

// One surface the host keeps drawing into.
struct Picture {
    std::string name;
    std::string framework;
    int monitor = -1;
    HWND window = nullptr;
    bool hostWindow = false; // made by the host (else the library's full-screen window)
    InterfaceRef<VTL::ISurface> surface;
    qivcore::geom::RectT<int> size;
    Clock::duration period{};
    Clock::time_point due;
    Clock::duration shown{};
    std::atomic<bool> drawing{false};
    std::atomic<std::uint64_t> framesDrawn{0};
    // Frames to draw into, used on the surface's thread only: the library holds a frame until it
    // has drawn it, so a frame is reused only once the host holds its one reference again.
    std::vector<InterfaceRef<MVN::IVideoFrame>> frames;
};
using PictureList = std::vector<std::shared_ptr<Picture>>;

const char* FrameworkName(const InterfaceRef<VTL::ISurface>& surface)
{
    const boost::optional<VTL::DisplayFramework> framework = surface ? surface->GetFramework() : boost::none;
    if (!framework)
        return "no framework";
    switch (*framework) {
    case VTL::DisplayFramework::DirectX:
        return "DirectX";
    case VTL::DisplayFramework::OpenGL:
        return "OpenGL";
    default:
        return "another framework";
    }
}

HWND CreateHostWindow(const qivcore::geom::RectT<int>& bounds)
{
    static const ATOM windowClass = [] {
        WNDCLASSEXW wc = {sizeof wc};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = L"VistrelExampleHostWindow";
        return RegisterClassExW(&wc);
    }();
    return CreateWindowExW(0, MAKEINTATOM(windowClass), L"Vistrel example host", WS_POPUP, bounds.left, bounds.top,
                           bounds.width, bounds.height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Runs the thread's messages until the time point: the library's main-thread work arrives as
// window messages of this thread.
void PumpMessagesUntil(Clock::time_point until)
{
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            break;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left), QS_ALLINPUT);
    } while (Clock::now() < until);
}

// A surface for the window, described on the console. The surface gets a real drawing path on
// the display thread; asking for its size waits for that.
std::shared_ptr<Picture> MakePicture(std::string name, int monitor, HWND window, bool hostWindow,
                                     InterfaceRef<VTL::ISurface> surface)
{
    auto picture = std::make_shared<Picture>();
    picture->name = std::move(name);
    picture->monitor = monitor;
    picture->window = window;
    picture->hostWindow = hostWindow;
    picture->surface = std::move(surface);
    picture->framework = FrameworkName(picture->surface);

    const qivcore::geom::RectT<int> monitorSize = VTL::GetMonitorSize(monitor);
    const std::int64_t refresh = VTL::GetMonitorFrameRate(monitor).Ticks();
    const double hz = refresh > 0 && refresh != INT64_MAX
                          ? double(qivmediatypes::FrameRate::kTicksPerSecond) / double(refresh)
                          : 60.0;
    picture->period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / hz));

    const qivcore::geom::RectT<int> view =
        picture->surface ? picture->surface->GetViewBounds(true) : qivcore::geom::RectT<int>();
    const bool drawable = view.width > 0 && view.height > 0;
    picture->size = drawable ? view : qivcore::geom::RectT<int>(0, 0, monitorSize.width, monitorSize.height);

    std::printf("  %s: %dx%d at %.0f Hz, ", picture->name.c_str(), picture->size.width, picture->size.height, hz);
    if (!picture->surface)
        std::printf("no surface (the library refused)\n");
    else if (!drawable)
        std::printf("%s surface without a drawing path: nothing will appear\n", picture->framework.c_str());
    else
        std::printf("%s surface\n", picture->framework.c_str());
    return picture;
}

InterfaceRef<MVN::IVideoFrame> TakeFreeFrame(Picture& picture)
{
    for (const auto& frame : picture.frames)
        if (frame.UseCount() == 1)
            return frame;
    InterfaceRef<MVN::IVideoFrame> frame;
    const qivmediatypes::color::ColorSpace sRGB("sRGB", {0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06},
                                                {0.3127, 0.3290}, qivmediatypes::color::TransferFunction::SRGB);
    if (FWY::CreateVideoFrame(qivmediatypes::kPixelFormat_BGRX_4444_8u, picture.size.width, picture.size.height,
                              qivmediatypes::PixelAspectRatio(1, 1), sRGB, false, false, frame) < 0)
        return InterfaceRef<MVN::IVideoFrame>();
    picture.frames.push_back(frame);
    return frame;
}

// Runs on the surface's own thread, where DrawVideoFrameAsync draws and presents before it
// returns, so every frame counted here was drawn.
void DrawNextFrame(Picture& picture, const InterfaceRef<VTL::ISurface>& surface)
{
    const InterfaceRef<MVN::IVideoFrame> frame = TakeFreeFrame(picture);
    const InterfaceRef<FWY::IVideoFrameMemoryAccess> memory(frame);
    const InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess> layout(frame);
    if (memory && layout) {
        VTLExample::DrawTestPattern(static_cast<std::uint8_t*>(memory->GetPixelData()), layout->GetRowBytes(),
                                    picture.size.width, picture.size.height, picture.framesDrawn);
        VTL::DrawVideoFrameAsync(surface, frame, true, VTL::kUnityView, VTL::FieldDisplay(0), kQuality,
                                 VTL::kUnityView, kBlack, nullptr);
        ++picture.framesDrawn;
    }
    picture.drawing = false;
}

void PrintProgress(const PictureList& pictures, double seconds)
{
    std::printf("  %5.1f s:", seconds);
    for (const auto& picture : pictures)
        std::printf("  %s %llu frames", picture->name.c_str(),
                    static_cast<unsigned long long>(picture->framesDrawn.load()));
    std::printf("\n");
    std::fflush(stdout);
}

// Draws a frame into every picture that has a surface once per refresh of its monitor for the
// given time, then waits (a bounded time) for the frames still being drawn.
void Run(const PictureList& all, double seconds)
{
    PictureList pictures;
    std::copy_if(all.begin(), all.end(), std::back_inserter(pictures), [](const auto& p) { return p->surface; });

    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    const auto reportEvery = std::chrono::milliseconds(500);
    auto report = start + reportEvery;
    for (const auto& picture : pictures)
        picture->due = start;

    for (auto now = start; now < end; now = Clock::now()) {
        auto wake = std::min(end, report);
        for (const auto& picture : pictures) {
            if (now >= picture->due && !picture->drawing.exchange(true)) {
                picture->due = std::max(picture->due + picture->period, now);
                picture->surface->GetExecutor()->Post(
                    [picture, surface = picture->surface] { DrawNextFrame(*picture, surface); });
            }
            // A frame still being drawn when the next is due: look again a millisecond later.
            wake = std::min(wake, std::max(picture->due, now + std::chrono::milliseconds(1)));
        }
        if (now >= report) {
            PrintProgress(pictures, std::chrono::duration<double>(now - start).count());
            report += reportEvery;
        }
        PumpMessagesUntil(wake);
    }

    const auto limit = Clock::now() + std::chrono::seconds(10);
    for (const auto& picture : pictures)
        while (picture->drawing && Clock::now() < limit)
            PumpMessagesUntil(Clock::now() + std::chrono::milliseconds(5));
    for (const auto& picture : pictures)
        picture->shown += Clock::now() - start;
}

std::wstring Widen(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

int Fail(const std::string& message, int code)
{
    std::fprintf(stderr, "VistrelExampleHost: %s\n", message.c_str());
    return code;
}

} // namespace

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    VTLExample::HostOptions options;
    std::string error;
    const bool parsed = VTLExample::ParseHostOptions(argc, argv, options, error);
    LocalFree(argv);
    if (!parsed)
        return Fail(error, 2);
    if (!options.screenshotFolder.empty() && !VTLExample::PrepareScreenshotFolder(options.screenshotFolder, error))
        return Fail(error, 2);

    FWY::Initialize(); // the video-frame library, which makes the frames the host draws into
    // The library's main-thread work runs through this thread's message pump.
    qivcore::threads::RegisterMainThread();
    // The back end is the library's own choice; a user's setting that disables DirectX display
    // makes it choose OpenGL. Settings are read at start-up, so they go in before Initialize.
    if (options.openGL)
        qivcore::debug::DebugDatabase::Instance().SetEntry("VTL.DisableDirectXDisplay", "true");

    if (!VTL::Initialize()) {
        VTL::Terminate();
        FWY::Shutdown();
        return Fail("the library reports a total GPU failure and makes no surfaces", 1);
    }
    // Keeps the monitors and full-screen windows up to date when the display configuration changes.
    VTL::EnableFullScreenDisplays();

    const int monitors = VTL::MonitorCount();
    std::printf("Vistrel example host: %d monitor(s)\n", monitors);

    // A borderless window on every monitor, each with a surface of its own.
    PictureList pictures;
    for (int monitor = 0; monitor < monitors; ++monitor) {
        HWND window = CreateHostWindow(VTL::GetMonitorSize(monitor));
        MVN::PlatformWindowManager::Register(window); // the library draws only into registered windows
        VTL::ShowWindow(window);
        auto surface = VTL::CreateVistrel(window, nullptr, false);
        pictures.push_back(MakePicture("monitor " + std::to_string(monitor + 1) + " window", monitor, window, true,
                                      std::move(surface)));
    }
    const bool fullScreen = monitors >= 2;
    std::printf("Drawing for %.1f s\n", fullScreen ? options.seconds / 2 : options.seconds);
    Run(pictures, fullScreen ? options.seconds / 2 : options.seconds);

    // Then the second monitor's picture moves to the library's full-screen window there.
    if (fullScreen) {
        pictures[1]->surface.reset();
        VTL::HideWindow(pictures[1]->window);
        HWND window = nullptr;
        auto surface = VTL::CreateFullScreenVistrel(1, nullptr, window);
        if (window)
            VTL::ShowWindow(window);
        pictures.push_back(MakePicture("monitor 2 full screen", 1, window, false, std::move(surface)));
        std::printf("Drawing full screen on monitor 2 for %.1f s\n", options.seconds / 2);
        Run(pictures, options.seconds / 2);
    }

    int result = 0;
    if (!options.screenshotFolder.empty()) {
        const std::string framework = pictures.empty() ? "none" : pictures[0]->framework;
        for (int monitor = 0; monitor < monitors; ++monitor) {
            const auto bounds = VTL::GetMonitorSize(monitor);
            const RECT rect = {bounds.left, bounds.top, bounds.left + bounds.width, bounds.top + bounds.height};
            const std::wstring path =
                options.screenshotFolder + L"\\" + Widen(framework + "-monitor" + std::to_string(monitor + 1)) + L".png";
            if (VTLExample::WriteScreenshot(rect, path, error))
                std::wprintf(L"Screenshot of monitor %d: %ls\n", monitor + 1, path.c_str());
            else
                result = Fail(error, 1);
        }
    }

    for (const auto& picture : pictures) {
        const double seconds = std::chrono::duration<double>(picture->shown).count();
        std::printf("  %s: %llu frames drawn in %.1f s (%s)\n", picture->name.c_str(),
                    static_cast<unsigned long long>(picture->framesDrawn.load()), seconds, picture->framework.c_str());
        picture->surface.reset();
        if (!picture->hostWindow)
            VTL::HideWindow(picture->window);
    }

    // Stopping the library ends its display thread, so nothing draws into the frames any more.
    VTL::Terminate();
    for (const auto& picture : pictures) {
        if (picture->hostWindow) {
            MVN::PlatformWindowManager::Unregister(picture->window);
            DestroyWindow(picture->window);
        }
    }
    pictures.clear();
    FWY::Shutdown();
    qivcore::threads::UnregisterMainThread();
    std::printf("Vistrel example host: stopped\n");
    return result;
}
