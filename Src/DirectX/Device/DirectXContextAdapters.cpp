// Factory creation, adapter choice, Direct3D 12 device creation and the compute-device match of
// the shared DirectX context.
#include "DirectX/Device/D3D12StructGetters.h"
#include "DirectX/Device/DirectXAdapterSearch.h"
#include "DirectX/Device/DirectXContext.h"
#include "DirectX/Device/DirectXErrors.h"
#include "DirectX/Device/DirectXTrace.h"

#include "CudaDriverApi.h"
#include "DebugFlag.h"

#include "Kestrum/Kestrum.h"
#include "Mervane/Mervane.h"

#include "qivcore/debug.h"
#include "qivcore/string.h"
#include "qivcore/utility.h"

#include <atomic>
#include <cstring>
#include <sstream>

namespace VTL {

using Microsoft::WRL::ComPtr;

namespace {

using CreateDeviceFunction = HRESULT(WINAPI*)(IUnknown*, D3D_FEATURE_LEVEL, REFIID, void**);

// D3D12CreateDevice's ordinal in the system's Direct3D 12 library.
constexpr WORD kD3D12CreateDeviceOrdinal = 101;

CreateDeviceFunction LookUpD3D12CreateDevice()
{
    HMODULE module = LoadLibraryExW(L"d3d12.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module)
        return nullptr;
    return reinterpret_cast<CreateDeviceFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(kD3D12CreateDeviceOrdinal))));
}

std::wstring ErrorText(HRESULT hr)
{
    return qivcore::utility::GetErrorString(hr);
}

// The machine's adapters through a DXGI factory, in high-performance order when the factory
// offers it.
class DxgiAdapterSource final : public IAdapterSearchSource {
public:
    DxgiAdapterSource(ComPtr<IDXGIFactory4> factory, ComPtr<IDXGIAdapter4>& chosen)
        : factory_(std::move(factory)), chosen_(chosen)
    {
    }

    HRESULT EnumAdapter(std::uint32_t index) override
    {
        adapter_.Reset();
        output_.Reset();
        if (!factory_)
            return DXGI_ERROR_INVALID_CALL;
        ComPtr<IDXGIFactory6> factory6;
        if (SUCCEEDED(factory_.As(&factory6)))
            return factory6->EnumAdapterByGpuPreference(index, DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE,
                                                         IID_PPV_ARGS(&adapter_));
        return factory_->EnumAdapters1(index, &adapter_);
    }
    HRESULT GetAdapterDesc(DXGI_ADAPTER_DESC1& description) override { return adapter_->GetDesc1(&description); }
    HRESULT ProbeD3D12Device() override
    {
        return CallD3D12CreateDevice(adapter_.Get(), D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device), nullptr);
    }
    HRESULT EnumOutput(std::uint32_t index) override
    {
        output_.Reset();
        return adapter_->EnumOutputs(index, &output_);
    }
    HRESULT GetOutputDesc(DXGI_OUTPUT_DESC& description) override { return output_->GetDesc(&description); }
    HRESULT TakeAdapter() override
    {
        chosen_.Reset();
        return adapter_.As(&chosen_);
    }

private:
    ComPtr<IDXGIFactory4> factory_;
    ComPtr<IDXGIAdapter4>& chosen_;
    ComPtr<IDXGIAdapter1> adapter_;
    ComPtr<IDXGIOutput> output_;
};

void TraceAdapterReport(const std::wstring& report)
{
    static TraceSite site("Vistrel", 6);
    if (site.Enabled())
        site.Emit(qivcore::string::UTF16toStdString(report) + "\r\n");
}

bool SameLuid(ID3D12Device* device, const LUID& luid)
{
    return GetDeviceAdapterLuid(device) == LuidToUInt64(luid);
}

} // namespace

HRESULT CallD3D12CreateDevice(IUnknown* adapter, D3D_FEATURE_LEVEL minimumFeatureLevel, REFIID riid, void** device)
{
    static const CreateDeviceFunction create = LookUpD3D12CreateDevice();
    if (!create)
        return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    return create(adapter, minimumFeatureLevel, riid, device);
}

bool IsDebugLayerEnabled()
{
    const std::shared_ptr<KSM::DirectXConfig> config = KSM::DirectXConfig::Instance();
    return config && config->IsDebugLayerEnabled();
}

std::uint64_t GetDeviceAdapterLuid(ID3D12Device* device)
{
    return LuidToUInt64(GetAdapterLuid(device));
}

std::uint32_t VendorCodeFromPciId(std::uint32_t vendorId)
{
    // PCI vendor ids as DXGI reports them.
    static const struct {
        std::uint32_t pciId;
        KSM::DeviceVendor vendor;
    } kPciVendors[] = {
        {0x106B, KSM::DeviceVendor::Apple}, {0x1002, KSM::DeviceVendor::AMD},
        {0x8086, KSM::DeviceVendor::Intel}, {0x10DE, KSM::DeviceVendor::NVIDIA},
        {0x1414, KSM::DeviceVendor::Microsoft},
    };
    for (const auto& known : kPciVendors) {
        if (known.pciId == vendorId)
            return static_cast<std::uint32_t>(known.vendor);
    }
    return static_cast<std::uint32_t>(KSM::DeviceVendor::Other);
}

AdapterSearchResult SearchHardwareAdapters(IAdapterSearchSource& source)
{
    AdapterSearchResult outcome;
    std::wostringstream report;
    report << L"[DirectX] Enumerate dxgi adapters: \n";
    bool enumerated = false;
    bool d3d12Capable = false;
    bool monitorSeen = false;
    std::uint32_t index = 0;
    std::uint32_t failuresInRow = 0;
    for (;; ++index) {
        const HRESULT enumResult = source.EnumAdapter(index);
        if (enumResult == DXGI_ERROR_NOT_FOUND)
            break;
        if (FAILED(enumResult)) {
            report << L"enum adapter " << index << L" failed with error: " << ErrorText(enumResult) << L"\n";
            if (++failuresInRow >= kMaxConsecutiveAdapterEnumFailures)
                break;
            continue;
        }
        failuresInRow = 0;
        enumerated = true;

        DXGI_ADAPTER_DESC1 description{};
        const HRESULT descResult = source.GetAdapterDesc(description);
        if (FAILED(descResult)) {
            report << L"adapter " << index << L" GetDesc failed with error: " << ErrorText(descResult) << L"\n";
            continue;
        }
        report << L"adapter " << index << L" - " << description.Description << L":\n";

        const HRESULT probeResult = source.ProbeD3D12Device();
        if (FAILED(probeResult)) {
            report << L"- D3D12CreateDevice failed with error: " << ErrorText(probeResult) << L"\n";
            continue;
        }
        d3d12Capable = true;
        report << L"- enumerate dxgi outputs: \n";

        for (std::uint32_t output = 0;; ++output) {
            if (FAILED(source.EnumOutput(output))) {
                if (output == 0)
                    report << L"  0 output found.\n";
                break;
            }
            DXGI_OUTPUT_DESC outputDescription{};
            const HRESULT outputResult = source.GetOutputDesc(outputDescription);
            if (FAILED(outputResult)) {
                report << L"  output  " << output << L" GetDesc failed with error: " << ErrorText(outputResult)
                       << L"\n";
                continue;
            }
            report << L"  output  " << output << L" - " << outputDescription.DeviceName << L"\n";
            if (!outputDescription.Monitor) {
                report << L"    skipped: not a monitor.\n";
                continue;
            }
            monitorSeen = true;
            const HRESULT takeResult = source.TakeAdapter();
            if (FAILED(takeResult)) {
                report << L"  IDXGIAdapter1 - IDXGIAdapter4 QI failed with error: " << ErrorText(takeResult) << L"\n";
                continue;
            }
            report << description.Description << L" selected. \n";
            outcome.result = SUCCESS;
            outcome.description = description;
            outcome.report = report.str();
            return outcome;
        }
    }

    if (index == 0)
        report << L"  0 adapter found.\n";
    outcome.report = report.str();
    if (!enumerated)
        outcome.result = ADAPTER_NOT_FOUND;
    else if (!d3d12Capable)
        outcome.result = DIRECTX_D3D12_COMPATIBLE_ADAPTER_NOT_FOUND;
    else if (!monitorSeen)
        outcome.result = DIRECTX_D3D12_COMPATIBLE_ADAPTER_NO_VALID_OUTPUT;
    else
        outcome.result = DIRECTX_ENUMERATE_DXGI_ADAPTER_FAILED;
    return outcome;
}

ResultCode DirectXContext::CreateFactory(ComPtr<IDXGIFactory4>& factory)
{
    if (factory && factory->IsCurrent())
        return SUCCESS;
    const UINT flags = IsDebugLayerEnabled() ? DXGI_CREATE_FACTORY_DEBUG : 0;
    factory.Reset();
    const HRESULT hr = CreateDXGIFactory2(flags, IID_PPV_ARGS(&factory));
    if (FAILED(hr)) {
        TraceHResult(5, "[DirectX] Error: CreateDXGIFactory2 failed: ", hr);
        return DIRECTX_CREATE_DXGI_FACTORY_FAILED;
    }
    return SUCCESS;
}

ResultCode DirectXContext::FindAdapter(const ComPtr<IDXGIFactory4>& factory, ComPtr<IDXGIAdapter4>& adapter)
{
    const ResultCode hardware = EnumerateAdapters(false, factory, adapter);
    if (hardware >= 0)
        return hardware;
    if (GetDebugFlag(qivcore::debug::DebugDatabase::Instance(), "DXVTL.EnableSoftwareAdapter", false))
        return EnumerateAdapters(true, factory, adapter);
    VTL_DX_TRACE(5, "[DirectX] Warning: software 'warp' adapter is disabled.");
    return hardware;
}

ResultCode DirectXContext::EnumerateAdapters(bool useSoftwareAdapter, const ComPtr<IDXGIFactory4>& factory,
                                             ComPtr<IDXGIAdapter4>& adapter)
{
    if (useSoftwareAdapter) {
        ComPtr<IDXGIAdapter1> software;
        HRESULT hr = factory ? factory->EnumWarpAdapter(IID_PPV_ARGS(&software)) : DXGI_ERROR_INVALID_CALL;
        if (SUCCEEDED(hr)) {
            adapter.Reset();
            hr = software.As(&adapter);
        }
        if (FAILED(hr)) {
            TraceHResult(5, "[DirectX] Error: EnumWarpAdapter failed: ", hr);
            return DIRECTX_ENUMERATE_DXGI_ADAPTER_FAILED;
        }
        VTL_DX_TRACE(7, "[DirectX] Info: GetAdapter succeeded, useWarp = 1.");
        return SUCCESS;
    }

    DxgiAdapterSource source(factory, adapter);
    const AdapterSearchResult outcome = SearchHardwareAdapters(source);
    if (outcome.result >= 0)
        SetAdapterFacts(outcome.description);
    TraceAdapterReport(outcome.report);
    return outcome.result;
}

ResultCode DirectXContext::CreateDevice(const ComPtr<IDXGIAdapter4>& adapter, ComPtr<ID3D12Device>& device)
{
    if (!adapter) {
        VTL_DX_TRACE(5, "[DirectX] Error: DXGI adapter is null.");
        return DIRECTX_CREATE_D3D12_DEVICE_FAILED;
    }
    ComPtr<ID3D12Device> created;
    HRESULT hr = CallD3D12CreateDevice(adapter.Get(), D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device2),
                                       reinterpret_cast<void**>(created.GetAddressOf()));
    if (hr == E_NOINTERFACE) {
        // Runtimes without the newer device interfaces still make the base device, and the
        // pipeline states can be made from it with the same values.
        hr = CallD3D12CreateDevice(adapter.Get(), D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device),
                                   reinterpret_cast<void**>(created.GetAddressOf()));
        static std::atomic<bool> traced{false};
        if (SUCCEEDED(hr) && !traced.exchange(true))
            VTL_DX_TRACE(6, "[DirectX] Info: ID3D12Device2 is not available; the display device is made as "
                            "ID3D12Device.");
    }
    if (FAILED(hr) || !created) {
        TraceHResult(5, "[DirectX] Error: D3D12CreateDevice failed: ", hr);
        return DIRECTX_CREATE_D3D12_DEVICE_FAILED;
    }

    if (IsDebugLayerEnabled()) {
        ComPtr<ID3D12InfoQueue> infoQueue;
        hr = created.As(&infoQueue);
        if (FAILED(hr)) {
            TraceHResult(6, "[DirectX] Error: query ID3D12InfoQueue failed: ", hr);
        } else {
            infoQueue->SetBreakOnSeverity(D3D12_MESSAGE_SEVERITY_CORRUPTION, TRUE);
            infoQueue->SetBreakOnSeverity(D3D12_MESSAGE_SEVERITY_ERROR, TRUE);
            D3D12_MESSAGE_SEVERITY severities[] = {D3D12_MESSAGE_SEVERITY_INFO};
            D3D12_MESSAGE_ID deniedIds[] = {
                D3D12_MESSAGE_ID_COPY_DESCRIPTORS_INVALID_RANGES,
                D3D12_MESSAGE_ID_CLEARRENDERTARGETVIEW_MISMATCHINGCLEARVALUE,
                D3D12_MESSAGE_ID_MAP_INVALID_NULLRANGE,
                D3D12_MESSAGE_ID_UNMAP_INVALID_NULLRANGE,
                D3D12_MESSAGE_ID_REFLECTSHAREDPROPERTIES_INVALIDOBJECT,
                D3D12_MESSAGE_ID_DESCRIPTOR_HANDLE_WITH_INVALID_RESOURCE,
                D3D12_MESSAGE_ID_RESOURCE_BARRIER_MISMATCHING_COMMAND_LIST_TYPE,
            };
            D3D12_INFO_QUEUE_FILTER filter{};
            filter.DenyList.NumSeverities = 1;
            filter.DenyList.pSeverityList = severities;
            filter.DenyList.NumIDs = static_cast<UINT>(sizeof(deniedIds) / sizeof(deniedIds[0]));
            filter.DenyList.pIDList = deniedIds;
            hr = infoQueue->PushStorageFilter(&filter);
            if (FAILED(hr)) {
                TraceHResult(5, "[DirectX] Error: ID3D12InfoQueue PushStorageFilter failed: ", hr);
                return DIRECTX_CREATE_D3D12_DEVICE_FAILED;
            }
        }
    }

    if (!FindKSMDevice(created)) {
        VTL_DX_TRACE(5, "[DirectX] Info: no KSM compute device found.");
        return INVALID_KSM_DEVICE;
    }
    device = created;
    VTL_DX_TRACE(6, "[DirectX] Info: create display device succeeded.");
    return SUCCESS;
}

std::shared_ptr<KSM::Device> DirectXContext::FindKSMDevice(const ComPtr<ID3D12Device>& device)
{
    std::shared_ptr<KSM::Device> best;
    for (int i = 0; MVN::IsGPUAccelerationAvailable() && i < KSM::Detail::GetDeviceCount(); ++i) {
        std::shared_ptr<KSM::Device> candidate = KSM::Detail::GetDevice(i);
        if (!candidate || !candidate->IsInitialized())
            continue;
        if (IsOnSameAdapter(device, candidate))
            return candidate;
        if (!best || candidate->GetTotalVideoMemory() > best->GetTotalVideoMemory())
            best = candidate;
    }
    return best;
}

bool DirectXContext::IsOnSameAdapter(const ComPtr<ID3D12Device>& device, const std::shared_ptr<KSM::Device>& computeDevice)
{
    if (!device || !computeDevice)
        return false;
    switch (computeDevice->GetFramework()) {
    case KSM::DeviceFramework::CUDA: {
        char luid[8] = {};
        unsigned int nodeMask = 0;
        const auto ordinal = static_cast<CUdevice>(reinterpret_cast<std::intptr_t>(computeDevice->GetNativeHandle()));
        const CUresult result = CallCudaDriver(GetCudaDriverApiTable().cuDeviceGetLuid, luid, &nodeMask, ordinal);
        if (result != CUDA_SUCCESS) {
            VTL_DX_TRACE(6, "[DirectX] Error: cuDeviceGetLuid failed: " << KSM::GetCUDAErrorString(result));
            return false;
        }
        LUID cudaLuid{};
        std::memcpy(&cudaLuid.LowPart, luid, 4);
        std::memcpy(&cudaLuid.HighPart, luid + 4, 4);
        return SameLuid(device.Get(), cudaLuid);
    }
    case KSM::DeviceFramework::OpenCL: {
        ComPtr<ID3D11Device1> sharing;
        ID3D11Device* shared = computeDevice->GetD3D11Device();
        if (!shared || FAILED(shared->QueryInterface(IID_PPV_ARGS(&sharing)))) {
            VTL_DX_TRACE(6, "[DirectX] Error: invalid KSM d3d11 device.");
            return false;
        }
        ComPtr<IDXGIDevice1> dxgiDevice;
        ComPtr<IDXGIAdapter> adapter;
        DXGI_ADAPTER_DESC description{};
        if (SUCCEEDED(sharing.As(&dxgiDevice)) && SUCCEEDED(dxgiDevice->GetAdapter(&adapter)) &&
            SUCCEEDED(adapter->GetDesc(&description)) && SameLuid(device.Get(), description.AdapterLuid))
            return true;
        VTL_DX_TRACE(6, "[DirectX] Error: KSM d3d11 device and VTL d3d12 device are on different adapters.");
        return false;
    }
    case KSM::DeviceFramework::DirectX: {
        auto* computeD3D12 = static_cast<ID3D12Device*>(computeDevice->GetNativeHandle());
        return computeD3D12 && GetDeviceAdapterLuid(computeD3D12) == GetDeviceAdapterLuid(device.Get());
    }
    default:
        return false;
    }
}

} // namespace VTL
