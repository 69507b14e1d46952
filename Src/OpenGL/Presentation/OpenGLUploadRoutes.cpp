// Moves one video frame into OpenGL textures and notes in a LayerUpload what was made. UploadFrame
// picks the route by pixel format: GPU frames go through memory shared with OpenGL or, without
// sharing, through a host-mappable staging copy, and other frames are uploaded from their own
// memory. The routes converge on UploadPlane, which takes a pooled texture, appends it to the
// record and fills it when it has a source. Scoped helpers undo context, mapping, buffer and
// texture-unit changes on leaving. The OpenGL calls need the surface's context current, and
// WaitForOpenCLEvents has to run after the upload that filled the events.
#define CL_TARGET_OPENCL_VERSION 120
#include "OpenGLUploadRoutes.h"

#include "CudaDriverApi.h"
#include "FieldChoice.h"
#include "MappedComputeBuffer.h"
#include "OpenGLContext.h"
#include "OpenGLFrameDisplay.h"
#include "PixelFormats.h"
#include "SurfaceDependencies.h"

#include "Framewyn/VideoFrameInterfaces.h"
#include "Kestrum/Kestrum.h"
#include "Tallyon/Tallyon.h"

#include <GL/glew.h>
#include <CL/cl.h>

#include <limits>

namespace VTL {
namespace {

using FrameRef = qivcore::classref::InterfaceRef<MVN::IVideoFrame>;
using qivcore::classref::InterfaceRef;
using qivcore::geom::RectT;

// Signed copies of the display's codes: the routes return std::int32_t and test r < 0 for failure.
constexpr std::int32_t kFailed = static_cast<std::int32_t>(FrameDisplay::kFailed);
constexpr std::int32_t kOutOfMemory = static_cast<std::int32_t>(FrameDisplay::kOutOfMemory);
// The staging route's own failures (memory, conversion, copy) leave analytics alone.
constexpr std::int32_t kNotReported = -1;

// The queue is untyped because each compute framework has its own handle type; the caller checks
// the framework and casts, to CUstream or cl_command_queue. A missing device or launcher gives
// null.
void* CommandQueueOf(const std::shared_ptr<KSM::Device>& device)
{
    KSM::Launcher* launcher = device ? device->GetLauncher() : nullptr;
    return launcher ? launcher->GetCommandQueue() : nullptr;
}

// Shared by the small and large pools. When the pool can't supply a texture, device memory is
// purged and the request repeated, until it succeeds or a purge reports zero bytes freed. Without
// a device there is one attempt, and the result may be empty.
template <typename Pool>
typename Pool::ItemReference AcquireTextureFrom(const std::shared_ptr<Pool>& pool,
                                                const std::shared_ptr<KSM::Device>& device,
                                                const OpenGLContext& context, std::uint32_t format,
                                                std::uint32_t type, std::int32_t width, std::int32_t height)
{
    typename Pool::KeyType key;
    key.device = device;
    key.width = static_cast<std::uint32_t>(width);
    key.height = static_cast<std::uint32_t>(height);
    key.internalFormat = GLInternalFormat(format, type);
    key.format = format;
    key.type = type;
    typename Pool::ItemReference texture = Pool::Acquire(pool, key);
    while (!texture && device) {
        if (device->PurgeMemory(static_cast<std::uint64_t>(GLBufferSize(format, type, width, height))) == 0)
            break;
        // The surface's context is made current again before the retry, so that the pool's work
        // doesn't depend on which context the purge left current.
        context.MakeCurrent();
        texture = Pool::Acquire(pool, key);
    }
    return texture;
}

// Uploads one plane to the next free texture unit. The source is the bound unpack buffer if there
// is one, else client memory at data; with neither, the texture is only allocated, which the
// OpenCL route relies on to fill it afterwards. Textures and bottomUp flags are appended in step,
// so one index fits both.
template <typename Pool>
std::int32_t UploadPlane(LayerUpload& record, const std::shared_ptr<KSM::Device>& device, const OpenGLContext& context,
                         const std::shared_ptr<Pool>& pool, const BufferPool::ItemReference& buffer, const void* data,
                         std::int32_t rowBytes, const RectT<int>& rect, std::uint32_t format, std::uint32_t type)
{
    const std::int32_t bpp = GLBytesPerPixel(format, type);
    if (bpp <= 0)
        return kFailed; // never divide by a pixel size of zero
    RectT<int> textureRect;
    context.RoundRectToPowerOfTwo(textureRect, rect);
    // The unit is the texture's index in the record, read before the texture is appended: the
    // first plane goes to unit 0, the second to unit 1.
    const GLenum unit = static_cast<GLenum>(GL_TEXTURE0 + record.textures.size());
    const bool changeUnit = unit != GL_TEXTURE0 && glActiveTexture;
    if (changeUnit)
        glActiveTexture(unit);
    // Built before the first exit that follows the unit change, so a failed texture request also
    // leaves unit 0 active.
    ScopedActiveTextureReset reset(changeUnit);
    // Texture enabling is kept per unit, so this has to follow the unit change.
    glEnable(GL_TEXTURE_2D);

    typename Pool::ItemReference texture =
        AcquireTextureFrom(pool, device, context, format, type, textureRect.width, textureRect.height);
    if (!texture)
        return kFailed;
    record.textures.push_back(texture);
    // Reserves an empty event slot for this texture, to be filled by an OpenCL copy. Slots that
    // stay null are skipped when waiting.
    if (record.useClEventSync)
        record.clEvents.push_back(nullptr);

    const std::uint8_t* bytes = static_cast<const std::uint8_t*>(data);
    // Without client data the rows are taken to have GLBufferSize's padded length. UploadGpuFrame
    // converts into its buffer with that same row size, so the two must change together.
    std::int32_t pitch = data ? rowBytes : GLBufferSize(format, type, rect.width, 1);
    // GL can't take a negative row length. With height 4 and pitch -16, the pointer moves by 3 *
    // -16 = -48 bytes to the last row and the pitch becomes 16. The texture then holds the picture
    // upside down, which bottomUp records.
    if (pitch < 0) {
        // The top row is given; the lowest row in memory is the last one, uploaded first.
        bytes += static_cast<std::ptrdiff_t>(rect.height - 1) * pitch;
        pitch = -pitch;
        record.bottomUp.push_back(true);
    } else {
        record.bottomUp.push_back(false);
    }

    glBindTexture(GL_TEXTURE_2D, texture->name);
    // GL counts row length in pixels, hence the division; the pitch has to be a multiple of the
    // pixel size or the rows drift. A 448-byte row of 4-byte pixels gives 112.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch / bpp);
    // GL accepts only 1, 2, 4 or 8 here. Using the pixel size adds no padding beyond the row
    // length, and 16-byte pixels fall back to 4, which divides them evenly.
    glPixelStorei(GL_UNPACK_ALIGNMENT, bpp > 8 ? 4 : bpp);
    if (buffer || data) {
        // While an unpack buffer is bound, GL reads the pointer argument as an offset into it, so
        // the null bytes of the buffer route mean its start.
        if (buffer && buffer->name && glBindBuffer)
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer->name);
        // Unbinds at the end of this block. A buffer left bound would make the next client-memory
        // upload treat its address as an offset.
        ScopedUnpackBufferUnbind unbind;
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, rect.width, rect.height, format, type, bytes);
    }
    // Pixel-store settings belong to the context and outlive the call, so GL's defaults are put
    // back for other uploads.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    return 0;
}

void ReportInterop(std::int32_t interop)
{
    if (SurfaceDependency::IsAnalyticsAvailable())
        Tallyon::LogSurfaceInterop(static_cast<Tallyon::SurfaceRendererInteropResult>(interop));
}

} // namespace

// A null device matches no framework, so callers may use the device without a further null check
// once this returns true.
bool IsComputeFramework(const std::shared_ptr<KSM::Device>& device, KSM::DeviceFramework framework)
{
    return device && device->GetFramework() == framework;
}

// Returns 0 for a combination it doesn't know, which callers must treat as failure before
// dividing. The luminance formats ignore type; their uploads here use GL_UNSIGNED_BYTE.
std::int32_t GLBytesPerPixel(std::uint32_t format, std::uint32_t type)
{
    if (format == GL_RGBA || format == GL_BGRA) {
        switch (type) {
        case GL_UNSIGNED_BYTE:
        case GL_UNSIGNED_INT_10_10_10_2:
        case GL_UNSIGNED_INT_8_8_8_8_REV:
            return 4;
        case GL_FLOAT:
            return 16;
        case GL_HALF_FLOAT:
            return 8;
        default:
            return 0;
        }
    }
    if (format == GL_LUMINANCE)
        return 1;
    if (format == GL_LUMINANCE_ALPHA)
        return 2;
    return 0;
}

// Bytes for an image whose rows are padded to 64 bytes; with height 1 it gives the row pitch. A
// row of 100 four-byte pixels is 400 bytes, padded to 448. Unknown formats and negative sizes give
// 0.
std::int32_t GLBufferSize(std::uint32_t format, std::uint32_t type, std::int32_t width, std::int32_t height)
{
    const std::int64_t bpp = GLBytesPerPixel(format, type);
    if (bpp == 0 || width < 0 || height < 0)
        return 0;
    const std::int64_t row = (bpp * width + 63) / 64 * 64;
    const std::int64_t bytes = row * height;
    // The product is formed in 64 bits so that it can be compared with the 32-bit limit: 32768 x
    // 32768 at 4 bytes is 2^32 and gives 0, not a wrapped size.
    return bytes > std::numeric_limits<std::int32_t>::max() ? 0 : static_cast<std::int32_t>(bytes);
}

// Goes into the texture pool's key, so it is part of what tells pooled textures apart. Unlike
// GLBytesPerPixel, an unlisted type with an RGBA or BGRA format falls back to GL_RGBA; only an
// unknown format gives 0.
std::uint32_t GLInternalFormat(std::uint32_t format, std::uint32_t type)
{
    if (format == GL_RGBA || format == GL_BGRA) {
        switch (type) {
        case GL_FLOAT:
            return GL_RGBA32F;
        case GL_HALF_FLOAT:
            return GL_RGBA16F;
        case GL_UNSIGNED_INT_10_10_10_2:
            return GL_RGB10_A2;
        default:
            return GL_RGBA;
        }
    }
    if (format == GL_LUMINANCE)
        return GL_LUMINANCE8;
    if (format == GL_LUMINANCE_ALPHA)
        return GL_LUMINANCE8_ALPHA8;
    return 0;
}

ScopedOffscreenGLContext::ScopedOffscreenGLContext(const std::shared_ptr<KSM::Device>& device)
{
    // A device without an offscreen context (one that shares nothing with GL) leaves the
    // surface's context current: switching to none would make every GL call fail.
    if (!IsComputeFramework(device, KSM::DeviceFramework::OpenCL) || !device->GetOffscreenOpenGLContextHandle())
        return;
    active_ = true;
    // The current pair must be read before the switch, as the destructor restores exactly these
    // handles.
    previousDeviceContext_ = wglGetCurrentDC();
    previousRenderingContext_ = wglGetCurrentContext();
    wglMakeCurrent(static_cast<HDC>(device->GetOffscreenOpenGLDeviceHandle()),
                   static_cast<HGLRC>(device->GetOffscreenOpenGLContextHandle()));
}

ScopedOffscreenGLContext::~ScopedOffscreenGLContext()
{
    if (active_)
        wglMakeCurrent(previousDeviceContext_, previousRenderingContext_);
}

ScopedUnpackBufferUnbind::~ScopedUnpackBufferUnbind()
{
    if (glBindBuffer)
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

// OpenGL may not use the buffer while CUDA has it mapped, so this object's scope must end before
// the upload from that buffer starts.
ScopedCudaGraphicsMap::~ScopedCudaGraphicsMap()
{
    CUgraphicsResource resource = resource_;
    CallCudaDriver(GetCudaDriverApiTable().cuGraphicsUnmapResources, 1u, &resource, queue_);
}

ScopedActiveTextureReset::~ScopedActiveTextureReset()
{
    if (reset_ && glActiveTexture)
        glActiveTexture(GL_TEXTURE0);
}

SmallTexturePool::ItemReference AcquireTexture(const std::shared_ptr<SmallTexturePool>& pool,
                                               const std::shared_ptr<KSM::Device>& device,
                                               const OpenGLContext& context, std::uint32_t format,
                                               std::uint32_t type, std::int32_t width, std::int32_t height)
{
    return AcquireTextureFrom(pool, device, context, format, type, width, height);
}

LargeTexturePool::ItemReference AcquireTexture(const std::shared_ptr<LargeTexturePool>& pool,
                                               const std::shared_ptr<KSM::Device>& device,
                                               const OpenGLContext& context, std::uint32_t format,
                                               std::uint32_t type, std::int32_t width, std::int32_t height)
{
    return AcquireTextureFrom(pool, device, context, format, type, width, height);
}

// Same purge-and-retry scheme as for textures. A size of zero or less, which GLBufferSize returns
// for unsupported or oversized images, yields an empty reference without touching the pool.
BufferPool::ItemReference AcquireUnpackBuffer(const std::shared_ptr<BufferPool>& pool,
                                              const std::shared_ptr<KSM::Device>& device,
                                              const OpenGLContext& context, std::int32_t size)
{
    if (size <= 0)
        return BufferPool::ItemReference();
    BufferPool::KeyType key;
    key.device = device;
    key.size = size;
    BufferPool::ItemReference buffer = BufferPool::Acquire(pool, key);
    while (!buffer && device) {
        if (device->PurgeMemory(static_cast<std::uint64_t>(size)) == 0)
            break;
        context.MakeCurrent();
        buffer = BufferPool::Acquire(pool, key);
    }
    return buffer;
}

std::int32_t UploadPlaneToTexture(LayerUpload& record, const std::shared_ptr<KSM::Device>& device,
                                  const OpenGLContext& context, const std::shared_ptr<SmallTexturePool>& pool,
                                  const BufferPool::ItemReference& buffer, const void* data, std::int32_t rowBytes,
                                  const RectT<int>& rect, std::uint32_t format, std::uint32_t type)
{
    return UploadPlane(record, device, context, pool, buffer, data, rowBytes, rect, format, type);
}

std::int32_t UploadPlaneToTexture(LayerUpload& record, const std::shared_ptr<KSM::Device>& device,
                                  const OpenGLContext& context, const std::shared_ptr<LargeTexturePool>& pool,
                                  const BufferPool::ItemReference& buffer, const void* data, std::int32_t rowBytes,
                                  const RectT<int>& rect, std::uint32_t format, std::uint32_t type)
{
    return UploadPlane(record, device, context, pool, buffer, data, rowBytes, rect, format, type);
}

// Makes GL wait for the OpenCL work behind each recorded event. It does nothing for other
// frameworks or when event sync is off.
void WaitForOpenCLEvents(const LayerUpload& record, const std::shared_ptr<KSM::Device>& device)
{
    if (!IsComputeFramework(device, KSM::DeviceFramework::OpenCL) || !record.useClEventSync)
        return;
    for (_cl_event* event : record.clEvents) {
        if (!event)
            continue;
        ScopedOffscreenGLContext offscreen(device);
        GLsync sync = glCreateSyncFromCLeventARB
                          ? glCreateSyncFromCLeventARB(device->GetOpenCLContext(), event, 0)
                          : nullptr;
        if (!sync) {
            // With no GL sync object for the event, the thread blocks until the whole queue has
            // finished. That covers the remaining events too, so the loop ends here.
            clFinish(static_cast<cl_command_queue>(CommandQueueOf(device)));
            return;
        }
        // Queues the wait on the GL server and doesn't block this thread. Deleting the sync right
        // afterwards is allowed: GL keeps it until pending waits are done.
        if (glWaitSync)
            glWaitSync(sync, 0, GL_TIMEOUT_IGNORED);
        if (glDeleteSync)
            glDeleteSync(sync);
    }
}

// Needs the lowest bit, both 0x1800 bits and a kind from 0x48000 to 0x70000. For a high word of
// 0x49801 the kind is 0x48000 and both masks match, so it passes; 0x48801 fails on the 0x1800
// test.
bool IsPlanar420Format(std::uint64_t pixelFormat)
{
    const std::uint32_t f = qivmediatypes::PixelFormatHighWord(pixelFormat);
    const std::uint32_t kind = f & 0x78000;
    return (f & 1) != 0 && kind >= 0x48000 && kind <= 0x70000 && (f & 0x1800) == 0x1800;
}

// Picks every other kind of the planar range. These formats get their chroma split by field, so
// they produce five textures where the other planar ones produce three.
bool IsFieldPicture420Format(std::uint64_t pixelFormat)
{
    const std::uint32_t kind = qivmediatypes::PixelFormatHighWord(pixelFormat) & 0x78000;
    return IsPlanar420Format(pixelFormat) && (kind == 0x48000 || kind == 0x58000 || kind == 0x68000);
}

bool IsPacked422Format(std::uint64_t pixelFormat)
{
    const std::uint32_t f = qivmediatypes::PixelFormatHighWord(pixelFormat);
    return (f & 0x180000) == 0x80000 && (f & 0x1800) == 0x800;
}

std::int32_t FrameDisplay::UploadFrame(const LayerRecord& layer, FieldDisplay fieldDisplay, LayerUpload& record,
                                       qivmediatypes::RenderQuality quality)
{
    // The routes overwrite this result: 0 for shared memory, 1 for host frames, 2 for staging. It
    // stays 5 when a route fails without choosing kNotReported.
    std::int32_t interop = 5;
    std::int32_t r = 0;
    if (IsListedGpuPixelFormat(layer.frame->GetPixelFormat())) {
        if (computeDevice_) {
            r = UploadGpuFrame(layer, record, quality, interop);
            if (interop == kNotReported)
                return r;
        }
    } else {
        r = UploadHostFrame(layer, fieldDisplay, record, interop);
    }
    ReportInterop(interop);
    return r;
}

// Shared route: CUDA converts into a mapped unpack buffer that GL then uploads, while OpenCL gets
// an empty texture and copies the frame into its image. The record should arrive without textures,
// because the OpenCL step takes the first one as its target.
std::int32_t FrameDisplay::UploadGpuFrame(const LayerRecord& layer, LayerUpload& record,
                                          qivmediatypes::RenderQuality quality, std::int32_t& interop)
{
    const std::shared_ptr<KSM::Device>& device = computeDevice_;
    const FrameRef& frame = layer.frame;
    const RectT<int> bounds = frame->GetRect();
    const std::int32_t w = bounds.width;
    const std::int32_t h = bounds.height;
    const std::uint32_t glFormat = context_->GetTextureFormat();
    const std::uint32_t glType = context_->GetTextureType();
    const std::int32_t rowBytes = GLBufferSize(glFormat, glType, w, 1);
    if (rowBytes <= 0)
        return kFailed;

    std::int32_t r = 0;
    if (device->HasOpenGLSharing()) {
        const std::set<std::string> extensions = device->GetOpenCLExtensions();
        const bool clGlEvent = extensions.count("cl_khr_gl_event") != 0;
        BufferPool::ItemReference buffer;
        if (IsComputeFramework(device, KSM::DeviceFramework::CUDA)) {
            buffer = AcquireUnpackBuffer(bufferPool_, device, *context_, GLBufferSize(glFormat, glType, w, h));
            if (!buffer) {
                r = kFailed;
            } else {
                CUstream queue = static_cast<CUstream>(CommandQueueOf(device));
                CUgraphicsResource resource = buffer->cudaResource;
                CallCudaDriver(GetCudaDriverApiTable().cuGraphicsMapResources, 1u, &resource, queue);
                // Unmaps when this branch ends, also after a failed conversion, and so before
                // UploadPlaneToTexture reads the buffer.
                ScopedCudaGraphicsMap mapping(queue, resource);
                CUdeviceptr pointer = 0;
                size_t size = 0;
                CallCudaDriver(GetCudaDriverApiTable().cuGraphicsResourceGetMappedPointer, &pointer, &size, resource);
                r = ConvertForDisplay(frame, reinterpret_cast<void*>(static_cast<std::uintptr_t>(pointer)), rowBytes,
                                      glFormat, glType, quality);
            }
        }
        if (r >= 0)
            r = UploadPlaneToTexture(record, device, *context_, smallTexturePool_, buffer, nullptr, 0, bounds,
                                     glFormat, glType);
        buffer.reset();
        if (r >= 0 && IsComputeFramework(device, KSM::DeviceFramework::OpenCL)) {
            ScopedOffscreenGLContext offscreen(device);
            const boost::shared_ptr<Texture>& texture = record.textures.front();
            glBindTexture(GL_TEXTURE_2D, texture->name);
            {
                // The inner block ends the mapping while the texture is still bound and the
                // offscreen context current. The event pointer refers into record.clEvents, so
                // that vector must not grow while the mapping lives.
                KSM::ScopedMapOpenCLMemory mapping(CommandQueueOf(device), texture->clImage, clGlEvent,
                                                   record.useClEventSync && !record.clEvents.empty()
                                                       ? &record.clEvents.front()
                                                       : nullptr);
                const InterfaceRef<FWY::IGPUVideoFrameMemoryAccess> memory(frame);
                const InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess> layout(frame);
                r = KSM::CopyBufferToImage(device, memory->GetGPUBuffer(), 0, layout->GetRowBytes(),
                                           frame->GetPixelFormat(), KSM::WrapOpenCLImage(texture->clImage, false), w,
                                           h, true, true);
            }
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        if (r >= 0)
            interop = 0;
        return r;
    }

    // Staging: converted on the device, copied into host-mappable memory and uploaded from there.
    KSM::MemoryManager* memoryManager = device->GetDeviceMemoryManager();
    KSM::Launcher* launcher = device->GetLauncher();
    const std::uint64_t bytes = static_cast<std::uint64_t>(h) * static_cast<std::uint64_t>(rowBytes);
    void* stagingMemory = memoryManager && launcher ? memoryManager->Allocate(bytes, 0, 0) : nullptr;
    if (!stagingMemory) {
        interop = kNotReported;
        return kOutOfMemory;
    }
    // Ties the staging block to this scope, so each later return frees it through the manager that
    // allocated it.
    const std::shared_ptr<void> staging(stagingMemory, [memoryManager](void* p) { memoryManager->Free(p, nullptr); });
    r = ConvertForDisplay(frame, staging.get(), rowBytes, glFormat, glType, quality);
    if (r < 0) {
        interop = kNotReported;
        return r;
    }
    MappedComputeBuffer mapped(device, bytes, 0);
    if (!mapped.GetBuffer()) {
        interop = kNotReported;
        return kOutOfMemory;
    }
    r = launcher->CopyMemory(staging.get(), mapped.GetBuffer(), bytes, nullptr, true);
    if (r < 0) {
        interop = kNotReported;
        return r;
    }
    mapped.Map();
    // The wait comes before the upload because glTexSubImage2D reads client memory during the
    // call, so the copied pixels have to be there by then.
    if (const std::shared_ptr<KSM::Event> event = launcher->CreateEvent())
        event->Wait();
    r = UploadPlaneToTexture(record, device, *context_, smallTexturePool_, BufferPool::ItemReference(),
                             mapped.GetData(), rowBytes, bounds, glFormat, glType);
    mapped.Unmap();
    if (r >= 0)
        interop = 2;
    return r;
}

// Uploads straight from the frame's memory. Planar formats become one luminance texture per plane
// or plane field; packed 4:2:2 goes up as two-byte luminance-alpha pixels and the rest as BGRA.
std::int32_t FrameDisplay::UploadHostFrame(const LayerRecord& layer, FieldDisplay fieldDisplay, LayerUpload& record,
                                           std::int32_t& interop)
{
    const FrameRef& frame = layer.frame;
    const RectT<int> bounds = frame->GetRect();
    const qivmediatypes::PixelFormat format = frame->GetPixelFormat();
    const std::uint32_t fd = static_cast<std::uint32_t>(fieldDisplay);
    const std::int32_t ft = frame->GetFieldType();
    const bool singleField = ShowsSingleField(ft, fd);
    const bool odd = ShowsSecondField(ft, fd);
    const InterfaceRef<FWY::IVideoFrameMemoryAccess> memory(frame);
    const InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess> layout(frame);
    const int w = bounds.width;
    int h = bounds.height;
    std::int32_t r = 0;

    if (IsPlanar420Format(format)) {
        // Each plane by its own top row and signed pitch, so bottom-up frames stay upright.
        std::uint8_t* planes[3];
        std::int32_t pitches[3];
        for (int plane = 0; plane < 3; ++plane) {
            planes[plane] = static_cast<std::uint8_t*>(memory->GetPlaneData(plane));
            pitches[plane] = layout->GetPlaneRowBytes(plane);
        }
        // One field is every second row. For 1080 rows with a 1920-byte pitch this gives 540 rows
        // at 3840 bytes, starting 1920 bytes in for the second field. The start must move before
        // the pitch doubles, or it would skip two rows. Signed pitches make this work for
        // bottom-up frames too.
        if (singleField) {
            h /= 2;
            for (int plane = 0; plane < 3; ++plane) {
                if (odd)
                    planes[plane] += pitches[plane];
                pitches[plane] *= 2;
            }
        }
        struct Plane {
            const std::uint8_t* data;
            std::int32_t pitch;
            RectT<int> rect;
        };
        // The order here decides each plane's texture index and unit: the full-size plane first,
        // then the chroma planes.
        std::vector<Plane> uploads{{planes[0], pitches[0], RectT<int>(bounds.left, bounds.top, w, h)}};
        // Each chroma plane is split into its alternate rows. A whole 1920x1080 frame gives four
        // 960x270 textures: planes 1 and 2 from their first row, then both again from their
        // second.
        if (IsFieldPicture420Format(format)) {
            const RectT<int> chroma(0, 0, w / 2, h / 4);
            uploads.push_back({planes[1], 2 * pitches[1], chroma});
            uploads.push_back({planes[2], 2 * pitches[2], chroma});
            uploads.push_back({planes[1] + pitches[1], 2 * pitches[1], chroma});
            uploads.push_back({planes[2] + pitches[2], 2 * pitches[2], chroma});
        } else {
            const RectT<int> chroma(0, 0, w / 2, h / 2);
            uploads.push_back({planes[1], pitches[1], chroma});
            uploads.push_back({planes[2], pitches[2], chroma});
        }
        for (const Plane& plane : uploads) {
            r = UploadPlaneToTexture(record, computeDevice_, *context_, largeTexturePool_, BufferPool::ItemReference(),
                                     plane.data, plane.pitch, plane.rect, GL_LUMINANCE, GL_UNSIGNED_BYTE);
            // Stops at the first failure. Textures uploaded before it stay in the record, so a
            // negative result can come with a partly filled record.
            if (r < 0)
                break;
        }
    } else {
        const std::uint8_t* data = static_cast<const std::uint8_t*>(memory->GetPixelData());
        std::int32_t pitch = layout->GetRowBytes();
        if (singleField) {
            h /= 2;
            if (odd)
                data += pitch;
            pitch *= 2;
        }
        const std::uint32_t glFormat = IsPacked422Format(format) ? GL_LUMINANCE_ALPHA : GL_BGRA;
        r = UploadPlaneToTexture(record, computeDevice_, *context_, smallTexturePool_, BufferPool::ItemReference(),
                                 data, pitch, RectT<int>(bounds.left, bounds.top, w, h), glFormat, GL_UNSIGNED_BYTE);
    }
    interop = r >= 0 ? 1 : 5;
    return r;
}

} // namespace VTL
