#pragma once
// Shared pieces of the pipeline, wrapper and sharing tests: a compute device whose stream and
// events the test controls, a Direct3D 12 device that can hand out shared handles (Wine's cannot),
// the DirectX context for the shader blobs, and pixel decoding of the three target formats.
#include "DirectX/Device/D3D12Headers.h"

#include "FaultInjection.h"

#include "Kestrum/Kestrum.h"

#include <d3d11.h>

#include <wrl/client.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace VTL {
class DirectXCommandQueue;
}

namespace VTLTest {

// An event that counts its host waits and may stand for a real OpenCL event (forwarding its
// host wait to the real one).
class CountingEvent : public KSM::ComputeEvent {
public:
    explicit CountingEvent(std::shared_ptr<KSM::ComputeEvent> real = nullptr) : real_(std::move(real)) {}
    void HostWait() override
    {
        ++hostWaits;
        if (real_)
            real_->HostWait();
    }
    _cl_event* GetOpenCLEvent() const override { return real_ ? real_->GetOpenCLEvent() : nullptr; }

    std::atomic<int> hostWaits{0};

private:
    std::shared_ptr<KSM::ComputeEvent> real_;
};

// A stream with a fixed native handle whose current event is a new CountingEvent (or none).
class ScriptedStream : public KSM::ComputeStream {
public:
    void* GetNativeHandle() const override { return nativeHandle; }
    std::shared_ptr<KSM::ComputeEvent> GetCurrentEvent() override;

    void* nativeHandle = reinterpret_cast<void*>(0x5EED0000);
    bool givesEvents = true;
    std::atomic<int> eventsTaken{0};
    // The events handed out, newest last.
    std::vector<std::shared_ptr<CountingEvent>> events;
    std::mutex mutex;
};

// A launcher whose events are its stream's; it runs nothing (kernels and copies fail).
class ScriptedLauncher : public KSM::Launcher {
public:
    explicit ScriptedLauncher(std::shared_ptr<ScriptedStream> stream) : stream_(std::move(stream)) {}
#pragma push_macro("CreateEvent")
#undef CreateEvent
    std::shared_ptr<KSM::Event> CreateEvent() override { return stream_->GetCurrentEvent(); }
#pragma pop_macro("CreateEvent")
    std::unique_ptr<KSM::KernelArguments> CreateKernelArguments(KSM::KernelHandle, std::size_t) override
    {
        return nullptr;
    }
    int EnqueueKernel(KSM::KernelHandle, KSM::KernelArguments*, std::uint32_t, std::uint32_t, std::uint32_t,
                      std::uint32_t, std::shared_ptr<KSM::Event>*) override
    {
        return KSM::kErrorNoContext;
    }
    int CopyMemory(void*, void*, std::uint64_t, std::shared_ptr<KSM::Event>*, bool) override
    {
        return KSM::kErrorNoContext;
    }
    void* GetCommandQueue() override { return stream_->GetNativeHandle(); }

private:
    std::shared_ptr<ScriptedStream> stream_;
};

// A compute device of any framework, with a scripted stream (and a launcher of its events); the native answers (Direct3D 11
// device, OpenCL platform and context, vendor) are whatever the test sets.
class ScriptedDevice : public KSM::Device {
public:
    explicit ScriptedDevice(KSM::DeviceFramework framework) : framework_(framework) {}

    KSM::DeviceFramework GetFramework() const override { return framework_; }
    int GetIndex() const override { return 0; }
    KSM::DeviceVendor GetVendor() const override { return vendor; }
    bool IsInitialized() const override { return true; }
    std::uint64_t GetTotalVideoMemory() const override { return 0; }
    void* GetNativeHandle() const override { return nullptr; }
    ID3D11Device* GetD3D11Device() const override { return d3d11Device; }
    _cl_platform_id* GetOpenCLPlatform() const override { return platform; }
    _cl_context* GetOpenCLContext() const override { return context; }
    std::uint64_t GetIdentity() const override { return 1; }
    bool PrefersHalfFloatFrames() const override { return false; }
    void SetExecutor(std::shared_ptr<qivcore::threads::IAsyncExecutor>) override {}
    void AcquireExclusiveAccess(const char*) override {}
    void ReleaseExclusiveAccess() override {}
    std::shared_ptr<KSM::ComputeStream> GetComputeStream() const override { return stream; }
    KSM::Launcher* GetLauncher() override { return &launcher; }
    std::uint32_t RegisterMemoryPurgeCallback(KSM::MemoryPurgeCallback) override { return 0; }
    void UnregisterMemoryPurgeCallback(std::uint32_t, int) override {}
    std::uint64_t PurgeMemory(std::uint64_t) override { return 0; }
    std::unique_ptr<KSM::KernelArguments> CreateKernelArguments(KSM::KernelHandle) override { return nullptr; }
    int LaunchKernel(KSM::KernelHandle, const KSM::KernelArguments&, KSM::Dim3, KSM::Dim3) override { return -1; }

    std::shared_ptr<ScriptedStream> stream = std::make_shared<ScriptedStream>();
    ScriptedLauncher launcher{stream};
    KSM::DeviceVendor vendor = KSM::DeviceVendor::Other;
    ID3D11Device* d3d11Device = nullptr;
    _cl_platform_id* platform = nullptr;
    _cl_context* context = nullptr;

private:
    KSM::DeviceFramework framework_;
};

// A device over Wine's test device that makes shared handles (a new event handle per call, standing
// for the NT handle), can claim another adapter, and can refuse the root-signature feature query.
// Fences and queues are the real device's own.
class SharingDevice : public VTLTest::FaultInjectingDevice {
public:
    // Over inner, Wine's test device unless another is given.
    explicit SharingDevice(Microsoft::WRL::ComPtr<ID3D12Device> inner = nullptr);
    ~SharingDevice() override;

    HRESULT STDMETHODCALLTYPE CreateSharedHandle(ID3D12DeviceChild* object, const SECURITY_ATTRIBUTES* attributes,
                                                 DWORD access, LPCWSTR name, HANDLE* handle) override;
    HRESULT STDMETHODCALLTYPE CreateFence(UINT64 initialValue, D3D12_FENCE_FLAGS flags, REFIID riid,
                                          void** fence) override;
    HRESULT STDMETHODCALLTYPE CreateCommandQueue(const D3D12_COMMAND_QUEUE_DESC* description, REFIID riid,
                                                 void** queue) override;
    HRESULT STDMETHODCALLTYPE CheckFeatureSupport(D3D12_FEATURE feature, void* data, UINT size) override;
    HRESULT STDMETHODCALLTYPE CreateRootSignature(UINT nodeMask, const void* blob, SIZE_T length, REFIID riid,
                                                  void** rootSignature) override;
    LUID* STDMETHODCALLTYPE GetAdapterLuid(LUID* luid) override;

    std::atomic<bool> refuseSharedHandles{false};
    std::atomic<bool> claimOtherAdapter{false};
    std::atomic<bool> refuseRootSignatureQuery{false};
    std::atomic<int> sharedHandlesMade{0};
    // The versions of the root signatures made through this device, in order.
    std::vector<D3D_ROOT_SIGNATURE_VERSION> rootSignatureVersions;
    // Handles given out (owned by the callers), with the access asked for.
    std::vector<std::pair<HANDLE, DWORD>> handles;
};

Microsoft::WRL::ComPtr<SharingDevice> MakeSharingDevice(Microsoft::WRL::ComPtr<ID3D12Device> inner = nullptr);

// Starts the GPU foundation library (OpenCL and DirectX compute) once per process and makes the
// DirectX context, whose shader blobs the pipeline takes. False when the context cannot be made.
bool EnsureDirectXContext();

// A Direct3D 11 device on the default adapter (Wine's wined3d).
Microsoft::WRL::ComPtr<ID3D11Device> MakeD3D11Device();

// What keeps this platform's Direct3D 12 from drawing textures as the pipeline does, empty when
// nothing does. Found once, with a draw of its own that does not use the pipeline: its pixel
// shader returns the one texel of a red texture, loaded through a descriptor table, with root
// constants that it reads beside the table (visible to all stages, as the pipeline's are). Wine
// 8's vkd3d on a Vulkan driver without descriptor indexing (lavapipe of Mesa 22.3) ignores every
// table, so textures sample as zero; with descriptor indexing it lays the tables' offsets over
// pixel-only root constants. The textured tests take an empty answer as their precondition.
std::string TexturedDrawProblem(VTL::DirectXCommandQueue& directQueue);

// Whether a handle still names an open object of this process.
bool IsOpenHandle(HANDLE handle);

using Rgba = std::array<float, 4>;

// Bytes per pixel of a target format (R8G8B8A8_UNORM, R10G10B10A2_UNORM, R16G16B16A16_FLOAT).
std::size_t BytesPerPixel(DXGI_FORMAT format);
// The pixel at x, y of tightly packed rows, as floats (0 to 1 for the normalised formats).
Rgba PixelAt(const std::vector<std::uint8_t>& bytes, DXGI_FORMAT format, std::uint32_t width, std::uint32_t x,
             std::uint32_t y);
// The largest difference an encoded colour channel may show in the format, read back.
float Tolerance(DXGI_FORMAT format);

} // namespace VTLTest
