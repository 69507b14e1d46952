// The CUDA device wrapper and the shareable buffer against the test CUDA driver, installed in the
// Wine prefix's system folder for each test (so these tests run one at a time). Wine's Direct3D 12
// makes no shared handles; a device that hands out real handles stands in for that part.
#include "PipelineTestSupport.h"

#include "DirectXTestSupport.h"
#include "StandInDriverSettings.h"

#include "CudaDriverApi.h"
#include "DirectX/Interop/DirectXCUDADeviceWrapper.h"
#include "DirectX/Interop/DirectXShareableBuffer.h"

#include "Kestrum/Kestrum.h"

#include "qivcore/TestControls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace VTLTest {
namespace {

using Microsoft::WRL::ComPtr;

// Both the wrapper and the buffer report an ordinary failure with this one code; a full CUDA
// memory gets a code of its own, as the out-of-memory cases below show.
constexpr VTL::ResultCode kFailure = VTL::GENERIC_FAILURE;

// The folder comes back without a closing backslash, so a caller has to add one: a program at
// C:\t\a.exe gives C:\t.
std::wstring ExecutableFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L'\\'));
}

// GetSystemDirectoryW gives its path without a closing backslash, which is why the file name
// brings one. SetUp copies to this path and TearDown deletes it, so both must take it from here to
// mean the same file.
std::wstring SystemFolderDriver()
{
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder, length) + L"\\nvcuda.dll";
}

// Windows keeps a reference count for a loaded module, and several loads need as many FreeLibrary
// calls. The loop goes on until the name is no longer found. It gives up when FreeLibrary fails,
// because the handle would then be found again for ever.
void UnloadDriver()
{
    while (HMODULE module = GetModuleHandleW(L"nvcuda.dll"))
        if (!FreeLibrary(module))
            break;
}

// The environment variables through which a test chooses what the test driver answers. SetUp and
// TearDown clear them by walking this list, so a variable that is missing here would carry its
// answer over into the next test.
const wchar_t* const kResultVariables[] = {
    kStandInImportSemaphoreResultVariable, kStandInSignalSemaphoreResultVariable,
    kStandInDestroySemaphoreResultVariable, kStandInImportMemoryResultVariable,
    kStandInMappedBufferResultVariable,     kStandInDestroyMemoryResultVariable,
    kStandInMemFreeResultVariable,
};

// TotalInteropCalls adds up these entries, so a check for no calls covers just what is listed. The
// names are the exported ones, which is why the suffix of cuMemFree_v2 belongs to the string.
const char* const kInteropEntries[] = {
    "cuImportExternalSemaphore", "cuSignalExternalSemaphoresAsync", "cuDestroyExternalSemaphore",
    "cuImportExternalMemory",    "cuExternalMemoryGetMappedBuffer", "cuDestroyExternalMemory",
    "cuMemFree_v2",
};

// A trace record without its category, since TakeTraces has already filtered on that.
struct Traced {
    int level;
    std::string text;
};

// Each test gets a freshly loaded driver with its counters at zero, an empty trace store and two
// new devices. Wrappers and buffers are locals of the test bodies, so they are destroyed before
// TearDown takes the driver away, and their clean-up calls still reach it.
class CudaInteropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A null value deletes the variable. The environment belongs to the whole process, so an
        // answer left behind would change this test's results.
        for (const wchar_t* variable : kResultVariables)
            SetEnvironmentVariableW(variable, nullptr);
        // Unloading comes before the copy: Windows does not let the file of a loaded DLL be
        // overwritten, and a module still in memory would bring its old counters along.
        UnloadDriver();
        const std::wstring built = ExecutableFolder() + L"\\CudaStandIn\\Full\\nvcuda.dll";
        // FALSE allows an existing file to be replaced, so a driver that an interrupted run left
        // in the folder does not stop the tests.
        ASSERT_TRUE(CopyFileW(built.c_str(), SystemFolderDriver().c_str(), FALSE)) << "error " << GetLastError();
        // Entries taken from a driver that has since been unloaded would point into unmapped
        // memory, so the table is emptied before it is filled anew.
        VTL::GetCudaDriverApiTable() = VTL::CudaDriverApiTable{};
        ASSERT_EQ(VTL::InitCudaDriverApi(0, 12000), 0);
        // Init must have loaded the driver by now, as this looks the module up without loading it.
        // GetModuleHandleW adds no reference either, so there is nothing to release here.
        const HMODULE driver = GetModuleHandleW(L"nvcuda.dll");
        ASSERT_TRUE(driver);
        callCount_ = reinterpret_cast<StandInCallCountFunction>(GetProcAddress(driver, kStandInCallCountExport));
        lastSignalValue_ =
            reinterpret_cast<StandInLastSignalValueFunction>(GetProcAddress(driver, kStandInLastSignalValueExport));
        lastSignalStream_ =
            reinterpret_cast<StandInLastSignalStreamFunction>(GetProcAddress(driver, kStandInLastSignalStreamExport));
        liveObjects_ =
            reinterpret_cast<StandInLiveObjectCountFunction>(GetProcAddress(driver, kStandInLiveObjectCountExport));
        const auto reset = reinterpret_cast<StandInResetCallsFunction>(GetProcAddress(driver, kStandInResetCallsExport));
        ASSERT_TRUE(callCount_ && lastSignalValue_ && lastSignalStream_ && liveObjects_ && reset);
        // Counting starts after Init, so whatever Init itself called is not part of a test's
        // figures.
        reset();

        // The tests expect traces of levels 5 and 6, which a level of 10 lets through. What the
        // set-up traced is then dropped, so an empty list means that the test itself traced
        // nothing.
        qivcore::testing::SetTraceLevel("Vistrel", 10);
        qivcore::testing::ClearTraces();
        sharing = MakeSharingDevice();
        device = std::make_shared<ScriptedDevice>(KSM::DeviceFramework::CUDA);
    }

    // The order matters: first the table lets go of its pointers into the driver, then the driver
    // is unloaded, and last its file is deleted, which Windows refuses while the DLL is loaded.
    void TearDown() override
    {
        qivcore::testing::ResetTraceLevels();
        for (const wchar_t* variable : kResultVariables)
            SetEnvironmentVariableW(variable, nullptr);
        VTL::GetCudaDriverApiTable() = VTL::CudaDriverApiTable{};
        UnloadDriver();
        DeleteFileW(SystemFolderDriver().c_str());
    }

    // A result of 0 removes the variable instead of writing "0", so an unset variable stands for
    // success. Any other result is written in decimal, such as "999". The answer can be changed
    // between two calls of the same test.
    static void Answer(const wchar_t* variable, int result)
    {
        SetEnvironmentVariableW(variable, result ? std::to_wstring(result).c_str() : nullptr);
    }

    // The counter function lives in the driver, so this works from the end of SetUp until TearDown
    // unloads it.
    int Calls(const char* entry) const { return callCount_(entry); }
    int TotalInteropCalls() const
    {
        int total = 0;
        for (const char* entry : kInteropEntries)
            total += Calls(entry);
        return total;
    }
    // Objects that the driver has handed out and not yet taken back; 0 after a release or a failed
    // mapping shows that nothing was left behind.
    int LiveObjects() const { return liveObjects_(); }

    // Taking also clears the store, including records of other categories, so two calls in one
    // test return separate stretches of traces.
    static std::vector<Traced> TakeTraces()
    {
        std::vector<Traced> traced;
        for (const auto& record : qivcore::testing::GetTraces())
            if (record.category == "Vistrel")
                traced.push_back({record.level, record.text});
        qivcore::testing::ClearTraces();
        return traced;
    }

    // The wrapper comes back as null when it cannot be made, so the tests assert it before use.
    // The ComPtr built here adds its own reference to the device that the fixture goes on holding.
    std::shared_ptr<VTL::IDirectXKSMDeviceWrapper> MakeWrapper()
    {
        return VTL::DirectXCUDADeviceWrapper::Create(device, ComPtr<ID3D12Device>(sharing.Get()));
    }

    // Its handles list keeps a pair of handle and access mask for each shared handle it made, so a
    // test can ask later whether a handle is still open.
    ComPtr<SharingDevice> sharing;
    // The KSM device that the wrapper signals on. The wrapper does not keep it alive: a test that
    // resets this pointer makes the next Signal fail.
    std::shared_ptr<ScriptedDevice> device;
    StandInCallCountFunction callCount_ = nullptr;
    StandInLastSignalValueFunction lastSignalValue_ = nullptr;
    StandInLastSignalStreamFunction lastSignalStream_ = nullptr;
    StandInLiveObjectCountFunction liveObjects_ = nullptr;
};

// Uses the library's own text for a result, so the expected messages do not depend on its wording.
std::string Text(CUresult result)
{
    return KSM::GetCUDAErrorString(result);
}

TEST_F(CudaInteropTest, WineMakesNoSharedFence)
{
    EXPECT_FALSE(VTL::DirectXCUDADeviceWrapper::Create(device, VTLTest::TestDevice()));
    const std::vector<Traced> traces = TakeTraces();
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].level, 5);
    // rfind with start position 0 can match just at the beginning, so this is a starts-with test.
    // The error text behind the colon is left open.
    EXPECT_EQ(traces[0].text.rfind("[DirectX] Error: failed to create shared handle with d3d12 fence object: ", 0), 0u);
    EXPECT_EQ(TotalInteropCalls(), 0);
}

TEST_F(CudaInteropTest, SignalsRiseFromOneOnTheDevicesComputeStream)
{
    const auto wrapper = MakeWrapper();
    ASSERT_TRUE(wrapper);
    // Creating the wrapper makes the shared handle of the fence at once, while the import into
    // CUDA waits for the first signal.
    ASSERT_EQ(sharing->handles.size(), 1u);
    EXPECT_EQ(sharing->handles[0].second, static_cast<DWORD>(GENERIC_ALL));
    EXPECT_EQ(TotalInteropCalls(), 0) << "the semaphore is imported by the first Signal";

    const auto given = std::make_shared<CountingEvent>();
    // The second round passes no event, so the wrapper takes one from the stream. That is why one
    // event has been taken after three signals.
    for (std::uint64_t expected = 1; expected <= 3; ++expected) {
        std::uint64_t value = 0;
        // The caller's event or, when it gives none, the stream's: the signal goes on the stream.
        EXPECT_EQ(wrapper->Signal(expected == 2 ? nullptr : given, value), 0);
        EXPECT_EQ(value, expected);
        EXPECT_EQ(lastSignalValue_(), expected);
        EXPECT_EQ(lastSignalStream_(), device->stream->nativeHandle);
    }
    EXPECT_EQ(device->stream->eventsTaken, 1);
    // The import is kept for later signals: one import serves three of them.
    EXPECT_EQ(Calls("cuImportExternalSemaphore"), 1);
    EXPECT_EQ(Calls("cuSignalExternalSemaphoresAsync"), 3);
    EXPECT_TRUE(TakeTraces().empty());
}

// A failed import must not use up a fence value or leave the wrapper unusable. The value passed in
// as 42 comes back as 0, the last value signalled, and the retry then signals 1, not 2.
TEST_F(CudaInteropTest, AFailedImportIsTriedAgainByTheNextSignal)
{
    const auto wrapper = MakeWrapper();
    ASSERT_TRUE(wrapper);
    Answer(kStandInImportSemaphoreResultVariable, 999);
    std::uint64_t value = 42;
    EXPECT_EQ(wrapper->Signal(nullptr, value), kFailure);
    EXPECT_EQ(value, 0u);
    const std::vector<Traced> traces = TakeTraces();
    // Two layers report the same failure: the import at level 5 with CUDA's reason, then the
    // signal at level 6.
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[0].level, 5);
    EXPECT_EQ(traces[0].text, "[DirectX] Error: cuImportExternalSemaphore failed: " + Text(CUresult(999)) + "\r\n");
    EXPECT_EQ(traces[1].level, 6);
    EXPECT_EQ(traces[1].text, "[DirectX] Error: failed to create external cuda semaphore.\r\n");
    EXPECT_EQ(Calls("cuSignalExternalSemaphoresAsync"), 0);

    Answer(kStandInImportSemaphoreResultVariable, 0);
    EXPECT_EQ(wrapper->Signal(nullptr, value), 0);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(Calls("cuImportExternalSemaphore"), 2);
}

// The counter advances only when CUDA accepts the signal. The sequence is 1, then a refusal that
// reports 1 again, then 2, so no value is skipped that a waiter on the fence might be waiting for.
TEST_F(CudaInteropTest, AFailedSignalGivesTheLastValueAndItsValueComesNext)
{
    const auto wrapper = MakeWrapper();
    ASSERT_TRUE(wrapper);
    std::uint64_t value = 0;
    ASSERT_EQ(wrapper->Signal(nullptr, value), 0);
    Answer(kStandInSignalSemaphoreResultVariable, 1);
    EXPECT_EQ(wrapper->Signal(nullptr, value), kFailure);
    EXPECT_EQ(value, 1u);
    const std::vector<Traced> traces = TakeTraces();
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].level, 6);
    EXPECT_EQ(traces[0].text, "[DirectX] Error: cuSignalExternalSemaphoresAsync failed:" + Text(CUresult(1)) + "\r\n");
    Answer(kStandInSignalSemaphoreResultVariable, 0);
    EXPECT_EQ(wrapper->Signal(nullptr, value), 0);
    EXPECT_EQ(value, 2u);
}

TEST_F(CudaInteropTest, DestroyingAWrapperThatNeverSignalledCallsNoCuda)
{
    auto wrapper = MakeWrapper();
    ASSERT_TRUE(wrapper);
    // The handle's value is copied first, because the list and the wrapper are of no help once the
    // wrapper has closed it.
    const HANDLE handle = sharing->handles.at(0).first;
    ASSERT_TRUE(IsOpenHandle(handle));
    wrapper->NotifyDeviceChanged();
    wrapper.reset();
    // The handle is closed although no semaphore was ever imported, and without an import there is
    // nothing for CUDA to destroy.
    EXPECT_FALSE(IsOpenHandle(handle));
    EXPECT_EQ(TotalInteropCalls(), 0);
    EXPECT_TRUE(TakeTraces().empty());
}

// Two signals with different events show that the destructor waits on the host for the latest
// event and leaves the earlier one alone. The second round lets CUDA refuse the destruction: the
// handle must be closed all the same, with one trace.
TEST_F(CudaInteropTest, DestructionWaitsForTheLastEventAndDestroysTheSemaphore)
{
    for (int destroyResult : {0, 400}) {
        SCOPED_TRACE(destroyResult);
        Answer(kStandInDestroySemaphoreResultVariable, destroyResult);
        auto wrapper = MakeWrapper();
        ASSERT_TRUE(wrapper);
        const auto first = std::make_shared<CountingEvent>();
        const auto last = std::make_shared<CountingEvent>();
        std::uint64_t value = 0;
        ASSERT_EQ(wrapper->Signal(first, value), 0);
        ASSERT_EQ(wrapper->Signal(last, value), 0);
        // The sharing device lives through both rounds and gathers their handles, so this round's
        // handle is the last one. The call counters run on as well, hence the comparison with a
        // count taken before.
        const HANDLE handle = sharing->handles.back().first;
        const int destroyed = Calls("cuDestroyExternalSemaphore");
        wrapper.reset();
        EXPECT_EQ(first->hostWaits, 0);
        EXPECT_EQ(last->hostWaits, 1);
        EXPECT_EQ(Calls("cuDestroyExternalSemaphore"), destroyed + 1);
        EXPECT_FALSE(IsOpenHandle(handle));
        const std::vector<Traced> traces = TakeTraces();
        if (destroyResult == 0) {
            EXPECT_TRUE(traces.empty());
            EXPECT_EQ(LiveObjects(), 0);
        } else {
            ASSERT_EQ(traces.size(), 1u);
            EXPECT_EQ(traces[0].level, 6);
            EXPECT_EQ(traces[0].text,
                      "[DirectX] Error: cuDestroyExternalSemaphore failed: " + Text(CUresult(400)) + "\r\n");
        }
    }
}

// Both refusals happen before the semaphore is imported, so not even the import is counted. The
// last value, 0, is given back in place of 42.
TEST_F(CudaInteropTest, NoEventOrNoStreamFailsCleanly)
{
    const auto wrapper = MakeWrapper();
    ASSERT_TRUE(wrapper);
    device->stream->givesEvents = false;
    std::uint64_t value = 42;
    EXPECT_EQ(wrapper->Signal(nullptr, value), kFailure);
    EXPECT_EQ(value, 0u);
    // A stream without a native handle would be CUDA's default stream, not the device's.
    device->stream->givesEvents = true;
    device->stream->nativeHandle = nullptr;
    EXPECT_EQ(wrapper->Signal(std::make_shared<CountingEvent>(), value), kFailure);
    EXPECT_EQ(TotalInteropCalls(), 0);
    int traced = 0;
    // Each match adds 1 and any other trace adds 0, so further messages would not disturb the
    // count of two.
    for (const Traced& t : TakeTraces())
        traced += t.level == 6 && t.text == "[DirectX] Error: no compute event to signal.\r\n";
    EXPECT_EQ(traced, 2);
}

TEST_F(CudaInteropTest, AWrapperWhoseDeviceIsGoneCallsNothing)
{
    auto wrapper = MakeWrapper();
    ASSERT_TRUE(wrapper);
    const auto event = std::make_shared<CountingEvent>();
    std::uint64_t value = 0;
    ASSERT_EQ(wrapper->Signal(event, value), 0);
    // This was the last strong reference, so the device is really gone from here on.
    device.reset();
    const int calls = TotalInteropCalls();
    value = 42;
    EXPECT_EQ(wrapper->Signal(event, value), kFailure);
    // Unlike the other failures, this one leaves the caller's value untouched.
    EXPECT_EQ(value, 42u);
    wrapper->NotifyDeviceChanged();
    wrapper.reset();
    // With the device gone the destructor skips the wait for the last event, but it still destroys
    // the imported semaphore, which accounts for the one extra call.
    EXPECT_EQ(event->hostWaits, 0);
    EXPECT_EQ(TotalInteropCalls(), calls + 1) << "only the semaphore's destruction";
}

TEST_F(CudaInteropTest, EmptyDriverSlotsFailTheCallsInsteadOfCrashing)
{
    const auto wrapper = MakeWrapper();
    auto buffer = VTL::CreateDirectXShareableBuffer(ComPtr<ID3D12Device>(sharing.Get()), 4096,
                                                    D3D12_RESOURCE_STATE_COPY_SOURCE, false, L"");
    ASSERT_TRUE(wrapper && buffer);
    // The table is emptied only after both objects exist, so they meet the missing entries on
    // first use. The driver stays loaded, and the test's own counters still work because they do
    // not go through the table.
    VTL::GetCudaDriverApiTable() = VTL::CudaDriverApiTable{};
    std::uint64_t value = 0;
    EXPECT_EQ(wrapper->Signal(nullptr, value), kFailure);
    EXPECT_EQ(buffer->MapToCUDA(), kFailure);
    EXPECT_EQ(buffer->GetCUDADevicePointer(), 0u);
    const std::vector<Traced> traces = TakeTraces();
    ASSERT_FALSE(traces.empty());
    // A missing entry is reported like a result of the call itself, so the ordinary failure path
    // handles it. Only the first trace is compared, as the buffer adds messages of its own.
    EXPECT_EQ(traces[0].text, "[DirectX] Error: cuImportExternalSemaphore failed: " +
                                  Text(VTL::kCudaDriverEntryMissing) + "\r\n");
    EXPECT_EQ(TotalInteropCalls(), 0);
}

// ---- The shareable buffer -------------------------------------------------------------------------

TEST_F(CudaInteropTest, WineMakesNoSharedBuffer)
{
    // The fourth argument asks the factory to map the buffer to CUDA at once. Here it never gets
    // that far, as the count of zero calls shows.
    EXPECT_FALSE(VTL::CreateDirectXShareableBuffer(VTLTest::TestDevice(), 4096, D3D12_RESOURCE_STATE_COPY_SOURCE,
                                                   true, L""));
    const std::vector<Traced> traces = TakeTraces();
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].level, 5);
    // Either the resource or its handle may be what the platform refuses, and both ways are
    // accepted.
    const bool refused = traces[0].text.rfind("[DirectX] Error: CreateSharedHandle failed: ", 0) == 0 ||
                         traces[0].text.rfind("[DirectX] Error: CreateComittedResource failed: ", 0) == 0;
    EXPECT_TRUE(refused) << traces[0].text;
    EXPECT_EQ(TotalInteropCalls(), 0);
}

TEST_F(CudaInteropTest, ABufferMapsOnFirstUseAndKeepsItsPointer)
{
    auto buffer = VTL::CreateDirectXShareableBuffer(ComPtr<ID3D12Device>(sharing.Get()), 4096,
                                                    D3D12_RESOURCE_STATE_COPY_SOURCE, false, L"Shared");
    ASSERT_TRUE(buffer);
    ASSERT_EQ(sharing->handles.size(), 1u);
    EXPECT_EQ(sharing->handles[0].second, static_cast<DWORD>(GENERIC_ALL));
    EXPECT_EQ(TotalInteropCalls(), 0);
    // Not supported is an answer of its own, distinct from a failure.
    EXPECT_EQ(buffer->CreateViews(), VTL::GENERIC_NOT_SUPPORTED);

    // The handle is made once.
    EXPECT_EQ(buffer->MakeSharedHandle(), kFailure);
    std::vector<Traced> traces = TakeTraces();
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].text,
              "[DirectX] Warnning: shared handle already exist, resource may have already been mapped.\r\n");
    EXPECT_EQ(sharing->handles.size(), 1u);

    // The first request imports the memory and maps it; the second returns the kept pointer, so
    // both counters stay at 1.
    const CUdeviceptr pointer = buffer->GetCUDADevicePointer();
    EXPECT_NE(pointer, 0u);
    EXPECT_EQ(buffer->GetCUDADevicePointer(), pointer);
    EXPECT_EQ(Calls("cuImportExternalMemory"), 1);
    EXPECT_EQ(Calls("cuExternalMemoryGetMappedBuffer"), 1);

    const HANDLE handle = sharing->handles[0].first;
    // Destruction gives back the external memory and the mapped pointer and closes the shared
    // handle, none of which may leave a trace when it works.
    buffer.reset();
    EXPECT_EQ(Calls("cuDestroyExternalMemory"), 1);
    EXPECT_EQ(Calls("cuMemFree_v2"), 1);
    EXPECT_EQ(LiveObjects(), 0);
    EXPECT_FALSE(IsOpenHandle(handle));
    EXPECT_TRUE(TakeTraces().empty());
}

TEST_F(CudaInteropTest, CudaOutOfMemoryBecomesTheLibrarysOutOfMemory)
{
    // Each case lets one step fail. CUDA result 2 becomes the library's out-of-memory code and any
    // other result used here the general failure, whichever of the two steps reports it.
    struct Case {
        const wchar_t* variable;
        int result;
        VTL::ResultCode expected;
        const char* trace;
        int destroyed; // cuDestroyExternalMemory calls: the import is undone when mapping fails
    };
    const Case cases[] = {
        {kStandInImportMemoryResultVariable, 2, VTL::GENERIC_OUT_OF_MEMORY,
         "[DirectX] Error: cudaImportExternalMemory failed: ", 0},
        {kStandInImportMemoryResultVariable, 1, kFailure, "[DirectX] Error: cudaImportExternalMemory failed: ", 0},
        {kStandInMappedBufferResultVariable, 2, VTL::GENERIC_OUT_OF_MEMORY,
         "[DirectX] Error: cuExternalMemoryGetMappedBuffer failed: ", 1},
        {kStandInMappedBufferResultVariable, 999, kFailure, "[DirectX] Error: cuExternalMemoryGetMappedBuffer failed: ",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.trace) + std::to_string(c.result));
        auto buffer = VTL::CreateDirectXShareableBuffer(ComPtr<ID3D12Device>(sharing.Get()), 65536,
                                                        D3D12_RESOURCE_STATE_COPY_SOURCE, false, L"");
        ASSERT_TRUE(buffer);
        // The counter keeps running through the four cases, so each compares with its own starting
        // point.
        const int destroyed = Calls("cuDestroyExternalMemory");
        Answer(c.variable, c.result);
        EXPECT_EQ(buffer->MapToCUDA(), c.expected);
        EXPECT_EQ(Calls("cuDestroyExternalMemory"), destroyed + c.destroyed);
        EXPECT_EQ(LiveObjects(), 0) << "neither external memory nor a pointer is held";
        const std::vector<Traced> traces = TakeTraces();
        ASSERT_EQ(traces.size(), 1u);
        EXPECT_EQ(traces[0].level, 6);
        EXPECT_EQ(traces[0].text, c.trace + Text(CUresult(c.result)) + "\r\n");
        // A later use tries again.
        EXPECT_EQ(buffer->GetCUDADevicePointer(), 0u);
        // With the answer back to success the same buffer maps after all, so a failure is not
        // remembered.
        Answer(c.variable, 0);
        EXPECT_NE(buffer->GetCUDADevicePointer(), 0u);
        // The failed retry above has traced too. Taking those traces now keeps the next case's
        // count at one.
        TakeTraces();
    }
}

// Here the mapping is part of creation, so a failure must undo the resource's handle as well: the
// factory returns null and the handle it had made is closed.
TEST_F(CudaInteropTest, AFactoryThatCannotMapLeavesNothingBehind)
{
    Answer(kStandInImportMemoryResultVariable, 2);
    EXPECT_FALSE(VTL::CreateDirectXShareableBuffer(ComPtr<ID3D12Device>(sharing.Get()), 4096,
                                                   D3D12_RESOURCE_STATE_COPY_SOURCE, true, L""));
    ASSERT_EQ(sharing->handles.size(), 1u);
    EXPECT_FALSE(IsOpenHandle(sharing->handles[0].first));
    EXPECT_EQ(LiveObjects(), 0);

    qivcore::testing::ClearTraces();
    // A size of 0 is refused with one trace that names the size, even though the import is still
    // set to fail.
    EXPECT_FALSE(VTL::CreateDirectXShareableBuffer(ComPtr<ID3D12Device>(sharing.Get()), 0,
                                                   D3D12_RESOURCE_STATE_COPY_SOURCE, true, L""));
    const std::vector<Traced> traces = TakeTraces();
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].text, "[DirectX] Error: buffer size can't be 0.\r\n");
}

TEST_F(CudaInteropTest, UnmappingClearsTheMappingEvenWhenCudaRefuses)
{
    auto buffer = VTL::CreateDirectXShareableBuffer(ComPtr<ID3D12Device>(sharing.Get()), 4096,
                                                    D3D12_RESOURCE_STATE_COPY_SOURCE, true, L"");
    ASSERT_TRUE(buffer);
    // Both releases are refused, yet the second is still tried after the first has failed, as the
    // two traces in this order show. The answers stay set, so a repeated attempt later on would
    // trace again.
    Answer(kStandInDestroyMemoryResultVariable, 400);
    Answer(kStandInMemFreeResultVariable, 1);
    buffer->UnmapFromCUDA();
    std::vector<Traced> traces = TakeTraces();
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[0].text, "[DirectX] Error: cudaDestroyExternalMemory failed: " + Text(CUresult(400)) + "\r\n");
    EXPECT_EQ(traces[1].text, "[DirectX] Error: cudaFree failed: " + Text(CUresult(1)) + "\r\n");
    // Nothing is left to undo.
    buffer->UnmapFromCUDA();
    buffer.reset();
    // The second unmapping and the destructor called nothing more, so the buffer forgot its
    // mapping after the first attempt.
    EXPECT_EQ(Calls("cuDestroyExternalMemory"), 1);
    EXPECT_EQ(Calls("cuMemFree_v2"), 1);
    EXPECT_TRUE(TakeTraces().empty());
}

} // namespace
} // namespace VTLTest
