// Frames in the memory of the GPU devices this machine has.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <windows.h>

#include <rpc.h>
#include <rpcndr.h>

#include <directx/d3d12.h>
#include <dxguids/dxguids.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <vector>

#include "Framewyn/FrameManipulators.h"
#include "Framewyn/Framewyn.h"
#include "Kestrum/Kestrum.h"
#include "Kestrum/TestControls.h"

namespace {

using FrameRef = qivcore::classref::InterfaceRef<MVN::IVideoFrame>;
using qivmediatypes::MakePixelFormat;

constexpr qivmediatypes::PixelFormat kRGBA32f = MakePixelFormat(0x0008011A, 0x41444340);
constexpr qivmediatypes::PixelFormat kRGBA16f = MakePixelFormat(0x00080116, 0x61444340);
constexpr qivmediatypes::PixelFormat kYUV420Planar8 = MakePixelFormat(0x000D1801, 0x30323449);

// Returns the result code unasserted, so a test can expect a refusal as easily as a success.
// Everything not passed in is fixed: square pixels, progressive, origin (0, 0), a default colour
// space.
std::int32_t MakeGPUFrame(const std::shared_ptr<KSM::Device>& device, qivmediatypes::PixelFormat format, int width,
                          int height, FrameRef& frame, bool clear = false)
{
    return FWY::CreateGPUVideoFrame(device, format, width, height, qivmediatypes::kPixelAspectRatio_Square,
                                    MVN::kFieldType_Progressive, {0, 0}, qivmediatypes::color::ColorSpace(), 0, 0, 0,
                                    nullptr, FrameRef(), clear, frame);
}

class FramewynOpenCLFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        device_ = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
        ASSERT_TRUE(device_->IsInitialized());
        // The queue belongs to the device's compute stream and is not retained here, so it may be
        // used only while the device lives.
        queue_ = static_cast<cl_command_queue>(device_->GetComputeStream()->GetNativeHandle());
    }

    // The handle is borrowed: no reference is added, so the frame has to outlive every use of it.
    // The cast fits OpenCL frames only; on a DirectX device the same call gives an ID3D12Resource.
    static cl_mem BufferOf(const FrameRef& frame)
    {
        return static_cast<cl_mem>(qivcore::classref::InterfaceRef<FWY::IGPUVideoFrameMemoryAccess>(frame)->GetGPUBuffer());
    }
    // Returns the whole buffer, with row padding and every plane, because the size comes from
    // GetGPUBufferSize and not from the picture's width. The read blocks (CL_TRUE), so the bytes
    // are there when the vector is returned.
    std::vector<unsigned char> Read(const FrameRef& frame)
    {
        qivcore::classref::InterfaceRef<FWY::IGPUVideoFrameMemoryAccess> memory(frame);
        std::vector<unsigned char> bytes(memory->GetGPUBufferSize());
        EXPECT_EQ(clEnqueueReadBuffer(queue_, BufferOf(frame), CL_TRUE, 0, bytes.size(), bytes.data(), 0, nullptr,
                                      nullptr),
                  CL_SUCCESS);
        return bytes;
    }

    std::shared_ptr<KSM::Device> device_;
    cl_command_queue queue_ = nullptr;
};

TEST_F(FramewynOpenCLFrame, HoldsABufferOfTheDeviceWithAlignedRows)
{
    FrameRef frame;
    ASSERT_EQ(FWY::CreateGPUVideoFrame(device_, kRGBA32f, 1000, 10, qivmediatypes::PixelAspectRatio(4, 3),
                                       MVN::kFieldType_UpperFieldFirst, {12, 34}, qivmediatypes::color::ColorSpace(), 0,
                                       0, 0, nullptr, FrameRef(), true, frame),
              FWY::kResult_Success);
    // A rectangle is left, top, width, height, so the origin (12, 34) passed at creation shows up
    // together with the 1000 x 10 size.
    EXPECT_EQ(frame->GetRect(), (qivcore::geom::RectT<int>{12, 34, 1000, 10}));
    EXPECT_EQ(frame->GetFieldType(), MVN::kFieldType_UpperFieldFirst);
    EXPECT_EQ(frame->GetPixelAspectRatio(), qivmediatypes::PixelAspectRatio(4, 3));

    // Device memory is reachable through the GPU interfaces only; the host memory interface has to
    // be refused, or a caller would take a device handle for a host pointer.
    EXPECT_TRUE(qivcore::classref::InterfaceRef<FWY::IGPUVideoFrame>(frame));
    EXPECT_FALSE(qivcore::classref::InterfaceRef<FWY::IVideoFrameMemoryAccess>(frame));
    qivcore::classref::InterfaceRef<FWY::ICompletionEventVideoFrame> completion(frame);
    ASSERT_TRUE(completion);
    EXPECT_EQ(completion->GetDevice(), device_);

    qivcore::classref::InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess> layout(frame);
    EXPECT_EQ(layout->GetRowBytes(), 16128); // 16000 bytes of pixels, padded to 256
    qivcore::classref::InterfaceRef<FWY::IGPUVideoFrameMemoryAccess> memory(frame);
    // Ten padded rows, 161280 bytes: the last row is padded like the others.
    EXPECT_EQ(memory->GetGPUBufferSize(), 16128u * 10);
    size_t size = 0;
    ASSERT_EQ(clGetMemObjectInfo(BufferOf(frame), CL_MEM_SIZE, sizeof(size), &size, nullptr), CL_SUCCESS);
    EXPECT_EQ(size, memory->GetGPUBufferSize());
    cl_context context = nullptr;
    clGetMemObjectInfo(BufferOf(frame), CL_MEM_CONTEXT, sizeof(context), &context, nullptr);
    EXPECT_EQ(context, device_->GetOpenCLContext());
    // The clear covers the padding as well as the pixels, since Read returns every byte of the
    // buffer.
    EXPECT_EQ(Read(frame), std::vector<unsigned char>(size, 0));
}

TEST_F(FramewynOpenCLFrame, PlanarFrameKeepsItsPlanesInTheOneBuffer)
{
    FrameRef frame;
    ASSERT_EQ(MakeGPUFrame(device_, kYUV420Planar8, 300, 20, frame), FWY::kResult_Success);
    qivcore::classref::InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess> layout(frame);
    ASSERT_EQ(layout->GetPlaneCount(), 3);
    // A luma row of 300 bytes rounds up to 512; a chroma row of 150 bytes rounds up to 256. Each
    // plane is padded on its own, so the chroma pitch is not derived from the luma pitch.
    EXPECT_EQ(layout->GetPlaneRowBytes(0), 512);
    EXPECT_EQ(layout->GetPlaneRowBytes(1), 256);
    // Planes follow each other without a gap: chroma starts at 10240 and 12800, and the buffer
    // ends at 15360.
    EXPECT_EQ(layout->GetPlaneOffset(1), 512u * 20);
    EXPECT_EQ(layout->GetPlaneOffset(2), 512u * 20 + 256u * 10);
    EXPECT_EQ(qivcore::classref::InterfaceRef<FWY::IGPUVideoFrameMemoryAccess>(frame)->GetGPUBufferSize(),
              512u * 20 + 2 * 256u * 10);
}

TEST_F(FramewynOpenCLFrame, CopyMovesThePixelsOnTheDevice)
{
    FrameRef source, destination;
    // The source is overwritten below and needs no clearing. The destination starts at zero, so it
    // can match the pattern only through the copy.
    ASSERT_EQ(MakeGPUFrame(device_, kRGBA16f, 64, 8, source), FWY::kResult_Success);
    ASSERT_EQ(MakeGPUFrame(device_, kRGBA16f, 64, 8, destination, true), FWY::kResult_Success);
    std::vector<unsigned char> pattern(qivcore::classref::InterfaceRef<FWY::IGPUVideoFrameMemoryAccess>(source)->GetGPUBufferSize());
    // The product is cut to a byte (0, 7, 14 ... 252, 3), so neighbouring bytes differ.
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<unsigned char>(i * 7);
    ASSERT_EQ(clEnqueueWriteBuffer(queue_, BufferOf(source), CL_TRUE, 0, pattern.size(), pattern.data(), 0, nullptr,
                                   nullptr),
              CL_SUCCESS);
    EXPECT_EQ(FWY::GPUFrameManipulators::CopyFrame(source, destination, 2, {}), FWY::kResult_Success);
    EXPECT_EQ(Read(destination), pattern);
}

TEST_F(FramewynOpenCLFrame, CopyRefusesFramesOfAnotherDeviceOrShape)
{
    // A second device of the same framework. The frame made on it has the source's format and
    // size, so the device is the only reason left to refuse the copy.
    auto other = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
    FrameRef source, elsewhere, smaller;
    ASSERT_EQ(MakeGPUFrame(device_, kRGBA16f, 16, 16, source), FWY::kResult_Success);
    ASSERT_EQ(MakeGPUFrame(other, kRGBA16f, 16, 16, elsewhere), FWY::kResult_Success);
    ASSERT_EQ(MakeGPUFrame(device_, kRGBA16f, 16, 8, smaller), FWY::kResult_Success);
    EXPECT_EQ(FWY::GPUFrameManipulators::CopyFrame(source, elsewhere, 2, {}), FWY::kResult_NotSupported);
    EXPECT_EQ(FWY::GPUFrameManipulators::CopyFrame(source, smaller, 2, {}), FWY::kResult_InvalidArgument);
    EXPECT_EQ(FWY::GPUFrameManipulators::CopyFrame(source, source, 2, {}), FWY::kResult_InvalidArgument);
}

TEST_F(FramewynOpenCLFrame, FrameKeepsItsDeviceAlive)
{
    FrameRef frame;
    ASSERT_EQ(MakeGPUFrame(device_, kRGBA32f, 8, 8, frame, true), FWY::kResult_Success);
    // A weak reference watches the device without owning it; a shared one would itself keep the
    // device alive and void both checks below.
    std::weak_ptr<KSM::Device> weak = device_;
    device_.reset();
    EXPECT_FALSE(weak.expired());
    // The frame held the last reference, so letting it go has to destroy the device as well.
    frame.reset();
    EXPECT_TRUE(weak.expired());
}

TEST(FramewynDirectXFrame, IsACommittedBufferOfTheDevice)
{
    auto device = KSM::testing::CreateTestDevice(KSM::DeviceFramework::DirectX);
    ASSERT_TRUE(device->IsInitialized());
    FrameRef source, destination;
    ASSERT_EQ(MakeGPUFrame(device, kRGBA32f, 128, 4, source), FWY::kResult_Success);
    ASSERT_EQ(MakeGPUFrame(device, kRGBA32f, 128, 4, destination), FWY::kResult_Success);
    // The pointer is borrowed from the source frame, which stays in scope until the test ends.
    auto* resource = static_cast<ID3D12Resource*>(
        qivcore::classref::InterfaceRef<FWY::IGPUVideoFrameMemoryAccess>(source)->GetGPUBuffer());
    ASSERT_NE(resource, nullptr);
    Microsoft::WRL::ComPtr<ID3D12Device> owner;
    // GetDevice adds a reference, which the ComPtr gives back.
    ASSERT_EQ(resource->GetDevice(IID_PPV_ARGS(&owner)), S_OK);
    EXPECT_EQ(owner.Get(), device->GetNativeHandle());
    EXPECT_EQ(FWY::GPUFrameManipulators::CopyFrame(source, destination, 2, {}), FWY::kResult_Success);
}

TEST(FramewynGPUFrame, NeedsADeviceWithMemory)
{
    FrameRef frame;
    EXPECT_EQ(MakeGPUFrame(nullptr, kRGBA32f, 8, 8, frame), FWY::kResult_InvalidArgument);
    // A missing device is an invalid argument, while a device or format that cannot hold a frame
    // is unsupported. All three calls share one frame reference, so the last check covers each of
    // them.
    EXPECT_EQ(MakeGPUFrame(KSM::testing::CreateTestDevice(KSM::DeviceFramework::CUDA), kRGBA32f, 8, 8, frame),
              FWY::kResult_NotSupported);
    EXPECT_EQ(MakeGPUFrame(KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL), MakePixelFormat(0, 0), 8, 8,
                           frame),
              FWY::kResult_NotSupported);
    EXPECT_FALSE(frame);
}

} // namespace
