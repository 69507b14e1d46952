// The CUDA and OpenCL sharing routes of a frame display on Wine's device, with a popup. There is
// no CUDA driver: the CUDA entries the route reaches are stand-ins written into the driver table,
// and Kestrum's CUDA device has no context, so its conversions fail. Wine has neither OpenCL's
// Direct3D 11 sharing nor a Direct3D 11-on-12 device: the OpenCL route's refusals run for real,
// and its OpenCL steps run against stand-in sharing functions.
#include "SurfaceTestFrames.h"

#include "DirectXTestSupport.h"
#include "PipelineTestSupport.h"
#include "StubComputeFrame.h"

#include "CudaDriverApi.h"
#include "DirectX/Commands/DirectXCommandQueue.h"
#include "DirectX/Device/DirectXContext.h"
#include "DirectX/Presentation/DirectXFrameDisplay.h"
#include "DirectX/Commands/DirectXTexture.h"
#include "DirectX/Interop/DirectXShareableBuffer.h"
#include "DirectX/Interop/IDirectXKSMDeviceWrapper.h"
#include "DirectXOpenCLRoute.h"

#include "Framewyn/FrameManipulators.h"
#include "Framewyn/VideoFrameInterfaces.h"
#include "Kestrum/Kestrum.h"
#include "Kestrum/TestControls.h"
#include "Tallyon/TestControls.h"
#include "qivcore/allocator.h"

#include <CL/cl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

namespace VTL {

// Lets the tests replace a display's devices after Initialize, run its wait for compute work or
// its buffer layout alone, and look at what it keeps in flight. Nothing here checks its arguments;
// a null device is passed on as it is.
struct DirectXFrameDisplayTestAccess {
    // The caller has to keep the device alive for as long as the display should find it. The
    // OpenCL refusal test drops its only reference after this call and expects GENERIC_FAILURE
    // from both routes.
    static void UseComputeDevice(DirectXFrameDisplay& display, const std::shared_ptr<KSM::Device>& device)
    {
        display.computeDevice_ = device;
    }
    // Replaces the device of the display alone. The fixture's d3d12Device and context keep the one
    // from SetUp, so textures are still created on the original device while the display uses the
    // other one.
    static void UseD3D12Device(DirectXFrameDisplay& display, Microsoft::WRL::ComPtr<ID3D12Device> device)
    {
        display.d3d12Device_ = std::move(device);
    }
    static ResultCode WaitForComputeWork(DirectXFrameDisplay& display, const std::shared_ptr<KSM::Device>& device)
    {
        return display.WaitForComputeWork(device);
    }
    // Gives the layout for one texture, frame and field choice without drawing, so sizes and
    // offsets can be checked where no shared buffer could be created.
    static DirectXFrameDisplay::SharedBufferLayout LayOut(const DirectXFrameDisplay& display,
                                                           const DirectXTexture& texture,
                                                           const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame,
                                                           std::uint32_t fieldDisplay)
    {
        return display.LayOutSharedBuffer(texture, frame, fieldDisplay);
    }
    // The sizes of the shareable buffers kept in flight.
    static std::vector<std::uint64_t> InFlightBufferSizes(const DirectXFrameDisplay& display)
    {
        std::vector<std::uint64_t> sizes;
        // An in-flight entry is a variant, and so is the pool item within it. The pointer form of
        // boost::get answers null for another alternative, so entries that hold something other
        // than a shareable buffer are skipped and do not throw.
        for (const auto& entry : display.inFlight_)
            if (const auto* item = boost::get<DirectXPool::BufferPool::ItemReference>(&entry.second))
                if (const auto* buffer = boost::get<std::shared_ptr<DirectXShareableBuffer>>(item->get()))
                    sizes.push_back((*buffer)->GetDesc().Width);
        return sizes;
    }
};

} // namespace VTL

namespace VTLTest {
namespace {

using Microsoft::WRL::ComPtr;
using VTL::DirectXFrameDisplayTestAccess;

// At 4 bytes a pixel a row of 64 pixels takes 256 bytes, exactly one step of Direct3D 12's row
// pitch alignment, so a default texture's rows need no padding.
constexpr int kWidth = 64;
constexpr int kHeight = 32;

FrameRef MakeComputeFrame(int width = kWidth, int height = kHeight)
{
    // Compute memory of no device: it passes the routes' checks, never a conversion.
    return FrameRef(
        qivcore::allocator::MakeShared<StubComputeFrame>(qivmediatypes::kPixelFormat_4444_32f, width, height));
}

// A frame of the same format and size as the default compute frame but without compute memory, so
// a refusal of it can only come from the kind of memory.
FrameRef MakePlainFrame()
{
    return FrameRef(qivcore::allocator::MakeShared<StubFrame>(qivmediatypes::kPixelFormat_4444_32f, kWidth, kHeight));
}

// The CUDA entries the route and its shareable buffers reach: the adapter's LUID and the import
// of external memory, counted.
struct StandInCuda {
    // The driver table holds plain function pointers, which carry no object, so the state behind
    // these entries has to be static. It outlives a test, and SetUp sets it anew each time.
    static inline bool luidKnown = true;
    static inline LUID luid{};
    static inline int imports = 0;
    static inline int mappings = 0;
    static inline int frees = 0;

    static CUresult CUDAAPI GetLuid(char* out, unsigned* nodeMask, CUdevice)
    {
        if (!luidKnown)
            return CUDA_ERROR_NO_DEVICE;
        // CUDA hands the LUID over as 8 raw bytes, the low 4 first. Copying the two parts
        // separately gives the layout of the Windows structure without treating the char buffer as
        // a LUID.
        std::memcpy(out, &luid.LowPart, 4);
        std::memcpy(out + 4, &luid.HighPart, 4);
        *nodeMask = 1;
        return CUDA_SUCCESS;
    }
    static CUresult CUDAAPI Import(CUexternalMemory* memory, const CUDA_EXTERNAL_MEMORY_HANDLE_DESC*)
    {
        // Counting first makes every handle distinct and not null: the first import answers
        // 0x1001, the second 0x1002. The handle is only a number and must not be dereferenced.
        ++imports;
        *memory = reinterpret_cast<CUexternalMemory>(std::uintptr_t(0x1000 + imports));
        return CUDA_SUCCESS;
    }
    static CUresult CUDAAPI Map(CUdeviceptr* pointer, CUexternalMemory, const CUDA_EXTERNAL_MEMORY_BUFFER_DESC*)
    {
        // Each mapping answers the same address, with no memory allocated behind it. A test may
        // count mappings but must not let anything read or write through the pointer.
        ++mappings;
        *pointer = 0x200000000ull;
        return CUDA_SUCCESS;
    }
    static CUresult CUDAAPI Destroy(CUexternalMemory) { return CUDA_SUCCESS; }
    // What the next signal answers. A test sets a failure here to push the display onto its host
    // wait.
    static inline CUresult signalResult = CUDA_SUCCESS;
    static inline std::uint64_t signalledValue = 0;
    static CUresult CUDAAPI ImportSemaphore(CUexternalSemaphore* semaphore, const CUDA_EXTERNAL_SEMAPHORE_HANDLE_DESC*)
    {
        *semaphore = reinterpret_cast<CUexternalSemaphore>(std::uintptr_t(0x5E));
        return CUDA_SUCCESS;
    }
    static CUresult CUDAAPI Signal(const CUexternalSemaphore*, const CUDA_EXTERNAL_SEMAPHORE_SIGNAL_PARAMS* parameters,
                                   unsigned, CUstream)
    {
        // The value is recorded only when the signal succeeds; after a failure the previous one
        // stays. No fence is touched here, so a queue waiting for this value goes on waiting until
        // the test signals the fence itself.
        if (signalResult == CUDA_SUCCESS)
            signalledValue = parameters->params.fence.value;
        return signalResult;
    }
    static CUresult CUDAAPI DestroySemaphore(CUexternalSemaphore) { return CUDA_SUCCESS; }
    static CUresult CUDAAPI Free(CUdeviceptr) { return ++frees, CUDA_SUCCESS; }
};

LUID AdapterLuid(const ComPtr<ID3D12Device>& device)
{
    LUID luid{};
    device->GetAdapterLuid(&luid);
    return luid;
}

// Gives each test a popup, the shared context and a driver table filled with the counted entries
// above. SetUp makes no display: a test calls MakeDisplay with the compute device it needs before
// it uses the display member.
class SharingRouteTest : public DirectXSurfaceTest {
protected:
    void SetUp() override
    {
        DirectXSurfaceTest::SetUp();
        // The table is global to the process, so it is copied before the first write and put back
        // in TearDown. Without that, later tests would call the entries of StandInCuda.
        savedTable_ = VTL::GetCudaDriverApiTable();
        VTL::CudaDriverApiTable& table = VTL::GetCudaDriverApiTable();
        // Starting from a value-initialised table leaves no entry of an earlier table behind; only
        // the entries assigned below are filled in.
        table = VTL::CudaDriverApiTable{};
        table.cuDeviceGetLuid = &StandInCuda::GetLuid;
        table.cuImportExternalMemory = &StandInCuda::Import;
        table.cuExternalMemoryGetMappedBuffer = &StandInCuda::Map;
        table.cuDestroyExternalMemory = &StandInCuda::Destroy;
        table.cuMemFree = &StandInCuda::Free;
        table.cuImportExternalSemaphore = &StandInCuda::ImportSemaphore;
        table.cuSignalExternalSemaphoresAsync = &StandInCuda::Signal;
        table.cuDestroyExternalSemaphore = &StandInCuda::DestroySemaphore;
        // Earlier tests may have left a failing signal, an unknown LUID or counts above zero. The
        // import checks compare with absolute numbers such as 0 and 1, so the counters have to
        // start from zero here.
        StandInCuda::signalResult = CUDA_SUCCESS;
        StandInCuda::signalledValue = 0;
        StandInCuda::luidKnown = true;
        StandInCuda::imports = StandInCuda::mappings = StandInCuda::frees = 0;

        window = std::make_unique<RegisteredPopup>(0, 0, kWidth, kHeight);
        context = VTL::DirectXContext::GetInstance(true);
        // A fatal failure in SetUp keeps the test body from running, but TearDown still runs, so
        // the saved table is restored in that case too.
        ASSERT_TRUE(context);
        d3d12Device = context->GetD3D12Device();
        // By default CUDA reports the adapter of the Direct3D 12 device, so the adapter check
        // passes. Tests of a mismatch change this value afterwards.
        StandInCuda::luid = AdapterLuid(d3d12Device);
    }

    void TearDown() override
    {
        // The display goes first, while the replaced CUDA entries and the window are still there
        // for whatever it releases. Restoring the table or destroying the window earlier would
        // pull them away from a live display.
        display.reset();
        VTL::GetCudaDriverApiTable() = savedTable_;
        window.reset();
        DirectXSurfaceTest::TearDown();
    }

    // A display of the window drawing for device.
    void MakeDisplay(const std::shared_ptr<KSM::Device>& device)
    {
        // ASSERT_EQ returns from this helper only, so after a failed Initialize the calling test
        // carries on with a display that is set but not initialised. The failure is still
        // recorded.
        display = std::make_unique<VTL::DirectXFrameDisplay>();
        ASSERT_EQ(display->Initialize(window->Handle(), device, true), 0);
    }

    // The texture is created on the fixture's own device, whichever device the display has been
    // given. The result is not checked here, so a failed creation reaches the caller as it is.
    std::shared_ptr<VTL::DirectXTexture> MakeTexture(DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM) const
    {
        const D3D12_RESOURCE_DESC description = Texture2DDesc(kWidth, kHeight, format);
        return VTL::CreateDirectXTexture(d3d12Device, &description, D3D12_RESOURCE_STATE_COMMON, nullptr, L"");
    }

    // The traces since the last call, without their line ends.
    std::vector<std::string> TakeTraces()
    {
        // VistrelTraces is read as the whole list so far, and seen_ counts the entries already
        // handed out. With seen_ at 3 and 5 texts, the first 3 are erased, 2 are returned and
        // seen_ becomes 5.
        std::vector<std::string> texts = VistrelTraces();
        for (std::size_t i = 0; i < texts.size(); ++i)
            if (texts[i].size() >= 2 && texts[i].compare(texts[i].size() - 2, 2, "\r\n") == 0)
                texts[i].resize(texts[i].size() - 2);
        // The min keeps the erase within the list if it is shorter than seen_. The addition below
        // has to come after the erase, since it counts only the new texts.
        texts.erase(texts.begin(), texts.begin() + std::min(seen_, texts.size()));
        seen_ += texts.size();
        return texts;
    }
    // Called right before the step under test, so that the next TakeTraces returns that step's
    // lines and none from the setup.
    void SkipTraces() { TakeTraces(); }

    std::unique_ptr<RegisteredPopup> window;
    qivcore::classref::InterfaceRef<VTL::DirectXContext> context;
    ComPtr<ID3D12Device> d3d12Device;
    std::unique_ptr<VTL::DirectXFrameDisplay> display;

private:
    VTL::CudaDriverApiTable savedTable_{};
    std::size_t seen_ = 0;
};

// ---- CUDA route ------------------------------------------------------------------------------

TEST_F(SharingRouteTest, CudaRouteRefusesBeforeTakingABuffer)
{
    const auto cuda = KSM::testing::CreateTestDevice(KSM::DeviceFramework::CUDA);
    MakeDisplay(cuda);
    const std::string otherAdapter =
        "[DirectX] Warning: KSM cuda device and VTL d3d12 device are on different adapters.";
    // One step in the low part is enough to make another adapter, as the rest of the LUID stays
    // equal.
    LUID elsewhere = StandInCuda::luid;
    elsewhere.LowPart += 1;
    struct Case {
        const char* name;
        bool withTexture;
        bool luidKnown;
        LUID luid;
        bool computeFrame;
        VTL::ResultCode expected;
        std::vector<std::string> traces;
    };
    // Each row breaks one condition and leaves the others met. A LUID that cannot be read counts
    // as a mismatch: the driver's error is traced first, then the same warning as for a different
    // adapter. A frame without compute memory is refused without a trace.
    const Case cases[] = {
        {"no texture", false, true, StandInCuda::luid, true, VTL::VALIDATION_FAILED,
         {"[DirectX] Invalid display texture for interop."}},
        {"another adapter", true, true, elsewhere, true, VTL::ADAPTER_NOT_MATCH, {otherAdapter}},
        {"adapter unknown", true, false, StandInCuda::luid, true, VTL::ADAPTER_NOT_MATCH,
         {"[DirectX] Error: cuDeviceGetLuid failed: " + KSM::GetCUDAErrorString(CUDA_ERROR_NO_DEVICE), otherAdapter}},
        {"frame without compute memory", true, true, StandInCuda::luid, false, VTL::VALIDATION_FAILED, {}},
    };
    const LUID own = StandInCuda::luid;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SkipTraces();
        StandInCuda::luidKnown = c.luidKnown;
        StandInCuda::luid = c.luid;
        // The count is compared with its value just before the call, so the check is that a
        // refusal adds nothing.
        const std::size_t inFlight = display->GetInFlightCount();
        EXPECT_EQ(display->DrawFrameThroughCUDA(c.withTexture ? MakeTexture() : nullptr,
                                                c.computeFrame ? MakeComputeFrame() : MakePlainFrame(), 0),
                  c.expected);
        EXPECT_EQ(TakeTraces(), c.traces);
        // The counter is not reset between the rows, so a zero here also covers the rows before.
        EXPECT_EQ(StandInCuda::imports, 0);
        EXPECT_EQ(display->GetInFlightCount(), inFlight);
    }
    StandInCuda::luid = own;
}

TEST_F(SharingRouteTest, CudaRouteOnWinesDeviceGetsNoSharedBuffer)
{
    const auto cuda = KSM::testing::CreateTestDevice(KSM::DeviceFramework::CUDA);
    MakeDisplay(cuda);
    SkipTraces();
    // The LUIDs match and the frame has compute memory, so the route gets past its refusals and
    // fails only when it asks the pool for a shareable buffer.
    EXPECT_EQ(display->DrawFrameThroughCUDA(MakeTexture(), MakeComputeFrame(), 0), VTL::INTEROP_FAILED);
    const std::vector<std::string> traces = TakeTraces();
    ASSERT_FALSE(traces.empty());
    // Only the last line is compared. Whatever is traced before it while the buffer is being
    // created may vary without breaking the test.
    EXPECT_EQ(traces.back(), "[DirectX] Failed to acquire directx buffer resource from pool.");
    EXPECT_EQ(StandInCuda::imports, 0);
    EXPECT_EQ(display->GetInFlightCount(), 0u);
}

TEST_F(SharingRouteTest, CudaRouteKeepsTheMappedBufferInFlightAndAnswersTheConversionsFailure)
{
    const auto cuda = KSM::testing::CreateTestDevice(KSM::DeviceFramework::CUDA);
    MakeDisplay(cuda);
    // Replacing the device after Initialize lets the route obtain its shared buffer, which it
    // cannot do on Wine's own device. From here the imports and mappings are counted.
    DirectXFrameDisplayTestAccess::UseD3D12Device(*display, ComPtr<ID3D12Device>(MakeSharingDevice(d3d12Device).Get()));
    SkipTraces();
    // Kestrum's CUDA device has no context to convert on.
    EXPECT_EQ(display->DrawFrameThroughCUDA(MakeTexture(), MakeComputeFrame(), 0), KSM::kErrorNoContext);
    EXPECT_TRUE(TakeTraces().empty());
    // One import and one mapping show that the conversion was reached with a mapped buffer. The
    // buffer stays in flight although the conversion failed, and the conversion's own error is
    // what the caller gets.
    EXPECT_EQ(StandInCuda::imports, 1);
    EXPECT_EQ(StandInCuda::mappings, 1);
    EXPECT_EQ(display->GetInFlightCount(), 1u);
}

TEST_F(SharingRouteTest, CudaRouteTakesABufferForEveryRowOfASingleFieldsFrame)
{
    const auto cuda = KSM::testing::CreateTestDevice(KSM::DeviceFramework::CUDA);
    MakeDisplay(cuda);
    DirectXFrameDisplayTestAccess::UseD3D12Device(*display, ComPtr<ID3D12Device>(MakeSharingDevice(d3d12Device).Get()));
    // An unlisted 64 x 37 frame whose second field fills a 64 x 18 texture: 37 rows of 512
    // bytes (the texture's 256-byte rows aligned for the second field's start).
    const auto frame = qivcore::allocator::MakeShared<StubComputeFrame>(qivmediatypes::kPixelFormat_BGRA_4444_8u,
                                                                        kWidth, 37, nullptr, 0, kWidth * 4);
    // With the upper field first, field 1 is the lower field, which starts at the frame's second
    // row. That start is what forces the wider rows.
    frame->SetFieldType(MVN::kFieldType_UpperFieldFirst);
    // The lower field of 37 rows has 18, as the odd row belongs to the upper field. A buffer sized
    // from the texture would have 18 rows, too few for a conversion that writes all 37.
    const D3D12_RESOURCE_DESC description = Texture2DDesc(kWidth, 18, DXGI_FORMAT_R8G8B8A8_UNORM);
    const auto texture = VTL::CreateDirectXTexture(d3d12Device, &description, D3D12_RESOURCE_STATE_COMMON, nullptr, L"");
    ASSERT_TRUE(texture);
    EXPECT_EQ(display->DrawFrameThroughCUDA(texture, FrameRef(frame), 0, 1), KSM::kErrorNoContext);
    // 64 pixels of 4 bytes take 256 bytes, widened to 512, and 37 rows of 512 are 18944 bytes.
    // Comparing the whole list also proves that exactly one buffer is in flight.
    EXPECT_EQ(DirectXFrameDisplayTestAccess::InFlightBufferSizes(*display), std::vector<std::uint64_t>{37 * 512});
}

TEST_F(SharingRouteTest, ACudaFrameOnAnotherAdapterIsTriedThroughTheHostRoute)
{
    const auto cuda = KSM::testing::CreateTestDevice(KSM::DeviceFramework::CUDA);
    MakeDisplay(cuda);
    // Changed after MakeDisplay, so the display is set up with matching adapters and meets the
    // mismatch only while drawing.
    StandInCuda::luid.LowPart += 1;
    Tallyon::testing::ClearAnalyticsCalls();
    ASSERT_EQ(display->BeginDrawing(), 0);
    const qivcore::geom::RectT<int> bounds{0, 0, 0, 0};
    const qivcore::geom::RectT<float> whole{0, 0, 1, 1};
    SkipTraces();
    // The host route needs device memory, which Kestrum's CUDA device does not have.
    EXPECT_EQ(display->DrawVideoFrame(MakeComputeFrame(), 2, &bounds, &whole, &whole, 0, DXGI_FORMAT_R8G8B8A8_UNORM),
              VTL::GENERIC_OUT_OF_MEMORY);
    // The order shows the path: the CUDA route refuses because of the adapter, then DrawVideoFrame
    // falls back to the host route. The error it answers is the one from that second attempt.
    EXPECT_EQ(TakeTraces(),
              (std::vector<std::string>{"[DirectX] Warning: KSM cuda device and VTL d3d12 device are on different "
                                        "adapters.",
                                        "[DirectX] Warning: device interop failed, doing host interop"}));
    EXPECT_EQ(StandInCuda::imports, 0);
    // No interop call is logged when the host route fails as well. The OpenCL test below, where
    // the host route succeeds, gets one call for each picture.
    EXPECT_TRUE(Tallyon::testing::GetAnalyticsCalls("LogSurfaceInterop").empty());
    display->EndDrawing();
}

// ---- OpenCL route ----------------------------------------------------------------------------

TEST_F(SharingRouteTest, OpenCLRouteRefusalsComeBeforeAnyBundleIsTaken)
{
    const auto openCL = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
    ASSERT_TRUE(openCL && openCL->IsInitialized());
    MakeDisplay(openCL);
    // A precondition of the last row: if the context had such a device, that row would get past
    // the refusal it is there to check.
    ASSERT_FALSE(context->GetD3D11Device()) << "the refusals below are Wine's: no Direct3D 11-on-12 device";
    const ComPtr<ID3D11Device> d3d11 = MakeD3D11Device();
    ASSERT_TRUE(d3d11);
    const auto cuda = std::make_shared<ScriptedDevice>(KSM::DeviceFramework::CUDA);
    const auto sharing = std::make_shared<ScriptedDevice>(KSM::DeviceFramework::OpenCL);
    // With a Direct3D 11 device of its own the scripted device gets past the refusal that
    // Kestrum's OpenCL device meets, which opens the way to the two checks after it.
    sharing->d3d11Device = d3d11.Get();
    const ComPtr<SharingDevice> elsewhere = MakeSharingDevice(d3d12Device);
    // The device still wraps the fixture's one and only reports another adapter, so the mismatch
    // can be tested on a machine with a single adapter.
    elsewhere->claimOtherAdapter = true;

    struct Case {
        const char* name;
        std::shared_ptr<KSM::Device> device;
        bool withTexture;
        bool computeFrame;
        bool otherAdapter;
        VTL::ResultCode expected;
        std::vector<std::string> traces;
    };
    // Each row supplies what the rows above it lacked: a texture, compute memory, the OpenCL
    // framework, a Direct3D 11 device and finally the same adapter. The last row therefore fails
    // for the Direct3D 11-on-12 device alone.
    const Case cases[] = {
        {"no texture", openCL, false, true, false, VTL::VALIDATION_FAILED,
         {"[DirectX] Invalid display texture for interop."}},
        {"frame without compute memory", openCL, true, false, false, VTL::VALIDATION_FAILED, {}},
        {"not an OpenCL device", cuda, true, true, false, VTL::VALIDATION_FAILED, {}},
        // Kestrum's OpenCL device under Wine shares through no Direct3D 11 device.
        {"no Direct3D 11 device", openCL, true, true, false, VTL::INTEROP_FAILED,
         {"[DirectX] Error: invalid KSM d3d11 device."}},
        {"another adapter", sharing, true, true, true, VTL::ADAPTER_NOT_MATCH,
         {"[DirectX] Warning: KSM d3d11 device and VTL d3d12 device are on different adapters."}},
        {"no Direct3D 11-on-12 device", sharing, true, true, false, VTL::INTEROP_FAILED,
         {"[DirectX] Error: invalid VTL d3d11on12 device."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows run on one display, so both devices are set for each row; a device left from
        // the row before would change which check refuses.
        DirectXFrameDisplayTestAccess::UseComputeDevice(*display, c.device);
        DirectXFrameDisplayTestAccess::UseD3D12Device(
            *display, c.otherAdapter ? ComPtr<ID3D12Device>(elsewhere.Get()) : d3d12Device);
        SkipTraces();
        EXPECT_EQ(display->DrawFrameThroughOpenCL(c.withTexture ? MakeTexture() : nullptr,
                                                  c.computeFrame ? MakeComputeFrame() : MakePlainFrame(), 0),
                  c.expected);
        EXPECT_EQ(TakeTraces(), c.traces);
        EXPECT_EQ(display->GetInFlightCount(), 0u);
    }

    // A display whose device has gone shares nothing.
    auto gone = std::make_shared<ScriptedDevice>(KSM::DeviceFramework::OpenCL);
    DirectXFrameDisplayTestAccess::UseComputeDevice(*display, gone);
    // This was the only strong reference, so the device is destroyed here and the display is left
    // with nothing to find.
    gone.reset();
    EXPECT_EQ(display->DrawFrameThroughOpenCL(MakeTexture(), MakeComputeFrame(), 0), VTL::GENERIC_FAILURE);
    EXPECT_EQ(display->DrawFrameThroughCUDA(MakeTexture(), MakeComputeFrame(), 0), VTL::GENERIC_FAILURE);
    // Gives the display a live device again before TearDown destroys it.
    DirectXFrameDisplayTestAccess::UseComputeDevice(*display, openCL);
}

// Red and blue are equal: what is checked here is that the host route drew the frame, not the
// channel order of the conversion.
Rgb Gradient(int x, int y) { return {x * 4, (y * 8) & 255, x * 4}; }

TEST_F(SharingRouteTest, AnOpenCLFrameUnderWineIsRefusedThenDrawnThroughTheHostRoute)
{
    const auto openCL = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
    ASSERT_TRUE(openCL && openCL->IsInitialized());
    MakeDisplay(openCL);
    // The frame is uploaded into the OpenCL device's memory as half floats, so DrawVideoFrame
    // meets a compute frame and tries the sharing route first.
    const FrameRef frame = FWY::GPUFrameManipulators::UploadFrameImmediate(
        openCL, MakeBGRAFrame(kWidth, kHeight, false, Gradient), qivmediatypes::kPixelFormat_4444_16f, 1, {0, 0, 0, 0});
    ASSERT_TRUE(frame);
    const qivcore::geom::RectT<int> bounds{0, 0, 0, 0};
    const qivcore::geom::RectT<float> whole{0, 0, 1, 1};
    Tallyon::testing::ClearAnalyticsCalls();
    // The second picture is presented over a window that Wine has finished painting.
    for (int picture = 0; picture < 2; ++picture) {
        PumpWaitingMessages();
        ASSERT_EQ(display->BeginDrawing(), 0);
        SkipTraces();
        ASSERT_GE(display->DrawVideoFrame(frame, 2, &bounds, &whole, &whole, 0, DXGI_FORMAT_R16G16B16A16_FLOAT), 0);
        // Both lines come again for the second picture: a refusal is not remembered, and the
        // sharing route is tried for every frame.
        EXPECT_EQ(TakeTraces(), (std::vector<std::string>{"[DirectX] Error: invalid KSM d3d11 device.",
                                                          "[DirectX] Warning: device interop failed, doing host "
                                                          "interop"}));
        ASSERT_EQ(display->EndDrawing(), 0);
    }
    // Read only after both pictures, so the list should hold one call for each. The second entry
    // belongs to the picture whose pixels are checked below.
    const auto calls = Tallyon::testing::GetAnalyticsCalls("LogSurfaceInterop");
    ASSERT_EQ(calls.size(), 2u);
    // Another failure of the sharing route than a validation or the adapter.
    EXPECT_EQ(calls[1].values, (std::vector<Tallyon::testing::AnalyticsValue>{std::int64_t(3)}));
    // Corners, edges and an inner point are sampled, so a shifted, flipped or scaled picture would
    // show. At 21, 13 the gradient gives 84, 104, 84; a difference of 1 allows for rounding on the
    // way through half floats.
    for (int y : {0, 13, kHeight - 1})
        for (int x : {0, 21, kWidth - 1}) {
            const Rgb shown = WaitForScreenPixel(x, y, Gradient(x, y), 1);
            EXPECT_TRUE(IsNear(shown, Gradient(x, y), 1)) << "at " << x << ", " << y << ": " << shown;
        }
}

// ---- Ordering after the compute work ---------------------------------------------------------

// Signals the fence far ahead when it goes, so that no failed check leaves the direct queue
// waiting for ever.
struct FenceRelease {
    // Not owned: whatever owns the fence has to outlive this object. In the test below the wrapper
    // is declared first and is therefore destroyed last.
    ID3D12Fence* fence;
    // A wait ends once the fence reaches at least the awaited value, so 2 to the power of 40
    // releases a queue waiting for the small values used here.
    ~FenceRelease() { fence->Signal(std::uint64_t(1) << 40); }
};

TEST_F(SharingRouteTest, TheDirectQueueWaitsOnTheGPUForTheValueTheComputeSideSignals)
{
    MakeDisplay(KSM::testing::CreateTestDevice(KSM::DeviceFramework::CUDA));
    // Wine's device makes no shared fence for CUDA to import.
    const ComPtr<SharingDevice> sharing = MakeSharingDevice(d3d12Device);
    DirectXFrameDisplayTestAccess::UseD3D12Device(*display, ComPtr<ID3D12Device>(sharing.Get()));
    const auto cuda = std::make_shared<ScriptedDevice>(KSM::DeviceFramework::CUDA);
    // The test relies on the display using this same wrapper when it waits for this device. The
    // fence taken from it has to be the one the direct queue waits on, or signalling it below
    // would release nothing.
    const auto wrapper = context->CreateKSMDeviceWrapper(cuda, ComPtr<ID3D12Device>(sharing.Get()));
    ASSERT_TRUE(wrapper);
    const FenceRelease release{wrapper->GetFence()};

    EXPECT_EQ(DirectXFrameDisplayTestAccess::WaitForComputeWork(*display, cuda), 0);
    // The first value signalled for a new wrapper is 1. The CUDA entry only records it, so the
    // fence itself has not moved and the queue's wait is still open.
    EXPECT_EQ(StandInCuda::signalledValue, 1u);
    ASSERT_EQ(cuda->stream->events.size(), 1u);
    EXPECT_EQ(cuda->stream->events[0]->hostWaits, 0) << "the GPU waits, not the host";
    const auto direct = context->GetCommandQueue(D3D12_COMMAND_LIST_TYPE_DIRECT);
    std::uint64_t after = 0;
    // This signal is queued behind the wait, so its value can complete only after the wait has
    // ended. That makes it a probe for whether the queue is held.
    ASSERT_EQ(direct->Signal(after), 0);
    // Gives a queue that is not waiting time to complete the probe. Without the pause, the check
    // below could pass merely because the queue had not got there yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(direct->IsFenceValueCompleted(after), VTL::DirectXCommandQueue::kFenceValuePending);
    // The test does what the driver would do and brings the fence to the recorded value. The wait
    // below has a limit, so a queue that stays blocked fails the test and does not hang it.
    ASSERT_TRUE(SUCCEEDED(wrapper->GetFence()->Signal(StandInCuda::signalledValue)));
    EXPECT_EQ(direct->WaitForFenceValue(after, 5000), 0);
}

TEST_F(SharingRouteTest, WithoutAGPUWaitTheHostWaitsForTheComputeWork)
{
    MakeDisplay(KSM::testing::CreateTestDevice(KSM::DeviceFramework::CUDA));
    const ComPtr<SharingDevice> sharing = MakeSharingDevice(d3d12Device);
    DirectXFrameDisplayTestAccess::UseD3D12Device(*display, ComPtr<ID3D12Device>(sharing.Get()));
    struct Case {
        const char* name;
        KSM::DeviceFramework framework;
        CUresult signalResult;
        const char* trace;
    };
    // Each row takes away the GPU wait in another way: a signal that fails, an event that cannot
    // be signalled after, and a framework that has no wrapper. The last one expects no particular
    // trace, hence the null.
    const Case cases[] = {
        {"the CUDA signal failed", KSM::DeviceFramework::CUDA, CUDA_ERROR_LAUNCH_FAILED,
         "[DirectX] Error: cuSignalExternalSemaphoresAsync failed:"},
        // OpenCL signals from the event's completion callback, which needs a native event.
        {"no OpenCL event to signal after", KSM::DeviceFramework::OpenCL, CUDA_SUCCESS,
         "[DirectX] Error: no compute event to signal."},
        {"no wrapper for the framework", KSM::DeviceFramework::Vulkan, CUDA_SUCCESS, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandInCuda::signalResult = c.signalResult;
        // A new device for each row starts with an empty event list, so the counts below belong to
        // this row alone.
        const auto device = std::make_shared<ScriptedDevice>(c.framework);
        SkipTraces();
        // Falling back to the host is not an error for the caller: the result is still 0, and only
        // the trace and the host wait tell the two ways apart.
        EXPECT_EQ(DirectXFrameDisplayTestAccess::WaitForComputeWork(*display, device), 0);
        ASSERT_EQ(device->stream->events.size(), 1u);
        EXPECT_EQ(device->stream->events[0]->hostWaits, 1);
        if (c.trace) {
            const std::vector<std::string> traces = TakeTraces();
            ASSERT_FALSE(traces.empty());
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. The text after the prefix, such as the driver's error, is left open.
            EXPECT_EQ(traces[0].rfind(c.trace, 0), 0u) << traces[0];
        }
    }
}

// ---- Shared buffer layout --------------------------------------------------------------------

TEST_F(SharingRouteTest, SharedBuffersHoldEveryRowTheConversionWritesAndTheCopyTakesTheDrawnRows)
{
    MakeDisplay(KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL));
    // The two formats are treated differently: with a single field chosen, the unlisted one is
    // laid out for every second row, while the listed one is laid out as a whole frame.
    const qivmediatypes::PixelFormat listed = qivmediatypes::kPixelFormat_4444_32f;
    const qivmediatypes::PixelFormat unlisted = qivmediatypes::kPixelFormat_BGRA_4444_8u;
    const MVN::FieldType progressive = MVN::kFieldType_Progressive, upper = MVN::kFieldType_UpperFieldFirst,
                         lower = MVN::kFieldType_LowerFieldFirst;
    struct Case {
        const char* name;
        std::uint32_t width;
        std::uint32_t height;
        DXGI_FORMAT format;
        qivmediatypes::PixelFormat frameFormat;
        // Differs from the texture's height when a single field is drawn: a frame of 1080 rows
        // goes with a texture of 540. The buffer size follows the frame, the copy follows the
        // texture.
        int frameHeight;
        MVN::FieldType fieldType;
        // 0 and 1 choose the first and the second field in the order given by the field type, so
        // with the lower field first, field 0 starts at the second row. 2 draws the rows as
        // stored.
        std::uint32_t fieldDisplay;
        std::uint64_t rowPitch;
        std::uint64_t size;
        std::uint64_t copyOffset;
        std::uint64_t copyRowPitch;
    };
    // Size is row pitch times frame rows: 1920 pixels of 4 bytes are 7680, and 1080 such rows
    // 8294400. 1918 pixels need 7672 bytes, rounded up to 7680. For a single field the copy's
    // pitch doubles to 15360, and its offset is 0 or one row; 7680 is already a multiple of 512,
    // so those rows need no widening.
    const Case cases[] = {
        {"1080 rows of 10 bits", 1920, 1080, DXGI_FORMAT_R10G10B10A2_UNORM, listed, 1080, progressive, 2, 7680, 8294400,
         0, 7680},
        // Footprint rows are aligned to 256 bytes.
        {"1918 pixels wide", 1918, 1080, DXGI_FORMAT_R8G8B8A8_UNORM, listed, 1080, progressive, 2, 7680, 8294400, 0,
         7680},
        {"half floats", 64, 32, DXGI_FORMAT_R16G16B16A16_FLOAT, listed, 32, progressive, 2, 512, 16384, 0, 512},
        // A single field's texture is half the frame's height; the conversion writes all of it
        // and the copy takes every second row from the field's first.
        {"upper first, field 0", 1920, 540, DXGI_FORMAT_R8G8B8A8_UNORM, unlisted, 1080, upper, 0, 7680, 8294400, 0,
         15360},
        {"upper first, field 1", 1920, 540, DXGI_FORMAT_R8G8B8A8_UNORM, unlisted, 1080, upper, 1, 7680, 8294400, 7680,
         15360},
        {"lower first, field 0", 1920, 540, DXGI_FORMAT_R8G8B8A8_UNORM, unlisted, 1080, lower, 0, 7680, 8294400, 7680,
         15360},
        {"lower first, field 1", 1920, 540, DXGI_FORMAT_R8G8B8A8_UNORM, unlisted, 1080, lower, 1, 7680, 8294400, 0,
         15360},
        // The second field starts on a 512-byte boundary: 64 pixels of 4 bytes take 512-byte rows.
        {"narrow second field", 64, 18, DXGI_FORMAT_R8G8B8A8_UNORM, unlisted, 37, upper, 1, 512, 18944, 512, 1024},
        // Fields drawn as stored, and listed formats, are whole frames.
        {"fields drawn as stored", 64, 36, DXGI_FORMAT_R8G8B8A8_UNORM, unlisted, 36, upper, 2, 256, 9216, 0, 256},
        {"a listed format with fields", 64, 36, DXGI_FORMAT_R8G8B8A8_UNORM, listed, 36, upper, 0, 256, 9216, 0, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const D3D12_RESOURCE_DESC description = Texture2DDesc(c.width, c.height, c.format);
        const auto texture =
            VTL::CreateDirectXTexture(d3d12Device, &description, D3D12_RESOURCE_STATE_COMMON, nullptr, L"");
        ASSERT_TRUE(texture);
        const auto frame = qivcore::allocator::MakeShared<StubComputeFrame>(c.frameFormat, c.width, c.frameHeight);
        frame->SetFieldType(c.fieldType);
        // For the second field of 1080 rows the copy ends at 7680 + 539 * 15360 + 7680 = 8294400,
        // exactly the buffer's size. One more row or a larger offset would read past the end,
        // which the last check below guards.
        const auto layout = DirectXFrameDisplayTestAccess::LayOut(*display, *texture, FrameRef(frame), c.fieldDisplay);
        EXPECT_EQ(layout.rowPitch, c.rowPitch);
        EXPECT_EQ(layout.size, c.size);
        EXPECT_EQ(layout.copyOffset, c.copyOffset);
        EXPECT_EQ(layout.copyRowPitch, c.copyRowPitch);
        // The texture's last row lies within the buffer.
        EXPECT_LE(layout.copyOffset + (c.height - 1) * layout.copyRowPitch + c.width * VTLTest::BytesPerPixel(c.format),
                  layout.size);
    }
}

// ---- OpenCL sharing functions ----------------------------------------------------------------

TEST(OpenCLD3D11Sharing, NVIDIADevicesUseTheVendorsNamesAndOthersTheKhronosNames)
{
    const struct {
        KSM::DeviceVendor vendor;
        const char* acquire;
        const char* release;
    } cases[] = {
        {KSM::DeviceVendor::NVIDIA, "clEnqueueAcquireD3D11ObjectsNV", "clEnqueueReleaseD3D11ObjectsNV"},
        {KSM::DeviceVendor::AMD, "clEnqueueAcquireD3D11ObjectsKHR", "clEnqueueReleaseD3D11ObjectsKHR"},
        {KSM::DeviceVendor::Intel, "clEnqueueAcquireD3D11ObjectsKHR", "clEnqueueReleaseD3D11ObjectsKHR"},
        {KSM::DeviceVendor::Other, "clEnqueueAcquireD3D11ObjectsKHR", "clEnqueueReleaseD3D11ObjectsKHR"},
    };
    for (const auto& c : cases) {
        // The vendor is an enumeration, so it is cast to a number that the trace can print.
        SCOPED_TRACE(static_cast<int>(c.vendor));
        const VTL::OpenCLD3D11SharingNames names = VTL::GetOpenCLD3D11SharingNames(c.vendor);
        // Compares the characters; comparing the pointers would depend on where the strings are
        // stored.
        EXPECT_STREQ(names.acquire, c.acquire);
        EXPECT_STREQ(names.release, c.release);
    }
}

TEST(OpenCLD3D11Sharing, PoCLUnderWineOffersNeitherFunction)
{
    const auto openCL = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
    ASSERT_TRUE(openCL && openCL->IsInitialized());
    // Both sets of names are looked up on the same platform, whatever its real vendor, so neither
    // spelling may be found.
    for (KSM::DeviceVendor vendor : {KSM::DeviceVendor::NVIDIA, KSM::DeviceVendor::Other}) {
        const VTL::OpenCLD3D11SharingFunctions functions =
            VTL::FindOpenCLD3D11SharingFunctions(openCL->GetOpenCLPlatform(), vendor);
        EXPECT_FALSE(functions.acquire);
        EXPECT_FALSE(functions.release);
    }
}

// Stand-in sharing functions that record the order of calls.
struct StandInSharing {
    // One list for the acquire, the conversion and the release, so that their order can be
    // compared as a whole. The test's conversion lambda adds its own entry.
    static inline std::vector<std::string> calls;
    static inline cl_int acquireResult = CL_SUCCESS;
    static inline cl_int releaseResult = CL_SUCCESS;
    // The object the last Acquire accepted, kept so that Release can tell whether it is given the
    // same one back.
    static inline _cl_mem* objectSeen = nullptr;

    static cl_int CL_API_CALL Acquire(_cl_command_queue*, cl_uint count, _cl_mem* const* objects, cl_uint waitCount,
                                      _cl_event* const*, _cl_event** event)
    {
        calls.push_back("acquire");
        // Only a call for one object, with no wait list and no event, is remembered. Anything else
        // leaves null, so a later Release is recorded as being of another object and the
        // comparison of calls fails.
        objectSeen = count == 1 && waitCount == 0 && !event ? objects[0] : nullptr;
        return acquireResult;
    }
    static cl_int CL_API_CALL Release(_cl_command_queue*, cl_uint count, _cl_mem* const* objects, cl_uint,
                                      _cl_event* const*, _cl_event**)
    {
        // A wrong object does not fail here but changes the recorded text, which then shows up in
        // the test's expected list.
        calls.push_back(count == 1 && objects[0] == objectSeen ? "release" : "release of another object");
        return releaseResult;
    }
};

TEST(OpenCLD3D11Sharing, TheBufferGoesBackToDirect3D11WheneverOpenCLTookIt)
{
    const std::string acquireFailed = "[DirectX] Error: CL Interop - Acquire DX-CL Memory failed:CL_INVALID_MEM_OBJECT";
    const std::string convertFailed = "[DirectX] Error: failed to copy from cl frame to d3d11CL buffer.";
    const std::string releaseFailed = "[DirectX] Error: CL Interop - Release DX-CL Memory failed:CL_OUT_OF_RESOURCES";
    struct Case {
        const char* name;
        cl_int acquire;
        std::int32_t converted;
        cl_int release;
        std::int32_t expected;
        std::vector<std::string> calls;
        std::vector<std::string> traces;
    };
    // Once acquired, the buffer is released even if the conversion fails; after a failed acquire
    // there is neither a conversion nor a release. If conversion and release both fail, both are
    // traced, but the conversion's -30 is the result, as it came first.
    const Case cases[] = {
        {"all succeed", CL_SUCCESS, 0, CL_SUCCESS, 0, {"acquire", "convert", "release"}, {}},
        {"conversion failed", CL_SUCCESS, -30, CL_SUCCESS, -30, {"acquire", "convert", "release"}, {convertFailed}},
        {"acquire failed", CL_INVALID_MEM_OBJECT, 0, CL_SUCCESS, VTL::INTEROP_FAILED, {"acquire"}, {acquireFailed}},
        {"release failed", CL_SUCCESS, 0, CL_OUT_OF_RESOURCES, VTL::INTEROP_FAILED, {"acquire", "convert", "release"},
         {releaseFailed}},
        {"conversion and release failed", CL_SUCCESS, -30, CL_OUT_OF_RESOURCES, -30,
         {"acquire", "convert", "release"}, {convertFailed, releaseFailed}},
    };
    // Only an identity to compare, never dereferenced. It must not be null, because null is what
    // Acquire stores for a call it does not accept.
    auto* const memory = reinterpret_cast<_cl_mem*>(std::uintptr_t(0xC1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Created inside the loop, so each row collects only its own traces.
        TraceCapture traces;
        StandInSharing::calls.clear();
        StandInSharing::acquireResult = c.acquire;
        StandInSharing::releaseResult = c.release;
        const VTL::OpenCLD3D11SharingFunctions functions{&StandInSharing::Acquire, &StandInSharing::Release};
        // The queue may be null because neither sharing function looks at it. The lambda records
        // that it ran and answers the row's result, so a conversion before the acquire or after
        // the release would show in the order.
        const std::int32_t result = VTL::ConvertWhileOpenCLHoldsBuffer(functions, nullptr, memory, [&] {
            StandInSharing::calls.push_back("convert");
            return c.converted;
        });
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(StandInSharing::calls, c.calls);
        // These tests have no fixture and so no TakeTraces; the line ends are removed here in the
        // same way before the texts are compared.
        std::vector<std::string> texts = traces.Texts();
        for (std::string& text : texts)
            if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
                text.resize(text.size() - 2);
        EXPECT_EQ(texts, c.traces);
    }
}

} // namespace
} // namespace VTLTest
