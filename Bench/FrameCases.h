#pragma once
// The cases both programs measure, each a bare loop of the back end against the library.
#include "BenchHarness.h"
#include "HostFrame.h"
#include "LibraryLoop.h"

#include "qivmediatypes/PixelFormat.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace VTLBench {

struct FrameCase {
    const char* name;
    qivmediatypes::PixelFormat format;
    int width;
    int height;
};

inline const std::vector<FrameCase>& FrameCases()
{
    static const std::vector<FrameCase> cases = {
        {"BGRA8_1920x1080", qivmediatypes::kPixelFormat_BGRA_4444_8u, 1920, 1080},
        {"I420_1920x1080", qivmediatypes::kPixelFormat_YUV_420_MPEG2_FRAME_PICTURE_PLANAR_8u_709, 1920, 1080},
        {"BGRA8_3840x2160", qivmediatypes::kPixelFormat_BGRA_4444_8u, 3840, 2160},
    };
    return cases;
}

// Everything one case needs, made on its first benchmark and kept while the case's benchmarks run,
// so that repetitions and the pairs of a case measure frames only.
constexpr int kWarmUpFrames = 10;

template <class BareLoop>
struct CaseFixture {
    CaseFixture(const FrameCase& c, Backend backend) : frame(c.format, c.width, c.height)
    {
        bareWindow = CreateBenchWindow(c.width, c.height, L"bare loop");
        bare.reset(new BareLoop(bareWindow, frame));
        if constexpr (BareLoop::kHasFastestForm) {
            fastestWindow = CreateBenchWindow(c.width, c.height, L"fastest bare loop");
            fastest.reset(new BareLoop(fastestWindow, frame, BareLoop::Form::Fastest));
        }
        libraryWindow = CreateBenchWindow(c.width, c.height, L"Vistrel");
        try {
            if (!StartLibrary(backend))
                throw std::runtime_error("the library did not start");
            library.reset(new LibraryLoop(libraryWindow, frame, backend));
        } catch (const std::exception& e) {
            libraryError = e.what();
        }
        // Untimed frames first: shader compilation and pool growth happen on the first frames of
        // both sides, and the first case of a run would otherwise carry them.
        for (int i = 0; i < kWarmUpFrames; ++i) {
            bare->DrawFrame();
            if (fastest)
                fastest->DrawFrame();
            if (library) {
                library->DrawWithSession();
                library->DrawAsync();
            }
        }
    }
    // The windows go with the process: destroyed earlier, while the library has had windows on
    // its own thread, Wine's X connection of the GL or Vulkan driver fails on an unmapped window.
    ~CaseFixture()
    {
        library.reset();
        fastest.reset();
        bare.reset();
    }

    HostFrame frame;
    HWND bareWindow = nullptr;
    std::unique_ptr<BareLoop> bare;
    HWND fastestWindow = nullptr;
    std::unique_ptr<BareLoop> fastest; // only for a loop with a fastest form
    HWND libraryWindow = nullptr;
    std::unique_ptr<LibraryLoop> library;
    std::string libraryError;
};

// Adds, for every case: the drawing session and the asynchronous export against the bare loop
// (and its fastest form, when it has one), and the bare loop's host-frame upload against memcpy
// of the same bytes. fixtures keeps what was made until the caller clears it (before the library
// stops, after MakeActive(nullptr, nullptr)).
template <class BareLoop>
void AddFrameCases(const std::string& prefix, Backend backend,
                   std::vector<std::shared_ptr<void>>& fixtures)
{
    for (const FrameCase& c : FrameCases()) {
        auto fixture = std::make_shared<std::unique_ptr<CaseFixture<BareLoop>>>();
        fixtures.push_back(fixture);
        auto get = [fixture, c, backend]() -> CaseFixture<BareLoop>& {
            MakeActive(fixture.get(), [fixture] { fixture->reset(); });
            if (!*fixture)
                fixture->reset(new CaseFixture<BareLoop>(c, backend));
            return **fixture;
        };
        auto framePair = [get](benchmark::State& state, bool async) {
            try {
                auto& f = get();
                FrameSide bare{f.bareWindow, [&f] {
                                   f.frame.Advance();
                                   f.bare->DrawFrame();
                               },
                               [&f] {
                                   if (f.library)
                                       f.library->Settle();
                               }};
                FrameSide fastest{f.fastestWindow, nullptr, bare.settle};
                if (f.fastest)
                    fastest.frame = [&f] {
                        f.frame.Advance();
                        f.fastest->DrawFrame();
                    };
                FrameSide library{f.libraryWindow, nullptr, [&f] { f.library->Settle(); }};
                if (f.library)
                    library.frame = [&f, async] {
                        f.frame.Advance();
                        async ? f.library->DrawAsync() : f.library->DrawWithSession();
                    };
                else
                    state.SetLabel("library: " + f.libraryError);
                RunFrameSides(state, bare, fastest, library);
            } catch (const std::exception& e) {
                state.SkipWithError(e.what());
            }
        };
        AddBenchmark(prefix + "/" + c.name + "/Session", [framePair](benchmark::State& s) { framePair(s, false); });
        AddBenchmark(prefix + "/" + c.name + "/Async", [framePair](benchmark::State& s) { framePair(s, true); });
        AddBenchmark(prefix + "/" + c.name + "/Upload", [get](benchmark::State& state) {
            try {
                auto& f = get();
                std::vector<std::uint8_t> plain(f.bare->UploadBytes());
                RunCopyPair(
                    state, f.frame.PixelBytes(), [&f, &plain] { f.bare->CopyHostFrameTo(plain.data()); },
                    [&f] { f.bare->CopyHostFrame(); });
            } catch (const std::exception& e) {
                state.SkipWithError(e.what());
            }
        });
    }
}

} // namespace VTLBench
