// The shared context on Wine's Direct3D 12 adapter, paired with the GPU foundation library's
// DirectX compute device.
#include "ContextTestSupport.h"

#include "DirectX/Device/DirectXAnalytics.h"
#include "DirectX/Commands/DirectXCommandQueue.h"
#include "DirectXContextStartup.h"
#include "ResultCodeNames.h"

#include "Hoxa/TestControls.h"
#include "Kestrum/Kestrum.h"
#include "Kestrum/TestControls.h"
#include "Mervane/TestControls.h"

#include "qivcore/TestControls.h"
#include "qivcore/filesupport.h"
#include "qivcore/string.h"

#include <gtest/gtest.h>

#include <dxgi1_6.h>

#include <optional>
#include <string>

namespace {

using Microsoft::WRL::ComPtr;
using VTL::DirectXContext;
using VTLTest::CountTraces;
using VTLTest::CountTracesStartingWith;
using VTLTest::FindTrace;

// The order is the blob index used by GetShaderBlob: the last name, SolidShader-ps.cso, is blob 3.
// ShaderFolderCopy also counts from the front, so a count of 3 leaves out exactly that file.
const wchar_t* const kShaderFiles[] = {L"VertexShader-vs.cso", L"PixelShader-ps.cso", L"SolidShader-vs.cso",
                                       L"SolidShader-ps.cso"};

// Callers append relative paths without adding a separator, so the returned path has to end with
// one.
std::wstring ExecutableFolder()
{
    return qivcore::filesupport::commondirs::ExecutableDir().GetFullPath();
}

// A shader folder of this process beside the real one, holding the first count shader files.
class ShaderFolderCopy {
public:
    // The process id keeps test processes that run at the same time out of each other's files;
    // process 42 uses PTX\DirectX\VistrelTest42\. The trailing backslash is needed because file
    // names are appended directly. count may not exceed the number of names in kShaderFiles.
    explicit ShaderFolderCopy(int count)
        : relative_(L"PTX\\DirectX\\VistrelTest" + std::to_wstring(GetCurrentProcessId()) + L"\\")
    {
        // Creates only the last level, so PTX\DirectX must exist beside the executable. The result
        // is not checked: a folder left from an earlier run will do, and a real failure shows up
        // in Copy.
        CreateDirectoryW((ExecutableFolder() + relative_).c_str(), nullptr);
        for (int i = 0; i < count; ++i)
            Copy(kShaderFiles[i]);
        // Comes after the copies, so the context is pointed at the folder once its files are in
        // place. The context must be initialised while this object lives, because the destructor
        // deletes them.
        DirectXContext::SetShaderFolderForTesting(relative_);
    }
    ~ShaderFolderCopy()
    {
        DirectXContext::SetShaderFolderForTesting(L"");
        // Goes through all the names, not just the first count, since a test may have added a file
        // with Copy. Deleting an absent file merely fails. The files must go first because
        // RemoveDirectoryW removes only an empty folder.
        for (const wchar_t* file : kShaderFiles)
            DeleteFileW((ExecutableFolder() + relative_ + file).c_str());
        RemoveDirectoryW((ExecutableFolder() + relative_).c_str());
    }
    // ASSERT_TRUE needs a function returning void, so it can stand here but not in the constructor
    // itself. On failure it leaves only this function: the caller runs on with the test marked as
    // failed.
    void Copy(const wchar_t* file)
    {
        // FALSE lets the copy overwrite a file left from an earlier run.
        ASSERT_TRUE(CopyFileW((ExecutableFolder() + L"PTX\\DirectX\\Vistrel\\" + file).c_str(),
                              (ExecutableFolder() + relative_ + file).c_str(), FALSE));
    }
    std::wstring FullPath(const wchar_t* file) const { return ExecutableFolder() + relative_ + file; }

private:
    std::wstring relative_;
};

// The description starts zeroed, so a failing GetDesc gives an empty name instead of stray
// characters.
std::wstring AdapterName(IDXGIAdapter* adapter)
{
    DXGI_ADAPTER_DESC description{};
    adapter->GetDesc(&description);
    return description.Description;
}

class DirectXContextOnWine : public VTLTest::DirectXContextTest {};

TEST_F(DirectXContextOnWine, InitialisesWithTheComputeDeviceAsPartner)
{
    // Passing false only looks for an existing context. Finding none is not a failure, so the last
    // result still reads SUCCESS.
    EXPECT_FALSE(DirectXContext::GetInstance(false));
    EXPECT_EQ(DirectXContext::GetLastInitializeResult(), VTL::SUCCESS);

    const auto context = DirectXContext::GetInstance(true);
    ASSERT_TRUE(context) << VTL::ErrorCodeToString(DirectXContext::GetLastInitializeResult());
    // Once created, the context is shared: a lookup returns the same object.
    EXPECT_EQ(DirectXContext::GetInstance(false), context);
    EXPECT_EQ(DirectXContext::GetLastInitializeResult(), VTL::SUCCESS);

    const ComPtr<ID3D12Device> device = context->GetD3D12Device();
    ASSERT_TRUE(device);
    const std::shared_ptr<KSM::Device> partner = DirectXContext::FindKSMDevice(device);
    ASSERT_TRUE(partner);
    EXPECT_EQ(partner->GetFramework(), KSM::DeviceFramework::DirectX);
    EXPECT_TRUE(DirectXContext::IsOnSameAdapter(device, partner));

    for (std::uint32_t index = 0; index < 4; ++index) {
        const ComPtr<ID3DBlob> blob = context->GetShaderBlob(index);
        ASSERT_TRUE(blob) << index;
        // Compiled shader bytecode starts with its container tag.
        ASSERT_GE(blob->GetBufferSize(), 4u);
        EXPECT_EQ(std::string(static_cast<const char*>(blob->GetBufferPointer()), 4), "DXBC") << index;
    }
    // Four shaders give the indices 0 to 3; the first index past them yields an empty pointer.
    EXPECT_FALSE(context->GetShaderBlob(4));

    // Pairs each list type with whether the context keeps a queue for it. Bundles and video
    // decoding have none and must give an empty pointer, not a queue of another type.
    const std::pair<D3D12_COMMAND_LIST_TYPE, bool> queues[] = {
        {D3D12_COMMAND_LIST_TYPE_DIRECT, true},  {D3D12_COMMAND_LIST_TYPE_BUNDLE, false},
        {D3D12_COMMAND_LIST_TYPE_COMPUTE, true}, {D3D12_COMMAND_LIST_TYPE_COPY, true},
        {D3D12_COMMAND_LIST_TYPE_VIDEO_DECODE, false},
    };
    for (const auto& q : queues) {
        const auto queue = context->GetCommandQueue(q.first);
        EXPECT_EQ(static_cast<bool>(queue), q.second) << q.first;
        if (queue) {
            EXPECT_EQ(queue->GetType(), q.first);
        }
    }

    // Wine has no Direct3D 11-on-12: the context goes on without it.
    EXPECT_FALSE(context->GetD3D11Device());
    EXPECT_FALSE(context->GetD3D11DeviceContext());

    const ComPtr<IDXGIFactory4> factory = context->GetDXGIFactory();
    ASSERT_TRUE(factory);
    // Wine names its adapter after an NVIDIA card with more than 2 GiB of memory.
    EXPECT_EQ(context->GetVendor(), 3u);
    // An initialised context reports three buffers; after a release the same call answers 2.
    EXPECT_EQ(context->GetSwapChainBufferCount(), 3u);

    // Exact counts also show that the lookups with false above did not run the initialisation
    // again.
    EXPECT_EQ(CountTraces("[DirectX] Initializing DirectXContext...\r\n"), 1);
    EXPECT_EQ(CountTraces("[DirectX] Initialize DirectXContext succeeded.\r\n"), 1);
    EXPECT_EQ(CountTraces("[DirectX] Info: load shader blobs succeeded, total: 4\r\n"), 1);
    EXPECT_EQ(CountTraces("[DirectX] Info: create display device succeeded.\r\n"), 1);
    // The runtime has no ID3D12Device2; the device is made as ID3D12Device instead, and that is
    // traced once per process.
    ComPtr<ID3D12Device2> device2;
    EXPECT_EQ(device.As(&device2), E_NOINTERFACE);
    // At most one, not exactly one: an earlier test in the same process may already have used up
    // the single trace.
    EXPECT_LE(CountTracesStartingWith("[DirectX] Info: ID3D12Device2 is not available"), 1);
    const std::string report = FindTrace("[DirectX] Enumerate dxgi adapters: \n");
    // The report ends in its own line feed and the trace adds \r\n, so the pattern needs both.
    EXPECT_NE(report.find("selected. \n\r\n"), std::string::npos) << report;
}

TEST_F(DirectXContextOnWine, AdapterInfoDescribesTheAdapterAndBothMonitors)
{
    const auto context = DirectXContext::GetInstance(true);
    ASSERT_TRUE(context);
    VTL::DirectXAdapterInfo info;
    ASSERT_TRUE(context->GetAdapterInfo(info));
    EXPECT_EQ(info.description, "NVIDIA GeForce GTX 470");
    EXPECT_EQ(info.vendorName, "NVIDIA");
    // 0x80000000 bytes is exactly 2 GiB, and the comparison is strict.
    EXPECT_GT(info.dedicatedVideoMemory, 0x80000000ull);
    EXPECT_GE(info.highestFeatureLevel, 11.0);
    EXPECT_GE(info.highestShaderModel, 5.01);
    EXPECT_FALSE(info.d3d11Interop);
    // The expected values describe a desktop with two monitors side by side: the second starts at
    // 1280, where the first one's width ends. The test depends on that display setup.
    ASSERT_EQ(info.outputs.size(), 2u);
    EXPECT_EQ(info.outputs[0].name, "\\\\.\\DISPLAY1");
    EXPECT_EQ(info.outputs[0].left, 0);
    EXPECT_EQ(info.outputs[0].width, 1280);
    EXPECT_EQ(info.outputs[0].height, 1024);
    EXPECT_EQ(info.outputs[1].name, "\\\\.\\DISPLAY2");
    EXPECT_EQ(info.outputs[1].left, 1280);
    EXPECT_EQ(info.outputs[1].width, 1024);
    EXPECT_EQ(info.outputs[1].height, 768);
    EXPECT_FALSE(info.outputs[1].advancedColor);

    // A context without adapter gives nothing and leaves the record alone.
    DirectXContext::ReleaseInstance();
    VTL::DirectXAdapterInfo untouched;
    untouched.description = "kept";
    EXPECT_FALSE(context->GetAdapterInfo(untouched));
    EXPECT_EQ(untouched.description, "kept");
}

class DirectXContextWithoutComputeDevice : public VTLTest::DirectXContextTest {
protected:
    // Set in the constructor because GoogleTest builds the fixture before it calls SetUp. Tests
    // that need the compute library later call StartKestrum themselves.
    DirectXContextWithoutComputeDevice() { startKestrum = false; }
};

TEST_F(DirectXContextWithoutComputeDevice, FailsWithInvalidKsmDeviceAndRetries)
{
    EXPECT_FALSE(DirectXContext::GetInstance(true));
    EXPECT_EQ(DirectXContext::GetLastInitializeResult(), VTL::INVALID_KSM_DEVICE);
    EXPECT_EQ(CountTraces("[DirectX] Info: no KSM compute device found.\r\n"), 1);
    EXPECT_EQ(CountTraces("[DirectX] Error: Failed to create d3d12 device: INVALID_KSM_DEVICE\r\n"), 1);
    // The failed attempt must leave no half-built context for a lookup to find.
    EXPECT_FALSE(DirectXContext::GetInstance(false));

    // A failure is not remembered: the next request tries the whole initialisation again.
    StartKestrum();
    EXPECT_TRUE(DirectXContext::GetInstance(true));
    // Traces add up over the test, so two means one for the failed attempt and one for the retry.
    EXPECT_EQ(CountTraces("[DirectX] Initializing DirectXContext...\r\n"), 2);
}

TEST_F(DirectXContextWithoutComputeDevice, GpuAccelerationOffLeavesNoPartner)
{
    StartKestrum();
    // Has to come before GetInstance(true), because the partner is looked up during
    // initialisation. The compute library is running here, yet the result is the same as without
    // it.
    MVN::testing::SetGPUAccelerationAvailable(false);
    EXPECT_FALSE(DirectXContext::GetInstance(true));
    EXPECT_EQ(DirectXContext::GetLastInitializeResult(), VTL::INVALID_KSM_DEVICE);
}

TEST_F(DirectXContextOnWine, MissingShaderFileFailsAndTheNextRequestRetries)
{
    // Holds three of the four files, without SolidShader-ps.cso. The object stays alive to the end
    // of the test so that the retry reads the same folder.
    ShaderFolderCopy folder(3);
    EXPECT_FALSE(DirectXContext::GetInstance(true));
    EXPECT_EQ(DirectXContext::GetLastInitializeResult(), VTL::SHADER_FILE_NOT_FOUND);
    EXPECT_EQ(CountTraces("[DirectX] Error - failed to find shader cso at: " +
                          qivcore::string::UTF16toStdString(folder.FullPath(L"SolidShader-ps.cso")) + "\r\n"),
              1);
    // This message gives the result as a number, while the one for the whole step below gives its
    // name.
    EXPECT_EQ(CountTraces("[DirectX] error: load shader blob for SolidShader-ps.cso failed with error: " +
                          std::to_string(VTL::SHADER_FILE_NOT_FOUND) + "\r\n"),
              1);
    EXPECT_EQ(CountTraces("[DirectX] Error: Failed to load shader blobs: SHADER_FILE_NOT_FOUND\r\n"), 1);
    EXPECT_FALSE(DirectXContext::GetInstance(false));

    // Adding the file is the only change between the attempts, so the success that follows comes
    // from reading the folder again.
    folder.Copy(L"SolidShader-ps.cso");
    const auto context = DirectXContext::GetInstance(true);
    ASSERT_TRUE(context);
    EXPECT_TRUE(context->GetShaderBlob(3));
}

TEST_F(DirectXContextOnWine, AReleasedContextComesBackAsTheSameObject)
{
    const auto held = DirectXContext::GetInstance(true);
    ASSERT_TRUE(held);
    // Resets the context even though held still refers to it. The object itself stays alive, so
    // its getters must cope with having no device, factory, queues or blobs.
    DirectXContext::ReleaseInstance();
    EXPECT_FALSE(DirectXContext::GetInstance(false));

    // The holder sees a reset context.
    EXPECT_FALSE(held->GetD3D12Device());
    EXPECT_FALSE(held->GetDXGIFactory());
    EXPECT_FALSE(held->GetCommandQueue(D3D12_COMMAND_LIST_TYPE_DIRECT));
    EXPECT_FALSE(held->GetShaderBlob(0));
    EXPECT_EQ(held->GetVendor(), DirectXContext::kVendorNone);
    EXPECT_EQ(held->GetSwapChainBufferCount(), 2u);
    EXPECT_FALSE(held->IsWindowOnHDRMonitor({0, 0, 100, 100}));
    EXPECT_FALSE(held->EnableForceUpdateHack());

    const auto again = DirectXContext::GetInstance(true);
    // Initialisation refills the same object, so a holder from before the release gets its device
    // back without asking for the instance again.
    EXPECT_EQ(again.get(), held.get());
    EXPECT_TRUE(held->GetD3D12Device());
}

TEST_F(DirectXContextOnWine, AnswersOnlyItsOwnClassIdentifier)
{
    const auto context = DirectXContext::GetInstance(true);
    ASSERT_TRUE(context);
    const auto own = qivcore::classref::ClassID::FromString("{529464DB-E87A-4133-9CAE-93F484717EF0}");
    // The identifier is kept as its sixteen bytes read as two little-endian numbers. The first
    // three groups therefore appear in reverse order, 4133 E87A 529464DB, and the last eight
    // bytes, 9C AE to 7E F0, come out back to front as F07E...AE9C.
    EXPECT_EQ(own.low, 0x4133E87A529464DBull);
    EXPECT_EQ(own.high, 0xF07E7184F493AE9Cull);
    EXPECT_EQ(context->QueryInterface(own), context.get());
    // Differs only in the high half, so a comparison of the low half alone would fail here.
    EXPECT_EQ(context->QueryInterface(qivcore::classref::ClassID(own.low, own.high + 1)), nullptr);
}

TEST_F(DirectXContextOnWine, ForceUpdateWorkaroundRule)
{
    const auto context = DirectXContext::GetInstance(true);
    ASSERT_TRUE(context);
    // Wine's adapter reports the maker's PCI id, so without a test's answer the workaround is on.
    ASSERT_EQ(context->GetVendor(), 3u);
    // The workaround is on when the adapter is the maker's, the application type is not 1 and the
    // debug key does not turn it off. An empty makerAdapter uses the real adapter. Type 2 behaves
    // like type 0.
    const struct {
        std::optional<bool> makerAdapter;
        int applicationType;
        bool debugKeyOff;
        bool on;
    } cases[] = {
        {std::nullopt, 0, false, true}, {std::nullopt, 0, true, false}, {std::nullopt, 1, false, false},
        {false, 0, false, false},       {true, 0, false, true},         {true, 2, false, true},
        {true, 1, false, false},        {true, 0, true, false},
    };
    // One context serves all the rows, so the answer has to be worked out on each call and not
    // stored at initialisation.
    for (const auto& c : cases) {
        DirectXContext::SetForceUpdateAdapterForTesting(c.makerAdapter);
        Hoxa::testing::SetApplicationType(c.applicationType);
        if (c.debugKeyOff)
            qivcore::testing::SetDebugEntry("VTL.DirectX.NV.EnableForceUpdateHack", "false");
        else
            qivcore::testing::ClearDebugEntry("VTL.DirectX.NV.EnableForceUpdateHack");
        EXPECT_EQ(context->EnableForceUpdateHack(), c.on)
            << (c.makerAdapter ? (*c.makerAdapter ? "maker" : "other") : "real") << " adapter, type "
            << c.applicationType << (c.debugKeyOff ? ", key off" : "");
    }
    // These settings outlast the loop, so they are put back. The last check then confirms that the
    // real adapter gives its first answer again.
    DirectXContext::SetForceUpdateAdapterForTesting(std::nullopt);
    qivcore::testing::ClearDebugEntry("VTL.DirectX.NV.EnableForceUpdateHack");
    Hoxa::testing::ResetApplicationInfo();
    EXPECT_TRUE(context->EnableForceUpdateHack());
}

TEST_F(DirectXContextOnWine, ForcedVsyncIsReadAtInitialisation)
{
    // Must be set before the context is created. The value is stored then, so clearing the key
    // further down does not change the answer.
    qivcore::testing::SetDebugEntry("VTL.ForceEnableVsync", "true");
    const auto context = DirectXContext::GetInstance(true);
    ASSERT_TRUE(context);
    EXPECT_TRUE(context->IsVsyncForced());
    qivcore::testing::ClearDebugEntry("VTL.ForceEnableVsync");
    EXPECT_TRUE(context->IsVsyncForced());
}

TEST_F(DirectXContextOnWine, DebugLayerWithoutInfoQueueGoesOn)
{
    KSM::testing::SetDebugLayerEnabled(true);
    const auto context = DirectXContext::GetInstance(true);
    // Switched off before the assertion, because a failing ASSERT leaves the test at once and
    // would keep the debug layer on for later tests.
    KSM::testing::SetDebugLayerEnabled(false);
    ASSERT_TRUE(context) << VTL::ErrorCodeToString(DirectXContext::GetLastInitializeResult());
    // The failed query is traced once but does not fail the initialisation.
    EXPECT_EQ(CountTracesStartingWith("[DirectX] Error: query ID3D12InfoQueue failed: "), 1);
}

TEST_F(DirectXContextOnWine, SoftwareAdapterIsRefusedHere)
{
    // A context of its own: the adapter calls write the facts of the context they run on.
    const auto context = qivcore::classref::MakeShared<DirectXContext>();
    ComPtr<IDXGIFactory4> factory;
    ASSERT_EQ(context->CreateFactory(factory), VTL::SUCCESS);
    // CreateFactory uses its argument both ways: the empty pointer above is filled, while a
    // factory that is still current stays in place.
    ComPtr<IDXGIFactory4> same = factory;
    EXPECT_EQ(context->CreateFactory(same), VTL::SUCCESS);
    EXPECT_EQ(same.Get(), factory.Get()) << "a current factory is kept";

    // Wine has no software (WARP) adapter.
    ComPtr<IDXGIAdapter4> adapter;
    EXPECT_EQ(context->EnumerateAdapters(true, factory, adapter), VTL::DIRECTX_ENUMERATE_DXGI_ADAPTER_FAILED);
    EXPECT_EQ(CountTracesStartingWith("[DirectX] Error: EnumWarpAdapter failed: "), 1);
    // The refused software adapter must not leave a vendor behind. The hardware search below, on
    // the same context, then sets it.
    EXPECT_EQ(context->GetVendor(), DirectXContext::kVendorNone);

    ASSERT_EQ(context->FindAdapter(factory, adapter), VTL::SUCCESS);
    EXPECT_EQ(AdapterName(adapter.Get()), L"NVIDIA GeForce GTX 470");
    EXPECT_EQ(context->GetVendor(), 3u);
}

TEST_F(DirectXContextOnWine, HardwareSearchFailureWithTheSoftwareAdapterOff)
{
    const auto context = qivcore::classref::MakeShared<DirectXContext>();
    // Without a factory every enumeration fails; the search gives up after its bound.
    ComPtr<IDXGIAdapter4> adapter;
    // With the software adapter off there is no fallback, so the result of the hardware search is
    // returned as it is.
    EXPECT_EQ(context->FindAdapter(nullptr, adapter), VTL::ADAPTER_NOT_FOUND);
    EXPECT_EQ(CountTraces("[DirectX] Warning: software 'warp' adapter is disabled.\r\n"), 1);

    qivcore::testing::SetDebugEntry("DXVTL.EnableSoftwareAdapter", "true");
    // With the key set, the search goes on to the software adapter, and the result is now that
    // attempt's failure.
    EXPECT_EQ(context->FindAdapter(nullptr, adapter), VTL::DIRECTX_ENUMERATE_DXGI_ADAPTER_FAILED);
    // Still one, from the first call: the second took the other path and did not warn.
    EXPECT_EQ(CountTraces("[DirectX] Warning: software 'warp' adapter is disabled.\r\n"), 1);
}

TEST_F(DirectXContextOnWine, IsOnSameAdapterPerFramework)
{
    const auto context = DirectXContext::GetInstance(true);
    ASSERT_TRUE(context);
    const ComPtr<ID3D12Device> device = context->GetD3D12Device();

    // No CUDA driver here: the table's entry is empty and the test answers false, not a crash.
    const auto cuda = KSM::testing::CreateTestDevice(KSM::DeviceFramework::CUDA);
    ASSERT_TRUE(cuda);
    EXPECT_FALSE(DirectXContext::IsOnSameAdapter(device, cuda));
    EXPECT_EQ(CountTraces("[DirectX] Error: cuDeviceGetLuid failed: " + KSM::GetCUDAErrorString(999) + "\r\n"), 1);

    const auto directX = KSM::testing::CreateTestDevice(KSM::DeviceFramework::DirectX);
    ASSERT_TRUE(directX);
    EXPECT_TRUE(DirectXContext::IsOnSameAdapter(device, directX));

    // For these frameworks the answer is false even though the test devices run on the same
    // machine.
    for (const auto framework : {KSM::DeviceFramework::Metal, KSM::DeviceFramework::Vulkan}) {
        const auto other = KSM::testing::CreateTestDevice(framework);
        EXPECT_FALSE(DirectXContext::IsOnSameAdapter(device, other));
    }
    // A null on either side answers false, so callers need not check before asking.
    EXPECT_FALSE(DirectXContext::IsOnSameAdapter(nullptr, directX));
    EXPECT_FALSE(DirectXContext::IsOnSameAdapter(device, nullptr));
}

TEST_F(DirectXContextOnWine, StartupCreatesAndShutdownReleasesTheContext)
{
    // Set before the startup call because the context reads the key while it initialises;
    // vsyncForced reports the stored value.
    qivcore::testing::SetDebugEntry("VTL.ForceEnableVsync", "true");
    const VTL::DirectXContextStartupResult result = VTL::CreateDirectXContextForStartup();
    EXPECT_EQ(result.status, VTL::SUCCESS);
    EXPECT_TRUE(result.vsyncForced);
    // The lookup with false proves that the startup call left a shared context behind and did not
    // just report success.
    const auto context = DirectXContext::GetInstance(false);
    ASSERT_TRUE(context);
    // Compared with the context and not with a fixed value, since tearing support depends on the
    // system running the test.
    EXPECT_EQ(result.tearingSupported, context->IsTearingSupported());

    VTL::ReleaseDirectXContextForShutdown();
    EXPECT_FALSE(DirectXContext::GetInstance(false));
}

TEST_F(DirectXContextWithoutComputeDevice, StartupReportsTheInitialisationFailure)
{
    // The compute library is not started here, so the startup call has to pass on the reason for
    // the failure and leave no context behind.
    const VTL::DirectXContextStartupResult result = VTL::CreateDirectXContextForStartup();
    EXPECT_EQ(result.status, VTL::INVALID_KSM_DEVICE);
    EXPECT_FALSE(DirectXContext::GetInstance(false));
}

} // namespace
