#pragma once
#include "Vistrel/ResultCodes.h"

#include "qivcore/allocator.h"
#include "qivcore/classref.h"
#include "qivcore/geom.h"

#include "DirectX/Device/D3D12Headers.h"
#include "DirectX/Device/DirectXDescriptorBlocks.h"

#include <d3d11_1.h>
#include <dxgi1_6.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace KSM {
class Device;
}

namespace qivcore {
namespace threads {
class RecursiveMutex;
}
} // namespace qivcore

namespace VTL {

class DirectXCommandQueue;
class IDirectXKSMDeviceWrapper;
class IDisplayQueries;
struct DirectXAdapterInfo;
struct DirectXOutputInfo;

// The one Direct3D 12 display device of the library: the DXGI factory and chosen adapter, the
// device with its direct, compute and copy queues, the Direct3D 11-on-12 device when the system
// has one, the compiled shaders of the graphics pipeline, the shader-visible view and sampler
// heaps that every pipeline of the device takes a block of, the wrappers that synchronise compute
// devices with the queues, and what was learnt about the adapter.
//
// Reached through GetInstance. The device objects are replaced only by Initialize, Reset and the
// device-removal recovery; every accessor and query copies the references it needs under a
// short member lock, so a caller on another thread keeps using the objects it took while a
// recovery releases the context's own references.
class DirectXContext : public qivcore::classref::Unknown {
public:
    QIVCORE_INTERFACE_ID(DirectXContext, "{529464DB-E87A-4133-9CAE-93F484717EF0}");

    using WrapperMap = std::map<std::weak_ptr<KSM::Device>, std::shared_ptr<IDirectXKSMDeviceWrapper>,
                                std::owner_less<std::weak_ptr<KSM::Device>>,
                                qivcore::allocator::STLAllocator<std::pair<const std::weak_ptr<KSM::Device>,
                                                                           std::shared_ptr<IDirectXKSMDeviceWrapper>>>>;
    using ShaderBlobMap = qivcore::allocator::RecycledMap<std::uint32_t, Microsoft::WRL::ComPtr<ID3DBlob>>;

    // Vendor codes of the GPU foundation library's numbering; kVendorNone: no adapter chosen by
    // enumeration (before initialisation, after a reset, on the software adapter).
    static constexpr std::uint32_t kVendorNone = 8;

    // How long the device-removal recovery waits for the main thread to broadcast the context
    // change, 24 hours. The listeners must drop what they built on the old device before it is
    // replaced, so the recovery does not go on early; a main thread that waits for the display
    // thread runs queued main-thread calls meanwhile, and so runs the broadcast.
    static constexpr unsigned kContextChangedWaitLimitMs = 24u * 60u * 60u * 1000u;
    // How long a caller waits for the lock of the process-wide instance.
    static constexpr unsigned kContextLockTimeoutMs = 60000;
    // How long a force-update request waits for the main thread.
    static constexpr unsigned kForceUpdateWaitLimitMs = 2000;
    // Blocks in each shared descriptor heap: one per live graphics pipeline of the device. Some
    // drivers give a heap the same large cost whatever its size, so one heap serves them all;
    // 1024 blocks of two samplers fill the largest shader-visible sampler heap.
    static constexpr std::uint32_t kDescriptorBlockCount = 1024;

    DirectXContext() = default;
    DirectXContext(const DirectXContext&) = delete;
    DirectXContext& operator=(const DirectXContext&) = delete;
    ~DirectXContext() override;

    void* QueryInterface(const qivcore::classref::ClassID& id) override;

    // ---- The process-wide instance
    // Makes and initialises the instance when create is true and there is none; empty when there
    // is none or its initialisation failed (the code is then GetLastInitializeResult).
    static qivcore::classref::InterfaceRef<DirectXContext> GetInstance(bool create);
    // Waits for the GPU, resets and drops the instance.
    static void ReleaseInstance();
    static ResultCode GetLastInitializeResult();
    // Empties the instance without resetting it; the caller holds the global mutex.
    static void DropInstance();

    // ---- Life cycle
    ResultCode Initialize();
    void Reset(bool waitForIdle);
    // Waits for the GPU and empties the Direct3D 11 pipeline; releases nothing.
    void Flush();
    // The same with the queue waits given up after limitMs in all; true when the queues went idle
    // in time (the rest of the flush runs either way).
    bool Flush(unsigned limitMs);
    void WaitForQueuesIdle();
    bool WaitForQueuesIdle(unsigned limitMs);
    void ClearD3D11State();
    // NotifyDeviceChanged on every compute-device wrapper, in map order.
    void NotifyKSMDeviceWrappers();
    // The compute device's wrapper in the context's map, made on first use; empty when none can
    // be made.
    std::shared_ptr<IDirectXKSMDeviceWrapper> CreateKSMDeviceWrapper(const std::shared_ptr<KSM::Device>& device,
                                                                     const Microsoft::WRL::ComPtr<ID3D12Device>& d3d12Device);
    // A block of blockSize descriptors in the shader-visible heap of type (CBV/SRV/UAV or sampler)
    // that the context's device shares among its users; the heap is made on first use and kept
    // until the device goes, and the block goes back when its holder lets it go. A device that
    // is not the context's gets a heap of its own for the block. Empty, with the reason in hr,
    // when the heap cannot be made (E_OUTOFMEMORY when every block is held; E_INVALIDARG for a
    // block size other than the heap's).
    DirectXDescriptorBlock AcquireDescriptorBlock(const Microsoft::WRL::ComPtr<ID3D12Device>& device,
                                                  D3D12_DESCRIPTOR_HEAP_TYPE type, std::uint32_t blockSize,
                                                  HRESULT& hr);

    // ---- Accessors: new references, possibly empty; no trace, no failure
    Microsoft::WRL::ComPtr<ID3D12Device> GetD3D12Device() const;
    Microsoft::WRL::ComPtr<ID3D11Device1> GetD3D11Device() const;
    Microsoft::WRL::ComPtr<ID3D11DeviceContext> GetD3D11DeviceContext() const;
    // Empty once the factory is no longer current.
    Microsoft::WRL::ComPtr<IDXGIFactory4> GetDXGIFactory() const;
    // 0 direct, 2 compute, 3 copy; empty for any other type.
    std::shared_ptr<DirectXCommandQueue> GetCommandQueue(D3D12_COMMAND_LIST_TYPE type) const;
    Microsoft::WRL::ComPtr<ID3DBlob> GetShaderBlob(std::uint32_t index) const;
    std::uint32_t GetVendor() const;
    // 3 with more than 2 GiB of dedicated video memory, else 2.
    std::uint32_t GetSwapChainBufferCount() const;
    bool IsTearingSupported() const;
    bool IsVsyncForced() const;
    bool EnableForceUpdateHack() const;
    bool IsWindowOnHDRMonitor(const qivcore::geom::RectT<int>& windowRect);

    // ---- Adapter choice and device creation
    ResultCode CreateFactory(Microsoft::WRL::ComPtr<IDXGIFactory4>& factory);
    ResultCode FindAdapter(const Microsoft::WRL::ComPtr<IDXGIFactory4>& factory,
                           Microsoft::WRL::ComPtr<IDXGIAdapter4>& adapter);
    ResultCode EnumerateAdapters(bool useSoftwareAdapter, const Microsoft::WRL::ComPtr<IDXGIFactory4>& factory,
                                 Microsoft::WRL::ComPtr<IDXGIAdapter4>& adapter);
    ResultCode CreateDevice(const Microsoft::WRL::ComPtr<IDXGIAdapter4>& adapter,
                            Microsoft::WRL::ComPtr<ID3D12Device>& device);
    static std::shared_ptr<KSM::Device> FindKSMDevice(const Microsoft::WRL::ComPtr<ID3D12Device>& device);
    static bool IsOnSameAdapter(const Microsoft::WRL::ComPtr<ID3D12Device>& device,
                                const std::shared_ptr<KSM::Device>& computeDevice);

    // ---- Device-removal recovery
    bool IsDeviceValid();
    bool IsAdapterValid();
    void HandleDeviceRemoval();

    // ---- Messages
    static void PublishDirectXContextChanged();
    static void PublishSurfaceForceUpdateRequested();
    static void RequestSurfaceForceUpdate();

    // ---- Monitor and output queries
    bool FindMostOverlappingOutput(const qivcore::geom::RectT<int>& windowRect,
                                   Microsoft::WRL::ComPtr<IDXGIOutput6>& output);
    bool GetMonitorColorSpace(const Microsoft::WRL::ComPtr<IDXGIOutput6>& output, std::uint32_t& colorSpace);
    bool GetMonitorSDRWhiteLevel(const Microsoft::WRL::ComPtr<IDXGIOutput6>& output, float& nits);
    bool GetMonitorRefreshRate(const Microsoft::WRL::ComPtr<IDXGIOutput6>& output, float& hertz);
    static HRESULT FindDisplayPath(HMONITOR monitor, DISPLAYCONFIG_PATH_INFO& path);
    static HRESULT FindDisplayPath(HMONITOR monitor, DISPLAYCONFIG_PATH_INFO& path, const IDisplayQueries& queries);

    // ---- Reports
    void LogTDREvent(HRESULT reason);
    void LogTDRRecoveryEvent(ResultCode result);
    bool GetAdapterInfo(DirectXAdapterInfo& info);
    static bool FillOutputInfo(const Microsoft::WRL::ComPtr<IDXGIOutput>& output, DirectXOutputInfo& info);

    // ---- Test seams
    // Makes the device report reason as its removed reason until the next reset.
    void InjectDeviceRemovalForTesting(HRESULT reason);
    // Replaces the adapter-maker test of EnableForceUpdateHack: true as on the maker's adapters,
    // false as on any other; empty restores the real test. Application type 1 and the debug key
    // still apply.
    static void SetForceUpdateAdapterForTesting(std::optional<bool> makerAdapter);
    // Reads the shader files from this folder (relative to the executable's) instead of
    // "PTX/DirectX/Vistrel/"; empty restores it.
    static void SetShaderFolderForTesting(const std::wstring& relativeFolder);
    // Sets the last initialisation result back to SUCCESS, as at process start.
    static void ResetLastInitializeResultForTesting();
    // Gives the shared descriptor heaps made from now on count blocks; 0 restores
    // kDescriptorBlockCount.
    static void SetDescriptorBlockCountForTesting(std::uint32_t count);
    // The shared descriptor heap of type that the device has now; empty before its first use.
    std::shared_ptr<DirectXDescriptorBlocks> GetDescriptorBlocksForTesting(D3D12_DESCRIPTOR_HEAP_TYPE type) const;

private:
    struct DeviceObjects;

    ResultCode LoadShaderBlobs();
    static ResultCode ReadShaderBlob(const std::wstring& fileName, Microsoft::WRL::ComPtr<ID3DBlob>& blob);
    void QueryFeatureSupport(const Microsoft::WRL::ComPtr<ID3D12Device>& device);
    void CheckTearingSupport();
    void CreateD3D11On12Device(const Microsoft::WRL::ComPtr<ID3D12Device>& device,
                               const std::shared_ptr<DirectXCommandQueue>& directQueue);
    HRESULT GetRemovedReason(const Microsoft::WRL::ComPtr<ID3D12Device>& device) const;
    // Moves every device object out of the context, so that it can be released unlocked.
    DeviceObjects TakeDeviceObjects();
    void RestoreDefaultFacts();
    void SetAdapterFacts(const DXGI_ADAPTER_DESC1& description);
    std::wstring GetAdapterDescription() const;
    // The adapter and factory of a query, when the factory is still current.
    bool GetCurrentAdapterAndFactory(Microsoft::WRL::ComPtr<IDXGIAdapter4>& adapter,
                                     Microsoft::WRL::ComPtr<IDXGIFactory4>& factory) const;
    void RunRecovery();
    // The global recursive mutex that guards the process-wide instance, and whether this object
    // is that instance; the caller holds the mutex.
    static qivcore::threads::RecursiveMutex& GlobalMutex();
    bool IsProcessInstance() const;

    // Guards every field below while references are copied in or out; never held across a
    // Direct3D, DXGI or queue call.
    mutable std::mutex membersMutex_;

    Microsoft::WRL::ComPtr<ID3D12Device> device_;
    Microsoft::WRL::ComPtr<IDXGIAdapter4> adapter_;
    Microsoft::WRL::ComPtr<IDXGIFactory4> factory_;
    std::shared_ptr<DirectXCommandQueue> directQueue_;
    std::shared_ptr<DirectXCommandQueue> computeQueue_;
    std::shared_ptr<DirectXCommandQueue> copyQueue_;
    Microsoft::WRL::ComPtr<ID3D11Device1> d3d11Device_;
    Microsoft::WRL::ComPtr<ID3D11DeviceContext> d3d11Context_;
    WrapperMap wrappers_;
    ShaderBlobMap shaderBlobs_;
    std::shared_ptr<DirectXDescriptorBlocks> viewBlocks_;
    std::shared_ptr<DirectXDescriptorBlocks> samplerBlocks_;
    std::uint64_t dedicatedVideoMemory_ = 0;
    std::uint64_t dedicatedSystemMemory_ = 0;
    std::uint64_t sharedSystemMemory_ = 0;
    std::uint32_t vendor_ = kVendorNone;
    D3D_FEATURE_LEVEL highestFeatureLevel_ = D3D_FEATURE_LEVEL_1_0_CORE;
    D3D_SHADER_MODEL highestShaderModel_ = D3D_SHADER_MODEL_5_1;
    D3D12_RESOURCE_BINDING_TIER resourceBindingTier_ = D3D12_RESOURCE_BINDING_TIER_1;
    D3D12_TILED_RESOURCES_TIER tiledResourcesTier_ = D3D12_TILED_RESOURCES_TIER_NOT_SUPPORTED;
    D3D12_RESOURCE_HEAP_TIER resourceHeapTier_ = D3D12_RESOURCE_HEAP_TIER_1;
    qivcore::allocator::RecycledWString adapterDescription_;
    bool vsyncForced_ = false;
    bool tearingSupported_ = false;
    HRESULT injectedRemovedReason_ = S_OK;

    // Held while a shared descriptor heap is made, so that the device's other users wait for it
    // instead of making their own; taken before membersMutex_.
    std::mutex descriptorHeapsMutex_;

    // One recovery at a time; a caller that waited for another one finds the generation moved
    // and has nothing left to do.
    std::timed_mutex recoveryMutex_;
    std::atomic<std::uint64_t> recoveryGeneration_{0};
};

} // namespace VTL
