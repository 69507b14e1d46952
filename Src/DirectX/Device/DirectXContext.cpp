/*
 * Builds, shares and tears down the process's Direct3D 12 state: factory, adapter, device, shader
 * blobs, three command queues and, where the system has it, a Direct3D 11 device on top of the
 * direct queue. GetInstance makes and initializes the context on demand, and ReleaseInstance
 * drains and resets it. g_contextMutex guards the instance pointer, while membersMutex_ guards the
 * fields. Slow work such as device creation, file reads and queue waits runs on local references
 * outside membersMutex_, with the results stored afterwards. Descriptor heaps are made on first
 * request under a lock of their own.
 */
#include "DirectX/Device/DirectXContext.h"

#include "DirectX/Device/DirectXAdapterSearch.h"
#include "DirectX/Commands/DirectXCommandQueue.h"
#include "DirectX/Device/DirectXErrors.h"
#include "DirectX/Interop/DirectXKSMDeviceWrapper.h"
#include "DirectX/Device/DirectXTrace.h"
#include "DirectX/Interop/IDirectXKSMDeviceWrapper.h"

#include "DebugFlag.h"
#include "ResultCodeNames.h"

#include "Hoxa/Hoxa.h"
#include "Kestrum/DirectX.h"
#include "Kestrum/Kestrum.h"

#include "qivcore/debug.h"
#include "qivcore/filesupport.h"
#include "qivcore/string.h"
#include "qivcore/threads.h"
#include "qivcore/utility.h"

#include <d3d11on12.h>
#include <d3dcompiler.h>

#include <vector>

namespace VTL {

using Microsoft::WRL::ComPtr;

namespace {

// Made when the library loads; guards the process-wide instance.
qivcore::threads::RecursiveMutex g_contextMutex;
// Empty until the first creating GetInstance, and again after a failed Initialize, ReleaseInstance
// or DropInstance.
qivcore::classref::InterfaceRef<DirectXContext> g_instance;
// Written only when Initialize fails inside GetInstance. A later success leaves it alone, so it
// tells why the latest failed attempt failed, not how the current instance is doing.
ResultCode g_lastInitializeResult = SUCCESS;

// index is the key under which the blob is stored, and so the number that GetShaderBlob takes.
struct ShaderFile {
    std::uint32_t index;
    const wchar_t* fileName;
};

const std::vector<ShaderFile>& ShaderTable()
{
    static const std::vector<ShaderFile> table = {
        {0, L"VertexShader-vs.cso"},
        {1, L"PixelShader-ps.cso"},
        {2, L"SolidShader-vs.cso"},
        {3, L"SolidShader-ps.cso"},
    };
    return table;
}

// Guards the override string, which one thread may assign while another reads it.
std::mutex& ShaderFolderMutex()
{
    static std::mutex mutex;
    return mutex;
}

// -1: the adapter's own maker decides; 0 or 1: a test's answer.
std::atomic<int>& ForceUpdateAdapterOverride()
{
    static std::atomic<int> makerAdapter{-1};
    return makerAdapter;
}

// 0: kDescriptorBlockCount; else a test's count.
std::atomic<std::uint32_t>& DescriptorBlockCountOverride()
{
    static std::atomic<std::uint32_t> count{0};
    return count;
}

std::wstring& ShaderFolderOverride()
{
    static std::wstring folder;
    return folder;
}

// Returns a copy, so that a later override cannot change the string in the caller's hands. The
// file name is appended directly, so an override must end in a separator, as the default does.
std::wstring ShaderFolder()
{
    std::lock_guard<std::mutex> lock(ShaderFolderMutex());
    const std::wstring& folder = ShaderFolderOverride();
    return folder.empty() ? std::wstring(L"PTX/DirectX/Vistrel/") : folder;
}

// Hands out the same object again while anyone still holds the last one made, so that a user
// holding a reset context sees it come back to life.
qivcore::classref::InterfaceRef<DirectXContext> MakeContext()
{
    // Makes the check of lastMade and its replacement one step, so that two callers cannot each
    // make a context.
    static std::mutex makeMutex;
    static qivcore::classref::WeakReference lastMade;
    std::lock_guard<std::mutex> lock(makeMutex);
    qivcore::classref::InterfaceRef<DirectXContext> context(lastMade);
    if (!context) {
        context = qivcore::classref::MakeShared<DirectXContext>();
        lastMade = context.GetWeakReference();
    }
    return context;
}

} // namespace

// Every device object of a context, taken out together so that they are released outside the
// member lock and in the context's release order.
struct DirectXContext::DeviceObjects {
    std::shared_ptr<DirectXDescriptorBlocks> viewBlocks;
    std::shared_ptr<DirectXDescriptorBlocks> samplerBlocks;
    WrapperMap wrappers;
    ShaderBlobMap shaderBlobs;
    ComPtr<ID3D11Device1> d3d11Device;
    ComPtr<ID3D11DeviceContext> d3d11Context;
    std::shared_ptr<DirectXCommandQueue> directQueue;
    std::shared_ptr<DirectXCommandQueue> computeQueue;
    std::shared_ptr<DirectXCommandQueue> copyQueue;
    ComPtr<ID3D12Device> device;
    ComPtr<IDXGIAdapter4> adapter;
    ComPtr<IDXGIFactory4> factory;

    // Users go before what they use: descriptor blocks, wrappers and the Direct3D 11 objects
    // before the queues, the queues before the device, and the device before the adapter and
    // factory. Each reset drops only this reference, so an object with another holder lives on.
    void Release()
    {
        // Pipelines still holding blocks keep their heap until they go.
        viewBlocks.reset();
        samplerBlocks.reset();
        wrappers.clear();
        shaderBlobs.clear();
        d3d11Device.Reset();
        d3d11Context.Reset();
        directQueue.reset();
        computeQueue.reset();
        copyQueue.reset();
        device.Reset();
        adapter.Reset();
        factory.Reset();
    }
};

DirectXContext::~DirectXContext() = default;

// Answers for the context's own identifier alone and adds no reference to the pointer it returns.
void* DirectXContext::QueryInterface(const qivcore::classref::ClassID& id)
{
    return id == kInterfaceID ? this : nullptr;
}

// ---- The process-wide instance

qivcore::classref::InterfaceRef<DirectXContext> DirectXContext::GetInstance(bool create)
{
    // The wait for the lock is bounded. A timeout returns an empty reference, just as a missing
    // instance does with create false, so callers must check the result even when they ask for
    // creation.
    qivcore::threads::ScopedLock lock(g_contextMutex, nullptr, kContextLockTimeoutMs);
    if (!lock.IsLocked())
        return {};
    if (!g_instance && create) {
        // The instance is set before Initialize runs. A nested GetInstance on the same thread,
        // which the recursive mutex lets in, therefore gets this object, still being built,
        // instead of starting a second one.
        g_instance = MakeContext();
        const ResultCode result = g_instance->Initialize();
        if (result < 0) {
            g_lastInitializeResult = result;
            // A failed Initialize leaves the objects of its earlier steps in the fields, and this
            // frees them. Dropping the reference alone would not do so while someone else holds
            // the same context.
            g_instance->Reset(false);
            g_instance.reset();
        }
    }
    return g_instance;
}

void DirectXContext::ReleaseInstance()
{
    qivcore::threads::ScopedLock lock(g_contextMutex, nullptr, kContextLockTimeoutMs);
    if (!lock.IsLocked())
        return;
    if (g_instance) {
        // Reset comes before the reference is dropped because other holders may keep the context
        // alive; they are then left with an empty context rather than a live device.
        g_instance->Reset(true);
        g_instance.reset();
    }
}

ResultCode DirectXContext::GetLastInitializeResult()
{
    qivcore::threads::ScopedLock lock(g_contextMutex, nullptr, kContextLockTimeoutMs);
    return g_lastInitializeResult;
}

// Lets go of the process's reference without a Reset, so other holders keep a context whose device
// objects are intact. MakeContext may then hand out that same object again, and Initialize runs
// over its existing fields. No lock is taken here: the caller must hold GlobalMutex().
void DirectXContext::DropInstance()
{
    g_instance.reset();
}

qivcore::threads::RecursiveMutex& DirectXContext::GlobalMutex()
{
    return g_contextMutex;
}

bool DirectXContext::IsProcessInstance() const
{
    return g_instance.get() == this;
}

// ---- Life cycle

ResultCode DirectXContext::Initialize()
{
    // Steps run in order of need: factory, adapter, device, shader blobs, queues. The factory,
    // adapter, device and queue steps store their result at once, or null on failure. The first
    // failure returns and leaves the earlier fields set, so the caller must Reset the context, as
    // GetInstance does.
    VTL_DX_TRACE(5, "[DirectX] Initializing DirectXContext...");

    ComPtr<IDXGIFactory4> factory;
    {
        std::lock_guard<std::mutex> lock(membersMutex_);
        // CreateFactory receives the factory held so far, which is null after a Reset, and what it
        // leaves in the variable is stored back.
        factory = factory_;
    }
    ResultCode result = CreateFactory(factory);
    {
        std::lock_guard<std::mutex> lock(membersMutex_);
        factory_ = result < 0 ? nullptr : factory;
    }
    if (result < 0) {
        VTL_DX_TRACE(5, "[DirectX] Error: Failed to create factory: " << ErrorCodeToString(result));
        return result;
    }

    ComPtr<IDXGIAdapter4> adapter;
    result = FindAdapter(factory, adapter);
    {
        std::lock_guard<std::mutex> lock(membersMutex_);
        adapter_ = result < 0 ? nullptr : adapter;
    }
    if (result < 0) {
        VTL_DX_TRACE(5, "[DirectX] Error: Failed to enumerate adapters: " << ErrorCodeToString(result));
        return result;
    }

    ComPtr<ID3D12Device> device;
    result = CreateDevice(adapter, device);
    {
        std::lock_guard<std::mutex> lock(membersMutex_);
        device_ = result < 0 ? nullptr : device;
    }
    if (result < 0) {
        VTL_DX_TRACE(5, "[DirectX] Error: Failed to create d3d12 device: " << ErrorCodeToString(result));
        return result;
    }

    result = LoadShaderBlobs();
    if (result < 0) {
        VTL_DX_TRACE(5, "[DirectX] Error: Failed to load shader blobs: " << ErrorCodeToString(result));
        return result;
    }

    // Pairs a queue type with the field it fills, as a pointer to member, so that one loop makes
    // all three queues.
    struct QueueStep {
        D3D12_COMMAND_LIST_TYPE type;
        std::shared_ptr<DirectXCommandQueue> DirectXContext::*field;
        const char* failure;
    };
    static const QueueStep queueSteps[] = {
        {D3D12_COMMAND_LIST_TYPE_DIRECT, &DirectXContext::directQueue_,
         "[DirectX] Error: Failed to create Direct Command Queue."},
        {D3D12_COMMAND_LIST_TYPE_COMPUTE, &DirectXContext::computeQueue_,
         "[DirectX] Error: Failed to create Compute Command Queue."},
        {D3D12_COMMAND_LIST_TYPE_COPY, &DirectXContext::copyQueue_,
         "[DirectX] Error: Failed to create Copy Command Queue."},
    };
    std::shared_ptr<DirectXCommandQueue> directQueue;
    for (const QueueStep& step : queueSteps) {
        std::shared_ptr<DirectXCommandQueue> queue = DirectXCommandQueue::Create(device, step.type);
        {
            std::lock_guard<std::mutex> lock(membersMutex_);
            // Stored before the check, so a failed creation leaves null in the field and not an
            // older queue.
            this->*step.field = queue;
        }
        if (!queue) {
            VTL_DX_TRACE(5, step.failure);
            return DIRECTX_CREATE_D3D12_COMMAND_QUEUE_FAILED;
        }
        if (step.type == D3D12_COMMAND_LIST_TYPE_DIRECT)
            directQueue = queue;
    }

    // From here on nothing can fail Initialize: these calls return no result and only record what
    // the system offers. directQueue is not null, since the loop would have returned otherwise.
    CreateD3D11On12Device(device, directQueue);
    CheckTearingSupport();
    QueryFeatureSupport(device);

    const bool vsyncForced = GetDebugFlag(qivcore::debug::DebugDatabase::Instance(), "VTL.ForceEnableVsync", false);
    {
        std::lock_guard<std::mutex> lock(membersMutex_);
        vsyncForced_ = vsyncForced;
    }

    VTL_DX_TRACE(5, "[DirectX] Initialize DirectXContext succeeded.");
    return SUCCESS;
}

void DirectXContext::CreateD3D11On12Device(const ComPtr<ID3D12Device>& device,
                                           const std::shared_ptr<DirectXCommandQueue>& directQueue)
{
    // Direct2D needs BGRA support to draw through a Direct3D 11 device.
    const UINT flags = D3D11_CREATE_DEVICE_BGRA_SUPPORT | (IsDebugLayerEnabled() ? D3D11_CREATE_DEVICE_DEBUG : 0);
    const ComPtr<ID3D12CommandQueue> commandQueue = directQueue->GetD3D12CommandQueue();
    // A borrowed pointer; commandQueue holds the reference for the length of the call.
    IUnknown* queues[] = {commandQueue.Get()};
    const D3D_FEATURE_LEVEL featureLevels[] = {D3D_FEATURE_LEVEL_11_0};
    ComPtr<ID3D11Device> d3d11Device;
    ComPtr<ID3D11DeviceContext> d3d11Context;
    // Some systems have no Direct3D 11-on-12; text drawing and Direct3D 11 sharing then stay off.
    if (FAILED(D3D11On12CreateDevice(device.Get(), flags, featureLevels, 1, queues, 1, 0, &d3d11Device,
                                     &d3d11Context, nullptr)))
        return;
    ComPtr<ID3D11Device1> d3d11Device1;
    if (FAILED(d3d11Device.As(&d3d11Device1)))
        return;
    // Reached only when the device, its context and the ID3D11Device1 interface were all obtained,
    // so the two fields are set together or not at all.
    std::lock_guard<std::mutex> lock(membersMutex_);
    d3d11Device_ = d3d11Device1;
    d3d11Context_ = d3d11Context;
}

void DirectXContext::CheckTearingSupport()
{
    // Asks a factory of its own, not factory_. The chain stops at the first failure, so a system
    // without IDXGIFactory5 or without the feature query ends up with tearing unsupported.
    ComPtr<IDXGIFactory4> factory;
    ComPtr<IDXGIFactory5> factory5;
    BOOL allowTearing = FALSE;
    bool supported = false;
    if (SUCCEEDED(CreateDXGIFactory1(IID_PPV_ARGS(&factory))) && SUCCEEDED(factory.As(&factory5)) &&
        SUCCEEDED(factory5->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, &allowTearing, sizeof(allowTearing))))
        supported = allowTearing == TRUE;
    std::lock_guard<std::mutex> lock(membersMutex_);
    tearingSupported_ = supported;
}

void DirectXContext::QueryFeatureSupport(const ComPtr<ID3D12Device>& device)
{
    const D3D_FEATURE_LEVEL featureLevel = KSM::FindD3DMaxFeatureLevel(device.Get());
    const D3D_SHADER_MODEL shaderModel = KSM::FindD3DMaxShaderModel(device.Get());
    D3D12_FEATURE_DATA_D3D12_OPTIONS options{};
    const HRESULT hr = device->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS, &options, sizeof(options));
    if (FAILED(hr))
        TraceHResult(5, "[DirectX] Error: Failed to get d3d12 options: ", hr);
    std::lock_guard<std::mutex> lock(membersMutex_);
    highestFeatureLevel_ = featureLevel;
    highestShaderModel_ = shaderModel;
    // When the options query fails, the three tiers keep their previous values, which after
    // RestoreDefaultFacts are the lowest ones. Feature level and shader model are stored either
    // way, as they come from separate queries.
    if (SUCCEEDED(hr)) {
        resourceBindingTier_ = options.ResourceBindingTier;
        tiledResourcesTier_ = options.TiledResourcesTier;
        resourceHeapTier_ = options.ResourceHeapTier;
    }
}

ResultCode DirectXContext::LoadShaderBlobs()
{
    // Every file in the table is required: the first that cannot be read ends the loop and,
    // through Initialize, the whole setup. Blobs stored before it stay in the map until a Reset.
    const std::vector<ShaderFile> table = ShaderTable();
    for (const ShaderFile& entry : table) {
        ComPtr<ID3DBlob> blob;
        const ResultCode result = ReadShaderBlob(entry.fileName, blob);
        if (result < 0) {
            VTL_DX_TRACE(5, "[DirectX] error: load shader blob for " << qivcore::string::UTF16toStdString(entry.fileName)
                                                                      << " failed with error: " << result);
            return result;
        }
        std::lock_guard<std::mutex> lock(membersMutex_);
        shaderBlobs_[entry.index] = blob;
    }
    std::size_t count = 0;
    {
        std::lock_guard<std::mutex> lock(membersMutex_);
        count = shaderBlobs_.size();
    }
    VTL_DX_TRACE(6, "[DirectX] Info: load shader blobs succeeded, total: " << count);
    return 0;
}

ResultCode DirectXContext::ReadShaderBlob(const std::wstring& fileName, ComPtr<ID3DBlob>& blob)
{
    // Emptied first, so that a failure does not leave the caller with an older blob.
    blob.Reset();
    // The path starts at the executable's directory, not the working directory. Without an
    // override, VertexShader-vs.cso is looked for as PTX/DirectX/Vistrel/VertexShader-vs.cso below
    // it.
    const qivcore::filesupport::File file(qivcore::filesupport::commondirs::ExecutableDir(), ShaderFolder() + fileName);
    if (!file.Exists()) {
        VTL_DX_TRACE(5, "[DirectX] Error - failed to find shader cso at: "
                            << qivcore::string::UTF16toStdString(file.GetFullPath()));
        return SHADER_FILE_NOT_FOUND;
    }
    const HRESULT hr = D3DReadFileToBlob(file.GetFullPath().c_str(), &blob);
    if (FAILED(hr)) {
        TraceHResult(5, "[DirectX] Error - CreateShaderModule failed: ", hr);
        return DIRECTX_D3D_READ_FILE_TO_BLOB_FAILED;
    }
    return 0;
}

DirectXContext::DeviceObjects DirectXContext::TakeDeviceObjects()
{
    // Swapping with empty locals clears the fields without destroying anything under
    // membersMutex_. Destructors run later, in Release, where one that calls back into the context
    // can take the lock; std::mutex is not recursive, so it would deadlock here.
    DeviceObjects objects;
    std::lock_guard<std::mutex> lock(membersMutex_);
    objects.viewBlocks.swap(viewBlocks_);
    objects.samplerBlocks.swap(samplerBlocks_);
    objects.wrappers.swap(wrappers_);
    objects.shaderBlobs.swap(shaderBlobs_);
    objects.d3d11Device.Swap(d3d11Device_);
    objects.d3d11Context.Swap(d3d11Context_);
    objects.directQueue.swap(directQueue_);
    objects.computeQueue.swap(computeQueue_);
    objects.copyQueue.swap(copyQueue_);
    objects.device.Swap(device_);
    objects.adapter.Swap(adapter_);
    objects.factory.Swap(factory_);
    return objects;
}

void DirectXContext::RestoreDefaultFacts()
{
    std::lock_guard<std::mutex> lock(membersMutex_);
    vendor_ = kVendorNone;
    dedicatedVideoMemory_ = 0;
    dedicatedSystemMemory_ = 0;
    sharedSystemMemory_ = 0;
    highestFeatureLevel_ = D3D_FEATURE_LEVEL_1_0_CORE;
    highestShaderModel_ = D3D_SHADER_MODEL_5_1;
    resourceBindingTier_ = D3D12_RESOURCE_BINDING_TIER_1;
    tiledResourcesTier_ = D3D12_TILED_RESOURCES_TIER_NOT_SUPPORTED;
    resourceHeapTier_ = D3D12_RESOURCE_HEAP_TIER_1;
    adapterDescription_.clear();
    vsyncForced_ = false;
    tearingSupported_ = false;
    // Ends a removal injected by a test; S_OK is the value for none.
    injectedRemovedReason_ = S_OK;
}

void DirectXContext::SetAdapterFacts(const DXGI_ADAPTER_DESC1& description)
{
    std::lock_guard<std::mutex> lock(membersMutex_);
    vendor_ = VendorCodeFromPciId(description.VendorId);
    dedicatedVideoMemory_ = description.DedicatedVideoMemory;
    dedicatedSystemMemory_ = description.DedicatedSystemMemory;
    sharedSystemMemory_ = description.SharedSystemMemory;
    adapterDescription_.assign(description.Description);
}

std::wstring DirectXContext::GetAdapterDescription() const
{
    std::lock_guard<std::mutex> lock(membersMutex_);
    return std::wstring(adapterDescription_.begin(), adapterDescription_.end());
}

void DirectXContext::Reset(bool waitForIdle)
{
    // These three steps look up the queues, the Direct3D 11 context and the wrappers in the
    // fields, so they must run before TakeDeviceObjects empties them; afterwards they would find
    // nothing to do. The queues drain first, so that work already submitted has finished before
    // the wrappers are told of the change.
    if (waitForIdle) {
        WaitForQueuesIdle();
        ClearD3D11State();
        NotifyKSMDeviceWrappers();
    }
    // The context object outlives this: its fields are empty, its facts are back at their
    // defaults, and Initialize can fill it again.
    DeviceObjects objects = TakeDeviceObjects();
    objects.Release();
    RestoreDefaultFacts();
}

void DirectXContext::Flush()
{
    WaitForQueuesIdle();
    ClearD3D11State();
    NotifyKSMDeviceWrappers();
}

bool DirectXContext::Flush(unsigned limitMs)
{
    // A timeout does not stop the sequence: Direct3D 11 state is still cleared and the wrappers
    // are still notified. Only the return value tells whether the queues became idle.
    const bool idle = WaitForQueuesIdle(limitMs);
    ClearD3D11State();
    NotifyKSMDeviceWrappers();
    return idle;
}

void DirectXContext::WaitForQueuesIdle()
{
    // References are copied under the lock and waited on without it, since a wait can be long and
    // would block every getter. The copies also keep the queues alive if another thread resets the
    // context meanwhile.
    std::shared_ptr<DirectXCommandQueue> queues[3];
    {
        std::lock_guard<std::mutex> lock(membersMutex_);
        queues[0] = directQueue_;
        queues[1] = computeQueue_;
        queues[2] = copyQueue_;
    }
    for (const auto& queue : queues)
        if (queue)
            queue->WaitForIdle();
}

bool DirectXContext::WaitForQueuesIdle(unsigned limitMs)
{
    std::shared_ptr<DirectXCommandQueue> queues[3];
    {
        std::lock_guard<std::mutex> lock(membersMutex_);
        queues[0] = directQueue_;
        queues[1] = computeQueue_;
        queues[2] = copyQueue_;
    }
    // One limit goes with all three queues in a single call. An entry is null when its queue was
    // not made or has been reset.
    return WaitForQueuesIdleWithin({queues[0], queues[1], queues[2]}, limitMs);
}

void DirectXContext::ClearD3D11State()
{
    // ClearState unbinds everything, and Flush then submits the pending commands, because Direct3D
    // 11 puts off destroying released objects until a flush. Without a Direct3D 11 device there is
    // nothing to do.
    ComPtr<ID3D11DeviceContext> context = GetD3D11DeviceContext();
    if (context) {
        context->ClearState();
        context->Flush();
    }
}

void DirectXContext::NotifyKSMDeviceWrappers()
{
    // The wrappers are copied out so that NotifyDeviceChanged runs without membersMutex_. A
    // wrapper may then call the context's getters without deadlock, and a change to the map cannot
    // upset the loop.
    std::vector<std::shared_ptr<IDirectXKSMDeviceWrapper>> wrappers;
    {
        std::lock_guard<std::mutex> lock(membersMutex_);
        for (const auto& entry : wrappers_)
            wrappers.push_back(entry.second);
    }
    for (const auto& wrapper : wrappers)
        if (wrapper)
            wrapper->NotifyDeviceChanged();
}

std::shared_ptr<IDirectXKSMDeviceWrapper> DirectXContext::CreateKSMDeviceWrapper(
    const std::shared_ptr<KSM::Device>& device, const ComPtr<ID3D12Device>& d3d12Device)
{
    // The map is passed together with the mutex that guards it, and no lock is taken here.
    return FindOrCreateKSMDeviceWrapper(wrappers_, membersMutex_, device, d3d12Device);
}

DirectXDescriptorBlock DirectXContext::AcquireDescriptorBlock(const ComPtr<ID3D12Device>& device,
                                                              D3D12_DESCRIPTOR_HEAP_TYPE type, std::uint32_t blockSize,
                                                              HRESULT& hr)
{
    // Set ahead of the checks so that the early return reports it. Only the two heap types that
    // shaders can see are accepted; render-target and depth-stencil heaps are refused.
    hr = E_INVALIDARG;
    if (!device || (type != D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV && type != D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER))
        return {};
    // Selects the field once, so that the lookup and the later store cannot refer to different
    // heaps.
    std::shared_ptr<DirectXDescriptorBlocks> DirectXContext::*const field =
        type == D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER ? &DirectXContext::samplerBlocks_ : &DirectXContext::viewBlocks_;

    // Held for the whole call, so that two threads cannot both find the field empty and make a
    // heap each. It is taken before membersMutex_, and code that needs both must keep that order.
    std::lock_guard<std::mutex> heapsLock(descriptorHeapsMutex_);
    bool ownDevice = false;
    std::shared_ptr<DirectXDescriptorBlocks> blocks;
    {
        std::lock_guard<std::mutex> lock(membersMutex_);
        // A descriptor heap belongs to the device that made it, so kept blocks are offered only to
        // the context's current device.
        ownDevice = device.Get() == device_.Get();
        if (ownDevice)
            blocks = this->*field;
    }
    if (!blocks) {
        // A device that is not the context's (a caller's own, or one that a recovery has just
        // replaced) gets a heap of one block, not kept.
        const std::uint32_t configured = DescriptorBlockCountOverride().load();
        // For the context's device, an override of 0 gives kDescriptorBlockCount and an override
        // of 4 gives 4. Another device gets 1 in both cases.
        const std::uint32_t count = !ownDevice ? 1 : configured != 0 ? configured : kDescriptorBlockCount;
        blocks = DirectXDescriptorBlocks::Create(device.Get(), type, blockSize, count, hr);
        if (!blocks)
            return {};
        if (ownDevice) {
            // A reset while the heap was made has released the device: the heap is not kept.
            std::lock_guard<std::mutex> lock(membersMutex_);
            if (device.Get() == device_.Get())
                this->*field = blocks;
        }
    }
    // The first request on the context's device fixes the block size for that heap type. Until a
    // reset, a request for another size is refused, not served from a second heap.
    if (blocks->GetBlockSize() != blockSize) {
        hr = E_INVALIDARG;
        return {};
    }
    // An empty block is reported as E_OUTOFMEMORY; the heap is not enlarged.
    DirectXDescriptorBlock block = blocks->Acquire();
    hr = block ? S_OK : E_OUTOFMEMORY;
    return block;
}

// ---- Accessors

ComPtr<ID3D12Device> DirectXContext::GetD3D12Device() const
{
    std::lock_guard<std::mutex> lock(membersMutex_);
    return device_;
}

ComPtr<ID3D11Device1> DirectXContext::GetD3D11Device() const
{
    std::lock_guard<std::mutex> lock(membersMutex_);
    return d3d11Device_;
}

ComPtr<ID3D11DeviceContext> DirectXContext::GetD3D11DeviceContext() const
{
    std::lock_guard<std::mutex> lock(membersMutex_);
    return d3d11Context_;
}

ComPtr<IDXGIFactory4> DirectXContext::GetDXGIFactory() const
{
    ComPtr<IDXGIFactory4> factory;
    {
        std::lock_guard<std::mutex> lock(membersMutex_);
        factory = factory_;
    }
    // DXGI reports a factory as no longer current once the adapters have changed. Only the
    // returned copy is emptied: factory_ stays as it is, so callers must expect null even on an
    // initialized context.
    if (factory && !factory->IsCurrent())
        factory.Reset();
    return factory;
}

std::shared_ptr<DirectXCommandQueue> DirectXContext::GetCommandQueue(D3D12_COMMAND_LIST_TYPE type) const
{
    std::lock_guard<std::mutex> lock(membersMutex_);
    switch (type) {
    case D3D12_COMMAND_LIST_TYPE_DIRECT:
        return directQueue_;
    case D3D12_COMMAND_LIST_TYPE_COMPUTE:
        return computeQueue_;
    case D3D12_COMMAND_LIST_TYPE_COPY:
        return copyQueue_;
    default:
        return {};
    }
}

ComPtr<ID3DBlob> DirectXContext::GetShaderBlob(std::uint32_t index) const
{
    std::lock_guard<std::mutex> lock(membersMutex_);
    // Null for an index outside the table, and for any index before the blobs are loaded or after
    // a reset.
    const auto found = shaderBlobs_.find(index);
    return found == shaderBlobs_.end() ? nullptr : found->second;
}

std::uint32_t DirectXContext::GetVendor() const
{
    std::lock_guard<std::mutex> lock(membersMutex_);
    return vendor_;
}

std::uint32_t DirectXContext::GetSwapChainBufferCount() const
{
    std::lock_guard<std::mutex> lock(membersMutex_);
    // Adapters with more than 2 GiB of their own memory afford a third buffer.
    constexpr std::uint64_t kThirdBufferVideoMemory = 2ull << 30;
    // The comparison is strict: exactly 2 GiB (2,147,483,648 bytes) still gives 2 buffers, and one
    // byte more gives 3. After a reset the memory counts as 0, which gives 2.
    return dedicatedVideoMemory_ > kThirdBufferVideoMemory ? 3 : 2;
}

bool DirectXContext::IsTearingSupported() const
{
    std::lock_guard<std::mutex> lock(membersMutex_);
    return tearingSupported_;
}

bool DirectXContext::IsVsyncForced() const
{
    std::lock_guard<std::mutex> lock(membersMutex_);
    return vsyncForced_;
}

// The checks run in order of precedence: application type, debug flag, test override, then the
// adapter's vendor. A test override therefore cannot turn the result on once the application type
// or the flag has turned it off.
bool DirectXContext::EnableForceUpdateHack() const
{
    if (Hoxa::GetApplicationType() == 1)
        return false;
    if (!GetDebugFlag(qivcore::debug::DebugDatabase::Instance(), "VTL.DirectX.NV.EnableForceUpdateHack", true))
        return false;
    if (const int makerAdapter = ForceUpdateAdapterOverride().load(); makerAdapter >= 0)
        return makerAdapter == 1;
    return GetVendor() == 3;
}

// The one output that FindMostOverlappingOutput picks decides for the whole window. HDR here means
// the PQ curve with BT.2020 primaries; if no output is found or its color space cannot be read,
// the answer is false.
bool DirectXContext::IsWindowOnHDRMonitor(const qivcore::geom::RectT<int>& windowRect)
{
    ComPtr<IDXGIOutput6> output;
    std::uint32_t colorSpace = 0;
    return FindMostOverlappingOutput(windowRect, output) && GetMonitorColorSpace(output, colorSpace) &&
           colorSpace == DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020;
}

// ---- Test seams

void DirectXContext::InjectDeviceRemovalForTesting(HRESULT reason)
{
    std::lock_guard<std::mutex> lock(membersMutex_);
    injectedRemovedReason_ = reason;
}

void DirectXContext::SetForceUpdateAdapterForTesting(std::optional<bool> makerAdapter)
{
    // No value stores -1, false stores 0 and true stores 1, the encoding that
    // EnableForceUpdateHack reads.
    ForceUpdateAdapterOverride().store(makerAdapter ? (*makerAdapter ? 1 : 0) : -1);
}

void DirectXContext::SetShaderFolderForTesting(const std::wstring& relativeFolder)
{
    std::lock_guard<std::mutex> lock(ShaderFolderMutex());
    // Takes effect at the next load of the shader files; blobs already in the map stay. An empty
    // string brings back the default folder.
    ShaderFolderOverride() = relativeFolder;
}

void DirectXContext::SetDescriptorBlockCountForTesting(std::uint32_t count)
{
    // Applies when the next heap is made for the context's device; a heap already kept retains its
    // count. 0 returns to the default.
    DescriptorBlockCountOverride().store(count);
}

std::shared_ptr<DirectXDescriptorBlocks> DirectXContext::GetDescriptorBlocksForTesting(
    D3D12_DESCRIPTOR_HEAP_TYPE type) const
{
    std::lock_guard<std::mutex> lock(membersMutex_);
    // Shows what is kept without making anything, so the result is null before the first
    // AcquireDescriptorBlock and after a reset. Any type other than the sampler type gets the view
    // blocks.
    return type == D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER ? samplerBlocks_ : viewBlocks_;
}

void DirectXContext::ResetLastInitializeResultForTesting()
{
    qivcore::threads::ScopedLock lock(g_contextMutex, nullptr, kContextLockTimeoutMs);
    g_lastInitializeResult = SUCCESS;
}

} // namespace VTL
