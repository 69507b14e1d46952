/*
 * Gives the tests one shared Direct3D 12 device and lets them see what the GPU wrote, what was
 * traced and how many references an object has. Both read-backs take the same path: a buffer in a
 * read-back heap, a copy recorded and executed on the caller's queue, a wait for its fence value,
 * then a mapped copy into a vector. The source ends in COPY_SOURCE, so a second read of it must
 * pass that state. Failures that are checked throw std::runtime_error, so the test stops instead
 * of comparing wrong bytes.
 */
#include "DirectXTestSupport.h"

#include "DirectX/Device/D3D12StructGetters.h"
#include "DirectX/Commands/DirectXCommandList.h"
#include "DirectX/Commands/DirectXCommandQueue.h"

#include "qivcore/TestControls.h"

#include <directx/d3dx12.h>
#include <dxgi1_4.h>

#include <cstring>
#include <stdexcept>

namespace VTLTest {

using Microsoft::WRL::ComPtr;
using VTL::DirectXCommandList;
using VTL::DirectXCommandQueue;
using VTL::GetResourceDesc;

ComPtr<ID3D12Device> TestDevice()
{
    // A static local is initialised once, even with several threads calling. If the lambda throws,
    // it stays uninitialised and the next call tries again.
    static ComPtr<ID3D12Device> device = [] {
        ComPtr<IDXGIFactory1> factory;
        if (FAILED(CreateDXGIFactory1(IID_PPV_ARGS(&factory))))
            throw std::runtime_error("no DXGI factory");
        ComPtr<IDXGIAdapter1> adapter;
        if (FAILED(factory->EnumAdapters1(0, &adapter)))
            throw std::runtime_error("no DXGI adapter");
        ComPtr<ID3D12Device> made;
        if (FAILED(D3D12CreateDevice(adapter.Get(), D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&made))))
            throw std::runtime_error("no Direct3D 12 device");
        return made;
    }();
    return device;
}

namespace {

// Buffers in a read-back heap must be created in COPY_DEST and stay there, so no barrier is ever
// recorded for them.
ComPtr<ID3D12Resource> MakeReadBackBuffer(std::uint64_t size)
{
    const CD3DX12_HEAP_PROPERTIES heap(D3D12_HEAP_TYPE_READBACK);
    const CD3DX12_RESOURCE_DESC desc = CD3DX12_RESOURCE_DESC::Buffer(size);
    ComPtr<ID3D12Resource> buffer;
    if (FAILED(TestDevice()->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COPY_DEST,
                                                     nullptr, IID_PPV_ARGS(&buffer))))
        throw std::runtime_error("no read-back buffer");
    return buffer;
}

// Records copy into a fresh list of queue after moving the source to COPY_SOURCE, executes it
// and waits for it.
template <typename Copy>
void CopyAndWait(DirectXCommandQueue& queue, ID3D12Resource* source, D3D12_RESOURCE_STATES state, Copy copy)
{
    std::shared_ptr<DirectXCommandList> list = queue.GetCommandList();
    if (!list)
        throw std::runtime_error("no command list");
    ComPtr<ID3D12GraphicsCommandList2> d3dList = list->GetD3D12CommandList();
    // A transition whose two states are equal is invalid, so a source already in COPY_SOURCE gets
    // no barrier.
    if (state != D3D12_RESOURCE_STATE_COPY_SOURCE) {
        const D3D12_RESOURCE_BARRIER barrier =
            CD3DX12_RESOURCE_BARRIER::Transition(source, state, D3D12_RESOURCE_STATE_COPY_SOURCE);
        d3dList->ResourceBarrier(1, &barrier);
    }
    copy(d3dList.Get());
    std::uint64_t value = 0;
    // Negative codes are failures. The fence value is filled in by the execution, so the wait
    // comes second. Waiting here also lets the callers' lambdas capture by reference and map the
    // buffer straight afterwards.
    if (queue.ExecuteCommandList(list, value) < 0 || queue.WaitForFenceValue(value) < 0)
        throw std::runtime_error("read-back copy did not run");
}

} // namespace

std::vector<std::uint8_t> ReadBackBuffer(DirectXCommandQueue& queue, ID3D12Resource* buffer, D3D12_RESOURCE_STATES state)
{
    // For a buffer, Width is its size in bytes.
    const std::uint64_t size = GetResourceDesc(buffer).Width;
    ComPtr<ID3D12Resource> readBack = MakeReadBackBuffer(size);
    CopyAndWait(queue, buffer, state, [&](ID3D12GraphicsCommandList2* list) {
        list->CopyBufferRegion(readBack.Get(), 0, buffer, 0, size);
    });
    std::vector<std::uint8_t> bytes(size);
    void* mapped = nullptr;
    const D3D12_RANGE range{0, static_cast<SIZE_T>(size)};
    if (FAILED(readBack->Map(0, &range, &mapped)))
        throw std::runtime_error("read-back buffer cannot be mapped");
    std::memcpy(bytes.data(), mapped, size);
    readBack->Unmap(0, nullptr);
    return bytes;
}

std::vector<std::uint8_t> ReadBackTexture(DirectXCommandQueue& queue, ID3D12Resource* texture, D3D12_RESOURCE_STATES state)
{
    const D3D12_RESOURCE_DESC desc = GetResourceDesc(texture);
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint{};
    UINT rows = 0;
    UINT64 rowBytes = 0;
    UINT64 total = 0;
    // Copied texture rows start at multiples of 256 bytes. A texture 10 pixels wide with 4 bytes
    // each has rowBytes 40 and RowPitch 256, so row 2 is read at 512 and stored at 80. For
    // block-compressed formats rows counts rows of blocks, not of pixels.
    TestDevice()->GetCopyableFootprints(&desc, 0, 1, 0, &footprint, &rows, &rowBytes, &total);
    ComPtr<ID3D12Resource> readBack = MakeReadBackBuffer(total);
    CopyAndWait(queue, texture, state, [&](ID3D12GraphicsCommandList2* list) {
        const CD3DX12_TEXTURE_COPY_LOCATION to(readBack.Get(), footprint);
        const CD3DX12_TEXTURE_COPY_LOCATION from(texture, 0);
        list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    });
    std::vector<std::uint8_t> bytes(rows * rowBytes);
    void* mapped = nullptr;
    if (FAILED(readBack->Map(0, nullptr, &mapped)))
        throw std::runtime_error("read-back buffer cannot be mapped");
    // Copies rowBytes, not RowPitch: the last row has no padding in total, so a full pitch would
    // read past the buffer's end.
    for (UINT row = 0; row < rows; ++row)
        std::memcpy(bytes.data() + row * rowBytes, static_cast<const std::uint8_t*>(mapped) + row * footprint.Footprint.RowPitch,
                    rowBytes);
    readBack->Unmap(0, nullptr);
    return bytes;
}

// Levels and records belong to qivcore, not to this object, so a second capture also empties what
// an earlier one would return.
TraceCapture::TraceCapture()
{
    qivcore::testing::SetTraceLevel("Vistrel", 10);
    qivcore::testing::ClearTraces();
}

TraceCapture::~TraceCapture()
{
    qivcore::testing::ResetTraceLevels();
}

std::vector<std::string> TraceCapture::Texts() const
{
    std::vector<std::string> texts;
    for (const qivcore::testing::TraceRecord& record : qivcore::testing::GetTraces())
        if (record.category == "Vistrel")
            texts.push_back(record.text);
    return texts;
}

int TraceCapture::Count(const std::string& text) const
{
    int count = 0;
    for (const std::string& traced : Texts())
        count += traced == text;
    return count;
}

int TraceCapture::CountStartingWith(const std::string& prefix) const
{
    int count = 0;
    // A message shorter than the prefix compares unequal, and an empty prefix matches every
    // message.
    for (const std::string& traced : Texts())
        count += traced.compare(0, prefix.size(), prefix) == 0;
    return count;
}

D3D12_RESOURCE_DESC Texture2DDesc(std::uint64_t width, std::uint32_t height, DXGI_FORMAT format,
                                  D3D12_RESOURCE_FLAGS flags, std::uint16_t mipLevels)
{
    // One array slice and one sample. A mipLevels of 0 would ask for the full chain down to 1 x 1.
    return CD3DX12_RESOURCE_DESC::Tex2D(format, width, height, 1, mipLevels, 1, 0, flags);
}

ComPtr<ID3D12Fence> MakeFence()
{
    // The fence starts at 0, so a wait for 1 stalls until the test signals it, while a wait for 0
    // passes at once.
    ComPtr<ID3D12Fence> fence;
    if (FAILED(TestDevice()->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&fence))))
        throw std::runtime_error("no fence");
    return fence;
}

ULONG ReferenceCount(IUnknown* object)
{
    // Release returns the count left after undoing the AddRef, which is the count before the call.
    // It is exact only while no other thread changes it.
    object->AddRef();
    return object->Release();
}

} // namespace VTLTest
