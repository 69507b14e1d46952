#pragma once
#include "OpenGLPoolManagers.h"

#include "Kestrum/Kestrum.h"
#include "qivcore/geom.h"

#include <windows.h>

#include <cstdint>
#include <memory>

struct CUgraphicsResource_st;
struct CUstream_st;

namespace VTL {

class OpenGLContext;
class FrameDisplay;
struct LayerUpload;

// Whether the device is set and runs that framework.
bool IsComputeFramework(const std::shared_ptr<KSM::Device>& device, KSM::DeviceFramework framework);

// Bytes of one pixel of a GL upload format and type; 0 for pairs this display never uploads.
std::int32_t GLBytesPerPixel(std::uint32_t format, std::uint32_t type);
// Bytes of width x height pixels with rows padded to 64 bytes; 0 when the pair has no pixel size
// or the count does not fit a signed 32-bit value.
std::int32_t GLBufferSize(std::uint32_t format, std::uint32_t type, std::int32_t width, std::int32_t height);
// The internal format a texture of that upload format and type is made with.
std::uint32_t GLInternalFormat(std::uint32_t format, std::uint32_t type);

// Makes an OpenCL device's offscreen GL context current for the scope (GL objects it shares are
// made and used there), then the thread's previous pair again. Inactive for other devices and
// for OpenCL devices without an offscreen context.
class ScopedOffscreenGLContext {
public:
    explicit ScopedOffscreenGLContext(const std::shared_ptr<KSM::Device>& device);
    ~ScopedOffscreenGLContext();
    ScopedOffscreenGLContext(const ScopedOffscreenGLContext&) = delete;
    ScopedOffscreenGLContext& operator=(const ScopedOffscreenGLContext&) = delete;

private:
    bool active_ = false;
    HDC previousDeviceContext_ = nullptr;
    HGLRC previousRenderingContext_ = nullptr;
};

// Unbinds GL_PIXEL_UNPACK_BUFFER at scope end.
class ScopedUnpackBufferUnbind {
public:
    ScopedUnpackBufferUnbind() = default;
    ~ScopedUnpackBufferUnbind();
    ScopedUnpackBufferUnbind(const ScopedUnpackBufferUnbind&) = delete;
    ScopedUnpackBufferUnbind& operator=(const ScopedUnpackBufferUnbind&) = delete;
};

// Unmaps one CUDA graphics resource at scope end.
class ScopedCudaGraphicsMap {
public:
    ScopedCudaGraphicsMap(CUstream_st* queue, CUgraphicsResource_st* resource) : queue_(queue), resource_(resource) {}
    ~ScopedCudaGraphicsMap();
    ScopedCudaGraphicsMap(const ScopedCudaGraphicsMap&) = delete;
    ScopedCudaGraphicsMap& operator=(const ScopedCudaGraphicsMap&) = delete;

private:
    CUstream_st* queue_;
    CUgraphicsResource_st* resource_;
};

// Makes GL_TEXTURE0 the active unit again at scope end when the flag is set.
class ScopedActiveTextureReset {
public:
    explicit ScopedActiveTextureReset(bool reset) : reset_(reset) {}
    ~ScopedActiveTextureReset();
    ScopedActiveTextureReset(const ScopedActiveTextureReset&) = delete;
    ScopedActiveTextureReset& operator=(const ScopedActiveTextureReset&) = delete;

private:
    bool reset_;
};

// A pooled texture for that upload format, type and size. While none can be had and a compute
// device is given, the device's surfaces are asked to free its size and the request is tried
// again, until the purge frees nothing; the surface's context is made current again after each
// purge, since purging may run other surfaces' GL work.
SmallTexturePool::ItemReference AcquireTexture(const std::shared_ptr<SmallTexturePool>& pool,
                                               const std::shared_ptr<KSM::Device>& device,
                                               const OpenGLContext& context, std::uint32_t format,
                                               std::uint32_t type, std::int32_t width, std::int32_t height);
LargeTexturePool::ItemReference AcquireTexture(const std::shared_ptr<LargeTexturePool>& pool,
                                               const std::shared_ptr<KSM::Device>& device,
                                               const OpenGLContext& context, std::uint32_t format,
                                               std::uint32_t type, std::int32_t width, std::int32_t height);
// A pooled pixel-unpack buffer of at least size bytes, retried the same way.
BufferPool::ItemReference AcquireUnpackBuffer(const std::shared_ptr<BufferPool>& pool,
                                              const std::shared_ptr<KSM::Device>& device,
                                              const OpenGLContext& context, std::int32_t size);

// Takes a texture for rect (rounded to a power of two where the context needs it) on the next
// texture unit of the record and fills it from the bound buffer (data an offset into it) or from
// host data; with neither, the texture is only taken. A negative row pitch is a bottom-up plane:
// it is uploaded from its last row with the pitch negated, and the record notes it. 0 or
// 0xA00F0001 when no texture could be had.
std::int32_t UploadPlaneToTexture(LayerUpload& record, const std::shared_ptr<KSM::Device>& device,
                                  const OpenGLContext& context, const std::shared_ptr<SmallTexturePool>& pool,
                                  const BufferPool::ItemReference& buffer, const void* data, std::int32_t rowBytes,
                                  const qivcore::geom::RectT<int>& rect, std::uint32_t format, std::uint32_t type);
std::int32_t UploadPlaneToTexture(LayerUpload& record, const std::shared_ptr<KSM::Device>& device,
                                  const OpenGLContext& context, const std::shared_ptr<LargeTexturePool>& pool,
                                  const BufferPool::ItemReference& buffer, const void* data, std::int32_t rowBytes,
                                  const qivcore::geom::RectT<int>& rect, std::uint32_t format, std::uint32_t type);

// Before a layer's quad: has GL wait for the OpenCL work that filled its textures (a GL sync
// object made from each event), or the CPU for the whole queue when GL cannot make one.
void WaitForOpenCLEvents(const LayerUpload& record, const std::shared_ptr<KSM::Device>& device);

// Host planar 4:2:0 formats, and which of them hold field pictures (five textures).
bool IsPlanar420Format(std::uint64_t pixelFormat);
bool IsFieldPicture420Format(std::uint64_t pixelFormat);
bool IsPacked422Format(std::uint64_t pixelFormat);

} // namespace VTL
