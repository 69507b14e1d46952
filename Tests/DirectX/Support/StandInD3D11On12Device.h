#pragma once
// A Direct3D 11-on-12 device over a real Direct3D 11 device, for the runtimes (Wine's) that have
// none: it answers that device's interfaces (unless told not to) and wraps a Direct3D 12 resource
// as a new Direct3D 11 buffer or as a Direct3D 11 texture of the resource's size and format, or
// refuses as Wine would. The wrapped objects share no memory with the Direct3D 12 resource: what
// Direct3D 11 draws is read back from lastWrapped.
#include "DirectX/Device/D3D12Headers.h"

#include <d3d11.h>
#include <d3d11on12.h>

#include <wrl/client.h>

#include <atomic>

namespace VTLTest {

class StandInD3D11On12Device : public ID3D11On12Device {
public:
    enum class Wrapping { Refused, AsBuffer, AsTexture };

    explicit StandInD3D11On12Device(Microsoft::WRL::ComPtr<ID3D11Device> device) : device_(std::move(device)) {}
    virtual ~StandInD3D11On12Device() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE CreateWrappedResource(IUnknown* resource, const D3D11_RESOURCE_FLAGS* flags,
                                                    D3D12_RESOURCE_STATES in, D3D12_RESOURCE_STATES out, REFIID riid,
                                                    void** wrapped) override;
    void STDMETHODCALLTYPE ReleaseWrappedResources(ID3D11Resource* const* resources, UINT count) override;
    void STDMETHODCALLTYPE AcquireWrappedResources(ID3D11Resource* const* resources, UINT count) override;

    bool answersD3D11 = true;
    Wrapping wrapping = Wrapping::Refused;
    // What a refused wrapping answers.
    HRESULT refusal = E_NOTIMPL;

    // The last wrapping asked for.
    IUnknown* wrappedFrom = nullptr;
    D3D11_RESOURCE_FLAGS flagsGiven{};
    D3D12_RESOURCE_STATES inState{};
    D3D12_RESOURCE_STATES outState{};
    Microsoft::WRL::ComPtr<ID3D11Resource> lastWrapped;

    int wrappings = 0;
    // Resources acquired and not yet released, and the releases of resources never acquired.
    int acquired = 0;
    int unmatchedReleases = 0;
    int acquisitions = 0;

private:
    Microsoft::WRL::ComPtr<ID3D11Device> device_;
    std::atomic<ULONG> references_{1};
};

Microsoft::WRL::ComPtr<StandInD3D11On12Device> MakeStandIn(const Microsoft::WRL::ComPtr<ID3D11Device>& device);

} // namespace VTLTest
