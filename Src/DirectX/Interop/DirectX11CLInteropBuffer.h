#pragma once
#include "Vistrel/ResultCodes.h"

#include "qivcore/allocator.h"

#include <d3d11_1.h>
#include <wrl/client.h>

#include <cstdint>
#include <memory>

struct _cl_mem;

namespace KSM {
class Device;
}

namespace VTL {

// A Direct3D 11 buffer made on the Direct3D 11 device that an OpenCL device shares through,
// turned into OpenCL memory, and opened through its DXGI shared handle on the display's
// Direct3D 11 device. One display device is remembered at a time.
class DirectX11CLInteropBuffer {
public:
    // Made by CreateDirectX11CLInteropBuffer, which then makes the OpenCL memory.
    DirectX11CLInteropBuffer(std::shared_ptr<KSM::Device> computeDevice,
                             Microsoft::WRL::ComPtr<ID3D11Device1> computeD3D11Device,
                             Microsoft::WRL::ComPtr<ID3D11Buffer> computeBuffer);
    DirectX11CLInteropBuffer(const DirectX11CLInteropBuffer&) = delete;
    DirectX11CLInteropBuffer& operator=(const DirectX11CLInteropBuffer&) = delete;
    virtual ~DirectX11CLInteropBuffer();

    ResultCode CreateCLMemory();
    // Not retained.
    _cl_mem* GetCLMemory() const { return clMemory_; }
    // The compute buffer opened on displayDevice; empty on failure (traced).
    Microsoft::WRL::ComPtr<ID3D11Buffer> GetDisplayBuffer(const Microsoft::WRL::ComPtr<ID3D11Device>& displayDevice);
    ResultCode OpenOnDisplayDevice(const Microsoft::WRL::ComPtr<ID3D11Device>& displayDevice);
    Microsoft::WRL::ComPtr<ID3D11Buffer> GetD3D11Buffer() const { return computeBuffer_; }

private:
    std::shared_ptr<KSM::Device> computeDevice_;
    Microsoft::WRL::ComPtr<ID3D11Device1> computeD3D11Device_;
    Microsoft::WRL::ComPtr<ID3D11Buffer> computeBuffer_;
    Microsoft::WRL::ComPtr<ID3D11Device> displayDevice_;
    Microsoft::WRL::ComPtr<ID3D11Buffer> displayBuffer_;
    _cl_mem* clMemory_ = nullptr;
};

// Empty on failure (traced). Sizes that do not fit the 32-bit byte width of a Direct3D 11 buffer
// are refused.
qivcore::allocator::UniquePtr<DirectX11CLInteropBuffer> CreateDirectX11CLInteropBuffer(
    const std::shared_ptr<KSM::Device>& computeDevice, std::uint64_t size);

} // namespace VTL
