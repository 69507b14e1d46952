/*
 * Uploads the planes of a host frame and draws them to a swap chain, with one frame in flight at a
 * time. The constructor builds the GPU objects once and leaves them in the states DrawFrame
 * expects on entry, and DrawFrame puts them back into those states before it submits. Plane i, its
 * footprint, its texture and its shader register share the index i throughout. Because DrawFrame
 * blocks on the fence before it returns, the next call can reuse the single allocator, command
 * list and upload buffer.
 */
#include "BareDirectXLoop.h"

// With WIN32_LEAN_AND_MEAN the RPC headers are left out and d3d12.h would pull in an rpcndr.h
// that fails its version check; including them first satisfies it.
#include <rpc.h>
#include <rpcndr.h>

#include <directx/d3d12.h>
#include <directx/d3dx12.h>
#include <dxguids/dxguids.h>

#include <d3dcompiler.h>
#include <dxgi1_6.h>
#include <wrl/client.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace VTLBench {

using Microsoft::WRL::ComPtr;

namespace {

// The library's swap chain on this machine: R8G8B8A8 (no 10-bit preference) with three buffers
// (more than 2 GiB of video memory); its pipeline clears the back buffer and a D32 depth buffer
// every frame and depth-tests its quads at depth 0.5.
struct FormDescription {
    DXGI_FORMAT target;
    UINT buffers;
    // Read in three places that must agree: the constructor makes the depth buffer, the pipeline
    // enables the depth test, and DrawFrame clears and binds the depth view.
    bool clearAndDepth;
};

FormDescription Describe(BareDirectXLoop::Form form)
{
    return form == BareDirectXLoop::Form::SameWork ? FormDescription{DXGI_FORMAT_R8G8B8A8_UNORM, 3, true}
                                                   : FormDescription{DXGI_FORMAT_B8G8R8A8_UNORM, 2, false};
}

// Turns a failed HRESULT into an exception that names the call. Success codes other than S_OK
// pass, so a Present that reports an occluded window does not throw.
void Check(HRESULT hr, const char* what)
{
    if (FAILED(hr)) {
        char text[160];
        std::snprintf(text, sizeof text, "bare Direct3D 12 loop: %s failed (0x%08lx)", what,
                      static_cast<unsigned long>(hr));
        throw std::runtime_error(text);
    }
}

// Makes the quad from the vertex index alone, so no vertex buffer or input layout is needed. Ids 0
// to 3 give the corners (0,0), (1,0), (0,1) and (1,1); id 2, for example, lands at clip position
// (-1,-1) with texture coordinate (0,1). The y axis is flipped because texture row 0 is the top
// while clip space points up.
const char kVertexShader[] = R"(
struct Output { float4 position : SV_Position; float2 texcoord : TEXCOORD0; };
Output main(uint id : SV_VertexID)
{
    Output output;
    float2 corner = float2(id & 1, id >> 1);
    output.position = float4(corner.x * 2 - 1, 1 - corner.y * 2, 0.5, 1);
    output.texcoord = corner;
    return output;
})";

// A B8G8R8A8 texture is sampled with its channels already in r, g, b, a order, so no swizzle is
// needed here.
const char kPackedPixelShader[] = R"(
Texture2D picture : register(t0);
SamplerState linearSampler : register(s0);
float4 main(float4 position : SV_Position, float2 texcoord : TEXCOORD0) : SV_Target
{
    return picture.Sample(linearSampler, texcoord);
})";

// BT.709, video range.
const char kPlanarPixelShader[] = R"(
Texture2D lumaPlane : register(t0);
Texture2D cbPlane : register(t1);
Texture2D crPlane : register(t2);
SamplerState linearSampler : register(s0);
float4 main(float4 position : SV_Position, float2 texcoord : TEXCOORD0) : SV_Target
{
    float y = (lumaPlane.Sample(linearSampler, texcoord).r - 16.0 / 255.0) * (255.0 / 219.0);
    float cb = (cbPlane.Sample(linearSampler, texcoord).r - 128.0 / 255.0) * (255.0 / 224.0);
    float cr = (crPlane.Sample(linearSampler, texcoord).r - 128.0 / 255.0) * (255.0 / 224.0);
    return float4(saturate(y + 1.5748 * cr), saturate(y - 0.1873 * cb - 0.4681 * cr), saturate(y + 1.8556 * cb), 1);
})";

// Compiles the entry point "main" for the given profile. The size is the source length without the
// terminating zero, which is why callers pass sizeof minus 1.
ComPtr<ID3DBlob> Compile(const char* source, std::size_t size, const char* profile)
{
    ComPtr<ID3DBlob> code;
    ComPtr<ID3DBlob> errors;
    const HRESULT hr = D3DCompile(source, size, nullptr, nullptr, nullptr, "main", profile,
                                  D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code, &errors);
    // The compiler's messages have to be printed before Check throws, since the exception carries
    // only the HRESULT. The blob can be null when the failure produced no text.
    if (FAILED(hr) && errors)
        std::fprintf(stderr, "%.*s\n", static_cast<int>(errors->GetBufferSize()),
                     static_cast<const char*>(errors->GetBufferPointer()));
    Check(hr, "D3DCompile");
    return code;
}

// MinGW's COM calling convention returns these structs through a pointer argument.
D3D12_CPU_DESCRIPTOR_HANDLE CpuStart(ID3D12DescriptorHeap* heap)
{
    D3D12_CPU_DESCRIPTOR_HANDLE handle;
    // The call returns the address of the local it filled, so the dereference copies the handle
    // out before the local goes away.
    return *heap->GetCPUDescriptorHandleForHeapStart(&handle);
}

// Only a shader-visible heap has a usable GPU handle; here that is the SRV heap.
D3D12_GPU_DESCRIPTOR_HANDLE GpuStart(ID3D12DescriptorHeap* heap)
{
    D3D12_GPU_DESCRIPTOR_HANDLE handle;
    return *heap->GetGPUDescriptorHandleForHeapStart(&handle);
}

} // namespace

struct BareDirectXLoop::Resources {
    // Borrowed, not owned: the frame must outlive the loop, because each copy reads its planes
    // again.
    const HostFrame* frame = nullptr;
    UINT width = 0;
    UINT height = 0;
    FormDescription form{};

    ComPtr<ID3D12Device> device;
    ComPtr<ID3D12CommandQueue> queue;
    ComPtr<IDXGISwapChain3> swapChain;
    std::vector<ComPtr<ID3D12Resource>> backBuffers;
    ComPtr<ID3D12DescriptorHeap> rtvHeap;
    // The distance between two descriptors depends on the device, so it is queried and not
    // assumed.
    UINT rtvStride = 0;
    ComPtr<ID3D12Resource> depthBuffer;
    ComPtr<ID3D12DescriptorHeap> dsvHeap;
    ComPtr<ID3D12DescriptorHeap> srvHeap;
    ComPtr<ID3D12RootSignature> rootSignature;
    ComPtr<ID3D12PipelineState> pipeline;
    // One allocator is enough only because DrawFrame waits for the GPU; with frames in flight,
    // each would need its own.
    ComPtr<ID3D12CommandAllocator> allocator;
    ComPtr<ID3D12GraphicsCommandList> list;
    ComPtr<ID3D12Fence> fence;
    // The last value signalled. It grows by one per frame, so each wait has its own target.
    UINT64 fenceValue = 0;
    HANDLE fenceEvent = nullptr;

    std::vector<ComPtr<ID3D12Resource>> textures;
    // Parallel to textures and to the frame's planes; says where plane i starts in the upload
    // buffer and how far apart its rows are.
    std::vector<D3D12_PLACED_SUBRESOURCE_FOOTPRINT> footprints;
    ComPtr<ID3D12Resource> upload;
    // Stays valid as long as upload is alive, since the buffer is not unmapped between frames.
    std::uint8_t* mapped = nullptr;
    UINT64 uploadSize = 0;

    // Lays the planes out at base exactly as the footprints describe, so base needs room for
    // uploadSize bytes. Both the mapped buffer and an ordinary host buffer can be the target.
    void CopyPlanes(std::uint8_t* base) const
    {
        const auto& planes = frame->Planes();
        for (std::size_t i = 0; i < planes.size(); ++i) {
            const FramePlane& plane = planes[i];
            std::uint8_t* dest = base + footprints[i].Offset;
            const UINT destPitch = footprints[i].Footprint.RowPitch;
            // A single memcpy is possible only if neither side pads its rows. Direct3D 12 aligns
            // row pitches to 256 bytes: a 1920-pixel BGRA row of 7680 bytes is 30 * 256 and can go
            // in one piece, while a 960-byte chroma row gets a pitch of 1024 and is copied row by
            // row.
            if (static_cast<UINT>(plane.pitch) == destPitch && static_cast<UINT>(plane.rowBytes) == destPitch) {
                std::memcpy(dest, plane.data, static_cast<std::size_t>(destPitch) * plane.height);
                continue;
            }
            // Each side advances by its own pitch and only rowBytes are written, so the padding at
            // the end of a destination row is left untouched.
            for (int y = 0; y < plane.height; ++y)
                std::memcpy(dest + static_cast<std::size_t>(y) * destPitch,
                            plane.data + static_cast<std::ptrdiff_t>(y) * plane.pitch, plane.rowBytes);
        }
    }
};

// Each step depends on objects made before it: the swap chain needs the queue, the views need
// their heaps and resources, and the pipeline needs the root signature. If a step throws, the
// destructor does not run, but r_ is already constructed and releases the COM objects made so far.
BareDirectXLoop::BareDirectXLoop(HWND window, const HostFrame& frame, Form form) : r_(new Resources)
{
    Resources& r = *r_;
    r.frame = &frame;
    r.form = Describe(form);
    const UINT bufferCount = r.form.buffers;
    r.width = static_cast<UINT>(frame.Width());
    r.height = static_cast<UINT>(frame.Height());

    ComPtr<IDXGIFactory4> factory;
    Check(CreateDXGIFactory2(0, IID_PPV_ARGS(&factory)), "CreateDXGIFactory2");
    // A null adapter selects the default one; feature level 11_0 is the lowest that Direct3D 12
    // accepts.
    Check(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&r.device)), "D3D12CreateDevice");

    D3D12_COMMAND_QUEUE_DESC queueDesc = {};
    queueDesc.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
    Check(r.device->CreateCommandQueue(&queueDesc, IID_PPV_ARGS(&r.queue)), "CreateCommandQueue");

    DXGI_SWAP_CHAIN_DESC1 chainDesc = {};
    chainDesc.Width = r.width;
    chainDesc.Height = r.height;
    chainDesc.Format = r.form.target;
    // Flip-model swap chains do not allow multisampled buffers, and Direct3D 12 accepts only the
    // flip model.
    chainDesc.SampleDesc.Count = 1;
    chainDesc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    chainDesc.BufferCount = bufferCount;
    chainDesc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    ComPtr<IDXGISwapChain1> chain;
    // Under Direct3D 12 the first argument is the command queue, not the device; presents are
    // ordered with the work on that queue.
    Check(factory->CreateSwapChainForHwnd(r.queue.Get(), window, &chainDesc, nullptr, nullptr, &chain),
          "CreateSwapChainForHwnd");
    // The newer interface is needed for GetCurrentBackBufferIndex in DrawFrame.
    Check(chain.As(&r.swapChain), "IDXGISwapChain3");
    // Keeps DXGI from switching to full screen on Alt+Enter, which would change the presentation
    // path.
    factory->MakeWindowAssociation(window, DXGI_MWA_NO_ALT_ENTER);

    D3D12_DESCRIPTOR_HEAP_DESC rtvDesc = {};
    rtvDesc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_RTV;
    rtvDesc.NumDescriptors = bufferCount;
    Check(r.device->CreateDescriptorHeap(&rtvDesc, IID_PPV_ARGS(&r.rtvHeap)), "CreateDescriptorHeap (RTV)");
    r.rtvStride = r.device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    r.backBuffers.resize(bufferCount);
    // View i describes buffer i, so the index the swap chain reports selects both the resource and
    // its descriptor.
    for (UINT i = 0; i < bufferCount; ++i) {
        Check(r.swapChain->GetBuffer(i, IID_PPV_ARGS(&r.backBuffers[i])), "GetBuffer");
        r.device->CreateRenderTargetView(
            r.backBuffers[i].Get(), nullptr,
            CD3DX12_CPU_DESCRIPTOR_HANDLE(CpuStart(r.rtvHeap.Get()), i, r.rtvStride));
    }

    if (r.form.clearAndDepth) {
        const auto depthDesc = CD3DX12_RESOURCE_DESC::Tex2D(DXGI_FORMAT_D32_FLOAT, r.width, r.height, 1, 1, 1, 0,
                                                            D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL);
        const CD3DX12_HEAP_PROPERTIES defaultHeap(D3D12_HEAP_TYPE_DEFAULT);
        // Has to match the depth value DrawFrame clears to, otherwise the driver cannot use its
        // fast clear.
        const CD3DX12_CLEAR_VALUE clear(DXGI_FORMAT_D32_FLOAT, 1.0f, 0);
        // Created in the depth-write state and kept there, so DrawFrame needs no barrier for it.
        Check(r.device->CreateCommittedResource(&defaultHeap, D3D12_HEAP_FLAG_NONE, &depthDesc,
                                                D3D12_RESOURCE_STATE_DEPTH_WRITE, &clear,
                                                IID_PPV_ARGS(&r.depthBuffer)),
              "CreateCommittedResource (depth)");
        D3D12_DESCRIPTOR_HEAP_DESC dsvDesc = {};
        dsvDesc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_DSV;
        dsvDesc.NumDescriptors = 1;
        Check(r.device->CreateDescriptorHeap(&dsvDesc, IID_PPV_ARGS(&r.dsvHeap)), "CreateDescriptorHeap (DSV)");
        r.device->CreateDepthStencilView(r.depthBuffer.Get(), nullptr, CpuStart(r.dsvHeap.Get()));
    }

    // One texture per plane, one footprint each in one upload buffer.
    const bool planar = frame.IsPlanar420();
    const auto& planes = frame.Planes();
    UINT64 offset = 0;
    for (std::size_t i = 0; i < planes.size(); ++i) {
        // An R8 texel is one byte, so a plane's row bytes are its width in texels. A 1920-wide
        // 4:2:0 frame gives widths of 1920, 960 and 960.
        const UINT planeWidth = planar ? static_cast<UINT>(planes[i].rowBytes) : r.width;
        const auto desc = CD3DX12_RESOURCE_DESC::Tex2D(planar ? DXGI_FORMAT_R8_UNORM : DXGI_FORMAT_B8G8R8A8_UNORM,
                                                       planeWidth, static_cast<UINT>(planes[i].height), 1, 1);
        const CD3DX12_HEAP_PROPERTIES defaultHeap(D3D12_HEAP_TYPE_DEFAULT);
        ComPtr<ID3D12Resource> texture;
        // Starts in the copy-destination state because the first thing DrawFrame records is a copy
        // into it.
        Check(r.device->CreateCommittedResource(&defaultHeap, D3D12_HEAP_FLAG_NONE, &desc,
                                                D3D12_RESOURCE_STATE_COPY_DEST, nullptr, IID_PPV_ARGS(&texture)),
              "CreateCommittedResource (texture)");
        D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint = {};
        UINT64 bytes = 0;
        // Passing the running offset makes the footprint relative to the shared upload buffer. The
        // byte count leaves out the padding after the last row.
        r.device->GetCopyableFootprints(&desc, 0, 1, offset, &footprint, nullptr, nullptr, &bytes);
        r.footprints.push_back(footprint);
        r.textures.push_back(texture);
        // Rounds up to the next multiple of 512, which a placed footprint must start on. An R8
        // plane of 1920x1080 has a pitch of 2048 and needs 2048 * 1079 + 1920 = 2211712 bytes, so
        // the next plane starts at 2211840.
        offset = (footprint.Offset + bytes + D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT - 1) &
                 ~UINT64(D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT - 1);
    }
    r.uploadSize = offset;
    const CD3DX12_HEAP_PROPERTIES uploadHeap(D3D12_HEAP_TYPE_UPLOAD);
    const auto uploadDesc = CD3DX12_RESOURCE_DESC::Buffer(r.uploadSize);
    // Resources on an upload heap must be created in the generic-read state and stay in it, so
    // this buffer gets no barriers.
    Check(r.device->CreateCommittedResource(&uploadHeap, D3D12_HEAP_FLAG_NONE, &uploadDesc,
                                            D3D12_RESOURCE_STATE_GENERIC_READ, nullptr, IID_PPV_ARGS(&r.upload)),
          "CreateCommittedResource (upload)");
    // An empty range tells the driver that the CPU will not read through the pointer.
    const CD3DX12_RANGE noRead(0, 0);
    Check(r.upload->Map(0, &noRead, reinterpret_cast<void**>(&r.mapped)), "Map");

    D3D12_DESCRIPTOR_HEAP_DESC srvDesc = {};
    srvDesc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV;
    srvDesc.NumDescriptors = static_cast<UINT>(r.textures.size());
    srvDesc.Flags = D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE;
    Check(r.device->CreateDescriptorHeap(&srvDesc, IID_PPV_ARGS(&r.srvHeap)), "CreateDescriptorHeap (SRV)");
    const UINT srvStride = r.device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    // The views sit next to each other in plane order, so one descriptor table covers them as t0
    // onwards.
    for (std::size_t i = 0; i < r.textures.size(); ++i)
        r.device->CreateShaderResourceView(
            r.textures[i].Get(), nullptr,
            CD3DX12_CPU_DESCRIPTOR_HANDLE(CpuStart(r.srvHeap.Get()), static_cast<INT>(i),
                                          srvStride));

    CD3DX12_DESCRIPTOR_RANGE range;
    // The range length follows the number of textures and has to cover the registers the chosen
    // pixel shader declares.
    range.Init(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, static_cast<UINT>(r.textures.size()), 0);
    CD3DX12_ROOT_PARAMETER parameter;
    parameter.InitAsDescriptorTable(1, &range, D3D12_SHADER_VISIBILITY_PIXEL);
    // Clamping keeps the linear filter from blending in texels of the opposite edge at the border
    // of the picture.
    const CD3DX12_STATIC_SAMPLER_DESC sampler(0, D3D12_FILTER_MIN_MAG_MIP_LINEAR, D3D12_TEXTURE_ADDRESS_MODE_CLAMP,
                                              D3D12_TEXTURE_ADDRESS_MODE_CLAMP, D3D12_TEXTURE_ADDRESS_MODE_CLAMP);
    const CD3DX12_ROOT_SIGNATURE_DESC rootDesc(1, &parameter, 1, &sampler);
    ComPtr<ID3DBlob> serialized;
    ComPtr<ID3DBlob> errors;
    Check(D3D12SerializeRootSignature(&rootDesc, D3D_ROOT_SIGNATURE_VERSION_1, &serialized, &errors),
          "D3D12SerializeRootSignature");
    Check(r.device->CreateRootSignature(0, serialized->GetBufferPointer(), serialized->GetBufferSize(),
                                        IID_PPV_ARGS(&r.rootSignature)),
          "CreateRootSignature");

    const auto vertexShader = Compile(kVertexShader, sizeof kVertexShader - 1, "vs_5_0");
    // The planar shader takes luma, Cb and Cr from t0, t1 and t2, so the planes must come in that
    // order. It maps luma byte 16 to (16 - 16) / 219 = 0 and byte 235 to 219 / 219 = 1, and chroma
    // byte 128 to zero.
    const auto pixelShader = planar ? Compile(kPlanarPixelShader, sizeof kPlanarPixelShader - 1, "ps_5_0")
                                    : Compile(kPackedPixelShader, sizeof kPackedPixelShader - 1, "ps_5_0");
    D3D12_GRAPHICS_PIPELINE_STATE_DESC pipelineDesc = {};
    pipelineDesc.pRootSignature = r.rootSignature.Get();
    pipelineDesc.VS = CD3DX12_SHADER_BYTECODE(vertexShader.Get());
    pipelineDesc.PS = CD3DX12_SHADER_BYTECODE(pixelShader.Get());
    pipelineDesc.BlendState = CD3DX12_BLEND_DESC(D3D12_DEFAULT);
    // The description starts zeroed, and a zero sample mask would discard every pixel.
    pipelineDesc.SampleMask = UINT_MAX;
    pipelineDesc.RasterizerState = CD3DX12_RASTERIZER_DESC(D3D12_DEFAULT);
    // Without culling, the winding order of the strip does not matter.
    pipelineDesc.RasterizerState.CullMode = D3D12_CULL_MODE_NONE;
    pipelineDesc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
    pipelineDesc.NumRenderTargets = 1;
    pipelineDesc.RTVFormats[0] = r.form.target;
    // Otherwise the zeroed description leaves the depth test off and the depth format unknown,
    // which fits drawing without a depth view.
    if (r.form.clearAndDepth) {
        pipelineDesc.DepthStencilState = CD3DX12_DEPTH_STENCIL_DESC(D3D12_DEFAULT);
        // The quad lies at depth 0.5 and the buffer is cleared to 1.0, so every pixel passes: 0.5
        // <= 1.0.
        pipelineDesc.DepthStencilState.DepthFunc = D3D12_COMPARISON_FUNC_LESS_EQUAL;
        pipelineDesc.DSVFormat = DXGI_FORMAT_D32_FLOAT;
    }
    pipelineDesc.SampleDesc.Count = 1;
    Check(r.device->CreateGraphicsPipelineState(&pipelineDesc, IID_PPV_ARGS(&r.pipeline)),
          "CreateGraphicsPipelineState");

    Check(r.device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(&r.allocator)),
          "CreateCommandAllocator");
    Check(r.device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, r.allocator.Get(), r.pipeline.Get(),
                                      IID_PPV_ARGS(&r.list)),
          "CreateCommandList");
    // A new command list is open for recording, but Reset in DrawFrame requires a closed one.
    Check(r.list->Close(), "Close");
    Check(r.device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&r.fence)), "CreateFence");
    // Auto-reset and initially unsignalled: each finished wait rearms it for the next frame. No
    // throwing step follows, which matters because the destructor that closes the handle does not
    // run after a throw.
    r.fenceEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

// The ComPtr members release the Direct3D objects; the event is a plain handle and has to be
// closed by hand.
BareDirectXLoop::~BareDirectXLoop()
{
    if (r_->fenceEvent)
        CloseHandle(r_->fenceEvent);
}

void BareDirectXLoop::CopyHostFrame() { r_->CopyPlanes(r_->mapped); }

// The size of the whole layout, including row padding and the gaps between planes that CopyPlanes
// skips.
std::size_t BareDirectXLoop::UploadBytes() const { return static_cast<std::size_t>(r_->uploadSize); }

void BareDirectXLoop::CopyHostFrameTo(void* dest) const { r_->CopyPlanes(static_cast<std::uint8_t*>(dest)); }

// Copies, records, submits, presents and waits, in that order. The wait at the end is the
// condition for the next call's writes to the upload buffer and its allocator reset.
void BareDirectXLoop::DrawFrame()
{
    Resources& r = *r_;
    r.CopyPlanes(r.mapped);

    // Allowed only once the GPU has finished the commands in this allocator, which the wait of the
    // previous call ensures.
    Check(r.allocator->Reset(), "CommandAllocator::Reset");
    // Reset drops all recorded state and sets the pipeline again; root signature, heaps, viewport
    // and targets must therefore be set anew each frame.
    Check(r.list->Reset(r.allocator.Get(), r.pipeline.Get()), "CommandList::Reset");
    for (std::size_t i = 0; i < r.textures.size(); ++i) {
        const CD3DX12_TEXTURE_COPY_LOCATION dest(r.textures[i].Get(), 0);
        const CD3DX12_TEXTURE_COPY_LOCATION source(r.upload.Get(), r.footprints[i]);
        r.list->CopyTextureRegion(&dest, 0, 0, 0, &source, nullptr);
    }
    // Has to be read every frame, since the current buffer changes with each Present.
    const UINT backIndex = r.swapChain->GetCurrentBackBufferIndex();
    ID3D12Resource* target = r.backBuffers[backIndex].Get();

    // Room for three plane textures and the back buffer. A frame with more planes would need
    // larger arrays here and below.
    D3D12_RESOURCE_BARRIER before[4];
    UINT count = 0;
    for (const auto& texture : r.textures)
        before[count++] = CD3DX12_RESOURCE_BARRIER::Transition(texture.Get(), D3D12_RESOURCE_STATE_COPY_DEST,
                                                               D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    before[count++] =
        CD3DX12_RESOURCE_BARRIER::Transition(target, D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_RENDER_TARGET);
    r.list->ResourceBarrier(count, before);

    const CD3DX12_CPU_DESCRIPTOR_HANDLE rtv(CpuStart(r.rtvHeap.Get()),
                                            static_cast<INT>(backIndex), r.rtvStride);
    const CD3DX12_VIEWPORT viewport(0.0f, 0.0f, static_cast<float>(r.width), static_cast<float>(r.height));
    const CD3DX12_RECT scissor(0, 0, static_cast<LONG>(r.width), static_cast<LONG>(r.height));
    ID3D12DescriptorHeap* heaps[] = {r.srvHeap.Get()};
    // The root signature and the heap must be set before the descriptor table, which refers to
    // both.
    r.list->SetGraphicsRootSignature(r.rootSignature.Get());
    r.list->SetDescriptorHeaps(1, heaps);
    r.list->SetGraphicsRootDescriptorTable(0, GpuStart(r.srvHeap.Get()));
    r.list->RSSetViewports(1, &viewport);
    r.list->RSSetScissorRects(1, &scissor);
    if (r.form.clearAndDepth) {
        const D3D12_CPU_DESCRIPTOR_HANDLE dsv = CpuStart(r.dsvHeap.Get());
        const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        r.list->ClearRenderTargetView(rtv, black, 0, nullptr);
        r.list->ClearDepthStencilView(dsv, D3D12_CLEAR_FLAG_DEPTH, 1.0f, 0, 0, nullptr);
        r.list->OMSetRenderTargets(1, &rtv, FALSE, &dsv);
    } else {
        r.list->OMSetRenderTargets(1, &rtv, FALSE, nullptr);
    }
    r.list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    r.list->DrawInstanced(4, 1, 0, 0);

    D3D12_RESOURCE_BARRIER after[4];
    // Swapping the two states of each barrier returns the textures to copy destination and the
    // back buffer to present, so both are as the next frame expects them.
    for (UINT i = 0; i < count; ++i) {
        after[i] = before[i];
        std::swap(after[i].Transition.StateBefore, after[i].Transition.StateAfter);
    }
    r.list->ResourceBarrier(count, after);
    Check(r.list->Close(), "Close");

    ID3D12CommandList* lists[] = {r.list.Get()};
    r.queue->ExecuteCommandLists(1, lists);
    Check(r.swapChain->Present(0, 0), "Present");
    // Signalled after Present on the same queue, so reaching the value means the GPU is past this
    // frame's commands. The first frame signals 1 on a fence created at 0.
    Check(r.queue->Signal(r.fence.Get(), ++r.fenceValue), "Signal");
    // If the GPU is already done, the event is not armed and stays unsignalled.
    if (r.fence->GetCompletedValue() < r.fenceValue) {
        Check(r.fence->SetEventOnCompletion(r.fenceValue, r.fenceEvent), "SetEventOnCompletion");
        WaitForSingleObject(r.fenceEvent, INFINITE);
    }
}

} // namespace VTLBench
