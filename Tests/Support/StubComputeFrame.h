#pragma once
// A frame in compute memory with no device behind it unless a test gives one: it names a buffer
// (none by default) and its row pitch, for tests that pass such frames along or convert them.
#include "StubVideoFrame.h"

#include "Framewyn/VideoFrameInterfaces.h"

#include <cstddef>
#include <cstdint>

namespace VTLTest {

class StubComputeFrame final : public StubFrame,
                               public FWY::IGPUVideoFrameMemoryAccess,
                               public FWY::IVideoFrame2DPixelMemoryAccess {
public:
    // A row pitch of 0 stands for 16 bytes a pixel (four 32-bit floats).
    StubComputeFrame(qivmediatypes::PixelFormat format, int width, int height, void* buffer = nullptr,
                     std::size_t bufferSize = 0, std::int32_t rowBytes = 0)
        : StubFrame(format, width, height), buffer_(buffer), bufferSize_(bufferSize),
          rowBytes_(rowBytes != 0 ? rowBytes : width * 16)
    {
    }
    void* QueryInterface(const qivcore::classref::ClassID& id) override
    {
        if (id == FWY::IGPUVideoFrameMemoryAccess::kInterfaceID)
            return static_cast<FWY::IGPUVideoFrameMemoryAccess*>(this);
        if (id == FWY::IVideoFrame2DPixelMemoryAccess::kInterfaceID)
            return static_cast<FWY::IVideoFrame2DPixelMemoryAccess*>(this);
        return StubFrame::QueryInterface(id);
    }
    void* GetGPUBuffer() const override { return buffer_; }
    std::size_t GetGPUBufferSize() const override { return bufferSize_; }
    std::int32_t GetRowBytes() const override { return rowBytes_; }
    int GetPlaneCount() const override { return 1; }
    std::int32_t GetPlaneRowBytes(int) const override { return rowBytes_; }
    int GetPlaneWidth(int) const override { return GetWidth(); }
    int GetPlaneHeight(int) const override { return GetHeight(); }
    std::size_t GetPlaneOffset(int) const override { return 0; }

private:
    void* buffer_;
    std::size_t bufferSize_;
    std::int32_t rowBytes_;
};

} // namespace VTLTest
