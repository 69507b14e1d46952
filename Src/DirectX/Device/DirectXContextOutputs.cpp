// Which DXGI output shows a window, and that output's colour space, SDR white level and refresh
// rate.
#include "DirectX/Device/DirectXContext.h"
#include "DirectX/Device/DirectXErrors.h"
#include "DirectX/Device/DirectXOutputSelection.h"
#include "DirectX/Device/DirectXTrace.h"

#include "MonitorTable.h"

#include "qivcore/debug.h"
#include "qivcore/dictionary.h"

#include <algorithm>
#include <cwchar>

namespace VTL {

using Microsoft::WRL::ComPtr;

namespace {

// A missing factory counts as stale. DXGI keeps answering from an outdated factory with outdated
// data, so the queries below give up instead of using it.
bool IsCurrent(const ComPtr<IDXGIFactory4>& factory)
{
    return factory && factory->IsCurrent();
}

// Tells a built-in panel from an external monitor. FindDisplayPath uses it to choose between paths
// that share one source.
bool IsEmbeddedTechnology(DISPLAYCONFIG_VIDEO_OUTPUT_TECHNOLOGY technology)
{
    return technology == DISPLAYCONFIG_OUTPUT_TECHNOLOGY_INTERNAL ||
           technology == DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DISPLAYPORT_EMBEDDED ||
           technology == DISPLAYCONFIG_OUTPUT_TECHNOLOGY_UDI_EMBEDDED;
}

// Records the window and the state of the search. The only caller reaches this with no outputs at
// all, hence its index 0 and area -1.
void LeaveNoOutputTrail(const qivcore::geom::RectT<int>& window, std::uint32_t outputIndex, double bestArea,
                        const std::wstring& adapterDescription)
{
    namespace murlo = qivcore::debug::murlo;
    using qivcore::utility::ImmutableString;
    const qivcore::utility::Dictionary trail{
        {ImmutableString::Create(murlo::kCheckpointLevel), murlo::kCheckpointLevel_Warning},
        {ImmutableString::Create(murlo::kCheckpointCategory), "Vistrel_findOutput"},
        {ImmutableString::Create(murlo::kCheckpointName), "No output found"},
        {ImmutableString::Create("gpuAdapter"), adapterDescription},
        {ImmutableString::Create("iterIndex"), static_cast<std::uint64_t>(outputIndex)},
        {ImmutableString::Create("bestIntersectArea"), bestArea},
        {ImmutableString::Create("windowRectLeft"), static_cast<std::int64_t>(window.left)},
        {ImmutableString::Create("windowRectTop"), static_cast<std::int64_t>(window.top)},
        {ImmutableString::Create("windowRectWidth"), static_cast<std::int64_t>(window.width)},
        {ImmutableString::Create("windowRectHeight"), static_cast<std::int64_t>(window.height)},
    };
    murlo::LeaveTrail(trail, {});
}

} // namespace

// Area in pixels shared by an output and a window, with right and bottom edges exclusive. For an
// output of 0,0 to 1920,1080 and a 400 x 300 window at 1800,100 the overlap runs from 1800 to 1920
// and from 100 to 400, so the area is 120 * 300 = 36000.
std::uint64_t OutputOverlapArea(const RECT& output, const qivcore::geom::RectT<int>& window)
{
    const std::int64_t left = std::max<std::int64_t>(output.left, window.left);
    const std::int64_t top = std::max<std::int64_t>(output.top, window.top);
    // The sum is formed in 64 bits, because left + width can exceed the range of int.
    const std::int64_t right = std::min<std::int64_t>(output.right, std::int64_t(window.left) + window.width);
    const std::int64_t bottom = std::min<std::int64_t>(output.bottom, std::int64_t(window.top) + window.height);
    const std::int64_t width = right - left;
    const std::int64_t height = bottom - top;
    // Rectangles that lie apart give negative extents and touching ones give 0. Both must be
    // caught before the casts, since two negative extents would otherwise multiply into a positive
    // area.
    if (width < 1 || height < 1)
        return 0;
    return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
}

// Returns -1 only for an empty list. A window that lies outside every output still gets index 0,
// so it is always assigned to some output.
int FindMostOverlappingIndex(const std::vector<RECT>& outputs, const qivcore::geom::RectT<int>& window)
{
    int best = -1;
    std::uint64_t bestArea = 0;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const std::uint64_t area = OutputOverlapArea(outputs[i], window);
        // The first output is taken even with area 0, and the strict comparison keeps the earlier
        // one on a tie: areas 0, 500, 500 give index 1.
        if (best < 0 || area > bestArea) {
            best = static_cast<int>(i);
            bestArea = area;
        }
    }
    return best;
}

// Copies both pointers under one lock so that they belong together. They are filled in even when
// the result is false, so callers must go by the return value.
bool DirectXContext::GetCurrentAdapterAndFactory(ComPtr<IDXGIAdapter4>& adapter, ComPtr<IDXGIFactory4>& factory) const
{
    {
        std::lock_guard<std::mutex> lock(membersMutex_);
        adapter = adapter_;
        factory = factory_;
    }
    // Asked after the lock is released; the local references keep both objects alive.
    return adapter && IsCurrent(factory);
}

// Picks among the outputs of the context's own adapter only. The caller's output stays as it was
// until a best match is known.
bool DirectXContext::FindMostOverlappingOutput(const qivcore::geom::RectT<int>& windowRect, ComPtr<IDXGIOutput6>& output)
{
    ComPtr<IDXGIAdapter4> adapter;
    ComPtr<IDXGIFactory4> factory;
    if (!GetCurrentAdapterAndFactory(adapter, factory)) {
        VTL_DX_TRACE(6, "[DirectX] Error: Failed to find most overlapping output: invalid adapter or factory.");
        return false;
    }

    std::vector<ComPtr<IDXGIOutput>> outputs;
    std::vector<RECT> rectangles;
    for (UINT index = 0;; ++index) {
        ComPtr<IDXGIOutput> candidate;
        // Running past the last output is reported as a failure too, so a failing call is the
        // normal end of the list.
        if (FAILED(adapter->EnumOutputs(index, &candidate)))
            break;
        DXGI_OUTPUT_DESC description{};
        const HRESULT hr = candidate->GetDesc(&description);
        if (FAILED(hr)) {
            TraceHResult(6, "[DirectX] Error: Failed to find most overlapping output: ", hr);
            // A single output without a description ends the whole search, since a choice among
            // the rest could name the wrong monitor.
            return false;
        }
        // Both vectors grow together, so an index found among the rectangles is valid for the
        // outputs.
        outputs.push_back(candidate);
        rectangles.push_back(description.DesktopCoordinates);
    }

    const int best = FindMostOverlappingIndex(rectangles, windowRect);
    // Reached only when the adapter has no outputs, as any non-empty list gives an index.
    if (best < 0) {
        LeaveNoOutputTrail(windowRect, 0, -1.0, GetAdapterDescription());
        VTL_DX_TRACE(6, "[DirectX] Error: Failed to find most overlapping output: no best output");
        return false;
    }
    output.Reset();
    const HRESULT hr = outputs[best].As(&output);
    if (FAILED(hr)) {
        TraceHResult(6, "[DirectX] Error: Failed to find most overlapping output: ", hr);
        return false;
    }
    VTL_DX_TRACE(7, "[DirectX] Info: Found most overlapping output.");
    return true;
}

// Writes the DXGI colour space as a plain number; colorSpace is left alone on every failure.
bool DirectXContext::GetMonitorColorSpace(const ComPtr<IDXGIOutput6>& output, std::uint32_t& colorSpace)
{
    if (!output)
        return false;
    // An output keeps describing the state its factory knew, so after a display change its colour
    // space may be out of date.
    if (!IsCurrent(GetDXGIFactory())) {
        VTL_DX_TRACE(5, "[DirectX] Error: Invalid dxgi factory for query monitor color space.");
        return false;
    }
    DXGI_OUTPUT_DESC1 description{};
    const HRESULT hr = output->GetDesc1(&description);
    if (FAILED(hr)) {
        TraceHResult(5, "[DirectX] Error: Failed to get the most overlapping monitor's color space: ", hr);
        return false;
    }
    colorSpace = static_cast<std::uint32_t>(description.ColorSpace);
    VTL_DX_TRACE(6, "[DirectX] Info: the most overlapping monitor color space: " << colorSpace);
    return true;
}

// DXGI does not report this level, so the search goes from the output to its monitor handle, from
// there to the active display path, and then asks the display configuration about that path's
// target. nits is written only on success.
bool DirectXContext::GetMonitorSDRWhiteLevel(const ComPtr<IDXGIOutput6>& output, float& nits)
{
    if (!output) {
        VTL_DX_TRACE(5, "[DirectX] Error: Invalid output for query monitor sdr white level.");
        return false;
    }
    if (!IsCurrent(GetDXGIFactory())) {
        VTL_DX_TRACE(5, "[DirectX] Error: Invalid dxgi factory for query monitor sdr white level.");
        return false;
    }
    DXGI_OUTPUT_DESC description{};
    HRESULT hr = output->GetDesc(&description);
    if (FAILED(hr)) {
        TraceHResult(5, "[DirectX] Error: Failed to get output desc: ", hr);
        return false;
    }
    DISPLAYCONFIG_PATH_INFO path{};
    hr = FindDisplayPath(description.Monitor, path);
    if (FAILED(hr)) {
        TraceHResult(5, "[DirectX] Error: Failed to get path info for hmonitor: ", hr);
        return false;
    }
    DISPLAYCONFIG_SDR_WHITE_LEVEL whiteLevel{};
    whiteLevel.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SDR_WHITE_LEVEL;
    whiteLevel.header.size = sizeof(whiteLevel);
    // The white level belongs to the target, the monitor end of the path, so the target's ids are
    // needed here, whereas the name lookup in FindDisplayPath uses the source's.
    whiteLevel.header.adapterId = path.targetInfo.adapterId;
    whiteLevel.header.id = path.targetInfo.id;
    if (DisplayConfigGetDeviceInfo(&whiteLevel.header) != ERROR_SUCCESS) {
        VTL_DX_TRACE(5, "[DirectX] Error: Failed to query monitor sdr white level, DisplayConfigGetDeviceInfo failed.");
        return false;
    }
    // The system states the level in thousandths of 80 nits: 1000 is 80 nits and 2500 is 2500 * 80
    // / 1000 = 200 nits.
    nits = static_cast<float>(whiteLevel.SDRWhiteLevel) * 80.0f / 1000.0f;
    return true;
}

// Takes the rate from the active display path as a fraction, which keeps rates such as 60000/1001
// = 59.94 Hz. hertz is written only on success.
bool DirectXContext::GetMonitorRefreshRate(const ComPtr<IDXGIOutput6>& output, float& hertz)
{
    if (!output) {
        VTL_DX_TRACE(6, "[DirectX] Error: Invalid dxgi output for query refresh rate.");
        return false;
    }
    if (!IsCurrent(GetDXGIFactory())) {
        VTL_DX_TRACE(6, "[DirectX] Error: Invalid dxgi factory for query refresh rate.");
        return false;
    }
    DXGI_OUTPUT_DESC description{};
    HRESULT hr = output->GetDesc(&description);
    if (FAILED(hr)) {
        TraceHResult(6, "[DirectX] Error: Failed to get output desc: ", hr);
        return false;
    }
    DISPLAYCONFIG_PATH_INFO path{};
    hr = FindDisplayPath(description.Monitor, path);
    if (FAILED(hr)) {
        TraceHResult(6, "[DirectX] Error: Failed to get path info for hmonitor: ", hr);
        return false;
    }
    const DISPLAYCONFIG_RATIONAL rate = path.targetInfo.refreshRate;
    // Must come before the division, which would otherwise hand an infinite or undefined rate to
    // the caller.
    if (rate.Denominator == 0) {
        VTL_DX_TRACE(6, "[DirectX] Error: path info returns invalid refresh rate, " << rate.Numerator << " / " << 0);
        return false;
    }
    hertz = static_cast<float>(rate.Numerator) / static_cast<float>(rate.Denominator);
    return true;
}

// Runs the search below against the real system; the other overload takes the queries as a
// parameter so that they can be substituted.
HRESULT DirectXContext::FindDisplayPath(HMONITOR monitor, DISPLAYCONFIG_PATH_INFO& path)
{
    return FindDisplayPath(monitor, path, SystemDisplayQueries());
}

// Links a monitor handle to a display path through the GDI device name, which both sides can
// report. path is written only on success. A failed configuration query and a search without a
// match both end in E_INVALIDARG.
HRESULT DirectXContext::FindDisplayPath(HMONITOR monitor, DISPLAYCONFIG_PATH_INFO& path, const IDisplayQueries& queries)
{
    MONITORINFOEXW monitorInfo{};
    // The size tells the system that this is the extended structure, the one with the device name
    // that is compared below.
    monitorInfo.cbSize = sizeof(monitorInfo);
    if (!queries.GetMonitorInfoW(monitor, reinterpret_cast<MONITORINFO*>(&monitorInfo))) {
        // Read at once, before another call can overwrite it. An error of 0 would convert to S_OK,
        // so it is turned into E_FAIL to keep the failure visible.
        const DWORD error = GetLastError();
        HRESULT hr = HRESULT_FROM_WIN32(error);
        if (SUCCEEDED(hr))
            hr = E_FAIL;
        TraceHResult(6, "[DirectX] Error: GetMonitorInfoW failed with error: ", hr);
        return hr;
    }

    std::vector<DISPLAYCONFIG_PATH_INFO> paths;
    std::vector<DISPLAYCONFIG_MODE_INFO> modes;
    HRESULT result = E_FAIL;
    // The display setup can change between asking for the sizes and fetching the data. The query
    // then reports a buffer that is too small, and the loop starts over with fresh sizes.
    for (;;) {
        UINT32 pathCount = 0;
        UINT32 modeCount = 0;
        if (queries.GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &pathCount, &modeCount) != ERROR_SUCCESS ||
            pathCount == 0 || modeCount == 0) {
            result = E_FAIL;
            // An earlier round may have filled the list, so it is emptied before leaving.
            paths.clear();
            break;
        }
        paths.assign(pathCount, DISPLAYCONFIG_PATH_INFO{});
        modes.assign(modeCount, DISPLAYCONFIG_MODE_INFO{});
        // Called once, outside the macro, which evaluates its argument twice.
        const LONG status =
            queries.QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &pathCount, paths.data(), &modeCount, modes.data(), nullptr);
        result = HRESULT_FROM_WIN32(status);
        if (result != HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)) {
            // The query may return fewer paths than were allocated; the zeroed remainder must not
            // be searched.
            paths.resize(std::min<std::size_t>(pathCount, paths.size()));
            break;
        }
    }

    // Points into paths, which must not change until the copy at the end. The first match is kept
    // unless a later match is embedded: an external monitor followed by the panel gives the panel,
    // and the reverse order also keeps the panel.
    const DISPLAYCONFIG_PATH_INFO* taken = nullptr;
    if (SUCCEEDED(result)) {
        for (const DISPLAYCONFIG_PATH_INFO& candidate : paths) {
            DISPLAYCONFIG_SOURCE_DEVICE_NAME sourceName{};
            sourceName.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME;
            sourceName.header.size = sizeof(sourceName);
            sourceName.header.adapterId = candidate.sourceInfo.adapterId;
            sourceName.header.id = candidate.sourceInfo.id;
            // A source whose name cannot be read is passed over, so it does not spoil the search
            // for the others.
            if (queries.DisplayConfigGetDeviceInfo(&sourceName.header) != ERROR_SUCCESS)
                continue;
            if (std::wcsncmp(sourceName.viewGdiDeviceName, monitorInfo.szDevice, CCHDEVICENAME) != 0)
                continue;
            // A monitor cloned onto an internal panel and an external one is the panel's.
            if (!taken || IsEmbeddedTechnology(candidate.targetInfo.outputTechnology))
                taken = &candidate;
        }
    }
    if (!taken) {
        VTL_DX_TRACE(6, "[DirectX] Error: Failed to find any display path that matches hmonitor handle.");
        return E_INVALIDARG;
    }
    path = *taken;
    return S_OK;
}

} // namespace VTL
