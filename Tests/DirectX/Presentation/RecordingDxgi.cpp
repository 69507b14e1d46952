/*
 * Stands between the code under test and Wine's DXGI: the methods note a call where tests want to
 * know of it, give the answer a test has set, and otherwise pass the call on to the wrapped
 * object. The factory wraps the swap chains it makes for a window, which is how presents, resizes
 * and metadata calls come to be noted. The lists of calls are extended and copied under the swap
 * chain's mutex, so they can be read while another thread presents.
 */
#include "RecordingDxgi.h"

namespace VTLTest {

using Microsoft::WRL::ComPtr;

// Hands out a copy, so the caller can walk it without the lock while more presents are added.
std::vector<std::pair<UINT, UINT>> RecordingSwapChain::Presents() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return presents_;
}

std::vector<MetadataCall> RecordingSwapChain::MetadataCalls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return metadataCalls_;
}

HRESULT STDMETHODCALLTYPE RecordingSwapChain::Present(UINT sync_interval, UINT flags)
{
    {
        // The entry is made before the failure check, so a refused present is listed too. The lock
        // ends before Wine is called, so a present that blocks there does not hold up Presents().
        std::lock_guard<std::mutex> lock(mutex_);
        presents_.emplace_back(sync_interval, flags);
    }
    // Read once, so the value tested is the value returned even if a test changes the field in
    // between.
    const HRESULT failure = presentFailure;
    if (FAILED(failure))
        return failure;
    return inner_->Present(sync_interval, flags);
}

HRESULT STDMETHODCALLTYPE RecordingSwapChain::ResizeBuffers(UINT buffer_count, UINT width, UINT height,
                                                            DXGI_FORMAT format, UINT flags)
{
    ++resizeCalls;
    const HRESULT failure = resizeFailure;
    if (FAILED(failure))
        return failure;
    return inner_->ResizeBuffers(buffer_count, width, height, format, flags);
}

HRESULT STDMETHODCALLTYPE RecordingSwapChain::GetBuffer(UINT buffer_idx, REFIID riid, void** surface)
{
    const HRESULT failure = getBufferFailure;
    if (FAILED(failure))
        return failure;
    return inner_->GetBuffer(buffer_idx, riid, surface);
}

HRESULT STDMETHODCALLTYPE RecordingSwapChain::GetFullscreenState(WINBOOL* fullscreen, IDXGIOutput** target)
{
    // Reports full screen without an output, so the caller gets no reference to release. Either
    // pointer may be null.
    if (reportFullScreen) {
        if (fullscreen)
            *fullscreen = TRUE;
        if (target)
            *target = nullptr;
        return S_OK;
    }
    return inner_->GetFullscreenState(fullscreen, target);
}

HRESULT STDMETHODCALLTYPE RecordingSwapChain::SetBackgroundColor(const DXGI_RGBA* pColor)
{
    std::optional<HRESULT> answer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lastBackground = *pColor;
        answer = backgroundAnswer;
    }
    // Tested as an optional and not with FAILED, so a set S_OK also keeps the call from Wine.
    if (answer)
        return *answer;
    return inner_->SetBackgroundColor(pColor);
}

HRESULT STDMETHODCALLTYPE RecordingSwapChain::CheckColorSpaceSupport(DXGI_COLOR_SPACE_TYPE colour_space,
                                                                     UINT* colour_space_support)
{
    ++colorSpaceChecks;
    const HRESULT failure = checkColorSpaceFailure;
    // A set failure wins over the claimed support.
    if (FAILED(failure))
        return failure;
    if (claimColorSpaceSupport) {
        *colour_space_support = DXGI_SWAP_CHAIN_COLOR_SPACE_SUPPORT_FLAG_PRESENT;
        return S_OK;
    }
    return inner_->CheckColorSpaceSupport(colour_space, colour_space_support);
}

HRESULT STDMETHODCALLTYPE RecordingSwapChain::SetColorSpace1(DXGI_COLOR_SPACE_TYPE colour_space)
{
    ++colorSpaceSets;
    if (acceptColorSpaceSets)
        return S_OK;
    return inner_->SetColorSpace1(colour_space);
}

HRESULT STDMETHODCALLTYPE RecordingSwapChain::SetHDRMetaData(DXGI_HDR_METADATA_TYPE type, UINT size, void* metadata)
{
    MetadataCall call;
    call.type = type;
    call.size = size;
    // The values are copied because the memory is the caller's. Another type, a null pointer or a
    // different size leaves hdr10 empty, while the call itself is still recorded.
    if (type == DXGI_HDR_METADATA_TYPE_HDR10 && metadata && size == sizeof(DXGI_HDR_METADATA_HDR10))
        call.hdr10 = *static_cast<const DXGI_HDR_METADATA_HDR10*>(metadata);
    std::optional<HRESULT> answer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        metadataCalls_.push_back(call);
        answer = metadataAnswer;
    }
    if (answer)
        return *answer;
    return inner_->SetHDRMetaData(type, size, metadata);
}

WINBOOL STDMETHODCALLTYPE RecordingFactory::IsCurrent()
{
    if (reportStale)
        return FALSE;
    return inner_->IsCurrent();
}

HRESULT STDMETHODCALLTYPE RecordingFactory::CreateSwapChainForHwnd(IUnknown* pDevice, HWND hWnd,
                                                                   const DXGI_SWAP_CHAIN_DESC1* pDesc,
                                                                   const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* pFullscreenDesc,
                                                                   IDXGIOutput* pRestrictToOutput,
                                                                   IDXGISwapChain1** ppSwapChain)
{
    const HRESULT failure = createFailure;
    if (FAILED(failure))
        return failure;
    ComPtr<IDXGISwapChain1> real;
    const HRESULT hr = inner_->CreateSwapChainForHwnd(pDevice, hWnd, pDesc, pFullscreenDesc, pRestrictToOutput,
                                                      real.GetAddressOf());
    if (FAILED(hr))
        return hr;
    // The wrapper needs an IDXGISwapChain4, so nothing is counted or stored until Wine's object
    // has proved to be one.
    ComPtr<IDXGISwapChain4> real4;
    if (FAILED(real.As(&real4)))
        return E_NOINTERFACE;
    ++swapChainsCreated;
    // Attach adds no reference and lets go of the previous swap chain. The AddRef below is for the
    // pointer given to the caller, so the factory's own reference keeps the object alive after the
    // caller has released it.
    lastSwapChain.Attach(new RecordingSwapChain(real4));
    lastSwapChain->AddRef();
    *ppSwapChain = lastSwapChain.Get();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE RecordingFactory::MakeWindowAssociation(HWND window, UINT flags)
{
    const HRESULT failure = associationFailure;
    if (FAILED(failure))
        return failure;
    return inner_->MakeWindowAssociation(window, flags);
}

HRESULT STDMETHODCALLTYPE ScriptedOutput::GetDesc1(DXGI_OUTPUT_DESC1* pDesc)
{
    const HRESULT failure = descriptionFailure;
    if (FAILED(failure))
        return failure;
    const HRESULT hr = inner_->GetDesc1(pDesc);
    if (FAILED(hr))
        return hr;
    // The overrides are laid over what Wine has filled in. Colour space and bits come from their
    // own fields: the same members inside description are not looked at.
    if (colorSpace)
        pDesc->ColorSpace = *colorSpace;
    if (bitsPerColor)
        pDesc->BitsPerColor = *bitsPerColor;
    if (!description)
        return hr;
    for (int i = 0; i < 2; ++i) {
        pDesc->RedPrimary[i] = description->RedPrimary[i];
        pDesc->GreenPrimary[i] = description->GreenPrimary[i];
        pDesc->BluePrimary[i] = description->BluePrimary[i];
        pDesc->WhitePoint[i] = description->WhitePoint[i];
    }
    pDesc->MinLuminance = description->MinLuminance;
    pDesc->MaxLuminance = description->MaxLuminance;
    pDesc->MaxFullFrameLuminance = description->MaxFullFrameLuminance;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ScriptedOutput::GetDesc(DXGI_OUTPUT_DESC* desc)
{
    // Counted before the failure check, so refused calls count as well.
    ++plainDescriptionCalls;
    const HRESULT failure = plainDescriptionFailure;
    return FAILED(failure) ? failure : inner_->GetDesc(desc);
}

} // namespace VTLTest
