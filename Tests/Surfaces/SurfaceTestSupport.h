#pragma once
// A recording stand-in for the real DirectX or OpenGL surface, and a fixture that runs the
// library's display thread with the surface factory's dependencies answered by the test.
#include "DisplayThread.h"
#include "ProxySurface.h"
#include "SurfaceDependencies.h"
#include "SurfaceTrackingManager.h"

#include "Vistrel/ISurface.h"
#include "Vistrel/ISurfacePrivate.h"

#include "Kestrum/TestControls.h"
#include "Mervane/Mervane.h"
#include "Mervane/PlatformWindowManager.h"
#include "Mervane/TestControls.h"
#include "Tallyon/TestControls.h"
#include "qivappsupport/TestControls.h"
#include "qivcore/allocator.h"
#include "qivcore/TestControls.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace VTLTest {

using qivcore::classref::InterfaceRef;
using Color = Tarsel::ParamColor<unsigned char>;
using Rect = qivcore::geom::RectT<int>;

// One call that reached a fake real surface.
struct RecordedCall {
    int surface = 0;       // the fake's number, in creation order from 1
    std::string operation; // e.g. "BeginDrawing", "DrawFilledRectangle"
    bool onDisplayThread = false;
    Rect rectangle;        // DrawFilledRectangle
    Color color;           // DrawFilledRectangle, DrawVideoFrame's background
    bool featureValue = false; // SetDisplayFeature
};

// Every call of every fake, in the order they happened, from all threads.
class CallLog {
public:
    void Add(RecordedCall call)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
    }
    std::vector<RecordedCall> Calls() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    std::vector<RecordedCall> Calls(const std::string& operation, int surface = 0) const
    {
        std::vector<RecordedCall> out;
        for (const RecordedCall& call : Calls())
            if (call.operation == operation && (surface == 0 || call.surface == surface))
                out.push_back(call);
        return out;
    }
    // Position of the first such call in the log, or -1.
    int IndexOf(const std::string& operation, int surface) const
    {
        const auto calls = Calls();
        for (std::size_t i = 0; i < calls.size(); ++i)
            if (calls[i].operation == operation && calls[i].surface == surface)
                return static_cast<int>(i);
        return -1;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<RecordedCall> calls_;
};

inline bool OnDisplayThread()
{
    const auto executor = VTL::GetDisplayExecutor();
    return executor && executor->IsCurrentThread();
}

// Answers like a real surface of one framework and records every call.
class FakeRealSurface final : public VTL::ISurface, public VTL::ISurfacePrivate {
public:
    FakeRealSurface(CallLog& log, int number, HWND view, std::shared_ptr<KSM::Device> device,
                    VTL::DisplayFramework framework, std::function<void()> onDestroy = {})
        : log_(log), number_(number), view_(view), device_(std::move(device)), framework_(framework),
          onDestroy_(std::move(onDestroy))
    {
        Record("Create");
    }

    void* QueryInterface(const qivcore::classref::ClassID& id) override
    {
        if (id == VTL::ISurface::kInterfaceID)
            return static_cast<VTL::ISurface*>(this);
        if (id == VTL::ISurfacePrivate::kInterfaceID)
            return static_cast<VTL::ISurfacePrivate*>(this);
        return nullptr;
    }

    std::shared_ptr<qivcore::threads::IAsyncExecutor> GetExecutor() override { return VTL::GetDisplayExecutor(); }
    boost::optional<VTL::DisplayFramework> GetFramework() override { return framework_; }
    Rect GetViewBounds(bool) override { return Rect(0, 0, 100, 100); }
    float GetScaleFactor(bool) override { return 1.5f; }
    std::vector<qivmediatypes::PixelFormat> GetSupportedPixelFormats() override { return {42}; }
    std::shared_ptr<KSM::Device> GetComputeDevice() override { return device_; }
    void NoOperation(std::uint64_t) override { Record("NoOperation"); }
    void UpdateMonitor() override { Record("UpdateMonitor"); }
    std::int32_t GetMonitorIndex() override { return 1; }
    bool SetDisplayFeature(VTL::DisplayFeature, const boost::any& value) override
    {
        RecordedCall call = Make("SetDisplayFeature");
        call.featureValue = boost::any_cast<bool>(value);
        log_.Add(call);
        return true;
    }

    bool IsOnOwnerThread() override { return OnDisplayThread(); }
    std::uint64_t PurgeMemory(std::uint64_t bytes) override
    {
        Record("PurgeMemory");
        return bytes / 2;
    }
    void BeginDrawing() override { Record("BeginDrawing"); }
    void DrawVideoFrame(const InterfaceRef<MVN::IVideoFrame>&, bool, const qivcore::geom::RectT<float>&,
                        VTL::FieldDisplay, qivmediatypes::RenderQuality, const qivcore::geom::RectT<float>&,
                        Color background, const std::shared_ptr<SPX::VRDrawContext>&,
                        const qivmediatypes::color::ColorManagementSettings&) override
    {
        RecordedCall call = Make("DrawVideoFrame");
        call.color = background;
        log_.Add(call);
    }
    void DrawFilledRectangle(Color color, Rect rectangle) override
    {
        RecordedCall call = Make("DrawFilledRectangle");
        call.color = color;
        call.rectangle = rectangle;
        log_.Add(call);
    }
    void DrawDebugText(const std::string&, Rect) override { Record("DrawDebugText"); }
    void Reblit() override { Record("Reblit"); }
    void EndDrawing() override { Record("EndDrawing"); }
    void DestroySurface() override
    {
        Record("DestroySurface");
        if (onDestroy_)
            onDestroy_();
    }
    void WaitForGPU() override { Record("WaitForGPU"); }
    std::string GetGPUVendorName() override { return "Fake Vendor"; }
    bool IsOnSameAdapter() override { return true; }
    HWND GetView() override { return view_; }

private:
    RecordedCall Make(const char* operation) const
    {
        RecordedCall call;
        call.surface = number_;
        call.operation = operation;
        call.onDisplayThread = OnDisplayThread();
        return call;
    }
    void Record(const char* operation) { log_.Add(Make(operation)); }

    CallLog& log_;
    int number_;
    HWND view_;
    std::shared_ptr<KSM::Device> device_;
    VTL::DisplayFramework framework_;
    std::function<void()> onDestroy_;
};

// Makes fake real surfaces in place of the presentation layers' creators. A creator may be told
// to answer empty or to throw.
class FakeSurfaceMaker {
public:
    explicit FakeSurfaceMaker(CallLog& log) : log_(log) {}

    InterfaceRef<VTL::ISurface> Make(HWND view, const std::shared_ptr<KSM::Device>& device,
                                     VTL::DisplayFramework framework)
    {
        ++attempts_;
        if (beforeMaking_)
            beforeMaking_();
        if (throwNext_.exchange(false))
            throw std::runtime_error("creator failed");
        if (answerEmpty_)
            return {};
        const int number = ++made_;
        return InterfaceRef<VTL::ISurface>(
            qivcore::allocator::MakeShared<FakeRealSurface>(log_, number, view, device, framework, onDestroy_));
    }
    VTL::SurfaceCreator Creator(HWND view, const std::shared_ptr<KSM::Device>& device,
                                VTL::DisplayFramework framework = VTL::DisplayFramework::DirectX)
    {
        return [this, view, device, framework] { return Make(view, device, framework); };
    }

    void SetAnswerEmpty(bool empty) { answerEmpty_ = empty; }
    // Runs inside every creator call, before the surface is made (set before surfaces are made).
    void SetBeforeMaking(std::function<void()> fn) { beforeMaking_ = std::move(fn); }
    // Runs inside every DestroySurface of the surfaces made from here on.
    void SetOnDestroy(std::function<void()> fn) { onDestroy_ = std::move(fn); }
    void ThrowNext() { throwNext_ = true; }
    int Attempts() const { return attempts_; }
    int Made() const { return made_; }

private:
    CallLog& log_;
    std::atomic<int> attempts_{0};
    std::atomic<int> made_{0};
    std::atomic<bool> answerEmpty_{false};
    std::atomic<bool> throwNext_{false};
    std::function<void()> beforeMaking_;
    std::function<void()> onDestroy_;
};

// Holds the display thread inside one task until Release (or the holder's end).
class DisplayThreadHold {
public:
    DisplayThreadHold()
    {
        auto entered = std::make_shared<qivcore::threads::Gate>();
        auto gate = gate_;
        VTL::GetDisplayExecutor()->Post([entered, gate] {
            entered->Open();
            gate->PassThroughFor(std::chrono::seconds(60));
        });
        entered->PassThroughFor(std::chrono::seconds(10));
    }
    ~DisplayThreadHold() { Release(); }
    void Release() { gate_->Open(); }

private:
    std::shared_ptr<qivcore::threads::Gate> gate_ = std::make_shared<qivcore::threads::Gate>();
};

// Returns once the display thread has run everything posted to it so far.
inline void DrainDisplayThread()
{
    auto done = std::make_shared<qivcore::threads::Gate>();
    VTL::GetDisplayExecutor()->Post([done] { done->Open(); });
    ASSERT_TRUE(done->PassThroughFor(std::chrono::seconds(30)));
}

// Runs fn on the display thread and waits for it.
inline void RunOnDisplayThread(const std::function<void()>& fn)
{
    auto done = std::make_shared<qivcore::threads::Gate>();
    VTL::GetDisplayExecutor()->Post([fn, done] {
        // Opened also when fn throws: the caller then fails at once instead of after its wait.
        const std::shared_ptr<void> open(nullptr, [done](void*) { done->Open(); });
        fn();
    });
    ASSERT_TRUE(done->PassThroughFor(std::chrono::seconds(30)));
}

inline std::vector<std::string> TraceTexts(const std::string& category)
{
    std::vector<std::string> out;
    for (const auto& record : qivcore::testing::GetTraces())
        if (record.category == category)
            out.push_back(record.text);
    return out;
}

inline bool HasTrace(const std::string& category, const std::string& text)
{
    for (const std::string& t : TraceTexts(category))
        if (t == text)
            return true;
    return false;
}

// A hidden window; registered with the platform window manager unless asked otherwise.
inline HWND MakeWindow(bool registered = true)
{
    HWND window = CreateWindowExW(0, L"STATIC", L"surface test", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (registered)
        MVN::PlatformWindowManager::Register(window);
    return window;
}

// Full-screen windows owned by a thread of their own that pumps their messages, as the host's
// main thread does, so that they can be shown and hidden from any thread.
class WindowThread {
public:
    explicit WindowThread(int count)
    {
        auto made = std::make_shared<qivcore::threads::Gate>();
        thread_ = std::thread([this, count, made] {
            MSG message;
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE); // the thread's queue exists from here
            threadId_ = GetCurrentThreadId();
            for (int i = 0; i < count; ++i)
                windows_.push_back(MakeWindow());
            made->Open();
            while (GetMessageW(&message, nullptr, 0, 0) > 0) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            for (HWND window : windows_)
                DestroyWindow(window);
        });
        made->PassThroughFor(std::chrono::seconds(30));
    }
    ~WindowThread()
    {
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    const std::vector<HWND>& Windows() const { return windows_; }

private:
    std::thread thread_;
    DWORD threadId_ = 0;
    std::vector<HWND> windows_;
};

// The display thread runs; the factory sees a started library whose probe chose DirectX with a
// DirectX context, and makes fake real surfaces.
class SurfaceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tests share one process: what an earlier test recorded or ended starts afresh.
        qivcore::testing::ResetAppState();
        VTL::SurfaceManager::ResetForTesting();
        Tallyon::testing::ClearAnalyticsCalls();
        qivcore::testing::ClearTraces();
        qivcore::testing::SetTraceLevel("Vistrel", 9);
        qivcore::testing::SetTraceLevel("ProxySurface.PresentationTimer", 6);
        VTL::AcquireDisplayThread(true);
        VTL::SetSurfaceDependenciesForTesting(Dependencies());
    }
    void TearDown() override
    {
        VTL::ReleaseDisplayThread();
        VTL::ResetSurfaceDependenciesForTesting();
        qivappsupport::testing::ResetFeatureOverrides();
        for (HWND window : windows_)
            DestroyWindow(window);
        windowThread_.reset();
    }

    // The answers the factory gets; tests change members before calling Apply.
    VTL::SurfaceDependencies Dependencies()
    {
        VTL::SurfaceDependencies d;
        d.hasStartupSucceeded = [this] { return startupSucceeded_.load(); };
        d.gravnik = [this] { return gravnikMask_.load(); };
        d.isAnalyticsAvailable = [] { return true; };
        d.directXDisplayStatus = [this] { return directXStatus_.load(); };
        d.directXContextAvailable = [this] { return directXContext_.load(); };
        d.makeDirectXSurface = [this](HWND view, const std::shared_ptr<KSM::Device>& device) {
            return maker_.Make(view, device, VTL::DisplayFramework::DirectX);
        };
        d.makeOpenGLSurface = [this](HWND view, const std::shared_ptr<KSM::Device>& device) {
            return maker_.Make(view, device, VTL::DisplayFramework::OpenGL);
        };
        d.monitorCount = [this] { return static_cast<int>(fullScreenWindows_.size()); };
        d.fullScreenWindow = [this](int index) {
            return index >= 0 && index < static_cast<int>(fullScreenWindows_.size()) ? fullScreenWindows_[index]
                                                                                       : nullptr;
        };
        d.nearestMonitorIndex = [this](HWND) { return nearestMonitor_; };
        d.showWindow = [](HWND window) { ::ShowWindow(window, SW_SHOWNOACTIVATE); };
        d.hideWindow = [](HWND window) { ::ShowWindow(window, SW_HIDE); };
        d.isViewShown = [](HWND window) { return IsWindowVisible(window) == TRUE; };
        return d;
    }

    HWND Window(bool registered = true)
    {
        HWND window = MakeWindow(registered);
        windows_.push_back(window);
        return window;
    }
    // Two registered full-screen windows, hidden, for monitors 0 and 1.
    void MakeFullScreenWindows()
    {
        windowThread_ = std::make_unique<WindowThread>(2);
        fullScreenWindows_ = windowThread_->Windows();
        VTL::SetSurfaceDependenciesForTesting(Dependencies());
    }
    void SetTracking(bool on) { qivappsupport::testing::SetFeatureEnabled("VTLSurfaceManagerTracking", on); }

    CallLog log_;
    FakeSurfaceMaker maker_{log_};
    std::atomic<bool> startupSucceeded_{true};
    std::atomic<std::uint32_t> gravnikMask_{0x3FF};
    std::atomic<VTL::ResultCode> directXStatus_{VTL::SUCCESS};
    std::atomic<bool> directXContext_{true};
    std::vector<HWND> fullScreenWindows_;
    int nearestMonitor_ = 1;
    std::vector<HWND> windows_;
    std::unique_ptr<WindowThread> windowThread_;
};

} // namespace VTLTest
