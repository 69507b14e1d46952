// Creates, destroys and measures the GL buffers and textures that the pools keep for frame
// uploads. Creation makes the GL object first and then ties it to the compute device when that
// device shares with GL: buffers are registered with CUDA, textures are wrapped as OpenCL images.
// If a step fails, what was built so far is destroyed and null is returned. TrimPools frees pooled
// memory on request across the three pools. The GL calls need a current context.
#define CL_TARGET_OPENCL_VERSION 120
// Textures are shared through the OpenCL 1.1 entry point, which the GL-sharing drivers offer.
#define CL_USE_DEPRECATED_OPENCL_1_1_APIS
#include "OpenGLPoolManagers.h"

#include "CudaDriverApi.h"
#include "OpenGLUploadRoutes.h"

#include "Kestrum/Kestrum.h"

#include <GL/glew.h>
#include <CL/cl.h>
#include <CL/cl_gl.h>

#include <cstdlib>
#include <limits>
#include <new>

namespace VTL {
namespace {

constexpr unsigned kCudaWriteDiscard = 2; // CU_GRAPHICS_REGISTER_FLAGS_WRITE_DISCARD

void BindUnpackBuffer(GLuint name)
{
    // GLEW leaves an entry point null when the driver lacks it, so buffer functions are tested
    // before use.
    if (glBindBuffer)
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, name);
}

// Errors left by earlier GL work would be taken for the creation's own.
void ClearGLErrors()
{
    // The loop is bounded because glGetError can report an error without end when no context is
    // current.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

bool GLVersionAtLeast12()
{
    // atof stops at the second point, so "4.6.0" reads as 4.6. The string is null without a
    // current context, which counts as an older version.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return version && std::atof(version) >= 1.2;
}

} // namespace

std::int32_t ClampByteCount(std::uint64_t bytes)
{
    constexpr std::uint64_t kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(bytes > kLargest ? kLargest : bytes);
}

Buffer* BufferPoolManager::Create(const KeyType& key)
{
    if (key.device)
        ClearGLErrors();
    GLuint name = 0;
    if (glGenBuffers)
        glGenBuffers(1, &name);
    if (name) {
        BindUnpackBuffer(name);
        if (glBufferData)
            glBufferData(GL_PIXEL_UNPACK_BUFFER, key.size, nullptr, GL_DYNAMIC_DRAW);
        BindUnpackBuffer(0);
    }
    Buffer* buffer = new Buffer;
    buffer->name = name;
    // GL errors are checked only for keys with a device, where old errors were cleared above.
    // Without a device, only a missing name counts as failure.
    if (key.device && (!name || glGetError() != GL_NO_ERROR)) {
        Destroy(buffer);
        return nullptr;
    }
    if (!name) {
        delete buffer;
        return nullptr;
    }
    if (IsComputeFramework(key.device, KSM::DeviceFramework::CUDA) && key.device->HasOpenGLSharing()) {
        BindUnpackBuffer(name);
        CUgraphicsResource resource = nullptr;
        const CUresult registered =
            CallCudaDriver(GetCudaDriverApiTable().cuGraphicsGLRegisterBuffer, &resource, name, kCudaWriteDiscard);
        BindUnpackBuffer(0);
        if (registered != CUDA_SUCCESS) {
            // A failed registration leaves no GL buffer behind.
            Destroy(buffer);
            return nullptr;
        }
        buffer->cudaResource = resource;
    }
    return buffer;
}

void BufferPoolManager::Destroy(Buffer* buffer)
{
    // Also takes half-built buffers from Create, so each handle is tested. The CUDA registration
    // refers to the GL buffer and is undone before the buffer is deleted.
    if (!buffer)
        return;
    if (buffer->cudaResource)
        CallCudaDriver(GetCudaDriverApiTable().cuGraphicsUnregisterResource, buffer->cudaResource);
    if (buffer->clMemory)
        clReleaseMemObject(buffer->clMemory);
    if (buffer->name && glDeleteBuffers)
        glDeleteBuffers(1, &buffer->name);
    delete buffer;
}

std::uint64_t BufferPoolManager::GetSize(const KeyType& key)
{
    // A negative size would become a huge unsigned count, so it is measured as 0.
    return key.size > 0 ? static_cast<std::uint64_t>(key.size) : 0;
}

Texture* TexturePoolManager::Create(const KeyType& key)
{
    ScopedOffscreenGLContext offscreen(key.device);
    if (key.device)
        ClearGLErrors();
    GLuint name = 0;
    glGenTextures(1, &name);
    if (name) {
        glBindTexture(GL_TEXTURE_2D, name);
        // Null data reserves storage without filling it; the pixels come with a later upload.
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(key.internalFormat), static_cast<GLsizei>(key.width),
                     static_cast<GLsizei>(key.height), 0, key.format, key.type, nullptr);
        // The default minifying filter expects mipmaps, and with level 0 alone the texture would
        // be incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        const GLint wrap = GLVersionAtLeast12() ? GL_CLAMP_TO_EDGE : GL_REPEAT;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    Texture* texture = new Texture;
    texture->name = name;
    if (key.device && name && glGetError() != GL_NO_ERROR) {
        Destroy(texture);
        return nullptr;
    }
    if (!name) {
        delete texture;
        return nullptr;
    }
    if (IsComputeFramework(key.device, KSM::DeviceFramework::OpenCL) && key.device->HasOpenGLSharing()) {
        cl_int error = CL_SUCCESS;
        // The image covers level 0 and is write-only for OpenCL, which fills the texture that GL
        // then draws.
        cl_mem image = clCreateFromGLTexture2D(key.device->GetOpenCLContext(), CL_MEM_WRITE_ONLY, GL_TEXTURE_2D, 0,
                                               name, &error);
        if (!image) {
            Destroy(texture);
            return nullptr;
        }
        texture->clImage = image;
    }
    return texture;
}

void TexturePoolManager::Destroy(Texture* texture)
{
    if (!texture)
        return;
    // The OpenCL image was made from the GL texture, so it is released first.
    if (texture->clImage)
        clReleaseMemObject(texture->clImage);
    if (texture->name)
        glDeleteTextures(1, &texture->name);
    delete texture;
}

std::uint64_t TexturePoolManager::GetSize(const KeyType& key)
{
    // The first cast makes the whole product 64 bits wide: 32768 x 16384 at 8 bytes is 4 GiB,
    // which 32 bits would wrap to 0; the clamp then answers 2147483647.
    const std::uint64_t bytes = static_cast<std::uint64_t>(key.width) * key.height *
                                static_cast<std::uint64_t>(GLBytesPerPixel(key.format, key.type));
    return static_cast<std::uint64_t>(ClampByteCount(bytes));
}

std::uint64_t TrimPools(BufferPool& buffers, SmallTexturePool& smallTextures, LargeTexturePool& largeTextures,
                        std::uint64_t bytes)
{
    if (bytes == 0)
        return 0;
    const std::uint64_t b = buffers.Purge(bytes);
    // A purge can free more than asked, so returning here also keeps the unsigned subtraction
    // below from wrapping. Asked for 100, with 30 freed from buffers and 50 from small textures,
    // the large pool is asked for 20.
    if (b >= bytes)
        return b;
    const std::uint64_t t = smallTextures.Purge(bytes - b);
    if (t >= bytes - b)
        return b + t;
    return b + t + largeTextures.Purge(bytes - b - t);
}

} // namespace VTL
