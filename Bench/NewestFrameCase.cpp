/*
 * Posts frames to the library faster than they need be shown and finds out which ones its thread
 * picked up, and when. Each post wraps the same host frame in a new TracingFrame, which stamps the
 * first question asked from another thread. After Settle the stamps are compared with the post
 * times, all on one steady clock. The fixture is built on the first run, kept for later ones and
 * released through MakeActive when another case takes over.
 */
#include "NewestFrameCase.h"

#include "BenchHarness.h"
#include "HostFrame.h"

#include "qivcore/allocator.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace VTLBench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPostsPerIteration = 50;

// Wraps the case's host frame and notes when a thread other than the poster's first asks it
// anything: the moment the surface's thread took it up to present it.
class TracingFrame : public MVN::IVideoFrame {
public:
    // poster is the thread that calls PostAsync; its own questions, asked while posting, must not
    // count as a present.
    TracingFrame(qivcore::classref::InterfaceRef<MVN::IVideoFrame> inner, std::thread::id poster)
        : inner_(std::move(inner)), poster_(poster)
    {
    }

    // Returns the wrapper itself for IVideoFrame, so that later calls through that interface still
    // pass through Touch. Handing out the inner frame here would lose them.
    void* QueryInterface(const qivcore::classref::ClassID& id) override
    {
        Touch();
        if (id == MVN::IVideoFrame::kInterfaceID)
            return static_cast<MVN::IVideoFrame*>(this);
        // The memory interfaces are the inner frame's; this wrapper keeps it alive.
        return inner_->QueryInterface(id);
    }
    // In this and the other getters the comma operator runs Touch first, so the stamp is taken
    // before the inner frame answers.
    qivmediatypes::PixelFormat GetPixelFormat() const override { return Touch(), inner_->GetPixelFormat(); }
    int GetWidth() const override { return Touch(), inner_->GetWidth(); }
    int GetHeight() const override { return Touch(), inner_->GetHeight(); }
    qivcore::geom::PointT<int> GetOrigin() const override { return Touch(), inner_->GetOrigin(); }
    qivcore::geom::RectT<int> GetRect() const override { return Touch(), inner_->GetRect(); }
    qivmediatypes::PixelAspectRatio GetPixelAspectRatio() const override
    {
        return Touch(), inner_->GetPixelAspectRatio();
    }
    MVN::FieldType GetFieldType() const override { return Touch(), inner_->GetFieldType(); }
    // The setters and CreateFrameOfSameKind leave no stamp; only queries and getters count as
    // taking the frame up.
    void SetFieldType(MVN::FieldType fieldType) override { inner_->SetFieldType(fieldType); }
    std::int64_t GetPresentationTime() const override { return Touch(), inner_->GetPresentationTime(); }
    void SetPresentationTime(std::int64_t ticks) override { inner_->SetPresentationTime(ticks); }
    std::int64_t GetDuration() const override { return Touch(), inner_->GetDuration(); }
    void SetDuration(std::int64_t ticks) override { inner_->SetDuration(ticks); }
    const qivmediatypes::color::ColorSpace& GetColorSpace() const override
    {
        return Touch(), inner_->GetColorSpace();
    }
    std::int32_t CreateFrameOfSameKind(qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame) const override
    {
        return inner_->CreateFrameOfSameKind(frame);
    }

    // When the surface's thread first asked; 0 when it never did (the frame was skipped).
    std::int64_t TakenUpAt() const { return takenUp_.load(); }

private:
    void Touch() const
    {
        // The relaxed load is just a shortcut once a stamp exists. It doesn't settle a race
        // between two threads; the exchange below does.
        if (std::this_thread::get_id() == poster_ || takenUp_.load(std::memory_order_relaxed) != 0)
            return;
        std::int64_t expected = 0;
        // Succeeds only while the value is still 0, so the first stamp stays and later ones are
        // dropped.
        takenUp_.compare_exchange_strong(expected, Clock::now().time_since_epoch().count());
    }

    qivcore::classref::InterfaceRef<MVN::IVideoFrame> inner_;
    std::thread::id poster_;
    mutable std::atomic<std::int64_t> takenUp_{0};
};

struct NewestFrameFixture {
    NewestFrameFixture(Backend backend) : frame(qivmediatypes::kPixelFormat_BGRA_4444_8u, 1920, 1080)
    {
        window = CreateBenchWindow(1920, 1080, L"Vistrel newest frame");
        if (!StartLibrary(backend))
            throw std::runtime_error("the library did not start");
        library.reset(new LibraryLoop(window, frame, backend));
    }
    // The window goes with the process (see the frame cases' fixture).
    ~NewestFrameFixture() { library.reset(); }

    // Has to outlive library, which holds a reference to it.
    HostFrame frame;
    HWND window = nullptr;
    std::unique_ptr<LibraryLoop> library;
};

} // namespace

void AddNewestFrameCase(const std::string& prefix, Backend backend, std::vector<std::shared_ptr<void>>& fixtures)
{
    auto fixture = std::make_shared<std::unique_ptr<NewestFrameFixture>>();
    fixtures.push_back(fixture);
    AddBenchmark(prefix + "/NewestFrame", [fixture, backend](benchmark::State& state) {
        try {
            // Runs on every call, before the fixture is looked at: it releases the previous case's
            // resources, and this case's release leaves the pointer empty, so the next run builds
            // a new fixture.
            MakeActive(fixture.get(), [fixture] { fixture->reset(); });
            if (!*fixture)
                fixture->reset(new NewestFrameFixture(backend));
            LibraryLoop& library = *(*fixture)->library;
            const auto poster = std::this_thread::get_id();
            std::int64_t posted = 0;
            std::int64_t presents = 0;
            std::int64_t stale = 0;
            for (auto _ : state) {
                // Keeps the wrappers alive until their stamps are read, even after the library has
                // let go of them.
                std::vector<std::shared_ptr<TracingFrame>> frames;
                std::vector<std::int64_t> postedAt;
                for (int i = 0; i < kPostsPerIteration; ++i) {
                    frames.push_back(
                        qivcore::allocator::MakeShared<TracingFrame>((*fixture)->frame.Frame(), poster));
                    library.PostAsync(qivcore::classref::InterfaceRef<MVN::IVideoFrame>(frames.back()));
                    // Taken after PostAsync returns, so a post is never dated too early and a
                    // frame taken up during the call isn't wrongly counted as stale.
                    postedAt.push_back(Clock::now().time_since_epoch().count());
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                // Without this wait a frame still queued would read as 0 and pass for a skipped
                // one.
                library.Settle();
                posted += kPostsPerIteration;
                for (std::size_t k = 0; k < frames.size(); ++k) {
                    const std::int64_t takenUp = frames[k]->TakenUpAt();
                    // Skipped frames are expected, so they count neither as presents nor as stale.
                    if (takenUp == 0)
                        continue;
                    ++presents;
                    // A newer frame already posted when this one was taken up: the present is stale.
                    for (std::size_t j = k + 1; j < frames.size(); ++j)
                        if (postedAt[j] < takenUp) {
                            // Counted once per present, however many newer frames were waiting. If
                            // frame 3 is taken up at 5.2 ms and frame 4 was posted at 5.1 ms,
                            // frame 3 is stale; had frame 4 been posted at 5.3 ms, it would not
                            // be.
                            ++stale;
                            break;
                        }
                }
            }
            // Totals over all iterations, not averages: 3 iterations give posted = 150.
            state.counters["posted"] = static_cast<double>(posted);
            state.counters["presents"] = static_cast<double>(presents);
            state.counters["stale_presents"] = static_cast<double>(stale);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
        }
    });
}

} // namespace VTLBench
