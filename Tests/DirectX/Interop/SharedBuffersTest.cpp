// The Direct3D 11-on-12 buffer and the OpenCL-Direct3D 11 interop buffer. Wine has neither a
// Direct3D 11-on-12 device nor OpenCL's Direct3D 11 sharing nor DXGI shared handles of Direct3D 11
// buffers: those branches run for real; the success path of the wrapping runs against a stand-in
// Direct3D 11-on-12 device over Wine's Direct3D 11.
#define CL_TARGET_OPENCL_VERSION 120
#include "PipelineTestSupport.h"

#include "DirectXTestSupport.h"
#include "StandInD3D11On12Device.h"

#include "DirectX/Interop/DirectX11CLInteropBuffer.h"
#include "DirectX/Interop/DirectX11On12Buffer.h"
#include "DirectX/Interop/DirectXSameAdapter.h"

#include "Kestrum/TestControls.h"

#include "qivcore/TestControls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>

namespace VTLTest {
namespace {

using Microsoft::WRL::ComPtr;

// Each test has a Direct3D 12 and a Direct3D 11 device and a trace capture. The tests compare
// whole trace lists, so a refusal must name the step that failed and nothing else.
class SharedBuffersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The capture starts before the devices are made and ends with the fixture.
        traces = std::make_unique<VTLTest::TraceCapture>();
        d3d12Device = VTLTest::TestDevice();
        d3d11Device = MakeD3D11Device();
        ASSERT_TRUE(d3d11Device);
    }

    // Cuts the closing line break from each text so that expected lists can be written without it.
    // The size check comes first because a text shorter than two characters would make the
    // subtraction wrap around.
    std::vector<std::string> Traces() const
    {
        std::vector<std::string> texts = traces->Texts();
        for (std::string& text : texts)
            if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
                text.resize(text.size() - 2);
        return texts;
    }

    std::unique_ptr<VTLTest::TraceCapture> traces;
    ComPtr<ID3D12Device> d3d12Device;
    ComPtr<ID3D11Device> d3d11Device;
};

// The real devices share an adapter; the sharing device is told to report another one, which turns
// the answer to false. A null on either side also gives false, without a trace.
TEST_F(SharedBuffersTest, SameAdapterComparesTheAdapterLuids)
{
    EXPECT_TRUE(VTL::IsSameAdapter(d3d11Device, d3d12Device));
    const ComPtr<SharingDevice> elsewhere = MakeSharingDevice();
    elsewhere->claimOtherAdapter = true;
    EXPECT_FALSE(VTL::IsSameAdapter(d3d11Device, ComPtr<ID3D12Device>(elsewhere.Get())));
    EXPECT_FALSE(VTL::IsSameAdapter(nullptr, d3d12Device));
    EXPECT_FALSE(VTL::IsSameAdapter(d3d11Device, nullptr));
    EXPECT_TRUE(traces->Texts().empty());
}

TEST_F(SharedBuffersTest, D3D11On12BufferRefusalsTraceTheirStepAndTheFactory)
{
    const std::string factory = "[DirectX] Error: failed to create DX11On12 Interop Buffer.";
    // The two checks at the top, size and device, trace one line of their own. A failure further
    // in traces its step first and then the factory's line, so those cases expect two entries.
    struct Case {
        const char* name;
        std::uint64_t size;
        bool withDevice;
        bool answersD3D11;
        bool otherAdapter;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"size 0", 0, true, true, false, {"[DirectX] Error: buffer size can't be 0."}},
        // What Wine's context has: no Direct3D 11-on-12 device.
        {"no device", 4096, false, true, false, {"[DirectX] Error: device is null."}},
        {"no Direct3D 11 device behind it", 4096, true, false, false,
         {"[DirectXDisplay] Error: DX11On12Device - DX11Device QI Failed", factory}},
        {"another adapter", 4096, true, true, true,
         {"[DirectX] Error: d3d11on12 device and d3d12 device do not belong to the same adapter.", factory}},
        // Wrapping refused, as a runtime without Direct3D 11-on-12 does.
        {"wrapping refused", 4096, true, true, false,
         {"[DirectX] Error: failed to create wrapped d3d11 resource from d3d12 resource.", factory}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qivcore::testing::ClearTraces();
        // The wrapping mode is left at its default here, under which wrapping is refused; the next
        // test switches it on.
        const ComPtr<StandInD3D11On12Device> standIn = MakeStandIn(d3d11Device);
        standIn->answersD3D11 = c.answersD3D11;
        const ComPtr<SharingDevice> sharing = MakeSharingDevice();
        sharing->claimOtherAdapter = c.otherAdapter;
        const ComPtr<ID3D11On12Device> device = c.withDevice ? ComPtr<ID3D11On12Device>(standIn.Get()) : nullptr;
        EXPECT_FALSE(VTL::CreateDirectX11On12Buffer(device, ComPtr<ID3D12Device>(sharing.Get()), c.size, 0x400, 0x800, L""));
        EXPECT_EQ(Traces(), c.expected);
    }
}

TEST_F(SharedBuffersTest, D3D11On12BufferWrapsItsResourceWithTheStates)
{
    const ComPtr<StandInD3D11On12Device> standIn = MakeStandIn(d3d11Device);
    // This setting makes the wrapping succeed, which the rest of the test needs.
    standIn->wrapping = StandInD3D11On12Device::Wrapping::AsBuffer;
    auto buffer = VTL::CreateDirectX11On12Buffer(ComPtr<ID3D11On12Device>(standIn.Get()), d3d12Device, 4096,
                                                 D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_COPY_DEST,
                                                 L"Interop");
    ASSERT_TRUE(buffer);
    EXPECT_TRUE(traces->Texts().empty());
    // The device must have been given the very resource that the buffer exposes, not a second one.
    EXPECT_EQ(standIn->wrappedFrom, static_cast<IUnknown*>(buffer->GetD3D12Resource().Get()));
    EXPECT_EQ(standIn->inState, D3D12_RESOURCE_STATE_COPY_SOURCE);
    EXPECT_EQ(standIn->outState, D3D12_RESOURCE_STATE_COPY_DEST);
    // The four fields are joined with OR, so the result is 0 only when each of them is 0.
    EXPECT_EQ(standIn->flagsGiven.BindFlags | standIn->flagsGiven.MiscFlags | standIn->flagsGiven.CPUAccessFlags |
                  standIn->flagsGiven.StructureByteStride,
              0u);
    EXPECT_EQ(buffer->GetDesc().Width, 4096u);
    EXPECT_EQ(buffer->GetDesc().Dimension, D3D12_RESOURCE_DIMENSION_BUFFER);
    // Holding this reference keeps the first wrapped resource alive, so its address cannot be used
    // again and the comparison after the second wrapping is meaningful.
    const ComPtr<ID3D11Resource> wrapped = buffer->GetD3D11Resource();
    ASSERT_TRUE(wrapped);
    // Wrapping again through the kept device replaces the wrapped resource.
    EXPECT_EQ(buffer->CreateWrappedD3D11Resource(D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_COMMON), 0);
    EXPECT_NE(buffer->GetD3D11Resource().Get(), wrapped.Get());
    // A null device is refused before the states matter, with one trace.
    EXPECT_EQ(buffer->Wrap(nullptr, 0, 0), VTL::GENERIC_FAILURE);
    EXPECT_EQ(Traces(), std::vector<std::string>{"[DirectX] Error: d3d11on12 device is null."});
}

TEST_F(SharedBuffersTest, CLInteropBufferNeedsAnOpenCLDeviceWithADirect3D11DeviceAndAFittingSize)
{
    const auto openCL = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
    // Has a Direct3D 11 device but the wrong framework, so its refusal shows that the framework is
    // checked too.
    const auto cudaWithD3D11 = std::make_shared<ScriptedDevice>(KSM::DeviceFramework::CUDA);
    cudaWithD3D11->d3d11Device = d3d11Device.Get();
    const auto openCLWithD3D11 = std::make_shared<ScriptedDevice>(KSM::DeviceFramework::OpenCL);
    openCLWithD3D11->d3d11Device = d3d11Device.Get();
    // Each case spoils one condition. The size of 4 GiB is 2 to the power of 32, or 4294967296,
    // whose low 32 bits are 0: cut down to a byte width it would look like an empty buffer.
    struct Case {
        const char* name;
        std::shared_ptr<KSM::Device> device;
        std::uint64_t size;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"size 0", openCLWithD3D11, 0, {"[DirectX] Error: buffer size can't be 0."}},
        // A Direct3D 11 byte width is 32-bit: 4 GiB would come out as 0.
        {"4 GiB", openCLWithD3D11, std::uint64_t(1) << 32,
         {"[DirectX] Error: buffer size 4294967296 does not fit a d3d11 buffer."}},
        {"no device", nullptr, 4096, {"[DirectX] Error: invalid KSM device."}},
        {"CUDA device", cudaWithD3D11, 4096, {"[DirectX] Error: invalid KSM device."}},
        // Kestrum's OpenCL device under Wine shares through no Direct3D 11 device.
        {"OpenCL device without Direct3D 11", openCL, 4096, {"[DirectX] Error: invalid KSM device."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qivcore::testing::ClearTraces();
        EXPECT_FALSE(VTL::CreateDirectX11CLInteropBuffer(c.device, c.size));
        EXPECT_EQ(Traces(), c.expected);
    }
}

TEST_F(SharedBuffersTest, CLInteropBufferWithoutTheSharingExtensionIsRefused)
{
    // Platform and context come from a working OpenCL device, so the code gets as far as looking
    // up the sharing function. That lookup fails for both vendors in the same way.
    const auto openCL = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
    ASSERT_TRUE(openCL && openCL->IsInitialized());
    for (KSM::DeviceVendor vendor : {KSM::DeviceVendor::NVIDIA, KSM::DeviceVendor::Intel}) {
        SCOPED_TRACE(static_cast<int>(vendor));
        qivcore::testing::ClearTraces();
        const auto device = std::make_shared<ScriptedDevice>(KSM::DeviceFramework::OpenCL);
        device->d3d11Device = d3d11Device.Get();
        device->platform = openCL->GetOpenCLPlatform();
        device->context = openCL->GetOpenCLContext();
        device->vendor = vendor;
        EXPECT_FALSE(VTL::CreateDirectX11CLInteropBuffer(device, 4096));
        EXPECT_EQ(Traces(), (std::vector<std::string>{"[DirectX] CL Interop - Acquire clCreateFromD3D11BufferFn failed.",
                                                      "[DirectX] Error: failed to create DX11-CL Interop Buffer."}));
    }
}

TEST_F(SharedBuffersTest, CLInteropBufferCannotBeOpenedWithoutASharedHandle)
{
    ComPtr<ID3D11Device1> computeDevice;
    ASSERT_TRUE(SUCCEEDED(d3d11Device.As(&computeDevice)));
    D3D11_BUFFER_DESC description{};
    description.ByteWidth = 4096;
    description.Usage = D3D11_USAGE_DEFAULT;
    description.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    // The buffer is created as shareable, so the missing handle in the second half of the test
    // does not come from its flags.
    description.MiscFlags = D3D11_RESOURCE_MISC_SHARED;
    ComPtr<ID3D11Buffer> buffer;
    ASSERT_TRUE(SUCCEEDED(d3d11Device->CreateBuffer(&description, nullptr, &buffer)));
    const auto device = std::make_shared<ScriptedDevice>(KSM::DeviceFramework::OpenCL);
    // Built directly from its parts, because the factory refuses on this platform. No OpenCL
    // memory has been made for it, hence the null below.
    VTL::DirectX11CLInteropBuffer interop(device, computeDevice, buffer);
    EXPECT_EQ(interop.GetD3D11Buffer().Get(), buffer.Get());
    EXPECT_EQ(interop.GetCLMemory(), nullptr);

    const std::string acquire = "[DirectX] Error: failed to acquire a shared handle from d3d11 buffer.";
    // Without a display device there is nothing to open the handle on. Two lines are traced, first
    // the reason and then the step that gave up.
    EXPECT_FALSE(interop.GetDisplayBuffer(nullptr));
    EXPECT_EQ(Traces(), (std::vector<std::string>{"[DirectX] Error: invalid d3d11 device to open shared handle.", acquire}));
    qivcore::testing::ClearTraces();
    // Wine's DXGI gives Direct3D 11 buffers no shared handle.
    const ComPtr<ID3D11Device> display = MakeD3D11Device();
    EXPECT_FALSE(interop.GetDisplayBuffer(display));
    EXPECT_EQ(Traces(), (std::vector<std::string>{"[DirectX] Error: DXGIResource resource unable to create shared handle. "
                                                  "DX11 buffer not created with shared flag?",
                                                  acquire}));
}

} // namespace
} // namespace VTLTest
