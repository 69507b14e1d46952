#pragma once
#include "FixedSizePool.h"

#include <cstdint>
#include <functional>
#include <memory>

struct _cl_mem;
struct CUgraphicsResource_st;

namespace KSM {
class Device;
}

namespace VTL {

// A pixel-unpack buffer of the CUDA upload route, registered with CUDA when the device shares
// with GL.
struct Buffer {
    std::uint32_t name = 0;
    CUgraphicsResource_st* cudaResource = nullptr;
    _cl_mem* clMemory = nullptr;
};

// A pooled 2-D texture; clImage is its OpenCL image on OpenCL devices that share with GL.
struct Texture {
    std::uint32_t name = 0;
    _cl_mem* clImage = nullptr;
};

// Makes, destroys and measures pixel-unpack buffers. Keys order by size alone (best fit); the
// device only says what the buffer is registered with.
class BufferPoolManager {
public:
    struct KeyType {
        std::shared_ptr<KSM::Device> device;
        std::int32_t size = 0;

        friend bool operator==(const KeyType& a, const KeyType& b) { return a.size == b.size; }
        friend bool operator<(const KeyType& a, const KeyType& b) { return a.size < b.size; }
    };
    using ItemType = Buffer;

    Buffer* Create(const KeyType& key);
    void Destroy(Buffer* buffer);
    std::uint64_t GetSize(const KeyType& key);
};

// Makes, destroys and measures textures. Keys match on the five numbers; a texture of one size
// and format serves every device.
class TexturePoolManager {
public:
    struct KeyType {
        std::shared_ptr<KSM::Device> device;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t internalFormat = 0;
        std::uint32_t format = 0;
        std::uint32_t type = 0;

        friend bool operator==(const KeyType& a, const KeyType& b)
        {
            return a.width == b.width && a.height == b.height && a.internalFormat == b.internalFormat &&
                   a.format == b.format && a.type == b.type;
        }
        friend bool operator!=(const KeyType& a, const KeyType& b) { return !(a == b); }
    };
    using ItemType = Texture;

    Texture* Create(const KeyType& key);
    void Destroy(Texture* texture);
    std::uint64_t GetSize(const KeyType& key);
};

using BufferPool = FixedSizePool<BufferPoolManager, std::less<BufferPoolManager::KeyType>, 2>;
using SmallTexturePool = FixedSizePool<TexturePoolManager, std::not_equal_to<TexturePoolManager::KeyType>, 2>;
using LargeTexturePool = FixedSizePool<TexturePoolManager, std::not_equal_to<TexturePoolManager::KeyType>, 10>;

// Byte counts of pooled GL objects: width x height x bytes per pixel, worked out wide. The count
// that no signed 32-bit value holds (textures of 2 GiB or more) is answered as INT32_MAX, so a
// purge never reports less than it freed by wrapping around.
std::int32_t ClampByteCount(std::uint64_t bytes);

// Frees idle pooled items until bytes are freed: the buffers first, then the small texture pool,
// then the large one, each asked only for what is still missing. Answers the bytes freed.
std::uint64_t TrimPools(BufferPool& buffers, SmallTexturePool& smallTextures, LargeTexturePool& largeTextures,
                        std::uint64_t bytes);

} // namespace VTL
