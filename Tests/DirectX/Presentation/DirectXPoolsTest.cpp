/*
 * Checks that the texture and buffer pools hand out, reuse and free GPU resources as promised,
 * with a real test device underneath. A test can put a wrapper between pool and device that counts
 * each creation of a committed resource and refuses it on demand. It can also hand the pool a fake
 * compute device with a fixed purge answer, then read back the sizes it was asked to free. A
 * failed acquire runs through both: creation fails, the compute device is asked for room, and its
 * answer decides whether creation is tried again.
 */
#include "DirectX/Device/D3D12StructGetters.h"
#include "DirectXBufferPool.h"
#include "DirectXTexturePool.h"

#include "DirectXTestSupport.h"
#include "FakeComputeDevice.h"
#include "FaultInjection.h"

#include <directx/d3dx12.h>
#include <gtest/gtest.h>

#include <atomic>

namespace VTL {
namespace DirectXPool {
namespace {

using Microsoft::WRL::ComPtr;
using VTLTest::FakeComputeDevice;
using VTLTest::TestDevice;

// Plain integers, as the case tables hold them; AllocationSize casts back to DXGI_FORMAT.
constexpr std::uint32_t kRGBA8 = DXGI_FORMAT_R8G8B8A8_UNORM;
constexpr std::uint32_t kRGBA16F = DXGI_FORMAT_R16G16B16A16_FLOAT;

// The test device behind another device object, whose committed resources can be refused.
class RefusingDevice : public VTLTest::FaultInjectingDevice {
public:
    using FaultInjectingDevice::FaultInjectingDevice;

    // May change in the middle of an acquire: a purge callback clears it so that the next attempt
    // succeeds.
    std::atomic<bool> refuse{false};
    // Counts attempts, not successes, because it goes up before the refusal is decided.
    std::atomic<int> creations{0};

    HRESULT STDMETHODCALLTYPE CreateCommittedResource(const D3D12_HEAP_PROPERTIES* heap, D3D12_HEAP_FLAGS flags,
                                                      const D3D12_RESOURCE_DESC* desc, D3D12_RESOURCE_STATES state,
                                                      const D3D12_CLEAR_VALUE* clear, REFIID riid,
                                                      void** resource) override
    {
        ++creations;
        if (refuse)
            return E_OUTOFMEMORY;
        return inner_->CreateCommittedResource(heap, flags, desc, state, clear, riid, resource);
    }
};

ComPtr<RefusingDevice> MakeRefusingDevice()
{
    ComPtr<RefusingDevice> device;
    // Attach takes over the new object's first reference without adding another; plain assignment
    // would add one that nobody releases.
    device.Attach(new RefusingDevice(TestDevice()));
    return device;
}

// Passing 0 for mips describes a full mip chain, 1 a single level.
std::uint64_t AllocationSize(std::uint32_t format, std::uint32_t width, std::uint32_t height, std::uint16_t mips)
{
    const D3D12_RESOURCE_DESC desc =
        CD3DX12_RESOURCE_DESC::Tex2D(static_cast<DXGI_FORMAT>(format), width, height, 1, mips);
    // The device's answer includes alignment, so it can exceed the texel bytes: 800 x 600 at 4
    // bytes is 1,920,000, which is no multiple of 64 KB.
    return GetResourceAllocationInfo(TestDevice().Get(), desc).SizeInBytes;
}

std::shared_ptr<FakeComputeDevice> MakeComputeDevice(KSM::DeviceFramework framework, std::uint64_t answer)
{
    auto device = std::make_shared<FakeComputeDevice>(framework, KSM::DeviceVendor::NVIDIA);
    // The requested size is ignored, so the answer is the same on each retry.
    device->purgeAnswer = [answer](std::uint64_t) { return answer; };
    return device;
}

TEST(DirectXTexturePoolTest, TexturesAreSingleLevelAndReusedOnlyForTheSameSizeFormatAndDevice)
{
    auto pool = TexturePool::Create();
    TexturePool::ItemReference texture = AcquireTexture(nullptr, TestDevice(), pool, kRGBA8, 640, 360);
    ASSERT_TRUE(texture);
    ASSERT_TRUE(texture->IsValid());
    const D3D12_RESOURCE_DESC desc = texture->GetDesc();
    EXPECT_EQ(desc.Dimension, D3D12_RESOURCE_DIMENSION_TEXTURE2D);
    EXPECT_EQ(desc.Width, 640u);
    EXPECT_EQ(desc.Height, 360u);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(desc.MipLevels, 1);
    EXPECT_EQ(desc.DepthOrArraySize, 1);
    // Kept for comparing addresses after the reference is gone; it is not dereferenced.
    const DirectXTexture* first = texture.get();
    texture.reset();

    // Wraps the same underlying device and refuses nothing, so it differs from TestDevice() just
    // by object identity.
    const ComPtr<RefusingDevice> otherDevice = MakeRefusingDevice();
    struct Case {
        const char* name;
        ComPtr<ID3D12Device> device;
        std::uint32_t format;
        std::int32_t width;
        std::uint32_t height;
        bool reused;
    };
    // The matching key comes last, which also shows that the four misses before it neither took
    // nor evicted the first texture.
    const Case cases[] = {
        {"other height", TestDevice(), kRGBA8, 640, 368, false},
        {"other width", TestDevice(), kRGBA8, 648, 360, false},
        {"other format", TestDevice(), kRGBA16F, 640, 360, false},
        {"other device", otherDevice, kRGBA8, 640, 360, false},
        {"same key", TestDevice(), kRGBA8, 640, 360, true},
    };
    for (const Case& c : cases) {
        TexturePool::ItemReference again = AcquireTexture(nullptr, c.device, pool, c.format, c.width, c.height);
        ASSERT_TRUE(again) << c.name;
        EXPECT_EQ(again.get() == first, c.reused) << c.name;
    }
}

TEST(DirectXTexturePoolTest, PurgeCountsTheBytesOfTheTexturesAsMade)
{
    auto pool = TexturePool::Create();
    // Resetting the returned reference at once leaves the texture idle in the pool, where Purge
    // can reach it.
    AcquireTexture(nullptr, TestDevice(), pool, kRGBA16F, 1920, 1080).reset();
    AcquireTexture(nullptr, TestDevice(), pool, kRGBA8, 256, 256).reset();

    const std::uint64_t large = AllocationSize(kRGBA16F, 1920, 1080, 1);
    const std::uint64_t small = AllocationSize(kRGBA8, 256, 256, 1);
    EXPECT_LT(large, AllocationSize(kRGBA16F, 1920, 1080, 0)) << "a full mip chain is more than was made";
    EXPECT_EQ(TexturePoolManager().GetSize({1920, 1080, kRGBA16F, TestDevice()}), large);
    // Textures go whole: asking for 1 byte frees the full 1920 x 1080 texture and reports its
    // size.
    EXPECT_EQ(pool->Purge(1), large);
    // A request beyond what is left empties the pool and reports just the bytes really freed.
    EXPECT_EQ(pool->Purge(~0ull), small);
    EXPECT_EQ(pool->GetRegisteredCount(), 0u);
}

TEST(DirectXTexturePoolTest, AFailedTextureAsksTheComputeDeviceToFreeItsSizeAtMostTwice)
{
    const std::uint64_t textureBytes = AllocationSize(kRGBA8, 800, 600, 1);
    struct Case {
        const char* name;
        bool withComputeDevice;
        std::uint64_t purgeAnswer;
        bool succeedAfterFirstPurge;
        std::size_t purgeRequests;
        int attempts;
        bool acquired;
    };
    // Each nonzero answer buys another attempt, up to two. In the third row creation fails, 4096
    // is freed, it fails, 4096 is freed, it fails again: 3 attempts, 2 requests. An answer of 0
    // stops after the first attempt.
    const Case cases[] = {
        {"no compute device", false, 0, false, 0, 1, false},
        {"nothing freed", true, 0, false, 1, 1, false},
        {"freed but still failing", true, 4096, false, 2, 3, false},
        {"freed enough", true, 4096, true, 1, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ComPtr<RefusingDevice> device = MakeRefusingDevice();
        device->refuse = true;
        std::shared_ptr<FakeComputeDevice> compute;
        if (c.withComputeDevice) {
            compute = MakeComputeDevice(KSM::DeviceFramework::OpenCL, c.purgeAnswer);
            // Replaces the fixed answer, so this row's 4096 goes unused. The captured device is
            // declared before compute and therefore outlives the callback.
            if (c.succeedAfterFirstPurge)
                compute->purgeAnswer = [&device](std::uint64_t bytes) {
                    device->refuse = false;
                    return bytes;
                };
        }
        auto pool = TexturePool::Create();
        TexturePool::ItemReference texture = AcquireTexture(compute, device, pool, kRGBA8, 800, 600);
        EXPECT_EQ(static_cast<bool>(texture), c.acquired);
        EXPECT_EQ(device->creations, c.attempts);
        if (compute) {
            // Parentheses matter: (2, textureBytes) is two equal entries, while braces would list
            // 2 itself as an element. A count of 0 expects no request.
            EXPECT_EQ(compute->purgeRequests, std::vector<std::uint64_t>(c.purgeRequests, textureBytes));
        }
    }
}

TEST(DirectXBufferPoolTest, ComputeDevicesOfOtherFrameworksGetNoBufferAfterTheRetries)
{
    struct Case {
        KSM::DeviceFramework framework;
        std::uint64_t purgeAnswer;
        std::size_t purgeRequests;
    };
    // The device refuses nothing here, yet each row ends without a buffer. Even an answer of 1
    // byte leads to a second request, and 0 ends after one.
    const Case cases[] = {
        {KSM::DeviceFramework::Metal, 1, 2},
        {KSM::DeviceFramework::Vulkan, 1 << 20, 2},
        {KSM::DeviceFramework::DirectX, 1, 2},
        {KSM::DeviceFramework::DirectX, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.framework));
        auto compute = MakeComputeDevice(c.framework, c.purgeAnswer);
        auto pool = BufferPool::Create();
        EXPECT_FALSE(AcquireBuffer(compute, nullptr, TestDevice(), pool, 1000000));
        EXPECT_EQ(compute->purgeRequests, std::vector<std::uint64_t>(c.purgeRequests, 1000000));
        // A failed acquire must leave no entry behind in the pool.
        EXPECT_EQ(pool->GetRegisteredCount(), 0u);
    }
    auto pool = BufferPool::Create();
    EXPECT_FALSE(AcquireBuffer(nullptr, nullptr, TestDevice(), pool, 1000000));
}

} // namespace
} // namespace DirectXPool
} // namespace VTL
