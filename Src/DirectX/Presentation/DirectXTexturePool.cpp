/*
 * Describes, makes, frees and measures the textures behind the pool, and offers AcquireTexture as
 * the way to get one. AcquireTexture packs size, format and device into a key and leaves the
 * asking and retrying to AcquireWithPurgeRetry. Create and GetSize share one description function,
 * so the bytes a purge is asked for belong to the very texture that Create would make.
 */
#include "DirectXTexturePool.h"

#include "DirectX/Device/D3D12StructGetters.h"
#include "PoolPurgeRetry.h"

#include <directx/d3dx12.h>

namespace VTL {
namespace DirectXPool {

namespace {

D3D12_RESOURCE_DESC TextureDescription(const TexturePoolManager::KeyType& key)
{
    // The trailing ones are the array size and the mip count; left to its default, the mip count
    // would ask for a full chain.
    return CD3DX12_RESOURCE_DESC::Tex2D(static_cast<DXGI_FORMAT>(key.format), static_cast<std::uint64_t>(key.width),
                                        key.height, 1, 1);
}

} // namespace

DirectXTexture* TexturePoolManager::Create(const KeyType& key)
{
    const D3D12_RESOURCE_DESC description = TextureDescription(key);
    qivcore::allocator::UniquePtr<DirectXTexture> texture =
        CreateUniqueDirectXTexture(key.device, &description, D3D12_RESOURCE_STATE_COMMON, nullptr, L"");
    // An object that exists but is not valid is freed by the unique pointer on this return.
    if (!texture || !texture->IsValid())
        return nullptr;
    // Ownership leaves the unique pointer here; Destroy takes the raw pointer back.
    return texture.release();
}

void TexturePoolManager::Destroy(DirectXTexture* texture)
{
    qivcore::allocator::RecyclerDelete<DirectXTexture>()(texture);
}

std::uint64_t TexturePoolManager::GetSize(const KeyType& key)
{
    if (!key.device)
        return 0;
    return GetResourceAllocationInfo(key.device.Get(), TextureDescription(key)).SizeInBytes;
}

TexturePool::ItemReference AcquireTexture(const std::shared_ptr<KSM::Device>& computeDevice,
                                          const Microsoft::WRL::ComPtr<ID3D12Device>& device,
                                          const std::shared_ptr<TexturePool>& pool, std::uint32_t format,
                                          std::int32_t width, std::uint32_t height)
{
    const TexturePoolManager::KeyType key{width, height, format, device};
    // Capturing by reference works because both lambdas run before this call returns.
    return AcquireWithPurgeRetry(
        computeDevice, [&] { return TexturePoolManager().GetSize(key); },
        [&] { return TexturePool::Acquire(pool, key); });
}

} // namespace DirectXPool
} // namespace VTL
