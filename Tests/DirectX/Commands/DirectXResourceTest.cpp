/*
 * Creates buffers and textures on a real D3D12 device and checks their descriptions, views and
 * names through creation, resizing, release and the adoption of another resource. The factory
 * functions return an empty pointer and leave a trace when creation fails. Buffer views are filled
 * in by a separate CreateViews call, while textures from the factories come with their
 * descriptors. Resize and Reset replace the D3D12 resource inside an object that stays the same,
 * so the tests compare what must follow the new resource, such as size, format support and views,
 * with what must survive, such as the name.
 */
#include "DirectX/Commands/DirectXBuffers.h"
#include "DirectX/Commands/DirectXCommandList.h"
#include "DirectX/Commands/DirectXCommandQueue.h"
#include "DirectX/Commands/DirectXTexture.h"

#include "DirectXTestSupport.h"

#include <gtest/gtest.h>

namespace VTL {
namespace {

using Microsoft::WRL::ComPtr;
using VTLTest::Texture2DDesc;
using VTLTest::TestDevice;
using VTLTest::TraceCapture;

constexpr char kZeroSizeTrace[] = "[DirectX] Error: buffer size can't be 0.\r\n";

enum class BufferKind { Plain, Vertex, Index };

// One row of the table below. A width of 0 means that creation must fail, and the two view columns
// are then not looked at.
struct BufferCase {
    const char* name;
    BufferKind kind;
    std::uint64_t count;  // bytes for a plain buffer
    std::uint64_t stride; // vertex stride; unused otherwise
    DXGI_FORMAT format;   // index format; unused otherwise
    std::uint64_t width;  // 0: refused
    ResultCode viewsResult;
    std::uint32_t viewSize;
};

TEST(DirectXResourceTest, BufferSizesAndViewsFollowCountStrideAndFormat)
{
    // The expected width is count times element size: 3 indices take 3 * 2 = 6 bytes as R16 and 3
    // * 4 = 12 as R32, and 4 vertices of 20 bytes take 80. R8 also gives 12, not 3. A zero in
    // either factor makes the size 0, which is refused.
    const BufferCase cases[] = {
        {"3 short indices", BufferKind::Index, 3, 0, DXGI_FORMAT_R16_UINT, 6, 0, 6},
        {"3 long indices", BufferKind::Index, 3, 0, DXGI_FORMAT_R32_UINT, 12, 0, 12},
        {"any other index format is 4 bytes", BufferKind::Index, 3, 0, DXGI_FORMAT_R8_UINT, 12, 0, 12},
        {"4 vertices of 20 bytes", BufferKind::Vertex, 4, 20, DXGI_FORMAT_UNKNOWN, 80, 0, 80},
        {"no vertices", BufferKind::Vertex, 0, 20, DXGI_FORMAT_UNKNOWN, 0, 0, 0},
        {"vertices without stride", BufferKind::Vertex, 4, 0, DXGI_FORMAT_UNKNOWN, 0, 0, 0},
        {"no indices", BufferKind::Index, 0, 0, DXGI_FORMAT_R16_UINT, 0, 0, 0},
        {"plain buffer has no views", BufferKind::Plain, 256, 0, DXGI_FORMAT_UNKNOWN, 256, GENERIC_NOT_SUPPORTED, 0},
        {"empty plain buffer", BufferKind::Plain, 0, 0, DXGI_FORMAT_UNKNOWN, 0, 0, 0},
    };
    for (const BufferCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each row, so the counts do not include traces of earlier rows.
        TraceCapture traces;
        // The base pointer is set for each kind, while the typed ones refer to the same object and
        // stay null for the other kinds. The checks below use that to pick the view to examine.
        std::shared_ptr<DirectXResource> resource;
        std::shared_ptr<DirectXVertexBuffer> vertices;
        std::shared_ptr<DirectXIndexBuffer> indices;
        switch (c.kind) {
        case BufferKind::Plain:
            resource = CreateDirectXBuffer(TestDevice(), c.count, D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_FLAG_NONE,
                                           D3D12_HEAP_FLAG_NONE, L"Plain");
            break;
        case BufferKind::Vertex:
            resource = vertices = CreateDirectXVertexBuffer(TestDevice(), c.count, c.stride,
                                                            D3D12_RESOURCE_STATE_COMMON, L"Vertices");
            break;
        case BufferKind::Index:
            resource = indices =
                CreateDirectXIndexBuffer(TestDevice(), c.count, c.format, D3D12_RESOURCE_STATE_COMMON, L"Indices");
            break;
        }
        if (c.width == 0) {
            EXPECT_FALSE(resource);
            EXPECT_EQ(traces.Count(kZeroSizeTrace), 1);
            continue;
        }
        ASSERT_TRUE(resource);
        ASSERT_TRUE(resource->IsValid());
        const D3D12_RESOURCE_DESC desc = resource->GetDesc();
        EXPECT_EQ(desc.Dimension, D3D12_RESOURCE_DIMENSION_BUFFER);
        EXPECT_EQ(desc.Width, c.width);
        // D3D12 requires this layout for buffers.
        EXPECT_EQ(desc.Layout, D3D12_TEXTURE_LAYOUT_ROW_MAJOR);

        // Views exist only once CreateViews ran (after the first upload).
        if (vertices) {
            EXPECT_EQ(vertices->GetView().SizeInBytes, 0u);
            EXPECT_EQ(vertices->GetView().BufferLocation, 0u);
        }
        if (indices) {
            EXPECT_EQ(indices->GetView().SizeInBytes, 0u);
        }
        EXPECT_EQ(resource->CreateViews(), c.viewsResult);
        // The views must point at the start of the resource, so its address is the expected
        // location.
        const D3D12_GPU_VIRTUAL_ADDRESS address = resource->GetD3D12Resource()->GetGPUVirtualAddress();
        if (vertices) {
            EXPECT_EQ(vertices->GetView().SizeInBytes, c.viewSize);
            EXPECT_EQ(vertices->GetView().StrideInBytes, c.stride);
            EXPECT_EQ(vertices->GetView().BufferLocation, address);
        }
        if (indices) {
            EXPECT_EQ(indices->GetView().SizeInBytes, c.viewSize);
            EXPECT_EQ(indices->GetView().Format, c.format);
            EXPECT_EQ(indices->GetView().BufferLocation, address);
        }
        // This includes the plain buffer: answering that views are not supported is a normal
        // result and leaves no error trace.
        EXPECT_EQ(traces.CountStartingWith("[DirectX] Error"), 0);
    }
}

// One row of the table below; the last two members say which descriptors must exist after
// creation.
struct TextureCase {
    const char* name;
    DXGI_FORMAT format;
    D3D12_RESOURCE_FLAGS flags;
    D3D12_RESOURCE_STATES state;
    bool clearValue;
    bool renderTargetView;
    bool depthStencilView;
};

TEST(DirectXResourceTest, TextureGetsTheDescriptorsItsFlagsAndFormatAllow)
{
    // The first and third rows share a format and differ in their flags, which shows that the flag
    // decides whether a view is made.
    const TextureCase cases[] = {
        {"render target", DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
         D3D12_RESOURCE_STATE_RENDER_TARGET, false, true, false},
        {"depth buffer", DXGI_FORMAT_D32_FLOAT, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL,
         D3D12_RESOURCE_STATE_DEPTH_WRITE, true, false, true},
        {"neither flag", DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COMMON, false,
         false, false},
        {"half-float render target", DXGI_FORMAT_R16G16B16A16_FLOAT, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
         D3D12_RESOURCE_STATE_RENDER_TARGET, false, true, false},
    };
    for (const TextureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const D3D12_RESOURCE_DESC desc = Texture2DDesc(32, 16, c.format, c.flags);
        // Filled in for each row but passed on only where the row asks for it, because D3D12
        // accepts a clear value only for render targets and depth buffers.
        D3D12_CLEAR_VALUE clear{};
        clear.Format = c.format;
        clear.DepthStencil.Depth = 1.0f;
        std::shared_ptr<DirectXTexture> texture =
            CreateDirectXTexture(TestDevice(), &desc, c.state, c.clearValue ? &clear : nullptr, L"Texture");
        ASSERT_TRUE(texture);
        // A descriptor handle of 0 stands for a view that was not created.
        EXPECT_EQ(texture->GetRenderTargetView().ptr != 0, c.renderTargetView);
        EXPECT_EQ(texture->GetDepthStencilView().ptr != 0, c.depthStencilView);
        EXPECT_EQ(texture->GetFormatSupport().Format, c.format);
        // Support depends on the format and not on the flags, so the row with neither flag reports
        // render target support although it has no such view.
        EXPECT_EQ(texture->SupportsRenderTarget(), c.format != DXGI_FORMAT_D32_FLOAT);
        EXPECT_EQ(texture->SupportsDepthStencil(), c.format == DXGI_FORMAT_D32_FLOAT);
        EXPECT_EQ(texture->GetName(), L"Texture");
    }
}

TEST(DirectXResourceTest, UniqueAndAdoptedTexturesHoldTheirResource)
{
    const D3D12_RESOURCE_DESC desc =
        Texture2DDesc(8, 8, DXGI_FORMAT_B8G8R8A8_UNORM, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
    qivcore::allocator::UniquePtr<DirectXTexture> unique =
        CreateUniqueDirectXTexture(TestDevice(), &desc, D3D12_RESOURCE_STATE_COMMON, nullptr, L"");
    ASSERT_TRUE(unique);
    EXPECT_NE(unique->GetRenderTargetView().ptr, 0u);
    // Only the ownership moves; the texture and its resource stay the same, and the unique pointer
    // is left empty.
    std::shared_ptr<DirectXTexture> shared = std::move(unique);
    EXPECT_TRUE(shared->IsValid());

    // A back buffer made elsewhere: format support is asked at once, views wait for CreateViews.
    DirectXTexture adopted(TestDevice(), shared->GetD3D12Resource(), L"Backbuffer[0]");
    EXPECT_TRUE(adopted.SupportsRenderTarget());
    EXPECT_EQ(adopted.GetRenderTargetView().ptr, 0u);
    EXPECT_EQ(adopted.CreateViews(), 0);
    EXPECT_NE(adopted.GetRenderTargetView().ptr, 0u);
    EXPECT_EQ(adopted.GetName(), L"Backbuffer[0]");
}

TEST(DirectXResourceTest, CreationWithoutDeviceOrWithAnImpossibleDescriptionIsEmptyAndTraced)
{
    TraceCapture traces;
    const D3D12_RESOURCE_DESC desc = Texture2DDesc(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_FALSE(CreateDirectXTexture(nullptr, &desc, D3D12_RESOURCE_STATE_COMMON, nullptr, L"None"));
    EXPECT_EQ(traces.Count("[DirectX] Error: failed to create DirectX resource, inDevice is null.\r\n"), 1);

    // A texture needs a format.
    const D3D12_RESOURCE_DESC formatless = Texture2DDesc(8, 8, DXGI_FORMAT_UNKNOWN);
    EXPECT_FALSE(CreateDirectXTexture(TestDevice(), &formatless, D3D12_RESOURCE_STATE_COMMON, nullptr, L"Formatless"));
    EXPECT_EQ(traces.CountStartingWith("[DirectX] Error: CreateComittedResource failed: "), 1);
}

TEST(DirectXResourceTest, ReleaseEmptiesTheObjectAndTextureViewsThenRefuse)
{
    const D3D12_RESOURCE_DESC desc =
        Texture2DDesc(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
    std::shared_ptr<DirectXTexture> texture =
        CreateDirectXTexture(TestDevice(), &desc, D3D12_RESOURCE_STATE_COMMON, nullptr, L"Released");
    ASSERT_TRUE(texture);
    texture->Release();
    EXPECT_FALSE(texture->IsValid());
    // A released object answers with an empty description instead of reaching through the missing
    // resource.
    EXPECT_EQ(texture->GetDesc().Width, 0u);
    EXPECT_EQ(texture->GetDesc().Dimension, D3D12_RESOURCE_DIMENSION_UNKNOWN);
    EXPECT_EQ(texture->GetFormatSupport().Support1, 0u);
    EXPECT_EQ(texture->GetFormatSupport().Format, DXGI_FORMAT_UNKNOWN);
    EXPECT_TRUE(texture->GetName().empty());
    // Asking for format support without a resource counts as success, whereas resizing and
    // creating views report failure.
    EXPECT_EQ(texture->QueryFormatSupport(), 0);
    EXPECT_EQ(texture->Resize(4, 4, D3D12_RESOURCE_STATE_COMMON, 1), GENERIC_FAILURE);

    // Started only now, so that the count covers CreateViews and not the Resize before it.
    TraceCapture traces;
    EXPECT_EQ(texture->CreateViews(), GENERIC_FAILURE);
    EXPECT_EQ(traces.Count("[DirectX] Error: Failed to create views for texture resource, device or resource is "
                           "null.\r\n"),
              1);
}

// Clears a render-target texture to a colour and reads its first pixel back.
std::vector<std::uint8_t> ClearAndRead(DirectXCommandQueue& queue, const std::shared_ptr<DirectXTexture>& texture,
                                       const float (&colour)[4])
{
    std::shared_ptr<DirectXCommandList> list = queue.GetCommandList();
    // EXPECT is used because the ASSERT macros return without a value and do not compile in a
    // function that returns one.
    EXPECT_EQ(list->ClearRenderTargetView(texture, colour), 0);
    EXPECT_EQ(queue.ExecuteCommandList(list), 0);
    // The read-back uses the same queue, so it runs after the clear. The state passed is the one
    // the texture has to be in at that point, so callers must create or resize it as a render
    // target.
    return VTLTest::ReadBackTexture(queue, texture->GetD3D12Resource().Get(), D3D12_RESOURCE_STATE_RENDER_TARGET);
}

TEST(DirectXResourceTest, ResizeKeepsTheObjectAndNameAndRebuildsTheViews)
{
    std::shared_ptr<DirectXCommandQueue> queue = DirectXCommandQueue::Create(TestDevice(), D3D12_COMMAND_LIST_TYPE_DIRECT);
    ASSERT_TRUE(queue);
    const D3D12_RESOURCE_DESC desc =
        Texture2DDesc(64, 32, DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
    std::shared_ptr<DirectXTexture> texture =
        CreateDirectXTexture(TestDevice(), &desc, D3D12_RESOURCE_STATE_RENDER_TARGET, nullptr, L"Frame");
    ASSERT_TRUE(texture);
    // Holding the old resource keeps its address from being reused, which is what makes the
    // pointer comparison after the resize meaningful.
    ComPtr<ID3D12Resource> before = texture->GetD3D12Resource();

    ASSERT_EQ(texture->Resize(16, 8, D3D12_RESOURCE_STATE_RENDER_TARGET, 1), 0);
    EXPECT_NE(texture->GetD3D12Resource().Get(), before.Get());
    const D3D12_RESOURCE_DESC resized = texture->GetDesc();
    EXPECT_EQ(resized.Width, 16u);
    EXPECT_EQ(resized.Height, 8u);
    EXPECT_EQ(resized.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(resized.Flags, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
    EXPECT_EQ(texture->GetName(), L"Frame");
    EXPECT_TRUE(texture->SupportsRenderTarget());

    // The render-target view now writes the new resource: every one of its pixels is cleared.
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    const std::vector<std::uint8_t> pixels = ClearAndRead(*queue, texture, red);
    // 16 * 8 pixels of 4 bytes are 512 bytes, so the rows arrive tightly packed, without the
    // 256-byte row alignment that D3D12 uses for texture copies into buffers.
    ASSERT_EQ(pixels.size(), 16u * 8u * 4u);
    // Steps from pixel to pixel; each must read 255, 0, 0, 255. Pixels left untouched would mean
    // that the view does not cover the new resource.
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        ASSERT_EQ(pixels[i], 255) << i;
        ASSERT_EQ(pixels[i + 1], 0) << i;
        ASSERT_EQ(pixels[i + 2], 0) << i;
        ASSERT_EQ(pixels[i + 3], 255) << i;
    }
    // The GPU must be finished before the texture and the queue are destroyed at the end of the
    // scope.
    queue->WaitForIdle();
}

TEST(DirectXResourceTest, ResizeToZeroMakesOnePixelAndAPlainBufferAnswersNotSupported)
{
    const D3D12_CLEAR_VALUE clear{DXGI_FORMAT_D32_FLOAT, {}};
    const D3D12_RESOURCE_DESC desc = Texture2DDesc(32, 32, DXGI_FORMAT_D32_FLOAT, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL);
    std::shared_ptr<DirectXTexture> depth =
        CreateDirectXTexture(TestDevice(), &desc, D3D12_RESOURCE_STATE_DEPTH_WRITE, &clear, L"Depth Buffer");
    ASSERT_TRUE(depth);
    // Both sides are raised from 0 to 1, since D3D12 cannot create a texture without extent; the
    // depth view is rebuilt as after any other resize.
    EXPECT_EQ(depth->Resize(0, 0, D3D12_RESOURCE_STATE_DEPTH_WRITE, 1), 0);
    EXPECT_EQ(depth->GetDesc().Width, 1u);
    EXPECT_EQ(depth->GetDesc().Height, 1u);
    EXPECT_NE(depth->GetDepthStencilView().ptr, 0u);

    std::shared_ptr<DirectXBuffer> buffer = CreateDirectXBuffer(
        TestDevice(), 64, D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_FLAG_NONE, D3D12_HEAP_FLAG_NONE, L"Buffer");
    ASSERT_TRUE(buffer);
    // The result is the one a plain buffer gives for CreateViews, yet the resource has been
    // replaced: its width is 128 afterwards. This code therefore does not mean that nothing
    // changed.
    EXPECT_EQ(buffer->Resize(128, 0, D3D12_RESOURCE_STATE_COMMON, 1), GENERIC_NOT_SUPPORTED);
    EXPECT_EQ(buffer->GetDesc().Width, 128u);
    EXPECT_TRUE(buffer->IsValid());
}

TEST(DirectXResourceTest, ResizeKeepsOnlyTheSharedHeapFlag)
{
    const D3D12_RESOURCE_DESC desc =
        Texture2DDesc(16, 16, DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
    std::shared_ptr<DirectXTexture> shared =
        CreateShareableDirectXTexture(TestDevice(), &desc, D3D12_RESOURCE_STATE_COMMON, nullptr, L"Shared");
    ASSERT_TRUE(shared);
    D3D12_HEAP_FLAGS flags = D3D12_HEAP_FLAG_NONE;
    // The heap properties are optional in this call and not needed, so null is passed for them.
    ASSERT_TRUE(SUCCEEDED(shared->GetD3D12Resource()->GetHeapProperties(nullptr, &flags)));
    ASSERT_TRUE(flags & D3D12_HEAP_FLAG_SHARED);

    // Resize is given no heap flags, so the shared flag has to be carried over from the texture as
    // it was.
    ASSERT_EQ(shared->Resize(32, 32, D3D12_RESOURCE_STATE_COMMON, 1), 0);
    // Cleared so that the bit found by the first query cannot satisfy the second check.
    flags = D3D12_HEAP_FLAG_NONE;
    ASSERT_TRUE(SUCCEEDED(shared->GetD3D12Resource()->GetHeapProperties(nullptr, &flags)));
    EXPECT_TRUE(flags & D3D12_HEAP_FLAG_SHARED);
}

TEST(DirectXResourceTest, ResetAdoptsAnotherResourceAndRefusesWithoutOne)
{
    const D3D12_RESOURCE_DESC small = Texture2DDesc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM);
    const D3D12_RESOURCE_DESC large = Texture2DDesc(8, 8, DXGI_FORMAT_R16G16B16A16_FLOAT);
    std::shared_ptr<DirectXTexture> first =
        CreateDirectXTexture(TestDevice(), &small, D3D12_RESOURCE_STATE_COMMON, nullptr, L"Kept");
    std::shared_ptr<DirectXTexture> second =
        CreateDirectXTexture(TestDevice(), &large, D3D12_RESOURCE_STATE_COMMON, nullptr, L"Other");
    ASSERT_TRUE(first && second);

    // A refused Reset must leave the object as it was, so the width is still 4 after each of the
    // two attempts.
    EXPECT_EQ(first->Reset(nullptr, second->GetD3D12Resource(), nullptr), GENERIC_FAILURE);
    EXPECT_EQ(first->GetDesc().Width, 4u);
    EXPECT_EQ(first->Reset(TestDevice(), nullptr, nullptr), GENERIC_FAILURE);
    EXPECT_EQ(first->GetDesc().Width, 4u);

    // Both objects refer to the same resource from here on. Size and format support follow the
    // adopted resource, while the name remains that of the adopting object.
    EXPECT_EQ(first->Reset(TestDevice(), second->GetD3D12Resource(), nullptr), 0);
    EXPECT_EQ(first->GetDesc().Width, 8u);
    EXPECT_EQ(first->GetFormatSupport().Format, DXGI_FORMAT_R16G16B16A16_FLOAT);
    EXPECT_EQ(first->GetName(), L"Kept");
}

} // namespace
} // namespace VTL
