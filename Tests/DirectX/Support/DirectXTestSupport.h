#pragma once
#include "DirectX/Device/D3D12Headers.h"

#include <wrl/client.h>

#include <cstdint>
#include <string>
#include <vector>

namespace VTL {
class DirectXCommandQueue;
}

namespace VTLTest {

// The Direct3D 12 device of the first DXGI adapter (Wine's software adapter here), made once.
Microsoft::WRL::ComPtr<ID3D12Device> TestDevice();

// The bytes of a buffer, copied through a read-back buffer on queue. state is the buffer's
// state when called; it is left in COPY_SOURCE.
std::vector<std::uint8_t> ReadBackBuffer(VTL::DirectXCommandQueue& queue, ID3D12Resource* buffer, D3D12_RESOURCE_STATES state);

// Subresource 0 of a 2-D texture, rows packed tightly; left in COPY_SOURCE like ReadBackBuffer.
std::vector<std::uint8_t> ReadBackTexture(VTL::DirectXCommandQueue& queue, ID3D12Resource* texture,
                                          D3D12_RESOURCE_STATES state);

// Captures the traces of the category "Vistrel" (every level) from construction on.
class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    std::vector<std::string> Texts() const;
    // How many messages are exactly text.
    int Count(const std::string& text) const;
    // How many messages begin with prefix.
    int CountStartingWith(const std::string& prefix) const;
};

// A 2-D texture description.
D3D12_RESOURCE_DESC Texture2DDesc(std::uint64_t width, std::uint32_t height, DXGI_FORMAT format,
                                  D3D12_RESOURCE_FLAGS flags = D3D12_RESOURCE_FLAG_NONE, std::uint16_t mipLevels = 1);

// A fence of the test device that nothing signals, for stalling a queue with a GPU-side wait.
Microsoft::WRL::ComPtr<ID3D12Fence> MakeFence();

// The object's reference count, read with an AddRef/Release pair.
ULONG ReferenceCount(IUnknown* object);

} // namespace VTLTest
