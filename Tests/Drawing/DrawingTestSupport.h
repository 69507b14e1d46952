#pragma once
// A recording surface and countable frames for the drawing tests.
#include "Vistrel/IFullScreenSurface.h"
#include "Vistrel/ISurface.h"
#include "Vistrel/ISurfacePrivate.h"
#include "Vistrel/ViewGeometry.h"

#include "Framewyn/VideoFrameInterfaces.h"
#include "Mervane/VideoFrame.h"
#include "qivcore/TestControls.h"
#include "qivcore/allocator.h"
#include "qivcore/threads.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace VTLTest {

using qivcore::classref::InterfaceRef;
using Color = Tarsel::ParamColor<unsigned char>;
using Rect = qivcore::geom::RectT<int>;
using FloatRect = qivcore::geom::RectT<float>;

const Color kBlack(0, 0, 0);
const Color kGrey(128, 128, 128);
const Color kGridWhite(255, 255, 255);
const Color kGridGrey(204, 204, 204);

// A frame with the picture properties a test gives; counts live instances so tests can see that
// every reference was released.
class TestFrame : public MVN::IVideoFrame {
public:
    TestFrame(int width, int height, qivmediatypes::PixelFormat format, int serial = 0)
        : width_(width), height_(height), format_(format), serial_(serial)
    {
        ++liveCount;
    }
    // Also runs for TestGPUFrame, so both kinds share one count.
    ~TestFrame() override { --liveCount; }

    // The cast to the interface comes before the conversion to void*. With several base classes
    // their addresses can differ, and the caller can only turn the pointer back into the exact
    // type it asked for.
    void* QueryInterface(const qivcore::classref::ClassID& id) override
    {
        if (id == MVN::IVideoFrame::kInterfaceID)
            return static_cast<MVN::IVideoFrame*>(this);
        return nullptr;
    }
    qivmediatypes::PixelFormat GetPixelFormat() const override
    {
        // Calling an empty std::function would throw, so the hook is optional.
        if (onPixelFormat)
            onPixelFormat();
        return format_;
    }
    int GetWidth() const override { return width_; }
    int GetHeight() const override { return height_; }
    qivcore::geom::PointT<int> GetOrigin() const override { return {}; }
    Rect GetRect() const override { return Rect(0, 0, width_, height_); }
    qivmediatypes::PixelAspectRatio GetPixelAspectRatio() const override { return par; }
    MVN::FieldType GetFieldType() const override { return MVN::kFieldType_Progressive; }
    void SetFieldType(MVN::FieldType) override {}
    std::int64_t GetPresentationTime() const override { return 0; }
    void SetPresentationTime(std::int64_t) override {}
    std::int64_t GetDuration() const override { return 0; }
    void SetDuration(std::int64_t) override {}
    // Reports -1 and leaves the output reference untouched, so code under test gets no new frame
    // from here.
    std::int32_t CreateFrameOfSameKind(qivcore::classref::InterfaceRef<MVN::IVideoFrame>&) const override { return -1; }
    const qivmediatypes::color::ColorSpace& GetColorSpace() const override { return colorSpace_; }

    int Serial() const { return serial_; }

    qivmediatypes::PixelAspectRatio par;
    // Runs inside GetPixelFormat, to look at (or disturb) what the caller holds at that moment.
    std::function<void()> onPixelFormat;

    // Atomic because the last reference may be dropped on another thread. It is inline, so all
    // sources including this header share one counter, and it runs on across the tests of a
    // process.
    static inline std::atomic<int> liveCount{0};

private:
    int width_;
    int height_;
    qivmediatypes::PixelFormat format_;
    int serial_;
    qivmediatypes::color::ColorSpace colorSpace_;
};

// A frame that claims to live in GPU memory; it names its device only when given one.
class TestGPUFrame : public TestFrame, public FWY::IGPUVideoFrame, public FWY::ICompletionEventVideoFrame {
public:
    TestGPUFrame(int width, int height, qivmediatypes::PixelFormat format, std::shared_ptr<KSM::Device> device,
                 bool namesDevice)
        : TestFrame(width, height, format), device_(std::move(device)), namesDevice_(namesDevice)
    {
    }
    // Answers its own two interfaces first and leaves the rest to TestFrame. With namesDevice_
    // false, a query for ICompletionEventVideoFrame ends in null while IGPUVideoFrame is still
    // answered, which gives a GPU frame that lacks the completion event interface.
    void* QueryInterface(const qivcore::classref::ClassID& id) override
    {
        if (id == FWY::IGPUVideoFrame::kInterfaceID)
            return static_cast<FWY::IGPUVideoFrame*>(this);
        if (id == FWY::ICompletionEventVideoFrame::kInterfaceID && namesDevice_)
            return static_cast<FWY::ICompletionEventVideoFrame*>(this);
        return TestFrame::QueryInterface(id);
    }
    std::shared_ptr<KSM::Device> GetDevice() const override { return device_; }
    // The event is merely stored for GetCompletionEvent; nothing here waits on it.
    void SetCompletionEvent(std::shared_ptr<KSM::ComputeEvent> event) override { event_ = std::move(event); }
    std::shared_ptr<KSM::ComputeEvent> GetCompletionEvent() const override { return event_; }

private:
    std::shared_ptr<KSM::Device> device_;
    std::shared_ptr<KSM::ComputeEvent> event_;
    bool namesDevice_;
};

inline InterfaceRef<MVN::IVideoFrame> MakeFrame(int width, int height, qivmediatypes::PixelFormat format = 0,
                                                int serial = 0)
{
    return InterfaceRef<MVN::IVideoFrame>(qivcore::allocator::MakeShared<TestFrame>(width, height, format, serial));
}

inline int SerialOf(const InterfaceRef<MVN::IVideoFrame>& frame)
{
    // A dynamic_cast of a null pointer gives null, so an empty reference and a frame of a foreign
    // class both end as -1. A TestGPUFrame gives 0, since its constructor passes no serial.
    const auto* test = dynamic_cast<const TestFrame*>(frame.get());
    return test ? test->Serial() : -1;
}

// One call that reached a surface.
struct SurfaceCall {
    std::string operation;
    Color color;
    Rect rectangle;
    // Does not keep the frame alive. Use it for comparing identity, and dereference it only while
    // something else holds the frame, such as a surface with keepDrawnFrames set.
    const MVN::IVideoFrame* frame = nullptr; // DrawVideoFrame
    // Stays -1 for calls other than DrawVideoFrame, the same value SerialOf gives for an unknown
    // frame.
    int frameSerial = -1;
    bool convertToDisplay = false;
    FloatRect source;
    FloatRect destination;
    qivmediatypes::RenderQuality quality = 0;
    // Filled in by Record, on the thread that made the call.
    bool onOwnerThread = false;
};

// Leaves out frame, serial, source, destination, quality and thread, so a value built by Fill
// equals a recorded fill whichever thread drew it. Tests that care about the other fields must
// check them one by one.
inline bool operator==(const SurfaceCall& a, const SurfaceCall& b)
{
    return a.operation == b.operation && a.color == b.color && a.rectangle == b.rectangle;
}

// GoogleTest uses this to print calls when a comparison fails. The int conversions matter: an
// unsigned char would be written as a character, whereas kGrey should read (128,128,128).
inline std::ostream& operator<<(std::ostream& out, const SurfaceCall& call)
{
    out << call.operation;
    if (call.operation == "DrawFilledRectangle")
        out << " (" << int(call.color.red) << "," << int(call.color.green) << "," << int(call.color.blue) << ") {"
            << call.rectangle.left << ", " << call.rectangle.top << ", " << call.rectangle.width << ", "
            << call.rectangle.height << "}";
    return out;
}

// Builds the expected value in tests and the recorded value in RecordingSurface alike, so the two
// sides cannot drift apart.
inline SurfaceCall Fill(Color color, Rect rectangle)
{
    SurfaceCall call;
    call.operation = "DrawFilledRectangle";
    call.color = color;
    call.rectangle = rectangle;
    return call;
}

// Colour and rectangle keep their defaults. A recorded DrawVideoFrame also carries its background
// colour, so compare that one by operation name and not with a bare Op.
inline SurfaceCall Op(const std::string& operation)
{
    SurfaceCall call;
    call.operation = operation;
    return call;
}

// How a recording surface answers.
struct SurfaceSetup {
    Rect view{0, 0, 1000, 1000};
    float scaleFactor = 1.0f;
    // Can be emptied to imitate a surface that reports no framework.
    boost::optional<VTL::DisplayFramework> framework = VTL::DisplayFramework::DirectX;
    std::shared_ptr<KSM::Device> device;
    // Decides whether a query for IFullScreenSurface succeeds; the class implements the interface
    // either way.
    bool fullScreen = false;
    int monitorIndex = -1;
    // The surface's owner thread; without one, no thread is.
    std::shared_ptr<qivcore::threads::IAsyncExecutor> executor;
};

// Answers like a surface and records every drawing call, from any thread.
class RecordingSurface : public VTL::ISurface, public VTL::ISurfacePrivate, public VTL::IFullScreenSurface {
public:
    // The setup does not change after this, so the getters read it from any thread without the
    // lock.
    explicit RecordingSurface(SurfaceSetup setup) : setup_(std::move(setup)) { ++liveCount; }
    ~RecordingSurface() override { --liveCount; }

    void* QueryInterface(const qivcore::classref::ClassID& id) override
    {
        if (id == VTL::ISurface::kInterfaceID)
            return static_cast<VTL::ISurface*>(this);
        if (id == VTL::ISurfacePrivate::kInterfaceID)
            return static_cast<VTL::ISurfacePrivate*>(this);
        // A surface that is not full screen falls through to null here, so callers see the
        // interface as missing.
        if (id == VTL::IFullScreenSurface::kInterfaceID && setup_.fullScreen)
            return static_cast<VTL::IFullScreenSurface*>(this);
        return nullptr;
    }

    std::shared_ptr<qivcore::threads::IAsyncExecutor> GetExecutor() override { return setup_.executor; }
    boost::optional<VTL::DisplayFramework> GetFramework() override { return setup_.framework; }
    Rect GetViewBounds(bool) override { return setup_.view; }
    float GetScaleFactor(bool) override { return setup_.scaleFactor; }
    std::vector<qivmediatypes::PixelFormat> GetSupportedPixelFormats() override { return {}; }
    std::shared_ptr<KSM::Device> GetComputeDevice() override { return setup_.device; }
    void NoOperation(std::uint64_t) override {}
    void UpdateMonitor() override {}
    std::int32_t GetMonitorIndex() override
    {
        // Lets a test count how often the index was asked for. Clear does not reset this counter.
        ++monitorIndexQueries;
        return setup_.monitorIndex;
    }
    bool SetDisplayFeature(VTL::DisplayFeature, const boost::any&) override { return false; }

    // Without an executor the first operand is false and no thread counts as the owner.
    bool IsOnOwnerThread() override { return setup_.executor && setup_.executor->IsCurrentThread(); }
    std::uint64_t PurgeMemory(std::uint64_t) override { return 0; }
    void BeginDrawing() override { Record(Op("BeginDrawing")); }
    void DrawVideoFrame(const InterfaceRef<MVN::IVideoFrame>& frame, bool convertToDisplay, const FloatRect& source,
                        VTL::FieldDisplay, qivmediatypes::RenderQuality quality, const FloatRect& destination,
                        Color background, const std::shared_ptr<SPX::VRDrawContext>&,
                        const qivmediatypes::color::ColorManagementSettings&) override
    {
        SurfaceCall call = Op("DrawVideoFrame");
        call.frame = frame.get();
        call.frameSerial = SerialOf(frame);
        call.convertToDisplay = convertToDisplay;
        call.source = source;
        call.destination = destination;
        call.quality = quality;
        call.color = background;
        // Record takes mutex_ itself and std::mutex is not recursive, so the lock below may only
        // be taken after it returns. Between the two steps a reader can see the call in Calls()
        // before its frame appears in DrawnFrames().
        Record(call);
        if (keepDrawnFrames) {
            std::lock_guard<std::mutex> lock(mutex_);
            // This reference keeps the frame counted in TestFrame::liveCount until Clear or the
            // end of the surface, so tests that look for released frames should leave
            // keepDrawnFrames off.
            drawnFrames_.push_back(frame);
        }
    }
    void DrawFilledRectangle(Color color, Rect rectangle) override { Record(Fill(color, rectangle)); }
    void DrawDebugText(const std::string&, Rect) override { Record(Op("DrawDebugText")); }
    void Reblit() override { Record(Op("Reblit")); }
    void EndDrawing() override { Record(Op("EndDrawing")); }
    void DestroySurface() override {}
    void WaitForGPU() override { Record(Op("WaitForGPU")); }
    std::string GetGPUVendorName() override { return "undefined-vendor"; }
    bool IsOnSameAdapter() override { return false; }
    HWND GetView() override { return nullptr; }

    void Show(bool) override {}
    void Hide(bool) override {}

    // Copies under the lock, so the caller can walk the result while other threads go on drawing.
    std::vector<SurfaceCall> Calls() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    // Filters a copy taken by the other overload and must not lock mutex_ around it, which would
    // deadlock.
    std::vector<SurfaceCall> Calls(const std::string& operation) const
    {
        std::vector<SurfaceCall> out;
        for (const SurfaceCall& call : Calls())
            if (call.operation == operation)
                out.push_back(call);
        return out;
    }
    std::vector<InterfaceRef<MVN::IVideoFrame>> DrawnFrames() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return drawnFrames_;
    }
    // Drops the kept frames as well as the calls, which may destroy frames that have no other
    // holder.
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
        drawnFrames_.clear();
    }

    // Not guarded by the mutex, so set it before another thread starts drawing.
    bool keepDrawnFrames = false;
    std::atomic<int> monitorIndexQueries{0};
    static inline std::atomic<int> liveCount{0};

private:
    void Record(SurfaceCall call)
    {
        // Asked before locking, so the executor is not called while mutex_ is held.
        call.onOwnerThread = IsOnOwnerThread();
        std::lock_guard<std::mutex> lock(mutex_);
        // The order of entries is the order in which threads got the lock.
        calls_.push_back(std::move(call));
    }

    SurfaceSetup setup_;
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<SurfaceCall> calls_;
    std::vector<InterfaceRef<MVN::IVideoFrame>> drawnFrames_;
};

// Without an argument this gives a 1000 by 1000 view at scale 1, with no compute device, no
// executor and no full-screen interface.
inline std::shared_ptr<RecordingSurface> MakeSurface(SurfaceSetup setup = {})
{
    return qivcore::allocator::MakeShared<RecordingSurface>(std::move(setup));
}

// The test keeps the concrete pointer for reading records, while the tested code sees just the
// ISurface side.
inline InterfaceRef<VTL::ISurface> SurfaceRef(const std::shared_ptr<RecordingSurface>& surface)
{
    return InterfaceRef<VTL::ISurface>(surface);
}

// Only the fills among the calls.
inline std::vector<SurfaceCall> Fills(const RecordingSurface& surface)
{
    return surface.Calls("DrawFilledRectangle");
}

inline bool HasTraceContaining(const std::string& category, const std::string& part)
{
    // The category must match in full, while part may stand anywhere in the text.
    for (const auto& record : qivcore::testing::GetTraces())
        if (record.category == category && record.text.find(part) != std::string::npos)
            return true;
    return false;
}

// An executor standing in for the display thread, with a way to hold it in one task.
class DisplayThread {
public:
    DisplayThread()
        : executor_(qivcore::threads::CreateAsyncThreadedExecutor("Display Thread", 1,
                                                                  qivcore::threads::ThreadPriority(5), {}, {}, {}))
    {
    }
    ~DisplayThread()
    {
        // A thread still held would otherwise keep Wait blocked until the 60 second limit in Hold
        // runs out.
        Release();
        executor_->Stop();
        executor_->Wait();
    }
    const std::shared_ptr<qivcore::threads::IAsyncExecutor>& Executor() const { return executor_; }

    // Blocks the thread inside one task until Release.
    void Hold()
    {
        // Each Hold needs a new gate, because one opened by an earlier Release would let the task
        // straight through.
        gate_ = std::make_shared<qivcore::threads::Gate>();
        auto entered = std::make_shared<qivcore::threads::Gate>();
        // The task captures local copies of both pointers, so the gates outlive this call and a
        // later replacement of gate_.
        auto gate = gate_;
        executor_->Post([entered, gate] {
            entered->Open();
            // The limit keeps a test that forgets Release from blocking the thread for good.
            gate->PassThroughFor(std::chrono::seconds(60));
        });
        // Waits, for at most 10 seconds, until the task is running. Work posted after that queues
        // up behind it, which is what a test of a busy display thread relies on.
        entered->PassThroughFor(std::chrono::seconds(10));
    }
    void Release()
    {
        // Null until the first Hold, so Release may be called without one, as the destructor does.
        if (gate_)
            gate_->Open();
    }
    // Returns once everything posted so far has run.
    bool Drain() { return executor_->WaitFor(std::chrono::seconds(30)); }
    // Runs fn on the thread and waits for it.
    void Run(const std::function<void()>& fn)
    {
        // Owned jointly with the task, which may still be queued when the wait below times out.
        auto done = std::make_shared<qivcore::threads::Gate>();
        // Takes fn by value for the same reason. The guard inside works because shared_ptr calls
        // its deleter even for a null pointer, which unique_ptr would not do.
        executor_->Post([fn, done] {
            // Opened also when fn throws: the caller then fails at once instead of after its wait.
            const std::shared_ptr<void> open(nullptr, [done](void*) { done->Open(); });
            fn();
        });
        // Do not call Run while the thread is held or from the thread itself: the task could not
        // start, and this would return after 30 seconds with fn not yet run.
        done->PassThroughFor(std::chrono::seconds(30));
    }

private:
    std::shared_ptr<qivcore::threads::IAsyncExecutor> executor_;
    // Replaced by each Hold; Release opens the latest one.
    std::shared_ptr<qivcore::threads::Gate> gate_;
};

} // namespace VTLTest
