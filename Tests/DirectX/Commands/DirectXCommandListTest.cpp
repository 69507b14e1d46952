#include "DirectX/Commands/DirectXBuffers.h"
#include "DirectX/Commands/DirectXCommandList.h"
#include "DirectX/Commands/DirectXCommandQueue.h"
#include "DirectX/Device/DirectXErrors.h"
#include "DirectX/Commands/DirectXTexture.h"

#include "DirectXTestSupport.h"

#include "Kestrum/TestControls.h"
#include "qivcore/TestControls.h"

#include <gtest/gtest.h>

#include <directx/d3dx12.h>

#include <cstring>
#include <functional>

namespace VTL {
namespace {

using Microsoft::WRL::ComPtr;
using VTLTest::ReadBackBuffer;
using VTLTest::ReadBackTexture;
using VTLTest::ReferenceCount;
using VTLTest::Texture2DDesc;
using VTLTest::TestDevice;
using VTLTest::TraceCapture;

std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
    return bytes;
}

class DirectXCommandListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        queue = DirectXCommandQueue::Create(TestDevice(), D3D12_COMMAND_LIST_TYPE_DIRECT);
        ASSERT_TRUE(queue);
        list = queue->GetCommandList();
        ASSERT_TRUE(list);
    }
    void TearDown() override
    {
        list.reset();
        if (queue)
            queue->WaitForIdle();
    }

    std::shared_ptr<DirectXTexture> MakeTexture(std::uint64_t width, std::uint32_t height, DXGI_FORMAT format,
                                                D3D12_RESOURCE_STATES state,
                                                D3D12_RESOURCE_FLAGS flags = D3D12_RESOURCE_FLAG_NONE,
                                                std::uint16_t mips = 1)
    {
        const D3D12_RESOURCE_DESC desc = Texture2DDesc(width, height, format, flags, mips);
        return CreateDirectXTexture(TestDevice(), &desc, state, nullptr, L"Test texture");
    }
    std::shared_ptr<DirectXBuffer> MakeBuffer(std::uint64_t size, D3D12_RESOURCE_STATES state)
    {
        return CreateDirectXBuffer(TestDevice(), size, state, D3D12_RESOURCE_FLAG_NONE, D3D12_HEAP_FLAG_NONE,
                                   L"Test buffer");
    }
    // The copyable footprint of subresource 0 at offset 0 and its bytes.
    static UINT64 FootprintOf(const DirectXTexture& texture, D3D12_PLACED_SUBRESOURCE_FOOTPRINT& footprint)
    {
        const D3D12_RESOURCE_DESC desc = texture.GetDesc();
        UINT64 bytes = 0;
        TestDevice()->GetCopyableFootprints(&desc, 0, 1, 0, &footprint, nullptr, nullptr, &bytes);
        return bytes;
    }
    // Closes and reopens the list, dropping what it recorded.
    void Rewind()
    {
        ASSERT_EQ(list->Close(), 0);
        ASSERT_EQ(list->Reset(), 0);
    }
    // Executes the list and waits for it; the next recording takes a new one.
    void Run()
    {
        std::uint64_t value = 0;
        ASSERT_EQ(queue->ExecuteCommandList(list, value), 0);
        ASSERT_EQ(queue->WaitForFenceValue(value), 0);
        list = queue->GetCommandList();
        ASSERT_TRUE(list);
    }

    std::shared_ptr<DirectXCommandQueue> queue;
    std::shared_ptr<DirectXCommandList> list;
};

TEST(DirectXCommandListCreate, ListsOfEveryQueueTypeAreOpenAndNoDeviceIsRefused)
{
    for (D3D12_COMMAND_LIST_TYPE type :
         {D3D12_COMMAND_LIST_TYPE_DIRECT, D3D12_COMMAND_LIST_TYPE_COMPUTE, D3D12_COMMAND_LIST_TYPE_COPY}) {
        SCOPED_TRACE(type);
        std::shared_ptr<DirectXCommandList> list = DirectXCommandList::Create(TestDevice(), type);
        ASSERT_TRUE(list);
        EXPECT_EQ(list->GetType(), type);
        ASSERT_TRUE(list->GetD3D12CommandList());
        EXPECT_EQ(list->Close(), 0);
        EXPECT_EQ(list->Reset(), 0);
        EXPECT_EQ(list->Close(), 0);
    }
    TraceCapture traces;
    EXPECT_FALSE(DirectXCommandList::Create(nullptr, D3D12_COMMAND_LIST_TYPE_DIRECT));
    EXPECT_EQ(traces.Count("[DirectX] Error: failed to create DirectX graphics command list, inDevice is null.\r\n"), 1);
}

TEST(DirectXCommandListCreate, ClosingAClosedListFailsWithTheDirect3DAnswerTraced)
{
    std::shared_ptr<DirectXCommandList> list = DirectXCommandList::Create(TestDevice(), D3D12_COMMAND_LIST_TYPE_DIRECT);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->Close(), 0);
    TraceCapture traces;
    EXPECT_EQ(list->Close(), GENERIC_FAILURE);
    const std::vector<std::string> texts = traces.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("[DirectX] Error: ID3D12GraphicsCommandList::Close failed with error: ", 0), 0u);
    EXPECT_EQ(qivcore::testing::GetTraces().back().level, 6);
}

TEST(DirectXHResultToResultCode, MapsRemovalResetAndMemoryAndEverythingElseIsGeneric)
{
    const struct {
        std::uint32_t hr;
        ResultCode code;
    } cases[] = {
        {0x00000000, 0},
        {0x8007000E, GENERIC_OUT_OF_MEMORY},
        {0x887A0005, DIRECTX_D3D12_DEVICE_REMOVED},
        {0x887A0007, DIRECTX_D3D12_DEVICE_RESET},
        {0x00000001, GENERIC_FAILURE},
        {0x887A0006, GENERIC_FAILURE},
        {0x80070057, GENERIC_FAILURE},
        {0x80004005, GENERIC_FAILURE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HResultToResultCode(static_cast<HRESULT>(c.hr)), c.code) << std::hex << c.hr;
}

TEST(DirectXFailure, TracesTheTextTheSystemTextAndTheTailAsOneLineAndReturnsTheMappedCode)
{
    TraceCapture traces;
    EXPECT_EQ(DirectXFailure(6, "[DirectX] Error: Present failed: ", DXGI_ERROR_DEVICE_REMOVED, " (frame 3)"),
              DIRECTX_D3D12_DEVICE_REMOVED);
    EXPECT_EQ(DirectXFailure(5, "[DirectX] Error: CreateFence failed: ", E_OUTOFMEMORY), GENERIC_OUT_OF_MEMORY);
    TraceHResult(5, "[DirectX] Error: CreateEvent failed: ", E_INVALIDARG);
    const std::vector<std::string> expected = {
        "[DirectX] Error: Present failed: " + HResultErrorText(DXGI_ERROR_DEVICE_REMOVED) + " (frame 3)\r\n",
        "[DirectX] Error: CreateFence failed: " + HResultErrorText(E_OUTOFMEMORY) + "\r\n",
        "[DirectX] Error: CreateEvent failed: " + HResultErrorText(E_INVALIDARG) + "\r\n",
    };
    EXPECT_EQ(traces.Texts(), expected);
    ASSERT_EQ(qivcore::testing::GetTraces().size(), 3u);
    EXPECT_EQ(qivcore::testing::GetTraces()[0].level, 6);
    EXPECT_EQ(qivcore::testing::GetTraces()[1].level, 5);

    // A level that is off traces nothing, and the code is returned all the same.
    qivcore::testing::SetTraceLevel("Vistrel", 5);
    qivcore::testing::ClearTraces();
    EXPECT_EQ(DirectXFailure(6, "[DirectX] Error: hidden: ", DXGI_ERROR_DEVICE_RESET), DIRECTX_D3D12_DEVICE_RESET);
    EXPECT_TRUE(traces.Texts().empty());
}

TEST_F(DirectXCommandListTest, UploadedVertexAndIndexBytesArriveUnchanged)
{
    const std::vector<std::uint8_t> vertexBytes = Pattern(4 * 20, 3);
    std::shared_ptr<DirectXVertexBuffer> vertices =
        CreateDirectXVertexBuffer(TestDevice(), 4, 20, D3D12_RESOURCE_STATE_COPY_DEST, L"Quad");
    const std::uint16_t indices[3] = {0x0102, 0x0304, 0xFFFE};
    std::shared_ptr<DirectXIndexBuffer> indexBuffer =
        CreateDirectXIndexBuffer(TestDevice(), 3, DXGI_FORMAT_R16_UINT, D3D12_RESOURCE_STATE_COPY_DEST, L"Indices");
    ASSERT_TRUE(vertices && indexBuffer);

    EXPECT_EQ(list->UploadVertexBuffer(vertices, 4, 20, vertexBytes.data()), 0);
    EXPECT_EQ(list->UploadIndexBuffer(indexBuffer, 3, DXGI_FORMAT_R16_UINT, indices), 0);
    EXPECT_EQ(vertices->GetView().SizeInBytes, 80u);
    EXPECT_EQ(vertices->GetView().StrideInBytes, 20u);
    EXPECT_EQ(indexBuffer->GetView().SizeInBytes, 6u);
    Run();

    EXPECT_EQ(ReadBackBuffer(*queue, vertices->GetD3D12Resource().Get(), D3D12_RESOURCE_STATE_COPY_DEST), vertexBytes);
    const std::vector<std::uint8_t> indexBytes(reinterpret_cast<const std::uint8_t*>(indices),
                                               reinterpret_cast<const std::uint8_t*>(indices) + 6);
    EXPECT_EQ(ReadBackBuffer(*queue, indexBuffer->GetD3D12Resource().Get(), D3D12_RESOURCE_STATE_COPY_DEST), indexBytes);
}

TEST_F(DirectXCommandListTest, UploadedTextureBytesArriveUnchanged)
{
    // 5 texels per row: 20 bytes, far from the 256-byte row pitch of the upload footprint.
    const struct {
        std::uint64_t width;
        std::uint32_t height;
    } sizes[] = {{16, 8}, {5, 3}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.width);
        std::shared_ptr<DirectXTexture> texture =
            MakeTexture(size.width, size.height, DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_STATE_COPY_DEST);
        ASSERT_TRUE(texture);
        const std::vector<std::uint8_t> texels = Pattern(size.width * size.height * 4, 11);
        D3D12_SUBRESOURCE_DATA data{};
        data.pData = texels.data();
        data.RowPitch = static_cast<LONG_PTR>(size.width * 4);
        data.SlicePitch = static_cast<LONG_PTR>(texels.size());
        EXPECT_EQ(list->UploadTexture(texture, 0, 1, &data), 0);
        Run();
        EXPECT_EQ(ReadBackTexture(*queue, texture->GetD3D12Resource().Get(), D3D12_RESOURCE_STATE_COPY_DEST), texels);
    }
}

TEST_F(DirectXCommandListTest, BufferCopiedIntoATextureArrivesWhenItHoldsTheWholeFootprint)
{
    std::shared_ptr<DirectXTexture> texture = MakeTexture(8, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_STATE_COPY_DEST);
    ASSERT_TRUE(texture);
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint{};
    const UINT64 footprintBytes = FootprintOf(*texture, footprint);

    // The buffer holds the texels in the footprint's layout: rows of RowPitch bytes.
    const std::vector<std::uint8_t> texels = Pattern(8 * 4 * 4, 29);
    std::vector<std::uint8_t> laidOut(footprintBytes, 0xCD);
    for (int row = 0; row < 4; ++row)
        std::copy(texels.begin() + row * 32, texels.begin() + (row + 1) * 32,
                  laidOut.begin() + row * footprint.Footprint.RowPitch);
    std::shared_ptr<DirectXBuffer> source = MakeBuffer(footprintBytes, D3D12_RESOURCE_STATE_COPY_DEST);
    std::shared_ptr<DirectXBuffer> tooSmall = MakeBuffer(footprintBytes - 1, D3D12_RESOURCE_STATE_COPY_SOURCE);
    ASSERT_TRUE(source && tooSmall);
    // A plain buffer has no views: its upload answers not-supported, yet the bytes are recorded.
    EXPECT_EQ(list->UploadBuffer(source, footprintBytes, 1, laidOut.data()), GENERIC_NOT_SUPPORTED);
    EXPECT_EQ(list->TransitionBarrier(source, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE,
                                      D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES),
              0);

    TraceCapture traces;
    const std::size_t tracked = list->GetTrackedCount();
    EXPECT_EQ(list->CopyTextureRegion(tooSmall, texture), GENERIC_FAILURE);
    EXPECT_EQ(list->GetTrackedCount(), tracked);
    EXPECT_EQ(traces.CountStartingWith("[DirectX] Error: copy texture region source of "), 1);

    EXPECT_EQ(list->CopyTextureRegion(source, texture), 0);
    EXPECT_EQ(list->GetTrackedCount(), tracked + 2);
    Run();
    EXPECT_EQ(ReadBackTexture(*queue, texture->GetD3D12Resource().Get(), D3D12_RESOURCE_STATE_COPY_DEST), texels);
}

TEST_F(DirectXCommandListTest, BufferRowsCopiedAtAnOffsetAndPitchFillTheTextureWithEverySecondRow)
{
    // Eight stored rows of 8 texels at a 512-byte pitch; the texture takes four of them.
    constexpr std::uint32_t kPitch = 512, kStoredRows = 8, kRowBytes = 8 * 4;
    const std::vector<std::uint8_t> stored = Pattern(kPitch * kStoredRows, 71);
    std::shared_ptr<DirectXBuffer> source = MakeBuffer(stored.size(), D3D12_RESOURCE_STATE_COPY_DEST);
    ASSERT_TRUE(source);
    EXPECT_EQ(list->UploadBuffer(source, stored.size(), 1, stored.data()), GENERIC_NOT_SUPPORTED);
    EXPECT_EQ(list->TransitionBarrier(source, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE,
                                      D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES),
              0);
    Run();
    for (const std::uint32_t firstRow : {0u, 1u}) {
        SCOPED_TRACE(firstRow);
        std::shared_ptr<DirectXTexture> texture =
            MakeTexture(8, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_STATE_COPY_DEST);
        ASSERT_TRUE(texture);
        std::vector<std::uint8_t> expected;
        for (std::uint32_t row = firstRow; row < kStoredRows; row += 2)
            expected.insert(expected.end(), stored.begin() + row * kPitch, stored.begin() + row * kPitch + kRowBytes);
        EXPECT_EQ(list->CopyTextureRegion(source, texture, firstRow * kPitch, 2 * kPitch), 0);
        Run();
        EXPECT_EQ(ReadBackTexture(*queue, texture->GetD3D12Resource().Get(), D3D12_RESOURCE_STATE_COPY_DEST), expected);
    }

    // Rows that would run past the buffer's end are refused.
    TraceCapture traces;
    std::shared_ptr<DirectXTexture> tall = MakeTexture(8, 5, DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_STATE_COPY_DEST);
    ASSERT_TRUE(tall);
    EXPECT_EQ(list->CopyTextureRegion(source, tall, kPitch, 2 * kPitch), GENERIC_FAILURE);
    EXPECT_EQ(traces.CountStartingWith("[DirectX] Error: copy texture region source of "), 1);
}

TEST_F(DirectXCommandListTest, AMappedUploadBufferIsCopiedFromTheOffsetThatHoldsTheFootprint)
{
    std::shared_ptr<DirectXTexture> texture = MakeTexture(8, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_STATE_COPY_DEST);
    ASSERT_TRUE(texture);
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint{};
    const UINT64 footprintBytes = FootprintOf(*texture, footprint);

    // Two placements of the footprint: other bytes before the second, so that a copy from the
    // wrong offset shows.
    constexpr std::uint64_t kOffset = 2 * D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT;
    const std::uint64_t size = kOffset + footprintBytes;
    const CD3DX12_HEAP_PROPERTIES heap(D3D12_HEAP_TYPE_UPLOAD);
    const CD3DX12_RESOURCE_DESC bufferDesc = CD3DX12_RESOURCE_DESC::Buffer(size);
    ComPtr<ID3D12Resource> upload;
    ASSERT_EQ(TestDevice()->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &bufferDesc,
                                                    D3D12_RESOURCE_STATE_GENERIC_READ, nullptr, IID_PPV_ARGS(&upload)),
              S_OK);
    void* mapped = nullptr;
    ASSERT_EQ(upload->Map(0, nullptr, &mapped), S_OK);
    auto* bytes = static_cast<std::uint8_t*>(mapped);
    std::memset(bytes, 0xCD, size);
    const std::vector<std::uint8_t> texels = Pattern(8 * 4 * 4, 53);
    for (int row = 0; row < 4; ++row)
        std::memcpy(bytes + kOffset + row * footprint.Footprint.RowPitch, texels.data() + row * 32, 32);

    const ComPtr<ID3D12Resource> textureResource = texture->GetD3D12Resource();
    const struct {
        const char* name;
        ComPtr<ID3D12Resource> source;
        std::uint64_t offset;
        bool traced;
    } refusals[] = {
        {"offset off the placement alignment", upload, kOffset / 2 + 4, true},
        {"footprint past the buffer's end", upload, kOffset + D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT, true},
        {"offset past the buffer's end", upload, 64 * D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT, true},
        {"no source", nullptr, 0, false},
        {"a texture as source", textureResource, 0, false},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        TraceCapture traces;
        EXPECT_EQ(list->CopyTextureRegion(c.source, c.offset, texture), GENERIC_FAILURE);
        EXPECT_EQ(list->GetTrackedCount(), 0u);
        EXPECT_EQ(traces.CountStartingWith("[DirectX] Error: copy texture region source of "), c.traced ? 1 : 0);
    }
    EXPECT_EQ(list->CopyTextureRegion(upload, kOffset, nullptr), GENERIC_FAILURE);

    EXPECT_EQ(list->CopyTextureRegion(upload, kOffset, texture), 0);
    // The list keeps the buffer to the end of the copy, also when its owner lets it go.
    EXPECT_EQ(list->GetTrackedCount(), 2u);
    upload->Unmap(0, nullptr);
    upload.Reset();
    Run();
    EXPECT_EQ(ReadBackTexture(*queue, textureResource.Get(), D3D12_RESOURCE_STATE_COPY_DEST), texels);
}

TEST_F(DirectXCommandListTest, CopyTextureRegionRefusesQuietlyWhatIsNotABufferIntoATexture)
{
    std::shared_ptr<DirectXTexture> texture = MakeTexture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_STATE_COPY_DEST);
    std::shared_ptr<DirectXTexture> other = MakeTexture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_STATE_COPY_SOURCE);
    std::shared_ptr<DirectXBuffer> buffer = MakeBuffer(4096, D3D12_RESOURCE_STATE_COPY_SOURCE);
    ASSERT_TRUE(texture && other && buffer);
    TraceCapture traces;
    EXPECT_EQ(list->CopyTextureRegion(other, texture), GENERIC_FAILURE);
    EXPECT_EQ(list->CopyTextureRegion(nullptr, texture), GENERIC_FAILURE);
    EXPECT_EQ(list->CopyTextureRegion(buffer, nullptr), GENERIC_FAILURE);
    EXPECT_EQ(list->GetTrackedCount(), 0u);
    EXPECT_TRUE(traces.Texts().empty());
}

TEST_F(DirectXCommandListTest, UploadsRefuseWhatDoesNotFitAndSkipWhatIsEmpty)
{
    std::shared_ptr<DirectXVertexBuffer> vertices =
        CreateDirectXVertexBuffer(TestDevice(), 4, 16, D3D12_RESOURCE_STATE_COPY_DEST, L"Vertices");
    std::shared_ptr<DirectXTexture> texture = MakeTexture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_STATE_COPY_DEST);
    ASSERT_TRUE(vertices && texture);
    const std::vector<std::uint8_t> bytes = Pattern(256, 1);
    D3D12_SUBRESOURCE_DATA data{bytes.data(), 16, 64};

    const struct {
        const char* name;
        std::function<ResultCode()> upload;
        ResultCode result;
    } cases[] = {
        {"no elements", [&] { return list->UploadVertexBuffer(vertices, 0, 16, bytes.data()); }, 0},
        {"no data", [&] { return list->UploadVertexBuffer(vertices, 4, 16, nullptr); }, 0},
        {"no destination", [&] { return list->UploadBuffer(nullptr, 4, 16, bytes.data()); }, GENERIC_FAILURE},
        {"more bytes than the buffer", [&] { return list->UploadVertexBuffer(vertices, 5, 16, bytes.data()); },
         GENERIC_FAILURE},
        {"fewer bytes than the buffer", [&] { return list->UploadVertexBuffer(vertices, 3, 16, bytes.data()); },
         GENERIC_FAILURE},
        {"count times size overflows", [&] { return list->UploadBuffer(vertices, UINT64_MAX / 2, 4, bytes.data()); },
         GENERIC_FAILURE},
        {"buffer bytes into a texture", [&] { return list->UploadBuffer(texture, 64, 1, bytes.data()); },
         GENERIC_FAILURE},
        {"texture without data", [&] { return list->UploadTexture(texture, 0, 1, nullptr); }, GENERIC_FAILURE},
        {"texture with slice pitch 0",
         [&] {
             D3D12_SUBRESOURCE_DATA flat = data;
             flat.SlicePitch = 0;
             return list->UploadTexture(texture, 0, 1, &flat);
         },
         GENERIC_FAILURE},
        {"texture rows shorter than the texture's",
         [&] {
             D3D12_SUBRESOURCE_DATA narrow = data;
             narrow.RowPitch = 12;
             return list->UploadTexture(texture, 0, 1, &narrow);
         },
         GENERIC_FAILURE},
        {"subresource the texture does not have", [&] { return list->UploadTexture(texture, 1, 1, &data); },
         GENERIC_FAILURE},
        {"no subresources", [&] { return list->UploadTexture(texture, 0, 0, &data); }, GENERIC_FAILURE},
        {"texture into nothing", [&] { return list->UploadTexture(nullptr, 0, 1, &data); }, GENERIC_FAILURE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.upload(), c.result);
        EXPECT_EQ(list->GetTrackedCount(), 0u) << "nothing may be recorded";
    }
    // What remains is a list that still executes.
    Run();
}

struct TransitionCase {
    const char* name;
    std::vector<int> resources; // index into the fixture's resources, -1 empty, -2 released
    bool sameStates;            // the last record's states are equal
    ResultCode result;
    std::size_t tracked;
};

TEST_F(DirectXCommandListTest, TransitionBarriersRecordAllOrNothing)
{
    std::shared_ptr<DirectXResource> resources[2] = {MakeBuffer(64, D3D12_RESOURCE_STATE_COMMON),
                                                     MakeTexture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM,
                                                                 D3D12_RESOURCE_STATE_COMMON)};
    std::shared_ptr<DirectXResource> released = MakeBuffer(64, D3D12_RESOURCE_STATE_COMMON);
    ASSERT_TRUE(resources[0] && resources[1] && released);
    released->Release();

    const TransitionCase cases[] = {
        {"no records", {}, false, 0, 0},
        {"two valid records", {0, 1}, false, 0, 2},
        {"a record with equal states", {0}, true, GENERIC_FAILURE, 0},
        {"equal states after a valid record", {0, 1}, true, GENERIC_FAILURE, 0},
        {"an empty resource after a valid one", {0, -1}, false, GENERIC_FAILURE, 0},
        {"a released resource", {-2, 0}, false, GENERIC_FAILURE, 0},
    };
    for (const TransitionCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ResourceTransition> transitions;
        for (int index : c.resources) {
            std::shared_ptr<DirectXResource> resource = index >= 0 ? resources[index] : index == -2 ? released : nullptr;
            transitions.push_back(
                {resource, D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES});
        }
        if (c.sameStates)
            transitions.back().stateAfter = transitions.back().stateBefore;
        EXPECT_EQ(list->TransitionBarriers(transitions), c.result);
        EXPECT_EQ(list->GetTrackedCount(), c.tracked);
        Rewind();
    }
    // The single transition does not refuse equal states.
    EXPECT_EQ(list->TransitionBarrier(resources[0], D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_COMMON, 0), 0);
    EXPECT_EQ(list->TransitionBarrier(released, D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_COPY_DEST, 0),
              GENERIC_FAILURE);
}

TEST_F(DirectXCommandListTest, CopyResourceRefusesAnythingButEqualLayouts)
{
    auto texture = [&](std::uint64_t width, DXGI_FORMAT format, std::uint16_t mips) -> std::shared_ptr<DirectXResource> {
        return MakeTexture(width, 8, format, D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_FLAG_NONE, mips);
    };
    std::shared_ptr<DirectXResource> base = texture(8, DXGI_FORMAT_R8G8B8A8_UNORM, 1);
    std::shared_ptr<DirectXResource> released = texture(8, DXGI_FORMAT_R8G8B8A8_UNORM, 1);
    released->Release();
    const char kMismatch[] = "[DirectX] Error: unmatched resources for CopyResource. \r\n";

    const struct {
        const char* name;
        std::shared_ptr<DirectXResource> source;
        std::shared_ptr<DirectXResource> destination;
        ResultCode result;
        int mismatchTraces;
    } cases[] = {
        {"no source", nullptr, base, GENERIC_INVALID_ARGUMENTS, 0},
        {"no destination", base, nullptr, GENERIC_INVALID_ARGUMENTS, 0},
        {"released source", released, base, GENERIC_INVALID_ARGUMENTS, 0},
        {"other format", base, texture(8, DXGI_FORMAT_B8G8R8A8_UNORM, 1), GENERIC_INVALID_ARGUMENTS, 1},
        {"other width", base, texture(16, DXGI_FORMAT_R8G8B8A8_UNORM, 1), GENERIC_INVALID_ARGUMENTS, 1},
        {"buffer and texture", MakeBuffer(8 * 8 * 4, D3D12_RESOURCE_STATE_COMMON), base, GENERIC_INVALID_ARGUMENTS, 1},
        {"other mip levels", base, texture(8, DXGI_FORMAT_R8G8B8A8_UNORM, 2), GENERIC_INVALID_ARGUMENTS, 1},
        {"same description", base, texture(8, DXGI_FORMAT_R8G8B8A8_UNORM, 1), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TraceCapture traces;
        EXPECT_EQ(list->CopyResource(c.source, c.destination), c.result);
        EXPECT_EQ(list->GetTrackedCount(), c.result == 0 ? 2u : 0u);
        EXPECT_EQ(traces.Count(kMismatch), c.mismatchTraces);
        if (c.mismatchTraces) {
            EXPECT_EQ(qivcore::testing::GetTraces().back().level, 6);
        }
        Rewind();
    }
}

TEST_F(DirectXCommandListTest, CopyResourceCopiesTheBytes)
{
    const std::vector<std::uint8_t> bytes = Pattern(96, 5);
    std::shared_ptr<DirectXVertexBuffer> source =
        CreateDirectXVertexBuffer(TestDevice(), 8, 12, D3D12_RESOURCE_STATE_COPY_DEST, L"Source");
    std::shared_ptr<DirectXBuffer> destination = MakeBuffer(96, D3D12_RESOURCE_STATE_COPY_DEST);
    ASSERT_TRUE(source && destination);
    ASSERT_EQ(list->UploadVertexBuffer(source, 8, 12, bytes.data()), 0);
    ASSERT_EQ(list->TransitionBarrier(source, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE,
                                      D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES),
              0);
    ASSERT_EQ(list->CopyResource(source, destination), 0);
    Run();
    EXPECT_EQ(ReadBackBuffer(*queue, destination->GetD3D12Resource().Get(), D3D12_RESOURCE_STATE_COPY_DEST), bytes);
}

TEST_F(DirectXCommandListTest, ClearsWriteThroughTheTextureViews)
{
    std::shared_ptr<DirectXTexture> target = MakeTexture(4, 2, DXGI_FORMAT_R8G8B8A8_UNORM,
                                                         D3D12_RESOURCE_STATE_RENDER_TARGET,
                                                         D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
    const D3D12_CLEAR_VALUE depthClear{DXGI_FORMAT_D32_FLOAT, {}};
    const D3D12_RESOURCE_DESC depthDesc = Texture2DDesc(4, 2, DXGI_FORMAT_D32_FLOAT, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL);
    std::shared_ptr<DirectXTexture> depth =
        CreateDirectXTexture(TestDevice(), &depthDesc, D3D12_RESOURCE_STATE_DEPTH_WRITE, &depthClear, L"Depth");
    std::shared_ptr<DirectXTexture> plain = MakeTexture(4, 2, DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_STATE_COMMON);
    ASSERT_TRUE(target && depth && plain);

    const float colour[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    EXPECT_EQ(list->ClearRenderTargetView(target, colour), 0);
    EXPECT_EQ(list->ClearDepthStencilView(depth, D3D12_CLEAR_FLAG_DEPTH, 0.25f, 0), 0);
    // Without the descriptor the clear is refused rather than written through a null handle.
    EXPECT_EQ(list->ClearRenderTargetView(plain, colour), GENERIC_FAILURE);
    EXPECT_EQ(list->ClearDepthStencilView(target, D3D12_CLEAR_FLAG_DEPTH, 1.0f, 0), GENERIC_FAILURE);
    EXPECT_EQ(list->ClearRenderTargetView(nullptr, colour), GENERIC_FAILURE);
    Run();

    const std::vector<std::uint8_t> pixels =
        ReadBackTexture(*queue, target->GetD3D12Resource().Get(), D3D12_RESOURCE_STATE_RENDER_TARGET);
    for (std::size_t i = 0; i < pixels.size(); i += 4)
        EXPECT_EQ(std::vector<std::uint8_t>(pixels.begin() + i, pixels.begin() + i + 4),
                  (std::vector<std::uint8_t>{0, 255, 0, 255}));
    const std::vector<std::uint8_t> depths =
        ReadBackTexture(*queue, depth->GetD3D12Resource().Get(), D3D12_RESOURCE_STATE_DEPTH_WRITE);
    ASSERT_EQ(depths.size(), 4u * 2u * 4u);
    for (std::size_t i = 0; i < depths.size(); i += 4) {
        float value = 0.0f;
        std::memcpy(&value, &depths[i], 4);
        EXPECT_EQ(value, 0.25f);
    }
}

TEST_F(DirectXCommandListTest, WithoutTheDebugLayerStatesAreNotAsserted)
{
    KSM::testing::SetDebugLayerEnabled(false);
    // Created in the common state, yet cleared as a render target: nothing asks the state.
    std::shared_ptr<DirectXTexture> target = MakeTexture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_STATE_COMMON,
                                                         D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
    ASSERT_TRUE(target);
    EXPECT_EQ(list->AssertResourceState(target, D3D12_RESOURCE_STATE_RENDER_TARGET), 0);
    const float colour[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    EXPECT_EQ(list->ClearRenderTargetView(target, colour), 0);
    EXPECT_EQ(list->GetTrackedCount(), 1u);
    EXPECT_EQ(list->AssertResourceState(nullptr, D3D12_RESOURCE_STATE_RENDER_TARGET), GENERIC_FAILURE);
}

TEST_F(DirectXCommandListTest, RenderTargetIsKeptAliveEvenWhenTheDepthBufferIsRefused)
{
    std::shared_ptr<DirectXTexture> target = MakeTexture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM,
                                                         D3D12_RESOURCE_STATE_RENDER_TARGET,
                                                         D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
    ASSERT_TRUE(target);
    ComPtr<ID3D12Resource> resource = target->GetD3D12Resource();
    const ULONG references = ReferenceCount(resource.Get());

    EXPECT_EQ(list->SetRenderTarget(target, nullptr), GENERIC_FAILURE);
    EXPECT_EQ(list->GetTrackedCount(), 1u);
    target.reset();
    EXPECT_EQ(ReferenceCount(resource.Get()), references) << "the list holds the reference the texture gave up";
    Rewind();
    EXPECT_EQ(list->GetTrackedCount(), 0u);
    EXPECT_EQ(ReferenceCount(resource.Get()), references - 1);
}

TEST_F(DirectXCommandListTest, TrackedObjectsLiveUntilTheListIsReset)
{
    std::shared_ptr<DirectXBuffer> buffer = MakeBuffer(64, D3D12_RESOURCE_STATE_COMMON);
    ASSERT_TRUE(buffer);
    ComPtr<ID3D12Resource> resource = buffer->GetD3D12Resource();
    const ULONG references = ReferenceCount(resource.Get());
    // Each referring command keeps its own reference, duplicates included.
    EXPECT_EQ(list->TransitionBarrier(buffer, D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_COPY_DEST, 0), 0);
    EXPECT_EQ(list->TransitionBarrier(buffer, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COMMON, 0), 0);
    EXPECT_EQ(ReferenceCount(resource.Get()), references + 2);
    buffer.reset();

    std::uint64_t value = 0;
    ASSERT_EQ(queue->ExecuteCommandList(list, value), 0);
    list.reset();
    queue->WaitForIdle();
    EXPECT_EQ(ReferenceCount(resource.Get()), references - 1) << "released once the GPU finished and the list was reset";
}

TEST_F(DirectXCommandListTest, StructuredExceptionInADirect3DCallReturnsAFailureWithItsCodeLogged)
{
    // With no root signature bound, the root-constant call dereferences nothing valid inside the driver.
    qivcore::testing::ResetSehFilterCalls();
    TraceCapture traces;
    EXPECT_EQ(list->SetGraphicsRoot32BitConstant(0, 1, 0), GENERIC_FAILURE);
    const qivcore::testing::SehFilterCall call = qivcore::testing::GetLastSehFilterCall();
    EXPECT_EQ(call.functionName, "VTL::DirectXCommandList::SetGraphicsRoot32BitConstantGuarded");
    EXPECT_EQ(call.code, 0xC0000005u);
    EXPECT_EQ(traces.Count("[DirectX] Error: set graphics root 32 bit constant failed with exception: 3221225477\r\n"), 1);
    EXPECT_EQ(qivcore::testing::GetTraces().back().level, 5);

    // The thread goes on: a new list records and runs.
    list = DirectXCommandList::Create(TestDevice(), D3D12_COMMAND_LIST_TYPE_DIRECT);
    ASSERT_TRUE(list);
    const D3D12_VIEWPORT viewport{0, 0, 4, 4, 0, 1};
    EXPECT_EQ(list->SetViewPort(viewport), 0);
    EXPECT_EQ(list->SetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST), 0);
    Run();
}

} // namespace
} // namespace VTL
