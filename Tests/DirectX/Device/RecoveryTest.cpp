// Device-removal recovery of the shared context on Wine's device, with the test's thread as the
// main thread. A removal is injected through the device's removed reason.
#include "ContextTestSupport.h"

#include "DirectX/Device/DirectXAnalytics.h"
#include "DirectX/Commands/DirectXCommandQueue.h"
#include "DirectX/Device/DirectXContextMessages.h"
#include "DirectX/Device/DirectXDescriptorBlocks.h"
#include "ResultCodeNames.h"

#include "Kestrum/Kestrum.h"
#include "Mervane/TestControls.h"
#include "Tallyon/TestControls.h"

#include "qivcore/TestControls.h"
#include "qivcore/debug.h"
#include "qivcore/string.h"

#include <gtest/gtest.h>

#include <dxgi1_6.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace {

using Microsoft::WRL::ComPtr;
using VTL::DirectXContext;
using VTLTest::MessageRecorder;
using VTLTest::PumpUntil;
using VTLTest::TrailString;
using VTLTest::TrailsNamed;
using VTLTest::Worker;
using Clock = std::chrono::steady_clock;

const std::uint32_t kContextChanged = VTL::DirectXContextChanged::StaticMessageID();
// As a signed 32-bit value this HRESULT (0x887A0005) is -2005270523, and that is the form in which
// the analytics checks below expect it.
constexpr HRESULT kRemoved = DXGI_ERROR_DEVICE_REMOVED;

// Keeps the history's order, so comparing the result with a whole vector checks the sequence and
// the number of markers at once. Such a comparison needs a history without markers from an earlier
// recovery.
std::vector<std::string> GpuTdrMarkers()
{
    std::vector<std::string> values;
    for (const auto& marker : qivcore::testing::GetTrailMarkerHistory())
        if (marker.first == "gpu-tdr")
            values.push_back(marker.second);
    return values;
}

// The two string types differ in their allocator, so the text is copied through its iterators
// before the conversion.
std::string Narrow(const qivcore::allocator::RecycledWString& text)
{
    return qivcore::string::UTF16toStdString(std::wstring(text.begin(), text.end()));
}

// Members are destroyed in reverse order, so the fixture's reference to the context goes before
// the main-thread scope does. The scope is already in place when SetUp creates the context.
// Because the fixture holds its own reference, a test can still inspect the object after the
// shared instance has been dropped.
class DirectXContextRecovery : public VTLTest::DirectXContextTest {
protected:
    void SetUp() override
    {
        DirectXContextTest::SetUp();
        // Passing true creates the instance if there is none. The tests pass false where they only
        // want to know whether one exists.
        context = DirectXContext::GetInstance(true);
        ASSERT_TRUE(context);
        // Cleared after the context is created, so that the exact counts in the tests cover the
        // recovery and not the initialisation.
        qivcore::testing::ClearTraces();
        qivcore::testing::ClearTrails();
        Tallyon::testing::ClearAnalyticsCalls();
    }

    // Runs the recovery on a worker, as the display thread would, and pumps until it is done.
    void RecoverOnWorker()
    {
        // A recovery off the main thread blocks until the main thread has run its broadcast.
        // Waiting here without pumping would leave both threads waiting for each other, so the
        // pump has to run until the worker is done.
        Worker worker([this] { context->HandleDeviceRemoval(); });
        ASSERT_TRUE(PumpUntil([&] { return worker.Done(); }));
    }

    VTLTest::MainThreadScope mainThread;
    qivcore::classref::InterfaceRef<DirectXContext> context;
};

TEST_F(DirectXContextRecovery, AValidContextIsLeftAlone)
{
    // Holding a reference keeps the device alive, so its address cannot be reused and the pointer
    // comparison at the end is meaningful.
    const ComPtr<ID3D12Device> device = context->GetD3D12Device();
    MessageRecorder recorder;
    RecoverOnWorker();

    const auto trails = TrailsNamed("GPU Timeout");
    ASSERT_EQ(trails.size(), 1u);
    EXPECT_EQ(TrailString(trails[0], "reason"), "device removal handling skipped");
    EXPECT_EQ(TrailString(trails[0], "deviceValid"), "true");
    EXPECT_EQ(TrailString(trails[0], "adapterValid"), "true");
    // The skipped case is logged by HandleDeviceRemoval itself; a real removal leaves its trail
    // under LogTDREvent instead.
    EXPECT_EQ(TrailString(trails[0], "function"), "VTL::DirectXContext::HandleDeviceRemoval");
    EXPECT_EQ(TrailString(trails[0], qivcore::debug::murlo::kCheckpointLevel), "debug");
    EXPECT_TRUE(GpuTdrMarkers().empty());
    EXPECT_TRUE(Tallyon::testing::GetAnalyticsCalls("LogTDREvent").empty());
    // The condition is never true, so this pumps for the full 50 ms and gives a message sent by
    // mistake the time to arrive before the recorder is checked.
    VTLTest::PumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(recorder.Messages().empty());
    EXPECT_EQ(context->GetD3D12Device().Get(), device.Get());
}

TEST_F(DirectXContextRecovery, RemovalRunsTheWholeSequenceOnTheSameObject)
{
    const ComPtr<ID3D12Device> oldDevice = context->GetD3D12Device();
    // What the listeners see when the change reaches them: the old device is still there.
    MessageRecorder recorder([&] { return context->GetD3D12Device().Get() == oldDevice.Get(); });
    // The recorder has to exist before the recovery starts, since its probe is evaluated at the
    // moment the message is delivered.
    context->InjectDeviceRemovalForTesting(kRemoved);
    RecoverOnWorker();

    const auto messages = recorder.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, kContextChanged);
    EXPECT_TRUE(messages[0].onMainThread);
    EXPECT_TRUE(messages[0].probe) << "the change arrived after re-initialisation";

    // The recovery re-initialises the existing object instead of replacing it, so references held
    // elsewhere stay usable and lead to the new device.
    EXPECT_EQ(DirectXContext::GetInstance(false).get(), context.get());
    const ComPtr<ID3D12Device> newDevice = context->GetD3D12Device();
    ASSERT_TRUE(newDevice);
    // The old device is still referenced here, so a different address proves a different device.
    EXPECT_NE(newDevice.Get(), oldDevice.Get());
    EXPECT_TRUE(context->IsDeviceValid());
    EXPECT_TRUE(context->IsAdapterValid());
    // A new device alone is not enough: the shader blobs and the command queues must be available
    // again too.
    EXPECT_TRUE(context->GetShaderBlob(3));
    EXPECT_TRUE(context->GetCommandQueue(D3D12_COMMAND_LIST_TYPE_COPY));

    EXPECT_EQ(GpuTdrMarkers(), (std::vector<std::string>{"detected", "recovered"}));
    const auto tdr = TrailsNamed("GPU Timeout");
    // One name is the beginning of the other, so a count of one also shows that trails are matched
    // by their whole name.
    ASSERT_EQ(tdr.size(), 1u);
    EXPECT_EQ(TrailString(tdr[0], "reason"), KSM::GetDirectXErrorString(kRemoved));
    EXPECT_EQ(TrailString(tdr[0], "device"), "NVIDIA GeForce GTX 470");
    EXPECT_EQ(TrailString(tdr[0], "function"), "VTL::DirectXContext::LogTDREvent");
    const auto recovery = TrailsNamed("GPU Timeout Recovery");
    ASSERT_EQ(recovery.size(), 1u);
    // The colon is part of the key.
    EXPECT_EQ(TrailString(recovery[0], "result:"), VTL::ErrorCodeToString(VTL::SUCCESS));

    const auto tdrCalls = Tallyon::testing::GetAnalyticsCalls("LogTDREvent");
    ASSERT_EQ(tdrCalls.size(), 1u);
    // The code is widened with its sign. Going through an unsigned type would give 2289696773
    // instead of -2005270523 and the comparison would fail.
    EXPECT_EQ(std::get<std::int64_t>(tdrCalls[0].values.at(0)), static_cast<std::int32_t>(kRemoved));
    EXPECT_EQ(std::get<std::string>(tdrCalls[0].values.at(1)), Narrow(VTL::Win32ErrorToString(kRemoved)));
    const auto recoveryCalls = Tallyon::testing::GetAnalyticsCalls("LogTDRRecovery");
    ASSERT_EQ(recoveryCalls.size(), 1u);
    EXPECT_EQ(std::get<std::int64_t>(recoveryCalls[0].values.at(0)), VTL::SUCCESS);

    // Only the beginning is compared, because the reason follows it. The next two texts are
    // compared whole, including the space before the first one's line break.
    EXPECT_EQ(VTLTest::CountTracesStartingWith("[DirectX] Error: device removed due to "), 1);
    EXPECT_EQ(VTLTest::CountTraces("[DirectX] Info: attempting to recover from device removal. \r\n"), 1);
    EXPECT_EQ(VTLTest::CountTraces("[DirectX] Info: DirectXContext recovered from device removal.\r\n"), 1);
}


TEST_F(DirectXContextRecovery, TheNewDeviceGetsNewDescriptorHeapsWhileOldBlocksKeepTheirOwn)
{
    constexpr std::uint32_t kBlockSize = 32;
    ComPtr<ID3D12Device> oldDevice = context->GetD3D12Device();
    HRESULT hr = E_FAIL;
    // The first block of a type brings its heap into being, which is why the heap can be fetched
    // right after this.
    VTL::DirectXDescriptorBlock oldBlock =
        context->AcquireDescriptorBlock(oldDevice, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, kBlockSize, hr);
    ASSERT_TRUE(oldBlock) << std::hex << hr;
    std::shared_ptr<VTL::DirectXDescriptorBlocks> oldHeap =
        context->GetDescriptorBlocksForTesting(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    ASSERT_TRUE(oldHeap);
    // Counted while oldBlock is still taken, so returning that block must raise the number by
    // exactly one.
    const std::uint32_t freeBefore = oldHeap->GetFreeBlockCount();

    context->InjectDeviceRemovalForTesting(kRemoved);
    RecoverOnWorker();
    const ComPtr<ID3D12Device> newDevice = context->GetD3D12Device();
    ASSERT_TRUE(newDevice);
    ASSERT_NE(newDevice.Get(), oldDevice.Get());

    // The recovery let go of the old device's heap; the block still holds it.
    EXPECT_FALSE(context->GetDescriptorBlocksForTesting(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV));
    EXPECT_EQ(oldBlock.GetHeap().Get(), oldHeap->GetHeap().Get());
    // The block goes back to the heap it came from, although the context no longer knows that
    // heap.
    oldBlock.Reset();
    EXPECT_EQ(oldHeap->GetFreeBlockCount(), freeBefore + 1);
    oldHeap.reset();
    oldDevice.Reset();

    VTL::DirectXDescriptorBlock newBlock =
        context->AcquireDescriptorBlock(newDevice, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, kBlockSize, hr);
    ASSERT_TRUE(newBlock) << std::hex << hr;
    ComPtr<ID3D12Device> heapDevice;
    // A descriptor heap reports the device that created it, which shows directly that the new
    // block does not come from a leftover heap.
    ASSERT_EQ(newBlock.GetHeap()->GetDevice(IID_PPV_ARGS(&heapDevice)), S_OK);
    EXPECT_EQ(heapDevice.Get(), newDevice.Get());
    const std::shared_ptr<VTL::DirectXDescriptorBlocks> newHeap =
        context->GetDescriptorBlocksForTesting(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    ASSERT_TRUE(newHeap);
    // A fresh heap has all its blocks free except the one just taken.
    EXPECT_EQ(newHeap->GetFreeBlockCount(), DirectXContext::kDescriptorBlockCount - 1);
}
TEST_F(DirectXContextRecovery, AFailedReinitialisationDropsTheInstance)
{
    // The compute device goes away while the listeners react, so re-initialisation finds none.
    MessageRecorder recorder([] {
        MVN::testing::SetGPUAccelerationAvailable(false);
        return true;
    });
    context->InjectDeviceRemovalForTesting(kRemoved);
    RecoverOnWorker();

    // The shared instance is gone, but the fixture's reference keeps the object alive, so the
    // following lines can check that it was emptied.
    EXPECT_FALSE(DirectXContext::GetInstance(false));
    EXPECT_FALSE(context->GetD3D12Device());
    EXPECT_EQ(context->GetVendor(), DirectXContext::kVendorNone);
    EXPECT_EQ(GpuTdrMarkers(), (std::vector<std::string>{"detected", "rec-failed"}));
    // The message carries two reasons: why the device was lost, and why the reset failed.
    EXPECT_EQ(VTLTest::CountTraces("[DirectX] Error: failed to reset directx context. \n - device removed reason: " +
                                   Narrow(VTL::Win32ErrorToString(kRemoved)) +
                                   " - reset failure reason : INVALID_KSM_DEVICE\r\n"),
              1);
    const auto recoveryCalls = Tallyon::testing::GetAnalyticsCalls("LogTDRRecovery");
    ASSERT_EQ(recoveryCalls.size(), 1u);
    EXPECT_EQ(std::get<std::int64_t>(recoveryCalls[0].values.at(0)), VTL::INVALID_KSM_DEVICE);
    // Only GetInstance records failed initialisations.
    EXPECT_EQ(DirectXContext::GetLastInitializeResult(), VTL::SUCCESS);

    MVN::testing::SetGPUAccelerationAvailable(true);
    // The same object comes back because the fixture still references it; creating the instance
    // again fills it anew.
    EXPECT_EQ(DirectXContext::GetInstance(true).get(), context.get());
    EXPECT_TRUE(context->GetD3D12Device());
}

TEST_F(DirectXContextRecovery, QueriesOnTheMainThreadDuringRecoveriesKeepWorking)
{
    const qivcore::geom::RectT<int> window{100, 100, 400, 300};
    // Atomic because the main thread and the extra worker both count.
    std::atomic<int> queries{0};
    // While a recovery runs, a getter may find nothing, so each result is tested before it is
    // used. The returned values are not checked: what counts is that no call crashes or hangs at
    // whatever point of the recovery it lands.
    const auto query = [&] {
        ComPtr<IDXGIOutput6> output;
        if (context->FindMostOverlappingOutput(window, output)) {
            float hertz = 0.0f;
            std::uint32_t colorSpace = 0;
            context->GetMonitorRefreshRate(output, hertz);
            context->GetMonitorColorSpace(output, colorSpace);
        }
        if (const auto device = context->GetD3D12Device())
            device->GetNodeCount();
        if (const auto queue = context->GetCommandQueue(D3D12_COMMAND_LIST_TYPE_DIRECT)) {
            UINT64 frequency = 0;
            queue->GetD3D12CommandQueue()->GetTimestampFrequency(&frequency);
        }
        if (const auto blob = context->GetShaderBlob(1))
            blob->GetBufferSize();
        if (const auto factory = context->GetDXGIFactory())
            factory->IsCurrent();
        VTL::DirectXAdapterInfo info;
        context->GetAdapterInfo(info);
        context->IsWindowOnHDRMonitor(window);
        ++queries;
    };
    // Less tracing keeps the rounds short.
    qivcore::testing::SetTraceLevel("Vistrel", 4);
    // This queries from inside the broadcast, while the recovery is waiting for it. If the
    // recovery held a lock that these getters need, the two would block each other here.
    MessageRecorder recorder([&] {
        query();
        return true;
    });
    std::atomic<bool> stop{false};
    // Queries without pause, so the calls fall at arbitrary points of the recoveries, the
    // re-initialisation included.
    Worker other([&] {
        while (!stop)
            query();
    });

    constexpr int kRounds = 5;
    for (int round = 0; round < kRounds; ++round) {
        context->InjectDeviceRemovalForTesting(kRemoved);
        Worker recovery([this] { context->HandleDeviceRemoval(); });
        // The pump lets the broadcast run, without which the recovery would not finish, and the
        // query in between competes with the recovery from the main thread.
        while (!recovery.Done()) {
            qivcore::testing::PumpMessagesFor(std::chrono::milliseconds(1));
            query();
        }
    }
    // Must come before the join, since the worker's loop ends only on this flag.
    stop = true;
    other.Join();

    EXPECT_EQ(recorder.Count(kContextChanged), kRounds);
    EXPECT_GT(queries.load(), kRounds);
    const auto markers = GpuTdrMarkers();
    // Each round leaves two markers, the detection and the outcome, so five rounds give ten.
    ASSERT_EQ(markers.size(), 2u * kRounds);
    EXPECT_EQ(markers.back(), "recovered");
    EXPECT_TRUE(context->IsDeviceValid());
    EXPECT_EQ(DirectXContext::GetInstance(false).get(), context.get());
}

TEST_F(DirectXContextRecovery, TwoRecoveriesAtOnceRunAsOne)
{
    MessageRecorder recorder;
    context->InjectDeviceRemovalForTesting(kRemoved);
    Worker first([this] { context->HandleDeviceRemoval(); });
    Worker second([this] { context->HandleDeviceRemoval(); });
    // Unpumped, one of them waits for its broadcast while the other waits for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Pumping lets the broadcast through; the thread that runs the recovery finishes and the one
    // that waited for it returns.
    ASSERT_TRUE(PumpUntil([&] { return first.Done() && second.Done(); }));

    // A second recovery would show up as a second broadcast and another pair of markers.
    EXPECT_EQ(recorder.Count(kContextChanged), 1);
    EXPECT_EQ(GpuTdrMarkers(), (std::vector<std::string>{"detected", "recovered"}));
    EXPECT_EQ(TrailsNamed("GPU Timeout Recovery").size(), 1u);
    EXPECT_TRUE(context->IsDeviceValid());
}

TEST_F(DirectXContextRecovery, ARecoveryThatWaitedForAFailedOneDoesNotStartAnother)
{
    // The first recovery's re-initialisation fails and leaves a context without a device, which
    // the waiting one would otherwise take for a new removal.
    MessageRecorder recorder([] {
        MVN::testing::SetGPUAccelerationAvailable(false);
        return true;
    });
    context->InjectDeviceRemovalForTesting(kRemoved);
    Worker first([this] { context->HandleDeviceRemoval(); });
    Worker second([this] { context->HandleDeviceRemoval(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(PumpUntil([&] { return first.Done() && second.Done(); }));

    // Had the waiting call taken the missing device for a new removal, there would be two
    // broadcasts and four markers.
    EXPECT_EQ(recorder.Count(kContextChanged), 1);
    EXPECT_EQ(GpuTdrMarkers(), (std::vector<std::string>{"detected", "rec-failed"}));
    EXPECT_FALSE(DirectXContext::GetInstance(false));
}

TEST_F(DirectXContextRecovery, TheMainThreadJoinsARecoveryThatWaitsForIt)
{
    MessageRecorder recorder;
    context->InjectDeviceRemovalForTesting(kRemoved);
    Worker display([this] { context->HandleDeviceRemoval(); });
    // Time for the display thread to reach its wait for the broadcast. This thread does not pump
    // meanwhile, so the message stays undelivered.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    // The display thread's recovery waits for this thread's broadcast; this thread's own call
    // must run it instead of waiting for the display thread.
    const auto start = Clock::now();
    context->HandleDeviceRemoval();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    display.Join();

    EXPECT_EQ(recorder.Count(kContextChanged), 1);
    EXPECT_EQ(GpuTdrMarkers(), (std::vector<std::string>{"detected", "recovered"}));
}

TEST_F(DirectXContextRecovery, ReinitialisationWaitsForTheBroadcastHoweverLateTheMainThreadRunsIt)
{
    // What the listeners see when the broadcast reaches them: the recovery has not replaced the
    // device yet, so they drop what they built on the old one first.
    std::vector<std::string> markersAtBroadcast;
    // The recorder's callback runs on the main thread, which also reads the vector afterwards, so
    // it needs no lock.
    MessageRecorder recorder([&] {
        markersAtBroadcast = GpuTdrMarkers();
        return true;
    });
    context->InjectDeviceRemovalForTesting(kRemoved);
    Worker display([this] { context->HandleDeviceRemoval(); });
    // The main thread is busy, without pumping, for longer than any short bound would wait.
    std::this_thread::sleep_for(std::chrono::seconds(7));
    EXPECT_FALSE(display.Done()) << "the recovery went on without the broadcast";
    // The detection is recorded before the wait and the outcome after it, so a lone first marker
    // shows exactly where the recovery stands.
    EXPECT_EQ(GpuTdrMarkers(), (std::vector<std::string>{"detected"}));

    ASSERT_TRUE(PumpUntil([&] { return display.Done(); }));
    EXPECT_EQ(recorder.Count(kContextChanged), 1);
    EXPECT_EQ(markersAtBroadcast, (std::vector<std::string>{"detected"}));
    EXPECT_EQ(GpuTdrMarkers(), (std::vector<std::string>{"detected", "recovered"}));
    EXPECT_TRUE(context->IsDeviceValid());
}

TEST_F(DirectXContextRecovery, AReleasedContextIsNotBroughtBackByARecovery)
{
    MessageRecorder recorder;
    // The fixture's reference keeps the object alive after the release, so the call below still
    // has a valid object to work on.
    DirectXContext::ReleaseInstance();
    qivcore::testing::ClearTraces();

    // On the main thread the broadcast runs at once.
    context->HandleDeviceRemoval();
    EXPECT_EQ(recorder.Count(kContextChanged), 1);
    // No device: no removed-reason message, and the reason reported is a generic failure.
    EXPECT_EQ(VTLTest::CountTracesStartingWith("[DirectX] Error: device removed due to "), 0);
    const auto tdrCalls = Tallyon::testing::GetAnalyticsCalls("LogTDREvent");
    ASSERT_EQ(tdrCalls.size(), 1u);
    // With no device to ask, the code is E_FAIL (0x80004005), expected as the signed value
    // -2147467259.
    EXPECT_EQ(std::get<std::int64_t>(tdrCalls[0].values.at(0)), static_cast<std::int32_t>(E_FAIL));
    // The attempt is still recorded as a pair of markers, ending in failure, and the checks below
    // confirm that no instance and no device came back.
    EXPECT_EQ(GpuTdrMarkers(), (std::vector<std::string>{"detected", "rec-failed"}));
    EXPECT_FALSE(DirectXContext::GetInstance(false));
    EXPECT_FALSE(context->GetD3D12Device());
}

} // namespace
