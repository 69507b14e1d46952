// The frame display's pools of GL textures and pixel-unpack buffers, on a real context.
#include "OpenGLPresentationTestSupport.h"

#include "CudaDriverApi.h"
#include "OpenGLFrameDisplay.h"
#include "OpenGLPoolManagers.h"
#include "OpenGLUploadRoutes.h"
#include "StubComputeFrame.h"

#include "Kestrum/TestControls.h"

#include <limits>

namespace VTLTest {
namespace {

using qivcore::classref::InterfaceRef;
using qivcore::geom::RectT;

// Base for the tests that call GL directly. The 64 x 64 window context is a member, so it is built
// before SetUp and outlives the pools and handles local to a test body.
class OpenGLPoolsTest : public ::testing::Test {
protected:
    void SetUp() override { StartFrameLibraries(); }

    VTL::testing::WindowContext window_{64, 64};
};

// Builds a key for a texture of 4 bytes a pixel: four 8-bit channels, sent as BGRA and stored as
// RGBA. The byte sums in these tests rest on that size.
VTL::TexturePoolManager::KeyType TextureKey(std::uint32_t width, std::uint32_t height,
                                            const std::shared_ptr<KSM::Device>& device = nullptr)
{
    VTL::TexturePoolManager::KeyType key;
    key.device = device;
    key.width = width;
    key.height = height;
    key.internalFormat = GL_RGBA;
    key.format = GL_BGRA;
    key.type = GL_UNSIGNED_BYTE;
    return key;
}

TEST_F(OpenGLPoolsTest, TexturesAreReusedForEqualNumbersWhateverDeviceTheyWereMadeFor)
{
    const auto pool = VTL::SmallTexturePool::Create();
    const std::shared_ptr<KSM::Device> other = KSM::testing::CreateTestDevice(KSM::DeviceFramework::Metal);
    std::uint32_t tallName = 0;
    {
        const auto tall = VTL::SmallTexturePool::Acquire(pool, TextureKey(1920, 1088));
        ASSERT_TRUE(tall);
        // The name is kept past the handle's scope, where the texture goes back to the pool as
        // idle but is not deleted; the later checks need it.
        tallName = tall->name;
        EXPECT_TRUE(glIsTexture(tall->name));
    }
    std::uint32_t otherDeviceName = 0;
    {
        const auto exact = VTL::SmallTexturePool::Acquire(pool, TextureKey(1920, 1080, other));
        ASSERT_TRUE(exact);
        EXPECT_NE(tallName, exact->name); // 1920 x 1088 does not serve 1920 x 1080
        otherDeviceName = exact->name;
    }
    EXPECT_EQ(2u, pool->GetRegisteredCount());
    {
        const auto again = VTL::SmallTexturePool::Acquire(pool, TextureKey(1920, 1080));
        ASSERT_TRUE(again);
        EXPECT_EQ(otherDeviceName, again->name);
    }
    EXPECT_EQ(2u, pool->GetRegisteredCount());
    // The two heights average 1084, so 1920 x 1088 x 4 plus 1920 x 1080 x 4 is written as one
    // product, 16650240 bytes. Asking for the largest number empties the pool.
    EXPECT_EQ(2u * 1920 * 1084 * 4, pool->Purge(std::numeric_limits<std::uint64_t>::max()));
    EXPECT_FALSE(glIsTexture(tallName));
    EXPECT_FALSE(glIsTexture(otherDeviceName));
}

TEST_F(OpenGLPoolsTest, BuffersAreTakenByBestFit)
{
    const auto pool = VTL::BufferPool::Create();
    const auto make = [&](std::int32_t size) {
        VTL::BufferPoolManager::KeyType key;
        key.size = size;
        return VTL::BufferPool::Acquire(pool, key);
    };
    std::uint32_t large = 0;
    {
        // Both handles live in one scope so that the second request cannot be met by the first
        // buffer; leaving the scope makes both idle.
        const auto a = make(9000000);
        const auto b = make(8000000);
        ASSERT_TRUE(a && b);
        large = a->name;
    }
    // 8000000 bytes are too few for 8294400, while 9000000 leave 705600 spare, so the larger
    // buffer is taken instead of a new one.
    const auto taken = make(8294400);
    ASSERT_TRUE(taken);
    EXPECT_EQ(large, taken->name);
}

TEST_F(OpenGLPoolsTest, TrimmingAsksEachPoolOnlyForWhatIsStillMissing)
{
    const auto buffers = VTL::BufferPool::Create();
    const auto small = VTL::SmallTexturePool::Create();
    const auto large = VTL::LargeTexturePool::Create();
    // The returned handles are dropped at once, so one idle item is left in each pool for trimming
    // to find.
    const auto fill = [&] {
        VTL::BufferPoolManager::KeyType key;
        key.size = 8294400;
        VTL::BufferPool::Acquire(buffers, key);
        VTL::SmallTexturePool::Acquire(small, TextureKey(1024, 1024)); // 4 MiB
        VTL::LargeTexturePool::Acquire(large, TextureKey(1024, 2048)); // 8 MiB
    };
    fill();
    // The buffers are asked first. Their one item cannot be freed in part, so a request for 100
    // bytes yields 8294400 and leaves the textures alone.
    EXPECT_EQ(8294400u, VTL::TrimPools(*buffers, *small, *large, 100));
    EXPECT_EQ(1u, small->GetRegisteredCount());
    EXPECT_EQ(1u, large->GetRegisteredCount());

    const std::uint64_t mib = 1024 * 1024;
    // The buffer pool is empty now. The small pool gives 4 MiB, which leaves 6 MiB to find, and
    // the large pool gives its 8 MiB texture: 12 MiB in all.
    EXPECT_EQ(12 * mib, VTL::TrimPools(*buffers, *small, *large, 10 * mib));
    EXPECT_EQ(0u, large->GetRegisteredCount());
    EXPECT_EQ(0u, VTL::TrimPools(*buffers, *small, *large, 0));
}

TEST(OpenGLPoolSizes, ByteCountsTooLargeForThirtyTwoBitsAreHeldAtTheLargest)
{
    EXPECT_EQ(std::numeric_limits<std::int32_t>::max(), VTL::ClampByteCount(std::uint64_t(1) << 32));
    EXPECT_EQ(7, VTL::ClampByteCount(7));
    VTL::TexturePoolManager manager;
    // 16384 x 16384 is 2^28 pixels, and four float channels take 16 bytes a pixel, which makes
    // 2^32 bytes. GetSize must report 2147483647 and not a count wrapped to 0.
    VTL::TexturePoolManager::KeyType huge = TextureKey(16384, 16384);
    huge.type = GL_FLOAT; // 4 GiB
    EXPECT_EQ(std::uint64_t(std::numeric_limits<std::int32_t>::max()), manager.GetSize(huge));
}

// A stand-in for the CUDA driver's GL interop entries: counts, and a registration result.
struct FakeCudaGraphics {
    static inline int registered = 0;
    static inline int unregistered = 0;
    static inline int mapped = 0;
    static inline int unmapped = 0;
    static inline unsigned lastBuffer = 0;
    static inline CUresult registerResult = CUDA_SUCCESS;

    // On success the handle is 0x1000 plus the buffer name, so it is not null: buffer 3 gives
    // 0x1003. On failure neither the handle nor the counter changes, but lastBuffer is already
    // set.
    static CUresult CUDAAPI Register(CUgraphicsResource* resource, unsigned buffer, unsigned flags)
    {
        lastBuffer = buffer;
        EXPECT_EQ(2u, flags);
        if (registerResult != CUDA_SUCCESS)
            return registerResult;
        ++registered;
        *resource = reinterpret_cast<CUgraphicsResource>(static_cast<std::uintptr_t>(0x1000 + buffer));
        return CUDA_SUCCESS;
    }
    static CUresult CUDAAPI Unregister(CUgraphicsResource) { return ++unregistered, CUDA_SUCCESS; }
    static CUresult CUDAAPI Map(unsigned count, CUgraphicsResource*, CUstream)
    {
        EXPECT_EQ(1u, count);
        return ++mapped, CUDA_SUCCESS;
    }
    static CUresult CUDAAPI Unmap(unsigned count, CUgraphicsResource*, CUstream)
    {
        EXPECT_EQ(1u, count);
        return ++unmapped, CUDA_SUCCESS;
    }
    static CUresult CUDAAPI Pointer(CUdeviceptr* pointer, size_t* size, CUgraphicsResource)
    {
        *pointer = 0x10000;
        *size = 0;
        return CUDA_SUCCESS;
    }
};

// Swaps five entries of the shared driver table for the counting ones above, so the CUDA route
// works on real GL buffers without the driver's own interop calls.
class OpenGLCudaRouteTest : public OpenGLPoolsTest {
protected:
    void SetUp() override
    {
        OpenGLPoolsTest::SetUp();
        saved_ = VTL::GetCudaDriverApiTable();
        VTL::CudaDriverApiTable& table = VTL::GetCudaDriverApiTable();
        table.cuGraphicsGLRegisterBuffer = &FakeCudaGraphics::Register;
        table.cuGraphicsUnregisterResource = &FakeCudaGraphics::Unregister;
        table.cuGraphicsMapResources = &FakeCudaGraphics::Map;
        table.cuGraphicsUnmapResources = &FakeCudaGraphics::Unmap;
        table.cuGraphicsResourceGetMappedPointer = &FakeCudaGraphics::Pointer;
        FakeCudaGraphics::registered = FakeCudaGraphics::unregistered = 0;
        FakeCudaGraphics::mapped = FakeCudaGraphics::unmapped = 0;
        FakeCudaGraphics::registerResult = CUDA_SUCCESS;
        device_ = KSM::testing::CreateTestDevice(KSM::DeviceFramework::CUDA);
        KSM::testing::SetOpenGLSharing(*device_, true, nullptr, nullptr);
    }
    // Pools local to a test body are destroyed before this runs, so their last unregister calls
    // still reach the counting entries.
    void TearDown() override { VTL::GetCudaDriverApiTable() = saved_; }

    VTL::CudaDriverApiTable saved_{};
    std::shared_ptr<KSM::Device> device_;
};

TEST_F(OpenGLCudaRouteTest, ABufferIsRegisteredOnceMappedForEveryFrameAndUnregisteredWhenPurged)
{
    VTL::FrameDisplay display(device_, boost::shared_ptr<VTL::OpenGLContext>(&window_.context, [](VTL::OpenGLContext*) {}));
    VTL::LayerRecord layer;
    // A frame whose buffer no device knows: the conversion into the mapped buffer fails, but
    // everything around it runs.
    layer.frame = qivcore::classref::MakeShared<StubComputeFrame>(VTL::kFloatGpuFormat, 64, 32);
    // The same layer is uploaded three times; the buffer goes back to the pool after each try, so
    // the second and third find it already registered.
    for (int frame = 0; frame < 3; ++frame) {
        VTL::LayerUpload record;
        // The stand-in device converts nothing, so the layer fails after its buffer was mapped.
        EXPECT_LT(display.UploadFrame(layer, static_cast<VTL::FieldDisplay>(2), record, 1), 0);
        EXPECT_TRUE(record.textures.empty());
    }
    EXPECT_EQ(1, FakeCudaGraphics::registered);
    EXPECT_EQ(3, FakeCudaGraphics::mapped);
    // Equal to the map count although each upload failed: the failing path has to unmap too.
    EXPECT_EQ(3, FakeCudaGraphics::unmapped);
    EXPECT_EQ(0, FakeCudaGraphics::unregistered);
    EXPECT_TRUE(glIsBuffer(FakeCudaGraphics::lastBuffer));
    // 64 pixels of 4 bytes a row, 32 rows.
    EXPECT_EQ(64u * 4 * 32, display.TrimPools(std::numeric_limits<std::uint64_t>::max()));
    EXPECT_EQ(1, FakeCudaGraphics::unregistered);
    EXPECT_FALSE(glIsBuffer(FakeCudaGraphics::lastBuffer));
}

TEST_F(OpenGLCudaRouteTest, AFailedRegistrationLeavesNoBuffer)
{
    FakeCudaGraphics::registerResult = CUDA_ERROR_INVALID_VALUE;
    const auto pool = VTL::BufferPool::Create();
    VTL::BufferPoolManager::KeyType key;
    key.device = device_;
    key.size = 4096;
    // The GL buffer is made before it is registered, so a refused registration must delete it
    // again, hand back an empty handle and leave the pool's count at 0.
    EXPECT_FALSE(VTL::BufferPool::Acquire(pool, key));
    ASSERT_NE(0u, FakeCudaGraphics::lastBuffer);
    EXPECT_FALSE(glIsBuffer(FakeCudaGraphics::lastBuffer));
    EXPECT_EQ(0u, pool->GetRegisteredCount());
    EXPECT_EQ(0, FakeCudaGraphics::unregistered);
}

} // namespace
} // namespace VTLTest
