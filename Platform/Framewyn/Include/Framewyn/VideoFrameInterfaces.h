#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Mervane/VideoFrame.h"
#include "qivcore/classref.h"

namespace KSM {
class Device;
}

namespace FWY {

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

    // The start of the frame's memory block and its size.
    virtual void* GetPixelData() = 0;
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

// The device a GPU frame lives on.
class ICompletionEventVideoFrame : public virtual qivcore::classref::Unknown {
public:
    QIVCORE_INTERFACE_ID(ICompletionEventVideoFrame, "{13E1FF4A-84BA-4B45-9CB7-4F658044ED8A}");
    ~ICompletionEventVideoFrame() override = default;

    virtual std::shared_ptr<KSM::Device> GetDevice() const = 0;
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
