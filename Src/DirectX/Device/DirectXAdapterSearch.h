#pragma once
#include "Vistrel/ResultCodes.h"

#include "DirectX/Device/D3D12Headers.h"

#include <dxgi1_6.h>

#include <cstdint>
#include <string>

namespace VTL {

// D3D12CreateDevice of the system's Direct3D 12 library, taken by its ordinal 101; a failure
// code when the library or the entry is missing.
HRESULT CallD3D12CreateDevice(IUnknown* adapter, D3D_FEATURE_LEVEL minimumFeatureLevel, REFIID riid, void** device);

// The adapter LUID of a Direct3D 12 device as one 64-bit value (HighPart above LowPart).
std::uint64_t GetDeviceAdapterLuid(ID3D12Device* device);

// Whether the GPU foundation library makes its devices with the Direct3D debug layer; false
// without its configuration.
bool IsDebugLayerEnabled();
inline std::uint64_t LuidToUInt64(const LUID& luid)
{
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(luid.HighPart)) << 32) | luid.LowPart;
}

// What one hardware adapter search asks of DXGI, so that the choice rule runs over the machine's
// adapters and over described ones alike. "Current" is the adapter or output last enumerated.
class IAdapterSearchSource {
public:
    virtual ~IAdapterSearchSource() = default;
    // DXGI_ERROR_NOT_FOUND when there is no adapter of that index.
    virtual HRESULT EnumAdapter(std::uint32_t index) = 0;
    virtual HRESULT GetAdapterDesc(DXGI_ADAPTER_DESC1& description) = 0;
    // Whether the current adapter takes a Direct3D 12 device at feature level 11_0; no device is made.
    virtual HRESULT ProbeD3D12Device() = 0;
    // Any failure ends the current adapter's outputs.
    virtual HRESULT EnumOutput(std::uint32_t index) = 0;
    virtual HRESULT GetOutputDesc(DXGI_OUTPUT_DESC& description) = 0;
    // Makes the current adapter the chosen one (its IDXGIAdapter4 interface).
    virtual HRESULT TakeAdapter() = 0;
};

struct AdapterSearchResult {
    ResultCode result = ADAPTER_NOT_FOUND;
    // Of the chosen adapter, when result is SUCCESS.
    DXGI_ADAPTER_DESC1 description{};
    // One line per event, each ending in a line feed.
    std::wstring report;
};

// A search gives up after this many adapter indices in a row that fail to enumerate with another
// error than "not found", so that a factory that keeps failing cannot hold it forever.
constexpr std::uint32_t kMaxConsecutiveAdapterEnumFailures = 8;

// The first adapter, in the source's order, that describes itself, takes a Direct3D 12 device and
// has an output with a monitor.
AdapterSearchResult SearchHardwareAdapters(IAdapterSearchSource& source);

// The adapter's vendor in the GPU foundation library's numbering.
std::uint32_t VendorCodeFromPciId(std::uint32_t vendorId);

} // namespace VTL
