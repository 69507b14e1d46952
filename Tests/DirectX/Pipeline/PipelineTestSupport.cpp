/*
 * Gives the pipeline tests a compute stream and a Direct3D 12 device whose answers they can steer,
 * and the means to judge rendered pixels. The device wraps a real one, reads its switches at each
 * call and records what was asked of it, so a test sets the switches first and inspects the
 * records afterwards. A one-pixel draw, run once per process, finds out whether textured drawing
 * works here at all and returns the reason in words if not. The pixel helpers turn bytes read back
 * from a texture into floats and give the error to allow for each format.
 */
#include "PipelineTestSupport.h"

#include "DirectXTestSupport.h"

#include "DirectX/Commands/DirectXCommandList.h"
#include "DirectX/Commands/DirectXCommandQueue.h"
#include "DirectX/Device/DirectXContext.h"
#include "DirectX/Commands/DirectXTexture.h"

#include <d3dcompiler.h>
#include <directx/d3dx12.h>

#include "DirectX/Device/D3D12StructGetters.h"

#include "Kestrum/TestControls.h"
#include "Mervane/TestControls.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace VTLTest {

using Microsoft::WRL::ComPtr;

std::shared_ptr<KSM::ComputeEvent> ScriptedStream::GetCurrentEvent()
{
    // Counted before the check below, so a request that is answered with null counts too.
    ++eventsTaken;
    if (!givesEvents)
        return nullptr;
    // The list and the caller share the event, so a test can still look at it after the caller has
    // let go.
    auto event = std::make_shared<CountingEvent>();
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(event);
    return event;
}

// A null inner device means the shared test device is wrapped instead.
SharingDevice::SharingDevice(ComPtr<ID3D12Device> inner)
    : FaultInjectingDevice(inner ? std::move(inner) : VTLTest::TestDevice())
{
}

SharingDevice::~SharingDevice() = default;

// The handle is a manual-reset event that stands in for a shared object. It is a real kernel
// handle, so it can be closed and checked with IsOpenHandle, but it cannot be opened as a resource
// or fence.
HRESULT STDMETHODCALLTYPE SharingDevice::CreateSharedHandle(ID3D12DeviceChild* object, const SECURITY_ATTRIBUTES*,
                                                            DWORD access, LPCWSTR, HANDLE* handle)
{
    // A refusal and a null argument give the same error; neither writes to the handle, records an
    // entry or raises the count.
    if (refuseSharedHandles || !object || !handle)
        return E_NOTIMPL;
    // The caller owns the handle and closes it.
    const HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    handles.emplace_back(made, access);
    ++sharedHandlesMade;
    *handle = made;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SharingDevice::CreateFence(UINT64 initialValue, D3D12_FENCE_FLAGS flags, REFIID riid,
                                                     void** fence)
{
    // Goes straight to the wrapped device, so whatever the base class does in its own version of
    // this call is skipped. The same goes for the command queue below.
    return inner_->CreateFence(initialValue, flags, riid, fence);
}

HRESULT STDMETHODCALLTYPE SharingDevice::CreateCommandQueue(const D3D12_COMMAND_QUEUE_DESC* description, REFIID riid,
                                                            void** queue)
{
    return inner_->CreateCommandQueue(description, riid, queue);
}

HRESULT STDMETHODCALLTYPE SharingDevice::CheckFeatureSupport(D3D12_FEATURE feature, void* data, UINT size)
{
    // Only this one query is refused, the way a runtime that does not know the feature answers;
    // the caller then has to manage without learning the highest root signature version.
    if (feature == D3D12_FEATURE_ROOT_SIGNATURE && refuseRootSignatureQuery)
        return E_INVALIDARG;
    return inner_->CheckFeatureSupport(feature, data, size);
}

HRESULT STDMETHODCALLTYPE SharingDevice::CreateRootSignature(UINT nodeMask, const void* blob, SIZE_T length,
                                                             REFIID riid, void** rootSignature)
{
    ComPtr<ID3D12VersionedRootSignatureDeserializer> deserializer;
    // The unconverted description tells which version the blob was serialized in. A blob that
    // cannot be read adds no entry but is still passed on, so the error comes from the wrapped
    // device.
    if (SUCCEEDED(D3D12CreateVersionedRootSignatureDeserializer(blob, length, IID_PPV_ARGS(&deserializer))))
        rootSignatureVersions.push_back(deserializer->GetUnconvertedRootSignatureDesc()->Version);
    return inner_->CreateRootSignature(nodeMask, blob, length, riid, rootSignature);
}

LUID* STDMETHODCALLTYPE SharingDevice::GetAdapterLuid(LUID* luid)
{
    inner_->GetAdapterLuid(luid);
    // Flipping bits with a nonzero constant cannot give the old value back, so the identifier
    // differs from the real one: a LowPart of 0 becomes 0x5A5A. The wrapped device fills it in
    // afresh each time, so repeated calls agree.
    if (claimOtherAdapter)
        luid->LowPart ^= 0x5A5A;
    return luid;
}

ComPtr<SharingDevice> MakeSharingDevice(ComPtr<ID3D12Device> inner)
{
    ComPtr<SharingDevice> device;
    // Attach takes the pointer without AddRef, so the new object's first reference belongs to the
    // returned pointer. Assigning it would add a second one that nobody releases.
    device.Attach(new SharingDevice(std::move(inner)));
    return device;
}

bool EnsureDirectXContext()
{
    // The static makes the start-up run once per process, even if several threads arrive together.
    // Its result decides nothing: the answer below is whether there is a context, asked anew at
    // each call.
    static const bool started = [] {
        MVN::testing::SetGPUAccelerationAvailable(true);
        return KSM::Initialize(false, true, false, false, true, KSM::KernelLoadAction(0), nullptr, nullptr, nullptr);
    }();
    (void)started;
    return static_cast<bool>(VTL::DirectXContext::GetInstance(true));
}

namespace {

ComPtr<ID3DBlob> Compile(const char* source, const char* profile)
{
    // A null result means the source did not compile; the compiler's messages are dropped. The
    // entry point must be called main.
    ComPtr<ID3DBlob> code;
    ComPtr<ID3DBlob> errors;
    if (FAILED(D3DCompile(source, std::strlen(source), "probe", nullptr, nullptr, "main", profile, 0, 0, &code,
                          &errors)))
        return nullptr;
    return code;
}

// The constants the probe's pixel shader returns as green, blue and alpha beside the texel's red.
constexpr std::uint32_t kProbeConstants[4] = {7, 64, 128, 192};

// The probe's one pixel: red from the texture, then three root constants.
std::string ProbeTexturedDraw(VTL::DirectXCommandQueue& directQueue)
{
    const ComPtr<ID3D12Device> device = VTLTest::TestDevice();
    // No vertex buffer is needed: the three vertex numbers give (-1, 1), (3, 1) and (-1, -3), a
    // triangle that covers the whole target.
    const ComPtr<ID3DBlob> vertexShader = Compile(
        "float4 main(uint id : SV_VertexID) : SV_Position {\n"
        "    float4 p = float4(-1.0, 1.0, 0.0, 1.0);\n"
        "    if (id == 1) { p.x = 3.0; }\n"
        "    if (id == 2) { p.y = -3.0; }\n"
        "    return p;\n"
        "}\n",
        "vs_5_0");
    // Dividing by 255 undoes the target's 8-bit scaling, so the constant 64 comes back as byte 64.
    // The first constant is passed but not returned, because red carries the texel.
    const ComPtr<ID3DBlob> pixelShader = Compile(
        "cbuffer ProbeConstants : register(b1) { uint4 constants; };\n"
        "Texture2D<float4> probe : register(t0);\n"
        "float4 main(float4 position : SV_Position) : SV_Target {\n"
        "    float4 texel = probe.Load(int3(0, 0, 0));\n"
        "    return float4(texel.r, float(constants.y) / 255.0, float(constants.z) / 255.0,\n"
        "                  float(constants.w) / 255.0);\n"
        "}\n",
        "ps_5_0");
    if (!vertexShader || !pixelShader)
        return "the probe's shaders do not compile";

    CD3DX12_DESCRIPTOR_RANGE range;
    range.Init(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0);
    CD3DX12_ROOT_PARAMETER parameters[2];
    // Parameter 0 is the four constants at b1 and parameter 1 the table holding t0. The indices
    // must match the root calls made on the command list, and the registers those in the shader.
    parameters[0].InitAsConstants(4, 1, 0, D3D12_SHADER_VISIBILITY_ALL);
    parameters[1].InitAsDescriptorTable(1, &range, D3D12_SHADER_VISIBILITY_PIXEL);
    CD3DX12_ROOT_SIGNATURE_DESC rootDescription;
    rootDescription.Init(2, parameters, 0, nullptr, D3D12_ROOT_SIGNATURE_FLAG_NONE);
    ComPtr<ID3DBlob> serialized;
    ComPtr<ID3DBlob> errors;
    ComPtr<ID3D12RootSignature> rootSignature;
    if (FAILED(D3D12SerializeRootSignature(&rootDescription, D3D_ROOT_SIGNATURE_VERSION_1, &serialized, &errors)) ||
        FAILED(device->CreateRootSignature(0, serialized->GetBufferPointer(), serialized->GetBufferSize(),
                                           IID_PPV_ARGS(&rootSignature))))
        return "the probe's root signature cannot be made";

    D3D12_GRAPHICS_PIPELINE_STATE_DESC stateDescription{};
    stateDescription.pRootSignature = rootSignature.Get();
    stateDescription.VS = {vertexShader->GetBufferPointer(), vertexShader->GetBufferSize()};
    stateDescription.PS = {pixelShader->GetBufferPointer(), pixelShader->GetBufferSize()};
    stateDescription.BlendState = CD3DX12_BLEND_DESC(D3D12_DEFAULT);
    stateDescription.RasterizerState = CD3DX12_RASTERIZER_DESC(D3D12_DEFAULT);
    // With culling off, the winding of the triangle does not matter.
    stateDescription.RasterizerState.CullMode = D3D12_CULL_MODE_NONE;
    stateDescription.DepthStencilState.DepthEnable = FALSE;
    // A mask left at zero would let no sample be written.
    stateDescription.SampleMask = UINT_MAX;
    stateDescription.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
    stateDescription.NumRenderTargets = 1;
    stateDescription.RTVFormats[0] = DXGI_FORMAT_R8G8B8A8_UNORM;
    stateDescription.SampleDesc = {1, 0};
    ComPtr<ID3D12PipelineState> state;
    if (FAILED(device->CreateGraphicsPipelineState(&stateDescription, IID_PPV_ARGS(&state))))
        return "the probe's pipeline state cannot be made";

    D3D12_DESCRIPTOR_HEAP_DESC heapDescription{};
    heapDescription.Type = D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV;
    heapDescription.NumDescriptors = 1;
    heapDescription.Flags = D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE;
    ComPtr<ID3D12DescriptorHeap> heap;
    if (FAILED(device->CreateDescriptorHeap(&heapDescription, IID_PPV_ARGS(&heap))))
        return "the probe's descriptor heap cannot be made";

    const D3D12_RESOURCE_DESC textureDescription = VTLTest::Texture2DDesc(1, 1, DXGI_FORMAT_R8G8B8A8_UNORM);
    const std::shared_ptr<VTL::DirectXTexture> texture = VTL::CreateDirectXTexture(
        device, &textureDescription, D3D12_RESOURCE_STATE_COPY_DEST, nullptr, L"Probe Texture");
    const D3D12_RESOURCE_DESC targetDescription =
        VTLTest::Texture2DDesc(1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
    const std::shared_ptr<VTL::DirectXTexture> target = VTL::CreateDirectXTexture(
        device, &targetDescription, D3D12_RESOURCE_STATE_RENDER_TARGET, nullptr, L"Probe Target");
    const std::shared_ptr<VTL::DirectXCommandList> list = directQueue.GetCommandList();
    if (!texture || !target || !list)
        return "the probe's texture, target or command list cannot be made";
    // In little-endian memory these are the bytes FF 00 00 FF, so red and alpha are 255. Red 255
    // in the result thus proves that the texture was read, as the target is cleared to zero.
    const std::uint32_t red = 0xFF0000FF;
    D3D12_SUBRESOURCE_DATA data{&red, 4, 4};
    if (list->UploadTexture(texture, 0, 1, &data) < 0 ||
        list->TransitionBarrier(texture, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE,
                                D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES) < 0)
        return "the probe's texture cannot be uploaded";
    device->CreateShaderResourceView(texture->GetD3D12Resource().Get(), nullptr, VTL::GetCPUHeapStart(heap.Get()));

    const ComPtr<ID3D12GraphicsCommandList2> raw = list->GetD3D12CommandList();
    const D3D12_CPU_DESCRIPTOR_HANDLE renderTarget = target->GetRenderTargetView();
    const D3D12_VIEWPORT viewport{0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};
    const D3D12_RECT scissor{0, 0, 1, 1};
    ID3D12DescriptorHeap* heaps[] = {heap.Get()};
    const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    raw->ClearRenderTargetView(renderTarget, black, 0, nullptr);
    // The heap must be bound before the table that points into it, and the root signature set
    // before its arguments, since changing the signature invalidates them.
    raw->SetDescriptorHeaps(1, heaps);
    raw->SetGraphicsRootSignature(rootSignature.Get());
    raw->SetGraphicsRoot32BitConstants(0, 4, kProbeConstants, 0);
    raw->SetGraphicsRootDescriptorTable(1, VTL::GetGPUHeapStart(heap.Get()));
    raw->SetPipelineState(state.Get());
    raw->OMSetRenderTargets(1, &renderTarget, FALSE, nullptr);
    raw->RSSetViewports(1, &viewport);
    raw->RSSetScissorRects(1, &scissor);
    raw->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    raw->DrawInstanced(3, 1, 0, 0);
    std::uint64_t value = 0;
    // The wait is needed before returning: the heap, pipeline state and textures are locals, and
    // the GPU must be done with them when they are released.
    if (directQueue.ExecuteCommandList(list, value) < 0 || directQueue.WaitForFenceValue(value) < 0)
        return "the probe's draw did not run";
    const std::vector<std::uint8_t> pixel = VTLTest::ReadBackTexture(
        directQueue, target->GetD3D12Resource().Get(), D3D12_RESOURCE_STATE_RENDER_TARGET);
    if (pixel.size() < 4)
        return "the probe's target cannot be read back";
    // Both faults can be reported together; an empty string means that the draw works.
    std::string problems;
    if (pixel[0] != 255)
        problems += "this Direct3D 12 ignores descriptor tables: textures sample as zero (Wine's vkd3d on a Vulkan "
                    "driver without descriptor indexing; Mesa 25 from bookworm-backports has it). ";
    if (pixel[1] != kProbeConstants[1] || pixel[2] != kProbeConstants[2] || pixel[3] != kProbeConstants[3])
        problems += "the pixel shader reads root constants beside a descriptor table wrongly: {" +
                    std::to_string(pixel[1]) + ", " + std::to_string(pixel[2]) + ", " + std::to_string(pixel[3]) +
                    "} for {64, 128, 192}. ";
    return problems;
}

} // namespace

std::string TexturedDrawProblem(VTL::DirectXCommandQueue& directQueue)
{
    // Only the first call draws. Later calls get the same answer even for another queue, and a
    // failure is remembered as well.
    static const std::string problem = ProbeTexturedDraw(directQueue);
    return problem;
}

ComPtr<ID3D11Device> MakeD3D11Device()
{
    // With one feature level and the hardware driver only, a machine without such a device yields
    // null, not a software device.
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    ComPtr<ID3D11Device> device;
    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION, &device,
                                 nullptr, nullptr)))
        return nullptr;
    return device;
}

bool IsOpenHandle(HANDLE handle)
{
    // The call fails on a closed handle; the flags are required but unused. Windows may reuse a
    // closed handle's value, so ask before new handles are made.
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != FALSE;
}

std::size_t BytesPerPixel(DXGI_FORMAT format)
{
    // Everything but the half-float format counts as four bytes, so a format of another size needs
    // its own case here and in PixelAt.
    return format == DXGI_FORMAT_R16G16B16A16_FLOAT ? 8 : 4;
}

namespace {

float HalfToFloat(std::uint16_t half)
{
    // One sign bit, five exponent bits and ten mantissa bits. For 0x3C00 the exponent is 15 and
    // the mantissa 0, giving 1024 * 2^-10 = 1; 0xC000 gives -2.
    const int sign = (half >> 15) & 1;
    const int exponent = (half >> 10) & 0x1F;
    const int mantissa = half & 0x3FF;
    float value;
    // Zero and subnormal values lack the implied leading 1024, so 0x0001 is 2^-24.
    if (exponent == 0)
        value = std::ldexp(static_cast<float>(mantissa), -24);
    else if (exponent == 31)
        value = mantissa ? NAN : INFINITY;
    else
        value = std::ldexp(static_cast<float>(mantissa + 1024), exponent - 25);
    return sign ? -value : value;
}

} // namespace

Rgba PixelAt(const std::vector<std::uint8_t>& bytes, DXGI_FORMAT format, std::uint32_t width, std::uint32_t x,
             std::uint32_t y)
{
    // Rows must be tightly packed, and x and y must lie inside the image, as nothing checks them.
    // With width 4, pixel (1, 2) is number 9 and starts at byte 36 in a four-byte format.
    const std::uint8_t* pixel = bytes.data() + (static_cast<std::size_t>(y) * width + x) * BytesPerPixel(format);
    switch (format) {
    case DXGI_FORMAT_R10G10B10A2_UNORM: {
        std::uint32_t packed;
        // Copying avoids reading through a misaligned pointer. Red is in the lowest ten bits and
        // alpha in the top two, so 0xC00003FF is red 1, green 0, blue 0, alpha 1.
        std::memcpy(&packed, pixel, 4);
        return {(packed & 0x3FF) / 1023.0f, ((packed >> 10) & 0x3FF) / 1023.0f, ((packed >> 20) & 0x3FF) / 1023.0f,
                (packed >> 30) / 3.0f};
    }
    case DXGI_FORMAT_R16G16B16A16_FLOAT: {
        std::uint16_t halves[4];
        std::memcpy(halves, pixel, 8);
        return {HalfToFloat(halves[0]), HalfToFloat(halves[1]), HalfToFloat(halves[2]), HalfToFloat(halves[3])};
    }
    default:
        return {pixel[0] / 255.0f, pixel[1] / 255.0f, pixel[2] / 255.0f, pixel[3] / 255.0f};
    }
}

float Tolerance(DXGI_FORMAT format)
{
    // The fixed-point formats allow one and a half steps of their colour channels, about 0.0059
    // for 8 bits and 0.0015 for 10, so a rounding difference of one step passes and two steps
    // fail.
    switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
        return 1.5f / 255.0f;
    case DXGI_FORMAT_R10G10B10A2_UNORM:
        return 1.5f / 1023.0f;
    default:
        return 0.002f;
    }
}

} // namespace VTLTest
