/*
 * Starts the library once for the process and drives one surface of it, either through a drawing
 * session or by posting to the surface's thread. StartLibrary has to succeed before a LibraryLoop
 * is made, and every loop has to be gone before StopLibrary. Both drawing paths end in a wait, on
 * the GPU or on the surface's executor, so a timed frame includes the work it caused; PostAsync
 * alone returns without one.
 */
#include "LibraryLoop.h"

#include "BenchHarness.h"

#include "Vistrel/Vistrel.h"

#include "Mervane/PlatformWindowManager.h"
#include "qivcore/TestControls.h"
#include "qivcore/threads.h"

#include <chrono>
#include <stdexcept>

namespace VTLBench {
namespace {

const qivcore::geom::RectT<float> kWhole(0.0f, 0.0f, 1.0f, 1.0f);
const Tarsel::ParamColor<unsigned char> kBlack(0, 0, 0);
constexpr qivmediatypes::RenderQuality kQuality = 1;
constexpr auto kPresentLimit = std::chrono::seconds(10);

bool g_started = false;

// The bare loops do no colour management; neither does the library here.
qivmediatypes::color::ColorManagementSettings NoColorManagement()
{
    qivmediatypes::color::ColorManagementSettings settings;
    settings.enabled = false;
    return settings;
}

} // namespace

bool StartLibrary(Backend backend)
{
    // Once started, the back end of the first call stays: a later call returns true whatever it
    // asks for, and the check in LibraryLoop's constructor finds a mismatch.
    if (g_started)
        return true;
    qivcore::threads::RegisterMainThread();
    // Set before Initialize, so that the library starts with the DirectX display already off.
    if (backend == Backend::OpenGL)
        qivcore::testing::SetDebugEntry("VTL.DisableDirectXDisplay", "true");
    g_started = VTL::Initialize();
    return g_started;
}

void StopLibrary()
{
    if (g_started)
        VTL::Terminate();
    g_started = false;
}

LibraryLoop::LibraryLoop(HWND window, const HostFrame& frame, Backend backend) : window_(window), frame_(frame)
{
    MVN::PlatformWindowManager::Register(window);
    surface_ = VTL::CreateVistrel(window, nullptr, true);
    if (!surface_)
        throw std::runtime_error("the library made no surface");
    const auto framework = surface_->GetFramework();
    const auto wanted = backend == Backend::DirectX ? VTL::DisplayFramework::DirectX : VTL::DisplayFramework::OpenGL;
    if (!framework || *framework != wanted)
        throw std::runtime_error("the library's surface is not of the back end measured");
    if (surface_->GetViewBounds(true).width <= 0)
        throw std::runtime_error("the library's surface has no real surface behind it");
}

LibraryLoop::~LibraryLoop()
{
    // The real surface is destroyed on its own thread once the last reference goes: wait for that
    // before the caller destroys the window under it.
    const auto executor = surface_->GetExecutor();
    // The executor was fetched first because it can't be reached through surface_ after this line.
    surface_ = {};
    // The result is ignored, unlike in Settle: a destructor must not throw, so after the limit
    // teardown simply goes on.
    if (executor)
        executor->WaitFor(kPresentLimit);
    // What it handed to the main thread runs from the message queue.
    PumpMessages();
    MVN::PlatformWindowManager::Unregister(window_);
}

void LibraryLoop::DrawWithSession()
{
    {
        // The inner block ends the session before the GPU wait below; waiting with the session
        // still open would come before its closing work.
        VTL::DrawingSession session(surface_);
        session.DrawVideoFrame(frame_.Frame(), false, kWhole, VTL::FieldDisplay{}, kQuality, kWhole, kBlack, nullptr,
                               NoColorManagement());
    }
    if (const qivcore::classref::InterfaceRef<VTL::ISurfacePrivate> drawing{surface_})
        drawing->WaitForGPU();
}

void LibraryLoop::PostAsync(const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame)
{
    VTL::DrawVideoFrameAsync(surface_, frame, false, kWhole, VTL::FieldDisplay{}, kQuality, kWhole, kBlack, nullptr);
}

void LibraryLoop::DrawAsync()
{
    PostAsync(frame_.Frame());
    Settle();
}

void LibraryLoop::Settle()
{
    // A surface without an executor has nothing to wait for. A timeout throws, which the benchmark
    // bodies turn into a skipped case.
    if (const auto executor = surface_->GetExecutor())
        if (!executor->WaitFor(kPresentLimit))
            throw std::runtime_error("the surface's thread did not finish its work in time");
}

} // namespace VTLBench
