/*
 * Plays the 11-on-12 device for tests by recording what it was asked and creating ordinary
 * Direct3D 11 objects on device_. The public fields steer it: set wrapping, refusal and
 * answersD3D11 first, make the calls, then read the counters and the last arguments. These fields
 * are plain, without locks, so one thread at a time should use them.
 */
#include "StandInD3D11On12Device.h"

#include "DirectX/Device/D3D12StructGetters.h"

namespace VTLTest {

using Microsoft::WRL::ComPtr;

HRESULT StandInD3D11On12Device::QueryInterface(REFIID riid, void** object)
{
    if (riid == __uuidof(IUnknown) || riid == __uuidof(ID3D11On12Device)) {
        *object = static_cast<ID3D11On12Device*>(this);
        AddRef();
        return S_OK;
    }
    if (!answersD3D11) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The real device adds the reference and returns its own pointer, so queries made on that
    // pointer no longer pass through here.
    return device_->QueryInterface(riid, object);
}

HRESULT StandInD3D11On12Device::CreateWrappedResource(IUnknown* resource, const D3D11_RESOURCE_FLAGS* flags,
                                                      D3D12_RESOURCE_STATES in, D3D12_RESOURCE_STATES out,
                                                      REFIID riid, void** wrapped)
{
    ++wrappings;
    // Kept as a bare pointer without a reference: good for comparing, not for calling once the
    // caller has released the resource.
    wrappedFrom = resource;
    // Null flags are recorded as 0xFF in each field, so a test can tell them from flags that were
    // given as zeros.
    flagsGiven = flags ? *flags : D3D11_RESOURCE_FLAGS{0xFF, 0xFF, 0xFF, 0xFF};
    inState = in;
    outState = out;
    // Cleared before anything can fail, so a refused call never leaves the previous object behind.
    lastWrapped.Reset();
    HRESULT hr = refusal;
    if (wrapping == Wrapping::AsBuffer) {
        D3D11_BUFFER_DESC description{};
        description.ByteWidth = 256;
        description.Usage = D3D11_USAGE_DEFAULT;
        description.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        ComPtr<ID3D11Buffer> buffer;
        hr = device_->CreateBuffer(&description, nullptr, &buffer);
        lastWrapped = buffer;
    } else if (wrapping == Wrapping::AsTexture) {
        ComPtr<ID3D12Resource> resource12;
        // A null resource gives E_POINTER here, and an object that is no Direct3D 12 resource
        // gives its own failure; both skip the creation.
        hr = resource ? resource->QueryInterface(IID_PPV_ARGS(&resource12)) : E_POINTER;
        if (SUCCEEDED(hr)) {
            const D3D12_RESOURCE_DESC source = VTL::GetResourceDesc(resource12.Get());
            D3D11_TEXTURE2D_DESC description{};
            // Direct3D 12 stores the width in 64 bits and Direct3D 11 in 32, hence the cast.
            description.Width = static_cast<UINT>(source.Width);
            description.Height = source.Height;
            description.MipLevels = source.MipLevels;
            description.ArraySize = source.DepthOrArraySize;
            description.Format = source.Format;
            description.SampleDesc = source.SampleDesc;
            description.Usage = D3D11_USAGE_DEFAULT;
            description.BindFlags = flags ? flags->BindFlags : 0;
            ComPtr<ID3D11Texture2D> texture;
            hr = device_->CreateTexture2D(&description, nullptr, &texture);
            lastWrapped = texture;
        }
    }
    if (FAILED(hr))
        return hr;
    return lastWrapped->QueryInterface(riid, wrapped);
}

void StandInD3D11On12Device::AcquireWrappedResources(ID3D11Resource* const*, UINT count)
{
    ++acquisitions;
    acquired += static_cast<int>(count);
}

void StandInD3D11On12Device::ReleaseWrappedResources(ID3D11Resource* const*, UINT count)
{
    // Counts calls, not resources. With acquired at 1, releasing 2 adds one to unmatchedReleases
    // and leaves acquired at 1.
    if (acquired < static_cast<int>(count))
        ++unmatchedReleases;
    else
        acquired -= static_cast<int>(count);
}

ComPtr<StandInD3D11On12Device> MakeStandIn(const ComPtr<ID3D11Device>& device)
{
    ComPtr<StandInD3D11On12Device> standIn;
    // references_ starts at 1, and Attach takes over that reference. Assigning the raw pointer
    // would add a second one that nobody releases.
    standIn.Attach(new StandInD3D11On12Device(device));
    return standIn;
}

} // namespace VTLTest
