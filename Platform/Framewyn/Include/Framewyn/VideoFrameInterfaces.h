#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Mervane/VideoFrame.h"
#include "qivcore/classref.h"

namespace KSM {
class Device;
class ComputeEvent;
} // namespace KSM

namespace FWY {

// Where a frame's rows are: every plane is described by the address of the picture's top row
// and a signed row pitch in bytes. Row y of the picture starts at address + y * pitch, so the
// pitch is negative when the rows are stored bottom-up (the top row is then the last one in
// memory). Every maker and manipulator of this library keeps that meaning; GPU buffers are
// always stored top-down.
//
// The plane layout of a frame's memory. Plane 0 is the first plane of the pixel format (the
// only one of a packed format; luma of a planar one).
class IVideoFrame2DPixelMemoryAccess : public virtual qivcore::classref::Unknown {
public:
    QIVCORE_INTERFACE_ID(IVideoFrame2DPixelMemoryAccess, "{282D21CF-D8DA-4E4F-82BE-6E9C176CA796}");
    ~IVideoFrame2DPixelMemoryAccess() override = default;

    // Row pitch of plane 0 in bytes; negative when rows are stored bottom-up.
    virtual std::int32_t GetRowBytes() const = 0;
    virtual int GetPlaneCount() const = 0;
    virtual std::int32_t GetPlaneRowBytes(int plane) const = 0;
    virtual int GetPlaneWidth(int plane) const = 0;
    virtual int GetPlaneHeight(int plane) const = 0;
    // Byte offset of the plane's top row from the start of the frame's memory.
    virtual std::size_t GetPlaneOffset(int plane) const = 0;
};

// The host memory of a frame in host memory.
class IVideoFrameMemoryAccess : public virtual qivcore::classref::Unknown {
public:
    QIVCORE_INTERFACE_ID(IVideoFrameMemoryAccess, "{D742C656-5F0D-4F7B-9F0F-8C168A033BE4}");
    ~IVideoFrameMemoryAccess() override = default;

    // The top row of plane 0: with GetRowBytes, the (address, pitch) pair of the picture.
    virtual void* GetPixelData() = 0;
    // The lowest address of the frame's memory block and its size.
    virtual void* GetMemoryBlock() = 0;
    virtual std::size_t GetDataSize() const = 0;
    // The top row of a plane (GetPixelData plus the plane's offset).
    virtual void* GetPlaneData(int plane) = 0;
};

// Answered by every frame in GPU memory; it has no operations of its own.
class IGPUVideoFrame : public virtual qivcore::classref::Unknown {
public:
    QIVCORE_INTERFACE_ID(IGPUVideoFrame, "{CF026861-A969-4B32-9A5A-349196DBA591}");
    ~IGPUVideoFrame() override = default;
};

// The device whose work a frame's pixels depend on: a GPU frame's own device, or the device a
// host frame was read back from.
class ICompletionEventVideoFrame : public virtual qivcore::classref::Unknown {
public:
    QIVCORE_INTERFACE_ID(ICompletionEventVideoFrame, "{13E1FF4A-84BA-4B45-9CB7-4F658044ED8A}");
    ~ICompletionEventVideoFrame() override = default;

    virtual std::shared_ptr<KSM::Device> GetDevice() const = 0;
    // The event after which the frame's pixels are complete; the library waits for it before it
    // reads the pixels on the host. An empty event clears it.
    virtual void SetCompletionEvent(std::shared_ptr<KSM::ComputeEvent> event) = 0;
    virtual std::shared_ptr<KSM::ComputeEvent> GetCompletionEvent() const = 0;
};

// Answered by every frame in host memory.
class IHostVideoFrame : public virtual qivcore::classref::Unknown {
public:
    QIVCORE_INTERFACE_ID(IHostVideoFrame, "{E19F8626-36AC-4B2B-BE67-0451F671A0EF}");
    ~IHostVideoFrame() override = default;

    // Makes the host pixels complete: waits for the frame's completion event, if it has one, and
    // then drops it. 0 on success.
    virtual std::int32_t CompleteHostAccess() = 0;
};

// The GPU self-test of a frame's device: two small kernels on the frame's buffer. Negative when
// the kernel cannot be built or launched or computes a wrong answer.
class IGPUTestKernelVideoFrame : public virtual qivcore::classref::Unknown {
public:
    QIVCORE_INTERFACE_ID(IGPUTestKernelVideoFrame, "{A1489635-6B6B-47A6-8FB6-576F3E25BE56}");
    ~IGPUTestKernelVideoFrame() override = default;

    // Writes a pattern into every byte of the frame's buffer and checks it on the host.
    virtual std::int32_t RunWriteTest() = 0;
    // Sums the frame's pattern on the device and checks the sum on the host.
    virtual std::int32_t RunReduceTest() = 0;
};

// The GPU buffer of a frame in GPU memory.
class IGPUVideoFrameMemoryAccess : public virtual qivcore::classref::Unknown {
public:
    QIVCORE_INTERFACE_ID(IGPUVideoFrameMemoryAccess, "{689AC22C-6831-4C8D-B1FD-0D654DC965BB}");
    ~IGPUVideoFrameMemoryAccess() override = default;

    // cl_mem (OpenCL) or ID3D12Resource* (DirectX), owned by the frame.
    virtual void* GetGPUBuffer() const = 0;
    virtual std::size_t GetGPUBufferSize() const = 0;
};

} // namespace FWY
