/*
 * Wraps a DXGI swap chain, factory and output so that tests can watch and steer presentation code
 * that still runs on Wine. A test sets the public fields before the call they are meant for, and
 * reads the counters or copied lists after it. With nothing set, calls go on to the wrapped
 * object, inner_. The factory is the way in: the swap chains it makes for a window are recording
 * ones, and the latest stays reachable through it. The output stands apart from both and changes
 * nothing but its descriptions.
 */
#pragma once
// DXGI objects that forward to Wine's real ones, record what the swap chain asks of them and
// answer on demand what Wine cannot (a stale factory, a full-screen state, an HDR colour space,
// HDR metadata) or fails to do on a working system (a refused present, resize or buffer).
#include "ComForwarding.h"

#include <dxgi1_6.h>
#include <wrl/client.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace VTLTest {

// One SetHDRMetaData call.
struct MetadataCall {
    // Type and size are kept as they were passed, so a call that clears the metadata (NONE, 0,
    // null) can be told from one that sent HDR10 values.
    DXGI_HDR_METADATA_TYPE type = DXGI_HDR_METADATA_TYPE_NONE;
    UINT size = 0;
    // Filled when the type is HDR10, the pointer is not null and the size is exactly that of the
    // structure; empty otherwise, so check it before reading the values.
    std::optional<DXGI_HDR_METADATA_HDR10> hdr10;
};

// A swap chain over Wine's: presents, resizes and metadata are recorded; each answer below,
// when set, replaces Wine's.
class RecordingSwapChain : public ComForwarding<IDXGISwapChain4> {
public:
    using ComForwarding::ComForwarding;

    // The (interval, flags) of every present, in order.
    std::vector<std::pair<UINT, UINT>> Presents() const;
    // A copy in call order, with the calls that were answered by a failure included.
    std::vector<MetadataCall> MetadataCalls() const;

    // The failure fields are tested with FAILED, so S_OK lets Wine answer and so does any other
    // success code: DXGI_STATUS_OCCLUDED here would still send the present to Wine, while
    // DXGI_ERROR_DEVICE_REMOVED is returned without asking it. A failure stays in force until the
    // test sets the field back to S_OK.
    std::atomic<HRESULT> presentFailure{S_OK};
    // A resize refused this way does not reach Wine, so the real buffers keep their size and
    // count.
    std::atomic<HRESULT> resizeFailure{S_OK};
    // Separate from resizeFailure, so a test can let a resize succeed and make the fetching of the
    // new buffers fail. It applies to whichever index is asked for.
    std::atomic<HRESULT> getBufferFailure{S_OK};
    // Checked before claimColorSpaceSupport, so with both set the check fails.
    std::atomic<HRESULT> checkColorSpaceFailure{S_OK};
    // This and the two counters below go up on entry, so calls that are then refused count too.
    // Resizes through ResizeBuffers1 are not included.
    std::atomic<int> resizeCalls{0};
    std::atomic<int> colorSpaceChecks{0};
    // Also counts the sets that acceptColorSpaceSets answers; as those do not reach Wine, this is
    // the one trace they leave.
    std::atomic<int> colorSpaceSets{0};
    // Changes GetFullscreenState alone, which then answers TRUE with no output. GetDesc,
    // GetFullscreenDesc and SetFullscreenState still go to Wine, so their idea of the state can
    // differ.
    std::atomic<bool> reportFullScreen{false};
    // The check answers present support for every colour space.
    std::atomic<bool> claimColorSpaceSupport{false};
    // Every colour space is set without reaching Wine, which refuses all but sRGB.
    std::atomic<bool> acceptColorSpaceSets{false};
    // The metadata and background-colour answers; unset lets Wine answer (E_NOTIMPL for both).
    std::optional<HRESULT> metadataAnswer;
    // Optional, unlike the failure fields, because S_OK is an answer of its own here: set to S_OK,
    // the call succeeds although Wine was not asked.
    std::optional<HRESULT> backgroundAnswer;
    // The colour of the latest SetBackgroundColor, kept whatever the call answered. Empty until
    // the first call, which tells no colour at all from black.
    std::optional<DXGI_RGBA> lastBackground;

    // A refused present does not reach Wine, so the real swap chain does not move on to its next
    // back buffer, though the call is in Presents().
    HRESULT STDMETHODCALLTYPE Present(UINT sync_interval, UINT flags) override;
    HRESULT STDMETHODCALLTYPE ResizeBuffers(UINT buffer_count, UINT width, UINT height, DXGI_FORMAT format, UINT flags) override;
    // With getBufferFailure set, surface is not written, so the caller has to go by the result and
    // not by the pointer.
    HRESULT STDMETHODCALLTYPE GetBuffer(UINT buffer_idx, REFIID riid, void **surface) override;
    HRESULT STDMETHODCALLTYPE GetFullscreenState(WINBOOL *fullscreen, IDXGIOutput **target) override;
    HRESULT STDMETHODCALLTYPE SetBackgroundColor(const DXGI_RGBA *pColor) override;
    // The claimed support is the present flag alone, without the overlay flag. On a set failure
    // the support value is left unwritten.
    HRESULT STDMETHODCALLTYPE CheckColorSpaceSupport(DXGI_COLOR_SPACE_TYPE colour_space, UINT *colour_space_support) override;
    // When the set is accepted here, Wine's swap chain keeps the colour space it had, so the
    // pixels on the screen do not show the change.
    HRESULT STDMETHODCALLTYPE SetColorSpace1(DXGI_COLOR_SPACE_TYPE colour_space) override;
    // The call is recorded first and answered afterwards, from metadataAnswer if that is set and
    // by Wine if not.
    HRESULT STDMETHODCALLTYPE SetHDRMetaData(DXGI_HDR_METADATA_TYPE type, UINT size, void *metadata) override;

    // IDXGIObject
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, UINT data_size, const void *data) override { return inner_->SetPrivateData(guid, data_size, data); }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID guid, const IUnknown *object) override { return inner_->SetPrivateDataInterface(guid, object); }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, UINT *data_size, void *data) override { return inner_->GetPrivateData(guid, data_size, data); }
    // Answers with Wine's parent. A factory fetched this way is not the RecordingFactory, and the
    // swap chains it makes are not recorded.
    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void **parent) override { return inner_->GetParent(riid, parent); }
    // IDXGIDeviceSubObject
    HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void **device) override { return inner_->GetDevice(riid, device); }
    // IDXGISwapChain
    HRESULT STDMETHODCALLTYPE SetFullscreenState(WINBOOL fullscreen, IDXGIOutput *target) override { return inner_->SetFullscreenState(fullscreen, target); }
    HRESULT STDMETHODCALLTYPE GetDesc(DXGI_SWAP_CHAIN_DESC *desc) override { return inner_->GetDesc(desc); }
    HRESULT STDMETHODCALLTYPE ResizeTarget(const DXGI_MODE_DESC *target_mode_desc) override { return inner_->ResizeTarget(target_mode_desc); }
    // The output is Wine's own and not a ScriptedOutput, so it carries none of a test's
    // descriptions.
    HRESULT STDMETHODCALLTYPE GetContainingOutput(IDXGIOutput **output) override { return inner_->GetContainingOutput(output); }
    HRESULT STDMETHODCALLTYPE GetFrameStatistics(DXGI_FRAME_STATISTICS *stats) override { return inner_->GetFrameStatistics(stats); }
    // This is Wine's count, which knows nothing of presents refused by presentFailure; use
    // Presents() to count the attempts.
    HRESULT STDMETHODCALLTYPE GetLastPresentCount(UINT *last_present_count) override { return inner_->GetLastPresentCount(last_present_count); }
    // IDXGISwapChain1
    HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_SWAP_CHAIN_DESC1 *pDesc) override { return inner_->GetDesc1(pDesc); }
    HRESULT STDMETHODCALLTYPE GetFullscreenDesc(DXGI_SWAP_CHAIN_FULLSCREEN_DESC *pDesc) override { return inner_->GetFullscreenDesc(pDesc); }
    HRESULT STDMETHODCALLTYPE GetHwnd(HWND *pHwnd) override { return inner_->GetHwnd(pHwnd); }
    HRESULT STDMETHODCALLTYPE GetCoreWindow(REFIID refiid, void **ppUnk) override { return inner_->GetCoreWindow(refiid, ppUnk); }
    // Goes straight to Wine: such a present is missing from Presents(), and presentFailure does
    // not stop it.
    HRESULT STDMETHODCALLTYPE Present1(UINT SyncInterval, UINT PresentFlags, const DXGI_PRESENT_PARAMETERS *pPresentParameters) override { return inner_->Present1(SyncInterval, PresentFlags, pPresentParameters); }
    WINBOOL STDMETHODCALLTYPE IsTemporaryMonoSupported() override { return inner_->IsTemporaryMonoSupported(); }
    HRESULT STDMETHODCALLTYPE GetRestrictToOutput(IDXGIOutput **ppRestrictToOutput) override { return inner_->GetRestrictToOutput(ppRestrictToOutput); }
    // Reads Wine's colour. One that backgroundAnswer kept from Wine is found in lastBackground
    // instead.
    HRESULT STDMETHODCALLTYPE GetBackgroundColor(DXGI_RGBA *pColor) override { return inner_->GetBackgroundColor(pColor); }
    HRESULT STDMETHODCALLTYPE SetRotation(DXGI_MODE_ROTATION Rotation) override { return inner_->SetRotation(Rotation); }
    HRESULT STDMETHODCALLTYPE GetRotation(DXGI_MODE_ROTATION *pRotation) override { return inner_->GetRotation(pRotation); }
    // IDXGISwapChain2
    HRESULT STDMETHODCALLTYPE SetSourceSize(UINT width, UINT height) override { return inner_->SetSourceSize(width, height); }
    HRESULT STDMETHODCALLTYPE GetSourceSize(UINT *width, UINT *height) override { return inner_->GetSourceSize(width, height); }
    HRESULT STDMETHODCALLTYPE SetMaximumFrameLatency(UINT max_latency) override { return inner_->SetMaximumFrameLatency(max_latency); }
    HRESULT STDMETHODCALLTYPE GetMaximumFrameLatency(UINT *max_latency) override { return inner_->GetMaximumFrameLatency(max_latency); }
    HANDLE STDMETHODCALLTYPE GetFrameLatencyWaitableObject() override { return inner_->GetFrameLatencyWaitableObject(); }
    HRESULT STDMETHODCALLTYPE SetMatrixTransform(const DXGI_MATRIX_3X2_F *matrix) override { return inner_->SetMatrixTransform(matrix); }
    HRESULT STDMETHODCALLTYPE GetMatrixTransform(DXGI_MATRIX_3X2_F *matrix) override { return inner_->GetMatrixTransform(matrix); }
    // IDXGISwapChain3
    UINT STDMETHODCALLTYPE GetCurrentBackBufferIndex() override { return inner_->GetCurrentBackBufferIndex(); }
    // Goes straight to Wine, without resizeFailure and without adding to resizeCalls.
    HRESULT STDMETHODCALLTYPE ResizeBuffers1(UINT buffer_count, UINT width, UINT height, DXGI_FORMAT format, UINT flags, const UINT *node_mask, IUnknown *const *present_queue) override { return inner_->ResizeBuffers1(buffer_count, width, height, format, flags, node_mask, present_queue); }
    // IDXGISwapChain4

protected:
    // True for IDXGISwapChain4 and the interfaces it derives from, down to IUnknown. They form a
    // single line of inheritance, so one object pointer serves for all of them. The list has to
    // match the base interface: an id belongs here if its methods are implemented above.
    bool IsOwnInterface(REFIID riid) const override
    {
        return riid == __uuidof(IUnknown) || riid == __uuidof(IDXGIObject) || riid == __uuidof(IDXGIDeviceSubObject) ||
               riid == __uuidof(IDXGISwapChain) || riid == __uuidof(IDXGISwapChain1) ||
               riid == __uuidof(IDXGISwapChain2) || riid == __uuidof(IDXGISwapChain3) ||
               riid == __uuidof(IDXGISwapChain4);
    }

private:
    // Mutable so that the const readers can lock it. It is held while the lists are extended or
    // copied, and not across a call to Wine.
    mutable std::mutex mutex_;
    // Nothing empties the two lists, so they grow for the life of the swap chain. To look at one
    // step of a test, compare with the size before it.
    std::vector<std::pair<UINT, UINT>> presents_;
    std::vector<MetadataCall> metadataCalls_;
};

// A factory over Wine's whose swap chains are RecordingSwapChains.
class RecordingFactory : public ComForwarding<IDXGIFactory4> {
public:
    using ComForwarding::ComForwarding;

    // True makes IsCurrent answer FALSE, as a real factory does once the adapters have changed.
    // False does not claim the opposite: Wine is asked.
    std::atomic<bool> reportStale{false};
    // A creation refused here leaves swapChainsCreated and lastSwapChain as they were, because
    // both change after Wine has succeeded.
    std::atomic<HRESULT> createFailure{S_OK};
    // Refuses MakeWindowAssociation alone, so the swap chain can be created well and the step
    // after it still fail.
    std::atomic<HRESULT> associationFailure{S_OK};
    // Counts successes, unlike resizeCalls, which counts attempts. It covers
    // CreateSwapChainForHwnd and not the other ways to create a swap chain.
    std::atomic<int> swapChainsCreated{0};
    // The last swap chain it made.
    Microsoft::WRL::ComPtr<RecordingSwapChain> lastSwapChain;

    WINBOOL STDMETHODCALLTYPE IsCurrent() override;
    // Asks Wine for the real swap chain, wraps it and gives the caller the wrapper. On a failure
    // ppSwapChain is not written. As lastSwapChain holds a reference too, the swap chain for a
    // window lives on after its user lets go, until the next creation, a reset of that field or
    // the end of the factory.
    HRESULT STDMETHODCALLTYPE CreateSwapChainForHwnd(IUnknown *pDevice, HWND hWnd, const DXGI_SWAP_CHAIN_DESC1 *pDesc, const DXGI_SWAP_CHAIN_FULLSCREEN_DESC *pFullscreenDesc, IDXGIOutput *pRestrictToOutput, IDXGISwapChain1 **ppSwapChain) override;
    HRESULT STDMETHODCALLTYPE MakeWindowAssociation(HWND window, UINT flags) override;

    // IDXGIObject
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, UINT data_size, const void *data) override { return inner_->SetPrivateData(guid, data_size, data); }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID guid, const IUnknown *object) override { return inner_->SetPrivateDataInterface(guid, object); }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, UINT *data_size, void *data) override { return inner_->GetPrivateData(guid, data_size, data); }
    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void **parent) override { return inner_->GetParent(riid, parent); }
    // IDXGIFactory
    HRESULT STDMETHODCALLTYPE EnumAdapters(UINT adapter_idx, IDXGIAdapter **adapter) override { return inner_->EnumAdapters(adapter_idx, adapter); }
    HRESULT STDMETHODCALLTYPE GetWindowAssociation(HWND *window) override { return inner_->GetWindowAssociation(window); }
    // Hands out Wine's swap chain unwrapped: createFailure has no effect on it, and neither
    // swapChainsCreated nor lastSwapChain shows it. The same goes for the core window and
    // composition variants below.
    HRESULT STDMETHODCALLTYPE CreateSwapChain(IUnknown *device, DXGI_SWAP_CHAIN_DESC *desc, IDXGISwapChain **swapchain) override { return inner_->CreateSwapChain(device, desc, swapchain); }
    HRESULT STDMETHODCALLTYPE CreateSoftwareAdapter(HMODULE swrast, IDXGIAdapter **adapter) override { return inner_->CreateSoftwareAdapter(swrast, adapter); }
    // IDXGIFactory1
    HRESULT STDMETHODCALLTYPE EnumAdapters1(UINT Adapter, IDXGIAdapter1 **ppAdapter) override { return inner_->EnumAdapters1(Adapter, ppAdapter); }
    // IDXGIFactory2
    WINBOOL STDMETHODCALLTYPE IsWindowedStereoEnabled() override { return inner_->IsWindowedStereoEnabled(); }
    HRESULT STDMETHODCALLTYPE CreateSwapChainForCoreWindow(IUnknown *pDevice, IUnknown *pWindow, const DXGI_SWAP_CHAIN_DESC1 *pDesc, IDXGIOutput *pRestrictToOutput, IDXGISwapChain1 **ppSwapChain) override { return inner_->CreateSwapChainForCoreWindow(pDevice, pWindow, pDesc, pRestrictToOutput, ppSwapChain); }
    HRESULT STDMETHODCALLTYPE GetSharedResourceAdapterLuid(HANDLE hResource, LUID *pLuid) override { return inner_->GetSharedResourceAdapterLuid(hResource, pLuid); }
    HRESULT STDMETHODCALLTYPE RegisterStereoStatusWindow(HWND WindowHandle, UINT wMsg, DWORD *pdwCookie) override { return inner_->RegisterStereoStatusWindow(WindowHandle, wMsg, pdwCookie); }
    HRESULT STDMETHODCALLTYPE RegisterStereoStatusEvent(HANDLE hEvent, DWORD *pdwCookie) override { return inner_->RegisterStereoStatusEvent(hEvent, pdwCookie); }
    void STDMETHODCALLTYPE UnregisterStereoStatus(DWORD dwCookie) override { inner_->UnregisterStereoStatus(dwCookie); }
    HRESULT STDMETHODCALLTYPE RegisterOcclusionStatusWindow(HWND WindowHandle, UINT wMsg, DWORD *pdwCookie) override { return inner_->RegisterOcclusionStatusWindow(WindowHandle, wMsg, pdwCookie); }
    HRESULT STDMETHODCALLTYPE RegisterOcclusionStatusEvent(HANDLE hEvent, DWORD *pdwCookie) override { return inner_->RegisterOcclusionStatusEvent(hEvent, pdwCookie); }
    void STDMETHODCALLTYPE UnregisterOcclusionStatus(DWORD dwCookie) override { inner_->UnregisterOcclusionStatus(dwCookie); }
    HRESULT STDMETHODCALLTYPE CreateSwapChainForComposition(IUnknown *pDevice, const DXGI_SWAP_CHAIN_DESC1 *pDesc, IDXGIOutput *pRestrictToOutput, IDXGISwapChain1 **ppSwapChain) override { return inner_->CreateSwapChainForComposition(pDevice, pDesc, pRestrictToOutput, ppSwapChain); }
    // IDXGIFactory3
    UINT STDMETHODCALLTYPE GetCreationFlags() override { return inner_->GetCreationFlags(); }
    // IDXGIFactory4
    HRESULT STDMETHODCALLTYPE EnumAdapterByLuid(LUID luid, REFIID iid, void **adapter) override { return inner_->EnumAdapterByLuid(luid, iid, adapter); }
    // The adapters this factory gives out are Wine's, so the outputs listed through them are real
    // ones; a ScriptedOutput has to be made by the test itself.
    HRESULT STDMETHODCALLTYPE EnumWarpAdapter(REFIID iid, void **adapter) override { return inner_->EnumWarpAdapter(iid, adapter); }

protected:
    // True up to IDXGIFactory4, the interface this class implements. IDXGIFactory5 and later are
    // left out because their added methods, such as CheckFeatureSupport, do not exist here.
    bool IsOwnInterface(REFIID riid) const override
    {
        return riid == __uuidof(IUnknown) || riid == __uuidof(IDXGIObject) || riid == __uuidof(IDXGIFactory) ||
               riid == __uuidof(IDXGIFactory1) || riid == __uuidof(IDXGIFactory2) ||
               riid == __uuidof(IDXGIFactory3) || riid == __uuidof(IDXGIFactory4);
    }
};

// An output over Wine's whose description is the test's: Wine answers no luminance and no
// primaries.
class ScriptedOutput : public ComForwarding<IDXGIOutput6> {
public:
    using ComForwarding::ComForwarding;

    // Fails GetDesc1 before Wine is asked, which leaves the caller's structure unwritten. GetDesc
    // has its own failure below, so one can fail while the other works.
    std::atomic<HRESULT> descriptionFailure{S_OK};
    // Replaces Wine's primaries, white point and luminances when set.
    std::optional<DXGI_OUTPUT_DESC1> description;
    // Replace Wine's colour space (always sRGB) and bits per colour (0) when set.
    std::optional<DXGI_COLOR_SPACE_TYPE> colorSpace;
    // Works on its own: set to 10 with nothing else set, GetDesc1 reports 10 bits and leaves the
    // other values as Wine gave them.
    std::optional<UINT> bitsPerColor;
    // The plain description, which the display-path queries start from: its failure and calls.
    std::atomic<HRESULT> plainDescriptionFailure{S_OK};
    // Goes up for refused calls too, so a test can see that the query was tried.
    std::atomic<int> plainDescriptionCalls{0};

    // Wine fills the structure first, so the device name, desktop rectangle and monitor handle
    // stay real beneath the overrides. If Wine fails, its result is returned and no override is
    // applied.
    HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_OUTPUT_DESC1 *pDesc) override;

    // IDXGIObject
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, UINT data_size, const void *data) override { return inner_->SetPrivateData(guid, data_size, data); }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID guid, const IUnknown *object) override { return inner_->SetPrivateDataInterface(guid, object); }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, UINT *data_size, void *data) override { return inner_->GetPrivateData(guid, data_size, data); }
    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void **parent) override { return inner_->GetParent(riid, parent); }
    // IDXGIOutput
    HRESULT STDMETHODCALLTYPE GetDesc(DXGI_OUTPUT_DESC *desc) override;
    HRESULT STDMETHODCALLTYPE GetDisplayModeList(DXGI_FORMAT format, UINT flags, UINT *mode_count, DXGI_MODE_DESC *desc) override { return inner_->GetDisplayModeList(format, flags, mode_count, desc); }
    HRESULT STDMETHODCALLTYPE FindClosestMatchingMode(const DXGI_MODE_DESC *mode, DXGI_MODE_DESC *closest_match, IUnknown *device) override { return inner_->FindClosestMatchingMode(mode, closest_match, device); }
    HRESULT STDMETHODCALLTYPE WaitForVBlank() override { return inner_->WaitForVBlank(); }
    HRESULT STDMETHODCALLTYPE TakeOwnership(IUnknown *device, WINBOOL exclusive) override { return inner_->TakeOwnership(device, exclusive); }
    void STDMETHODCALLTYPE ReleaseOwnership() override { inner_->ReleaseOwnership(); }
    HRESULT STDMETHODCALLTYPE GetGammaControlCapabilities(DXGI_GAMMA_CONTROL_CAPABILITIES *gamma_caps) override { return inner_->GetGammaControlCapabilities(gamma_caps); }
    HRESULT STDMETHODCALLTYPE SetGammaControl(const DXGI_GAMMA_CONTROL *gamma_control) override { return inner_->SetGammaControl(gamma_control); }
    HRESULT STDMETHODCALLTYPE GetGammaControl(DXGI_GAMMA_CONTROL *gamma_control) override { return inner_->GetGammaControl(gamma_control); }
    HRESULT STDMETHODCALLTYPE SetDisplaySurface(IDXGISurface *surface) override { return inner_->SetDisplaySurface(surface); }
    HRESULT STDMETHODCALLTYPE GetDisplaySurfaceData(IDXGISurface *surface) override { return inner_->GetDisplaySurfaceData(surface); }
    HRESULT STDMETHODCALLTYPE GetFrameStatistics(DXGI_FRAME_STATISTICS *stats) override { return inner_->GetFrameStatistics(stats); }
    // IDXGIOutput1
    HRESULT STDMETHODCALLTYPE GetDisplayModeList1(DXGI_FORMAT enum_format, UINT flags, UINT *num_modes, DXGI_MODE_DESC1 *desc) override { return inner_->GetDisplayModeList1(enum_format, flags, num_modes, desc); }
    HRESULT STDMETHODCALLTYPE FindClosestMatchingMode1(const DXGI_MODE_DESC1 *mode_to_match, DXGI_MODE_DESC1 *closest_match, IUnknown *concerned_device) override { return inner_->FindClosestMatchingMode1(mode_to_match, closest_match, concerned_device); }
    HRESULT STDMETHODCALLTYPE GetDisplaySurfaceData1(IDXGIResource *destination) override { return inner_->GetDisplaySurfaceData1(destination); }
    HRESULT STDMETHODCALLTYPE DuplicateOutput(IUnknown *device, IDXGIOutputDuplication **output_duplication) override { return inner_->DuplicateOutput(device, output_duplication); }
    // IDXGIOutput2
    WINBOOL STDMETHODCALLTYPE SupportsOverlays() override { return inner_->SupportsOverlays(); }
    // IDXGIOutput3
    HRESULT STDMETHODCALLTYPE CheckOverlaySupport(DXGI_FORMAT enum_format, IUnknown *concerned_device, UINT *flags) override { return inner_->CheckOverlaySupport(enum_format, concerned_device, flags); }
    // IDXGIOutput4
    HRESULT STDMETHODCALLTYPE CheckOverlayColorSpaceSupport(DXGI_FORMAT format, DXGI_COLOR_SPACE_TYPE colour_space, IUnknown *device, UINT *flags) override { return inner_->CheckOverlayColorSpaceSupport(format, colour_space, device, flags); }
    // IDXGIOutput5
    HRESULT STDMETHODCALLTYPE DuplicateOutput1(IUnknown *device, UINT flags, UINT format_count, const DXGI_FORMAT *formats, IDXGIOutputDuplication **duplication) override { return inner_->DuplicateOutput1(device, flags, format_count, formats, duplication); }
    // IDXGIOutput6
    HRESULT STDMETHODCALLTYPE CheckHardwareCompositionSupport(UINT *flags) override { return inner_->CheckHardwareCompositionSupport(flags); }

protected:
    // True for IDXGIOutput6 and the line of interfaces beneath it. Code that asks an older output
    // for IDXGIOutput6 to read GetDesc1 depends on that id being in the list.
    bool IsOwnInterface(REFIID riid) const override
    {
        return riid == __uuidof(IUnknown) || riid == __uuidof(IDXGIObject) || riid == __uuidof(IDXGIOutput) ||
               riid == __uuidof(IDXGIOutput1) || riid == __uuidof(IDXGIOutput2) || riid == __uuidof(IDXGIOutput3) ||
               riid == __uuidof(IDXGIOutput4) || riid == __uuidof(IDXGIOutput5) || riid == __uuidof(IDXGIOutput6);
    }
};

} // namespace VTLTest
