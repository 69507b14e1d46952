// DirectX devices: a Direct3D 12 device and a compute queue on each hardware DXGI adapter that
// accepts feature level 11_0.
#include "D3D12Headers.h"

#include <mutex>

#include "DeviceBase.h"
#include "Kestrum/DirectX.h"

using Microsoft::WRL::ComPtr;

namespace KSM {
namespace {

// Marks one point on a queue's timeline: a fence and the value the queue writes once the work
// ahead of the signal is done. It holds its own reference to the fence, so it stays usable after
// the stream or device that made it is gone.
class DirectXEvent final : public ComputeEvent {
public:
    DirectXEvent(ComPtr<ID3D12Fence> fence, UINT64 value) : fence_(std::move(fence)), value_(value) {}

    void HostWait() override
    {
        // A removed device reports every value as completed, so this cannot hang on one.
        if (fence_->GetCompletedValue() >= value_)
            return;
        // Auto-reset and initially unsignalled, created for this one wait, so threads waiting on
        // the same DirectXEvent do not share a handle.
        HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!event)
            return;
        // If the fence passes the value between the check above and this call, the event is set at
        // once, so the wait cannot miss it.
        if (SUCCEEDED(fence_->SetEventOnCompletion(value_, event)))
            WaitForSingleObject(event, INFINITE);
        CloseHandle(event);
    }
    _cl_event* GetOpenCLEvent() const override { return nullptr; }

private:
    ComPtr<ID3D12Fence> fence_;
    UINT64 value_;
};

// Pairs a compute queue with the fence that tracks its progress. The stream does not submit work
// itself; callers do that through the native queue handle.
class DirectXStream final : public ComputeStream {
public:
    DirectXStream(ComPtr<ID3D12CommandQueue> queue, ComPtr<ID3D12Fence> fence)
        : queue_(std::move(queue)), fence_(std::move(fence))
    {
    }

    void* GetNativeHandle() const override { return queue_.Get(); }
    std::shared_ptr<ComputeEvent> GetCurrentEvent() override
    {
        // Picking the value and signalling it must be one step. Two threads could otherwise signal
        // the same value, or signal out of order and move the fence backwards.
        std::lock_guard<std::mutex> lock(mutex_);
        // The fence starts at 0, so the first event waits for 1 and the next for 2. A value of 0
        // would count as completed before any work ran.
        const UINT64 value = lastValue_ + 1;
        if (FAILED(queue_->Signal(fence_.Get(), value)))
            return {};
        // Advanced only after a successful Signal. A failed one returns an empty pointer and
        // leaves its number for the next call, so no event waits on a value that was never queued.
        lastValue_ = value;
        return std::make_shared<DirectXEvent>(fence_, value);
    }

private:
    ComPtr<ID3D12CommandQueue> queue_;
    ComPtr<ID3D12Fence> fence_;
    std::mutex mutex_;
    UINT64 lastValue_ = 0;
};

// Maps the PCI vendor id from the adapter description. Two ids lead to AMD, and an unlisted one
// becomes Other rather than an error.
DeviceVendor VendorOf(UINT vendorId)
{
    switch (vendorId) {
        case 0x106B: return DeviceVendor::Apple;
        case 0x1002:
        case 0x1022: return DeviceVendor::AMD;
        case 0x8086: return DeviceVendor::Intel;
        case 0x10DE: return DeviceVendor::NVIDIA;
        case 0x1414: return DeviceVendor::Microsoft;
        case 0x5143: return DeviceVendor::Adreno;
        case 0x13B5: return DeviceVendor::Mali;
        default: return DeviceVendor::Other;
    }
}

// Without the debug interface the device is still created, just without the layer.
void EnableDebugLayerIfRequested()
{
    if (!DebugLayerRequested())
        return;
    ComPtr<ID3D12Debug> debug;
    if (SUCCEEDED(D3D12GetDebugInterface(IID_PPV_ARGS(&debug))))
        debug->EnableDebugLayer();
}

class DirectXDevice final : public DeviceBase {
public:
    DirectXDevice(ComPtr<IDXGIAdapter1> adapter, const DXGI_ADAPTER_DESC1& description, int index)
        : DeviceBase(DeviceFramework::DirectX, index), adapter_(std::move(adapter))
    {
        SetVendor(VendorOf(description.VendorId));
        SetTotalVideoMemory(description.DedicatedVideoMemory);
        // Must come before the facts are filled in, since the compute capability is read from
        // device_. On failure device_ stays null and the capability keeps its default.
        MakeContext();
        Facts facts;
        // Twice the byte size of the wide text is enough: each UTF-16 unit takes two bytes there
        // and at most three in UTF-8, so 128 units need no more than 384 of the 512 bytes.
        char name[sizeof(description.Description) * 2] = {};
        WideCharToMultiByte(CP_UTF8, 0, description.Description, -1, name, sizeof(name), nullptr, nullptr);
        facts.name = name;
        facts.cpuDevice = (description.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0;
        facts.integrated = description.DedicatedVideoMemory == 0;
        if (device_) {
            const D3D_FEATURE_LEVEL level = FindD3DMaxFeatureLevel(device_.Get());
            // The level keeps its major number in bits 12 to 15 and its minor in bits 8 to 11. For
            // example 0xC100 gives 12 + 1 / 10.0 = 12.1, and 0xB000 gives 11.0.
            facts.computeCapability = (level >> 12) + ((level >> 8) & 0xF) / 10.0;
        }
        facts.maxImageWidth = D3D12_REQ_TEXTURE2D_U_OR_V_DIMENSION;
        facts.maxImageHeight = D3D12_REQ_TEXTURE2D_U_OR_V_DIMENSION;
        SetFacts(std::move(facts));
    }

    ~DirectXDevice() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ReleaseContext();
    }

    bool IsInitialized() const override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return device_ != nullptr;
    }
    void* GetNativeHandle() const override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Borrowed pointer with no reference added; a rebuild drops this object's own reference to
        // it.
        return device_.Get();
    }
    // Typed UAV loads and stores of R16G16B16A16_FLOAT are required at feature level 11_0.
    bool NativePrefersHalfFloatFrames() const override { return true; }
    std::shared_ptr<ComputeStream> GetComputeStream() const override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Without a context the base class decides what stream a caller gets.
        return stream_ ? stream_ : DeviceBase::GetComputeStream();
    }
    bool RebuildNativeContext() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Release comes first because MakeContext returns early on failure without touching the
        // members; they must already be null for that to read as no context.
        ReleaseContext();
        MakeContext();
        // Taken even when the new context failed. Kernels remember the identity they were built
        // under, so those from the old context no longer match.
        TakeNewIdentity();
        return device_ != nullptr;
    }

private:
    // Both helpers leave locking to the caller: hold mutex_, except in the constructor, where no
    // other thread can see the object yet.
    void MakeContext();
    void ReleaseContext();

    ComPtr<IDXGIAdapter1> adapter_;
    mutable std::mutex mutex_;
    // Set and cleared together with stream_, so either both exist or neither does.
    ComPtr<ID3D12Device> device_;
    std::shared_ptr<DirectXStream> stream_;
};

void DirectXDevice::MakeContext()
{
    EnableDebugLayerIfRequested();
    ComPtr<ID3D12Device> device;
    if (FAILED(D3D12CreateDevice(adapter_.Get(), D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device))))
        return;
    D3D12_COMMAND_QUEUE_DESC description = {};
    description.Type = D3D12_COMMAND_LIST_TYPE_COMPUTE;
    ComPtr<ID3D12CommandQueue> queue;
    if (FAILED(device->CreateCommandQueue(&description, IID_PPV_ARGS(&queue))))
        return;
    ComPtr<ID3D12Fence> fence;
    if (FAILED(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&fence))))
        return;
    // Members are assigned only after device, queue and fence all exist, so a failure part way
    // leaves no half-built context.
    device_ = device;
    stream_ = std::make_shared<DirectXStream>(queue, fence);
}

void DirectXDevice::ReleaseContext()
{
    // Work already queued finishes before the queue goes.
    if (stream_) {
        // Signals behind everything queued so far and blocks until that value is reached. An empty
        // event means the signal failed, and there is nothing to wait for.
        if (auto event = stream_->GetCurrentEvent())
            event->HostWait();
    }
    stream_.reset();
    device_.Reset();
}

// The hardware adapters that accept a Direct3D 12 device, in enumeration order.
std::vector<std::pair<ComPtr<IDXGIAdapter1>, DXGI_ADAPTER_DESC1>> FindAdapters(bool firstOnly)
{
    std::vector<std::pair<ComPtr<IDXGIAdapter1>, DXGI_ADAPTER_DESC1>> adapters;
    ComPtr<IDXGIFactory1> factory;
    if (FAILED(CreateDXGIFactory1(IID_PPV_ARGS(&factory))))
        return adapters;
    for (UINT i = 0;; ++i) {
        ComPtr<IDXGIAdapter1> adapter;
        const HRESULT hr = factory->EnumAdapters1(i, &adapter);
        if (hr == DXGI_ERROR_NOT_FOUND)
            break;
        if (FAILED(hr))
            continue;
        DXGI_ADAPTER_DESC1 description = {};
        if (FAILED(adapter->GetDesc1(&description)) || (description.Flags & DXGI_ADAPTER_FLAG_SOFTWARE))
            continue;
        // A null output pointer makes this a test only: the runtime reports whether the adapter
        // would accept a device without creating one.
        if (FAILED(D3D12CreateDevice(adapter.Get(), D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device), nullptr)))
            continue;
        adapters.emplace_back(adapter, description);
        if (firstOnly)
            break;
    }
    return adapters;
}

} // namespace

bool IsDirectXAvailable()
{
    // Worked out once, on the first call, and kept for the life of the process; an adapter added
    // later does not change the answer. One match is enough, so the search stops there.
    static const bool available = !FindAdapters(true).empty();
    return available;
}

std::vector<std::shared_ptr<DeviceBase>> CreateDirectXDevices()
{
    std::vector<std::shared_ptr<DeviceBase>> devices;
    for (auto& adapter : FindAdapters(false)) {
        // The index counts devices kept, not adapters seen. If the second of three adapters fails
        // to initialize, the third gets index 1, so indices stay free of gaps.
        auto device = std::make_shared<DirectXDevice>(adapter.first, adapter.second, static_cast<int>(devices.size()));
        if (device->IsInitialized())
            devices.push_back(std::move(device));
    }
    return devices;
}

D3D_FEATURE_LEVEL FindD3DMaxFeatureLevel(ID3D12Device* device)
{
    // A runtime that does not know a level refuses the whole list, so the newest go first.
    static const D3D_FEATURE_LEVEL levels[] = {
        D3D_FEATURE_LEVEL_12_2, D3D_FEATURE_LEVEL_12_1, D3D_FEATURE_LEVEL_12_0, D3D_FEATURE_LEVEL_11_1,
        D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_9_3,
        D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_1,
    };
    const UINT count = sizeof(levels) / sizeof(levels[0]);
    if (!device)
        return D3D_FEATURE_LEVEL_11_0;
    // Each refusal drops the newest remaining level and asks again: ten levels from 12_2, then
    // nine from 12_1, and so on. The first accepted query already names the highest supported
    // level in its list.
    for (UINT first = 0; first < count; ++first) {
        D3D12_FEATURE_DATA_FEATURE_LEVELS data = {};
        data.NumFeatureLevels = count - first;
        data.pFeatureLevelsRequested = levels + first;
        if (SUCCEEDED(device->CheckFeatureSupport(D3D12_FEATURE_FEATURE_LEVELS, &data, sizeof(data))))
            return data.MaxSupportedFeatureLevel;
    }
    return D3D_FEATURE_LEVEL_11_0;
}

D3D_SHADER_MODEL FindD3DMaxShaderModel(ID3D12Device* device)
{
    // The runtime answers E_INVALIDARG for a model newer than it knows; ask downwards.
    static const D3D_SHADER_MODEL models[] = {
        D3D_SHADER_MODEL_6_7, D3D_SHADER_MODEL_6_6, D3D_SHADER_MODEL_6_5, D3D_SHADER_MODEL_6_4, D3D_SHADER_MODEL_6_3,
        D3D_SHADER_MODEL_6_2, D3D_SHADER_MODEL_6_1, D3D_SHADER_MODEL_6_0, D3D_SHADER_MODEL_5_1,
    };
    if (!device)
        return D3D_SHADER_MODEL_5_1;
    for (D3D_SHADER_MODEL model : models) {
        // The field works both ways: it carries in the newest model to consider and comes back as
        // the highest supported one up to that. A device limited to 6_5 can therefore answer 6_5
        // to the first question, so it is reset for each try.
        D3D12_FEATURE_DATA_SHADER_MODEL data = {model};
        if (SUCCEEDED(device->CheckFeatureSupport(D3D12_FEATURE_SHADER_MODEL, &data, sizeof(data))))
            return data.HighestShaderModel;
    }
    return D3D_SHADER_MODEL_5_1;
}

} // namespace KSM
