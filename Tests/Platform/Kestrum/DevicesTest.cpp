// Starting the GPU foundation library and the devices it finds on this machine.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <windows.h>

#include <rpc.h>
#include <rpcndr.h>

#include <directx/d3d12.h>
#include <dxguids/dxguids.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "Kestrum/DirectX.h"
#include "Kestrum/Kestrum.h"
#include "Kestrum/TestControls.h"
#include "qivcore/TestControls.h"

using Microsoft::WRL::ComPtr;

namespace {

// The test with every flag off walks this list, so a framework missing from it would go unasked
// there.
constexpr KSM::DeviceFramework kAllFrameworks[] = {KSM::DeviceFramework::CUDA, KSM::DeviceFramework::OpenCL,
                                                   KSM::DeviceFramework::Metal, KSM::DeviceFramework::Vulkan,
                                                   KSM::DeviceFramework::DirectX};

// Each test starts with the library stopped and leaves it stopped.
class KestrumLibrary : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so a library left running is
    // reported at once instead of surfacing as a wrong device count later. TearDown still runs and
    // stops it for the next test.
    void SetUp() override { ASSERT_FALSE(KSM::testing::IsLibraryInitialized()); }
    void TearDown() override
    {
        // Starts nest, so one Terminate may not be enough: a test that started twice, or that left
        // early at a failed ASSERT, still has starts to undo. The state is asked again after each
        // call.
        while (KSM::testing::IsLibraryInitialized())
            KSM::Terminate();
    }

    // The flags come in a different order from those of Initialize, where DirectX is last, so take
    // care when adding one. CUDA is passed as false in each start made here. The ASSERT inside
    // leaves only this helper: after a failed start the calling test goes on, which is why the
    // tests check their devices before using them.
    static void Start(bool openCL, bool directX, bool metal = false, bool vulkan = false)
    {
        ASSERT_TRUE(KSM::Initialize(false, openCL, metal, vulkan, directX, KSM::KernelLoadAction(2), nullptr, nullptr,
                                    nullptr));
    }

    static std::vector<std::shared_ptr<KSM::Device>> AllDevices()
    {
        std::vector<std::shared_ptr<KSM::Device>> devices;
        // The position in the vector equals the index given to GetDevice. The entries are shared
        // pointers, so the devices stay alive for as long as the caller keeps the list, even past
        // Terminate.
        for (int i = 0; i < KSM::Detail::GetDeviceCount(); ++i)
            devices.push_back(KSM::Detail::GetDevice(i));
        return devices;
    }
};

// Runs a kernel that adds a value to each element, through the library's kernel interface, and
// reads the result back through the device's own queue.
std::vector<cl_int> RunAddKernel(const std::shared_ptr<KSM::Device>& device, std::vector<cl_int> values, cl_int add)
{
    // The source is registered under a name first, because LoadKernel below finds the program by
    // that name.
    KSM::testing::AddOpenCLProgram("KestrumTestAdd",
                                   "__kernel void Add(__global int* data, int value)"
                                   "{ data[get_global_id(0)] += value; }");
    KSM::KernelHandle kernel = KSM::LoadKernel(device, "KestrumTestAdd", "Add");
    EXPECT_NE(kernel, nullptr);
    // An ASSERT cannot be used in a function that returns a value, so the null case is left by
    // hand. The empty result then fails the caller's comparison as well.
    if (!kernel)
        return {};
    cl_int error = CL_SUCCESS;
    const size_t bytes = values.size() * sizeof(cl_int);
    // The flag to copy the host pointer fills the buffer while it is created, so no write has to
    // be queued, and the vector is free to receive the results later.
    cl_mem buffer = clCreateBuffer(device->GetOpenCLContext(), CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, bytes,
                                   values.data(), &error);
    EXPECT_EQ(error, CL_SUCCESS);

    auto arguments = device->CreateKernelArguments(kernel);
    EXPECT_TRUE(arguments);
    // AddValue answers the position of the argument it added, 0 and then 1, so the calls must
    // follow the order of the kernel's parameters. The buffer is passed by the address of its
    // handle, as OpenCL expects for memory objects.
    EXPECT_EQ(arguments->AddValue(&buffer, sizeof(buffer), 8), 0);
    EXPECT_EQ(arguments->AddValue(&add, sizeof(add), 4), 1);
    EXPECT_EQ(arguments->Finish(), 0);
    // The first size counts groups and the second gives the items in a group: 8 values make 2
    // groups of 4, so each element is visited once. The length must be a multiple of 4; with 6
    // values, 6 / 4 gives 1 group and the last two would stay unchanged.
    EXPECT_GE(device->LaunchKernel(kernel, *arguments, KSM::Dim3{static_cast<std::uint32_t>(values.size() / 4), 1, 1},
                                   KSM::Dim3{4, 1, 1}),
              0);

    auto queue = static_cast<cl_command_queue>(device->GetComputeStream()->GetNativeHandle());
    // The read names no events to wait for, so it relies on this being the queue the kernel was
    // launched on. It blocks until the values have arrived, which is why the buffer can be
    // released right after it.
    EXPECT_EQ(clEnqueueReadBuffer(queue, buffer, CL_TRUE, 0, bytes, values.data(), 0, nullptr, nullptr), CL_SUCCESS);
    clReleaseMemObject(buffer);
    return values;
}

TEST_F(KestrumLibrary, WithDirectXAndOpenCLFindsWorkingDevicesOfBoth)
{
    // The recorded calls outlive a single test, so they are cleared before the start; otherwise
    // the exact comparison at the end would also see calls from earlier tests.
    qivcore::testing::ClearLifecycleCalls();
    Start(true, true);

    auto directX = KSM::Detail::GetPrimaryDevice(KSM::DeviceFramework::DirectX);
    ASSERT_TRUE(directX);
    EXPECT_TRUE(directX->IsInitialized());
    EXPECT_EQ(directX->GetIndex(), 0);
    EXPECT_GT(directX->GetTotalVideoMemory(), 0u);
    // Wine's software adapter calls itself an NVIDIA card.
    EXPECT_EQ(directX->GetVendor(), KSM::DeviceVendor::NVIDIA);
    EXPECT_FALSE(directX->GetName().empty());
    EXPECT_GE(directX->GetComputeCapability(), 11.0); // its feature level
    EXPECT_EQ(directX->GetMaxImageWidth(), 16384u);
    EXPECT_TRUE(KSM::MeetsAllRequirements(directX, true));
    // The pointer is only borrowed from the device, so it is not put in a ComPtr, which would
    // release it. Creating a queue on it shows that the handle belongs to a device that works, not
    // merely that it is not null.
    auto* d3d12 = static_cast<ID3D12Device*>(directX->GetNativeHandle());
    ASSERT_NE(d3d12, nullptr);
    D3D12_COMMAND_QUEUE_DESC queueDescription = {};
    queueDescription.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
    ComPtr<ID3D12CommandQueue> queue;
    EXPECT_EQ(d3d12->CreateCommandQueue(&queueDescription, IID_PPV_ARGS(&queue)), S_OK);

    auto openCL = KSM::Detail::GetPrimaryDevice(KSM::DeviceFramework::OpenCL);
    ASSERT_TRUE(openCL);
    EXPECT_TRUE(openCL->IsInitialized());
    EXPECT_NE(openCL->GetOpenCLPlatform(), nullptr);
    ASSERT_NE(openCL->GetOpenCLContext(), nullptr);
    EXPECT_EQ(openCL->GetD3D11Device(), nullptr); // no Direct3D 11 sharing under Wine
    EXPECT_EQ(RunAddKernel(openCL, {1, 2, 3, 4, 5, 6, 7, 8}, 10), (std::vector<cl_int>{11, 12, 13, 14, 15, 16, 17, 18}));

    // The comparison runs before TearDown, so its Terminate is not in the list yet.
    const std::vector<std::string> expectedLog{"KSM::Initialize"};
    EXPECT_EQ(qivcore::testing::GetLifecycleCalls(), expectedLog);
}

TEST_F(KestrumLibrary, InitializationLogNamesEachFrameworkAskedForAndItsDevices)
{
    // OpenCL and Metal are asked for, DirectX and CUDA are not. That separates the two cases in
    // the log: a framework that was asked for but is absent gets a line saying so, while one that
    // was not asked for is not mentioned at all.
    Start(true, false, true);
    const std::string log = KSM::GetInitializationLog();
    int openCLDevices = 0;
    // The comparison adds 0 or 1, which counts the OpenCL devices. Taking the number from the
    // device list keeps the test independent of how many the machine has.
    for (const auto& device : AllDevices())
        openCLDevices += device->GetFramework() == KSM::DeviceFramework::OpenCL;
    EXPECT_NE(log.find("OpenCL: " + std::to_string(openCLDevices) + " device(s)\n"), std::string::npos) << log;
    const auto openCL = KSM::Detail::GetPrimaryDevice(KSM::DeviceFramework::OpenCL);
    ASSERT_TRUE(openCL);
    // The text searched for ends at the comma after the name, so whatever details follow on that
    // line may change without breaking the test.
    EXPECT_NE(log.find("  OpenCL device 0: " + openCL->GetName() + ", "), std::string::npos) << log;
    EXPECT_NE(log.find("Metal: not available\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("DirectX"), std::string::npos) << log;
    EXPECT_EQ(log.find("CUDA"), std::string::npos) << log;
    // A nested start leaves the log of the first.
    Start(false, true);
    EXPECT_EQ(KSM::GetInitializationLog(), log);
}

TEST_F(KestrumLibrary, ListsDevicesByFrameworkWithDistinctIdentities)
{
    Start(true, true, true, true);
    const auto devices = AllDevices();
    ASSERT_GE(devices.size(), 2u);
    // CUDA, then OpenCL, then DirectX, each numbered from 0; no Metal or Vulkan device exists here.
    const auto rank = [](KSM::DeviceFramework framework) {
        // Everything other than CUDA and OpenCL gets rank 2, so a Metal or Vulkan device would
        // pass the order check. The framework check in the loop is what rejects those.
        return framework == KSM::DeviceFramework::CUDA ? 0 : framework == KSM::DeviceFramework::OpenCL ? 1 : 2;
    };
    // A set drops duplicates, so its size equals the number of devices only if no two share an
    // identity.
    std::set<std::uint64_t> identities;
    std::map<KSM::DeviceFramework, int> nextIndex;
    for (size_t i = 0; i < devices.size(); ++i) {
        ASSERT_TRUE(devices[i]);
        const KSM::DeviceFramework framework = devices[i]->GetFramework();
        EXPECT_TRUE(framework == KSM::DeviceFramework::OpenCL || framework == KSM::DeviceFramework::DirectX);
        if (i > 0)
            EXPECT_LE(rank(devices[i - 1]->GetFramework()), rank(framework));
        // The map starts each framework at 0 and the increment counts on from there: two OpenCL
        // devices followed by one DirectX device must have the indexes 0, 1 and 0.
        EXPECT_EQ(devices[i]->GetIndex(), nextIndex[framework]++);
        identities.insert(devices[i]->GetIdentity());
    }
    EXPECT_EQ(identities.size(), devices.size());
    // One step outside the range on either side must give an empty pointer, so callers can probe
    // an index without checking the count first.
    EXPECT_FALSE(KSM::Detail::GetDevice(-1));
    EXPECT_FALSE(KSM::Detail::GetDevice(static_cast<int>(devices.size())));
}

TEST_F(KestrumLibrary, WithEveryFlagOffFindsNoDevice)
{
    // Start asserts that Initialize succeeds, so asking for nothing counts as a valid start with
    // an empty device list, not as a failure.
    Start(false, false);
    EXPECT_EQ(KSM::Detail::GetDeviceCount(), 0);
    for (KSM::DeviceFramework framework : kAllFrameworks)
        EXPECT_FALSE(KSM::Detail::GetPrimaryDevice(framework)) << static_cast<int>(framework);
}

TEST_F(KestrumLibrary, StartsOnceAndStopsWithTheLastTerminate)
{
    qivcore::testing::ClearLifecycleCalls();
    Start(true, false);
    Start(false, true); // counted only: the devices of the first start stay
    auto openCL = KSM::Detail::GetPrimaryDevice(KSM::DeviceFramework::OpenCL);
    ASSERT_TRUE(openCL);
    EXPECT_FALSE(KSM::Detail::GetPrimaryDevice(KSM::DeviceFramework::DirectX));

    KSM::Terminate();
    EXPECT_TRUE(KSM::testing::IsLibraryInitialized());
    // The pointers are compared, so the first Terminate must leave the very same device in place,
    // not an equal one made anew.
    EXPECT_EQ(KSM::Detail::GetPrimaryDevice(KSM::DeviceFramework::OpenCL), openCL);
    KSM::Terminate();
    EXPECT_FALSE(KSM::testing::IsLibraryInitialized());
    EXPECT_EQ(KSM::Detail::GetDeviceCount(), 0);
    KSM::Terminate(); // unbalanced: logged, stops nothing

    // A device held past Terminate keeps its context.
    EXPECT_TRUE(openCL->IsInitialized());
    // The kernel is registered, loaded and run with the library stopped, so a held device must be
    // usable and not merely report that it is. Four values make a single group.
    EXPECT_EQ(RunAddKernel(openCL, {0, 0, 0, 0}, 1), (std::vector<cl_int>{1, 1, 1, 1}));

    // Each call is recorded, whether or not it had an effect: the nested start and the unbalanced
    // stop appear too, giving two starts and three stops.
    const std::vector<std::string> expectedLog{"KSM::Initialize", "KSM::Initialize", "KSM::Terminate",
                                               "KSM::Terminate", "KSM::Terminate"};
    EXPECT_EQ(qivcore::testing::GetLifecycleCalls(), expectedLog);
}

TEST_F(KestrumLibrary, NewStartMakesDevicesWithNewIdentities)
{
    Start(true, true);
    // Only the numbers are kept, not the devices, so the first devices may be destroyed by
    // Terminate. Their identities must not come back even then, which lets an identity serve as a
    // key across restarts.
    std::set<std::uint64_t> first;
    for (const auto& device : AllDevices())
        first.insert(device->GetIdentity());
    KSM::Terminate();
    Start(true, true);
    for (const auto& device : AllDevices())
        EXPECT_EQ(first.count(device->GetIdentity()), 0u);
}

TEST(KestrumFrameworks, SupportedAreThoseThisMachineRuns)
{
    // These tests do not use the fixture and start nothing: support can be asked about before
    // Initialize.
    EXPECT_TRUE(KSM::Detail::IsFrameworkSupported(KSM::DeviceFramework::OpenCL));
    EXPECT_TRUE(KSM::Detail::IsFrameworkSupported(KSM::DeviceFramework::DirectX));
    EXPECT_FALSE(KSM::Detail::IsFrameworkSupported(KSM::DeviceFramework::CUDA)); // no nvcuda.dll
    EXPECT_FALSE(KSM::Detail::IsFrameworkSupported(KSM::DeviceFramework::Metal));
    EXPECT_FALSE(KSM::Detail::IsFrameworkSupported(KSM::DeviceFramework::Vulkan));
}

TEST(KestrumFrameworks, SupportCanBeOverriddenForTests)
{
    // Both overrides are the opposite of what the machine itself answers, so neither check can
    // pass by chance.
    KSM::testing::SetFrameworkSupportOverride(KSM::DeviceFramework::CUDA, true);
    KSM::testing::SetFrameworkSupportOverride(KSM::DeviceFramework::OpenCL, false);
    EXPECT_TRUE(KSM::Detail::IsFrameworkSupported(KSM::DeviceFramework::CUDA));
    EXPECT_FALSE(KSM::Detail::IsFrameworkSupported(KSM::DeviceFramework::OpenCL));
    // An empty value withdraws the override and brings back the real answer. Without this the
    // forced answers would remain for the tests that run later in the same process.
    KSM::testing::SetFrameworkSupportOverride(KSM::DeviceFramework::CUDA, std::nullopt);
    KSM::testing::SetFrameworkSupportOverride(KSM::DeviceFramework::OpenCL, std::nullopt);
    EXPECT_FALSE(KSM::Detail::IsFrameworkSupported(KSM::DeviceFramework::CUDA));
    EXPECT_TRUE(KSM::Detail::IsFrameworkSupported(KSM::DeviceFramework::OpenCL));
}

TEST_F(KestrumLibrary, RemembersTheArgumentsOfTheLastInitialize)
{
    // Every flag differs between the two calls, and so does the load action, 2 and then 1, so a
    // value left over from the first call would show. The second call is a nested start, yet its
    // arguments are the ones remembered. Start is bypassed because it can set neither CUDA nor the
    // load action.
    ASSERT_TRUE(KSM::Initialize(true, false, true, false, true, KSM::KernelLoadAction(2), nullptr, nullptr, nullptr));
    ASSERT_TRUE(KSM::Initialize(false, true, false, true, false, KSM::KernelLoadAction(1), nullptr, nullptr, nullptr));
    const auto arguments = KSM::testing::GetLastInitializeArguments();
    ASSERT_TRUE(arguments);
    EXPECT_FALSE(arguments->cuda);
    EXPECT_TRUE(arguments->openCL);
    EXPECT_FALSE(arguments->metal);
    EXPECT_TRUE(arguments->vulkan);
    EXPECT_FALSE(arguments->directXCompute);
    EXPECT_EQ(arguments->kernelLoadAction, 1);
}

TEST(KestrumComputeStream, OpenCLEventCompletesAfterTheWorkQueuedBeforeIt)
{
    auto device = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
    ASSERT_TRUE(device->IsInitialized());
    auto stream = device->GetComputeStream();
    auto queue = static_cast<cl_command_queue>(stream->GetNativeHandle());
    ASSERT_NE(queue, nullptr);

    std::vector<cl_int> data(4096, 7);
    cl_int error = CL_SUCCESS;
    cl_mem buffer = clCreateBuffer(device->GetOpenCLContext(), CL_MEM_READ_WRITE, data.size() * sizeof(cl_int), nullptr,
                                   &error);
    ASSERT_EQ(error, CL_SUCCESS);
    // The write does not block, so the vector must stay alive and unchanged until the copy is
    // done. The event is taken after it and waited for below, which covers that as well as the
    // status check.
    ASSERT_EQ(clEnqueueWriteBuffer(queue, buffer, CL_FALSE, 0, data.size() * sizeof(cl_int), data.data(), 0, nullptr,
                                   nullptr),
              CL_SUCCESS);
    auto event = stream->GetCurrentEvent();
    ASSERT_TRUE(event);
    ASSERT_NE(event->GetOpenCLEvent(), nullptr);
    event->HostWait();
    // Starting from a value other than CL_COMPLETE keeps a failed query from passing as success.
    cl_int status = CL_QUEUED;
    clGetEventInfo(event->GetOpenCLEvent(), CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof(status), &status, nullptr);
    EXPECT_EQ(status, CL_COMPLETE);
    clReleaseMemObject(buffer);
}

TEST(KestrumComputeStream, DirectXStreamIsAComputeQueueWhoseEventsComplete)
{
    auto device = KSM::testing::CreateTestDevice(KSM::DeviceFramework::DirectX);
    ASSERT_TRUE(device->IsInitialized());
    auto stream = device->GetComputeStream();
    auto* queue = static_cast<ID3D12CommandQueue*>(stream->GetNativeHandle());
    ASSERT_NE(queue, nullptr);
    D3D12_COMMAND_QUEUE_DESC description = {};
    queue->GetDesc(&description);
    EXPECT_EQ(description.Type, D3D12_COMMAND_LIST_TYPE_COMPUTE);
    // Nothing is queued between the rounds, so an event must also complete on an idle queue, and
    // do so repeatedly.
    for (int i = 0; i < 3; ++i) {
        auto event = stream->GetCurrentEvent();
        ASSERT_TRUE(event);
        EXPECT_EQ(event->GetOpenCLEvent(), nullptr);
        event->HostWait();
    }
}

TEST(KestrumComputeStream, DeviceWithoutNativeContextHasAnEmptyStream)
{
    for (KSM::DeviceFramework framework :
         {KSM::DeviceFramework::CUDA, KSM::DeviceFramework::Metal, KSM::DeviceFramework::Vulkan}) {
        auto device = KSM::testing::CreateTestDevice(framework);
        ASSERT_TRUE(device);
        EXPECT_EQ(device->GetFramework(), framework);
        EXPECT_FALSE(device->IsInitialized());
        EXPECT_EQ(device->GetNativeHandle(), nullptr);
        // The stream object itself exists even without a native context, so it can be called
        // without a null check. Its handle and its current event are what come back empty, and
        // those callers must check.
        EXPECT_EQ(device->GetComputeStream()->GetNativeHandle(), nullptr);
        EXPECT_FALSE(device->GetComputeStream()->GetCurrentEvent());
        EXPECT_EQ(KSM::LoadKernel(device, "TransparencyGrid", "TransparencyGridKernel"), nullptr);
    }
}

TEST(KestrumDirectXQueries, AnswersMatchWhatTheDeviceAccepts)
{
    auto device = KSM::testing::CreateTestDevice(KSM::DeviceFramework::DirectX);
    auto* d3d12 = static_cast<ID3D12Device*>(device->GetNativeHandle());
    ASSERT_NE(d3d12, nullptr);

    const D3D_FEATURE_LEVEL level = KSM::FindD3DMaxFeatureLevel(d3d12);
    EXPECT_GE(level, D3D_FEATURE_LEVEL_11_0);
    D3D12_FEATURE_DATA_FEATURE_LEVELS levels = {};
    // The level just found is offered as the only candidate. Direct3D answers with the highest
    // offered level that the device supports, so getting the same one back shows that the device
    // accepts it.
    levels.NumFeatureLevels = 1;
    levels.pFeatureLevelsRequested = &level;
    ASSERT_EQ(d3d12->CheckFeatureSupport(D3D12_FEATURE_FEATURE_LEVELS, &levels, sizeof(levels)), S_OK);
    EXPECT_EQ(levels.MaxSupportedFeatureLevel, level);

    const D3D_SHADER_MODEL model = KSM::FindD3DMaxShaderModel(d3d12);
    EXPECT_GE(model, D3D_SHADER_MODEL_5_1);
    // This field is both input and output: it goes in as the highest model the caller knows and
    // may come back lowered to what the device supports. An unchanged value means the model is
    // supported.
    D3D12_FEATURE_DATA_SHADER_MODEL shaderModel = {model};
    ASSERT_EQ(d3d12->CheckFeatureSupport(D3D12_FEATURE_SHADER_MODEL, &shaderModel, sizeof(shaderModel)), S_OK);
    EXPECT_EQ(shaderModel.HighestShaderModel, model);

    // Without a device, both searches answer the lowest values that the checks above allow,
    // instead of failing.
    EXPECT_EQ(KSM::FindD3DMaxFeatureLevel(nullptr), D3D_FEATURE_LEVEL_11_0);
    EXPECT_EQ(KSM::FindD3DMaxShaderModel(nullptr), D3D_SHADER_MODEL_5_1);
}

TEST(KestrumDirectXConfig, DebugLayerIsOffUntilATestTurnsItOn)
{
    auto config = KSM::DirectXConfig::Instance();
    ASSERT_TRUE(config);
    EXPECT_EQ(config, KSM::DirectXConfig::Instance());
    EXPECT_FALSE(config->IsDebugLayerEnabled());
    KSM::testing::SetDebugLayerEnabled(true);
    EXPECT_TRUE(config->IsDebugLayerEnabled());
    // The configuration is one shared object, so the layer is switched off again; otherwise it
    // would stay on for later tests, and a repeated run of this one would fail at its first check.
    KSM::testing::SetDebugLayerEnabled(false);
    EXPECT_FALSE(config->IsDebugLayerEnabled());
}

TEST(KestrumErrorStrings, NameKnownCodesAndShowOthersAsNumbers)
{
    const struct {
        long code;
        const char* text;
    } directX[] = {
        {static_cast<long>(0x887A0005UL), "DXGI_ERROR_DEVICE_REMOVED"},
        {static_cast<long>(0x887A0007UL), "DXGI_ERROR_DEVICE_RESET"},
        {static_cast<long>(0x887A0006UL), "DXGI_ERROR_DEVICE_HUNG"},
        {static_cast<long>(0x8007000EUL), "E_OUTOFMEMORY"},
        {0, "S_OK"},
        {0x12345678L, "0x12345678"},
    };
    for (const auto& entry : directX)
        EXPECT_EQ(KSM::GetDirectXErrorString(entry.code), entry.text);

    EXPECT_EQ(KSM::GetCUDAErrorString(0), "CUDA_SUCCESS");
    EXPECT_EQ(KSM::GetCUDAErrorString(2), "CUDA_ERROR_OUT_OF_MEMORY");
    EXPECT_EQ(KSM::GetCUDAErrorString(100), "CUDA_ERROR_NO_DEVICE");
    // Unknown CUDA codes are shown in decimal, unlike the DirectX ones.
    EXPECT_EQ(KSM::GetCUDAErrorString(123456), "CUDA error 123456");
}

} // namespace
