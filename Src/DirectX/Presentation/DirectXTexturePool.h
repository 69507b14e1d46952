#pragma once
#include "DirectX/Commands/DirectXTexture.h"
#include "FixedSizePool.h"

#include <wrl/client.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace KSM {
class Device;
}

namespace VTL {
namespace DirectXPool {

// Makes, destroys and measures the frame display's pooled textures: single-level 2-D textures on
// the default heap, resting in COMMON when made.
class TexturePoolManager {
public:
    // Equal keys describe interchangeable textures: the device takes part, since a texture is
    // usable only on the device it was made on. (MinGW's ComPtr has no ==: compare the pointers.)
    struct KeyType {
        std::int32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t format = 0;
        Microsoft::WRL::ComPtr<ID3D12Device> device;

        friend bool operator==(const KeyType& a, const KeyType& b)
        {
            return a.width == b.width && a.height == b.height && a.format == b.format &&
                   a.device.Get() == b.device.Get();
        }
        friend bool operator!=(const KeyType& a, const KeyType& b) { return !(a == b); }
    };
    using ItemType = DirectXTexture;

    DirectXTexture* Create(const KeyType& key);
    void Destroy(DirectXTexture* texture);
    // The allocation of the texture as made (one mip level), so a purge counts what it frees.
    std::uint64_t GetSize(const KeyType& key);
};

using TexturePool = FixedSizePool<TexturePoolManager, std::not_equal_to<TexturePoolManager::KeyType>, 6>;

// A pooled texture of exactly that size and DXGI format on the device; empty when none can be
// had. When making one fails and a compute device is given, its surfaces are asked to free the
// texture's size and the request is tried again, at most twice, stopping once nothing was freed.
TexturePool::ItemReference AcquireTexture(const std::shared_ptr<KSM::Device>& computeDevice,
                                          const Microsoft::WRL::ComPtr<ID3D12Device>& device,
                                          const std::shared_ptr<TexturePool>& pool, std::uint32_t format,
                                          std::int32_t width, std::uint32_t height);

} // namespace DirectXPool
} // namespace VTL
