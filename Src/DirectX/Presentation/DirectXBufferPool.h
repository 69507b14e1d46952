#pragma once
#include "DirectX/Interop/DirectX11CLInteropBuffer.h"
#include "DirectX/Interop/DirectX11On12Buffer.h"
#include "DirectX/Interop/DirectXShareableBuffer.h"
#include "FixedSizePool.h"

#include <boost/variant.hpp>

#include <wrl/client.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace KSM {
class Device;
}

namespace VTL {
namespace DirectXPool {

// The two buffers an OpenCL frame crosses: the compute side's Direct3D 11 buffer shared with
// OpenCL, and the display's Direct3D 12 buffer wrapped for Direct3D 11 that it is copied into.
// Complete only when both are present.
struct OpenCLInteropBufferBundle {
    std::shared_ptr<DirectX11On12Buffer> on12Buffer;
    std::shared_ptr<DirectX11CLInteropBuffer> interopBuffer;
};

// A pooled interop buffer: a CUDA-mapped shareable buffer (alternative 0) or an OpenCL bundle
// (alternative 1); users test which before taking it out.
using PooledBuffer = boost::variant<std::shared_ptr<DirectXShareableBuffer>, std::shared_ptr<OpenCLInteropBufferBundle>>;

// Makes, destroys and measures the frame display's interop buffers by the framework of the
// key's compute device; other frameworks get none.
class BufferPoolManager {
public:
    // Ordered and compared by size alone: the pool hands out the smallest idle buffer that is
    // large enough.
    struct KeyType {
        std::uint64_t size = 0;
        std::shared_ptr<KSM::Device> computeDevice;
        Microsoft::WRL::ComPtr<ID3D12Device> device;
        Microsoft::WRL::ComPtr<ID3D11On12Device> on12Device; // none for CUDA

        friend bool operator<(const KeyType& a, const KeyType& b) { return a.size < b.size; }
        friend bool operator==(const KeyType& a, const KeyType& b) { return a.size == b.size; }
        friend bool operator!=(const KeyType& a, const KeyType& b) { return !(a == b); }
    };
    using ItemType = PooledBuffer;

    PooledBuffer* Create(const KeyType& key);
    void Destroy(PooledBuffer* buffer);
    std::uint64_t GetSize(const KeyType& key) { return key.size; }
};

using BufferPool = FixedSizePool<BufferPoolManager, std::less<BufferPoolManager::KeyType>, 6>;

// A pooled interop buffer of at least size bytes for the compute device; empty when none can be
// had. A failed creation asks the device's surfaces to free size bytes and tries again, at most
// twice, stopping once nothing was freed. The OpenCL route passes the Direct3D 11-on-12 device,
// the CUDA route none.
BufferPool::ItemReference AcquireBuffer(const std::shared_ptr<KSM::Device>& computeDevice,
                                        const Microsoft::WRL::ComPtr<ID3D11On12Device>& on12Device,
                                        const Microsoft::WRL::ComPtr<ID3D12Device>& device,
                                        const std::shared_ptr<BufferPool>& pool, std::uint64_t size);

} // namespace DirectXPool
} // namespace VTL
