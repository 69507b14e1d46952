/*
 * Makes and recycles the interop buffers that compute frames are converted into. AcquireBuffer
 * packs its arguments into a key and asks the pool under a purge-and-retry wrapper; Create picks
 * the CUDA or OpenCL maker from the framework of the key's compute device. Each maker checks what
 * it built and reports failure as null, so a half-built bundle is not handed out.
 */
#include "DirectXBufferPool.h"

#include "PoolPurgeRetry.h"

#include "Kestrum/Kestrum.h"
#include "qivcore/allocator.h"

namespace VTL {
namespace DirectXPool {

namespace {

// Ownership leaves as a raw pointer; the item is to come back through Destroy, whose recycler
// deleter stands in for plain delete.
PooledBuffer* MakeItem(PooledBuffer buffer)
{
    return qivcore::allocator::MakeUnique<PooledBuffer>(std::move(buffer)).release();
}

PooledBuffer* CreateCUDABuffer(const BufferPoolManager::KeyType& key)
{
    qivcore::allocator::UniquePtr<DirectXShareableBuffer> buffer =
        CreateDirectXShareableBuffer(key.device, key.size, D3D12_RESOURCE_STATE_COPY_DEST, true, L"");
    if (!buffer || !buffer->IsValid())
        return nullptr;
    return MakeItem(std::shared_ptr<DirectXShareableBuffer>(std::move(buffer)));
}

// Written on the Direct3D 11 side, then read by a Direct3D 12 copy.
PooledBuffer* CreateOpenCLBundle(const BufferPoolManager::KeyType& key)
{
    auto bundle = qivcore::allocator::MakeShared<OpenCLInteropBufferBundle>();
    qivcore::allocator::UniquePtr<DirectX11On12Buffer> on12Buffer =
        CreateDirectX11On12Buffer(key.on12Device, key.device, key.size, D3D12_RESOURCE_STATE_COPY_DEST,
                                  D3D12_RESOURCE_STATE_COPY_SOURCE, L"");
    if (!on12Buffer || !on12Buffer->IsValid())
        return nullptr;
    bundle->on12Buffer = std::move(on12Buffer);
    qivcore::allocator::UniquePtr<DirectX11CLInteropBuffer> interopBuffer =
        CreateDirectX11CLInteropBuffer(key.computeDevice, key.size);
    // The Direct3D 11-on-12 buffer already stored in the bundle is released with it on this
    // return.
    if (!interopBuffer)
        return nullptr;
    bundle->interopBuffer = std::move(interopBuffer);
    return MakeItem(std::move(bundle));
}

} // namespace

PooledBuffer* BufferPoolManager::Create(const KeyType& key)
{
    if (!key.computeDevice)
        return nullptr;
    switch (key.computeDevice->GetFramework()) {
    case KSM::DeviceFramework::CUDA:
        return CreateCUDABuffer(key);
    case KSM::DeviceFramework::OpenCL:
        return CreateOpenCLBundle(key);
    default:
        return nullptr;
    }
}

void BufferPoolManager::Destroy(PooledBuffer* buffer)
{
    qivcore::allocator::RecyclerDelete<PooledBuffer>()(buffer);
}

BufferPool::ItemReference AcquireBuffer(const std::shared_ptr<KSM::Device>& computeDevice,
                                        const Microsoft::WRL::ComPtr<ID3D11On12Device>& on12Device,
                                        const Microsoft::WRL::ComPtr<ID3D12Device>& device,
                                        const std::shared_ptr<BufferPool>& pool, std::uint64_t size)
{
    const BufferPoolManager::KeyType key{size, computeDevice, device, on12Device};
    // The first callable tells how many bytes to ask for when an attempt fails; the second is the
    // attempt itself and may run several times with the same key.
    return AcquireWithPurgeRetry(
        computeDevice, [size] { return size; }, [&] { return BufferPool::Acquire(pool, key); });
}

} // namespace DirectXPool
} // namespace VTL
