#pragma once
// What every device of the library shares: identity, executor, exclusive access and the
// memory-purge registry. The framework classes add their native context.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Kestrum/Kestrum.h"
#include "Kestrum/TestControls.h"

namespace KSM {

class BufferManager;

class DeviceBase : public Device {
public:
    DeviceFramework GetFramework() const override { return framework_; }
    int GetIndex() const override { return index_; }
    DeviceVendor GetVendor() const override { return vendor_; }
    std::uint64_t GetTotalVideoMemory() const override;
    std::uint64_t GetIdentity() const override { return identity_.load(); }

    // A device without a native context answers these; the framework classes override them.
    bool IsInitialized() const override { return false; }
    void* GetNativeHandle() const override { return nullptr; }
    ID3D11Device* GetD3D11Device() const override { return nullptr; }
    _cl_platform_id* GetOpenCLPlatform() const override { return nullptr; }
    _cl_context* GetOpenCLContext() const override { return nullptr; }
    // The framework's answer (NativePrefersHalfFloatFrames) unless a test replaced it.
    bool PrefersHalfFloatFrames() const final;

    Launcher* GetLauncher() override { return launcher_.get(); }
    MemoryManager* GetDeviceMemoryManager() override;
    MemoryManager* GetHostMemoryManager() override;
    MappingService* GetMappingService() override { return mapping_.get(); }
    BufferManager& GetDeviceMemory() { return *deviceMemory_; }
    BufferManager& GetHostMemory() { return *hostMemory_; }

    bool HasOpenGLSharing() const override;
    void* GetOffscreenOpenGLDeviceHandle() const override;
    void* GetOffscreenOpenGLContextHandle() const override;
    void SetOpenGLSharing(bool sharing, void* deviceContext, void* renderingContext);

    std::set<std::string> GetOpenCLExtensions() const override;
    std::uint64_t GetMaxImageWidth() const override;
    std::uint64_t GetMaxImageHeight() const override;
    std::string GetName() const override;
    bool IsCPUDevice() const override;
    bool IsIntegrated() const override;
    DeviceVendor GetPlatformVendor() const override;
    double GetComputeCapability() const override;
    double GetDriverVersion() const override;
    std::uint32_t GetComputeUnitCount() const override;
    void OverrideFacts(const testing::DeviceFactsOverride& facts);

    // Test-made failures: false once the allowed successes are used up.
    bool AllowAllocation();
    bool AllowLaunch();
    void SetAllocationFailure(std::optional<int> successes);
    void SetLaunchFailure(std::optional<int> successes);
    std::shared_ptr<ComputeStream> GetComputeStream() const override;
    std::unique_ptr<KernelArguments> CreateKernelArguments(KernelHandle kernel) override;
    int LaunchKernel(KernelHandle kernel, const KernelArguments& arguments, Dim3 groups, Dim3 localSize) override;

    void SetExecutor(std::shared_ptr<qivcore::threads::IAsyncExecutor> executor) override;
    std::shared_ptr<qivcore::threads::IAsyncExecutor> GetExecutor() const;

    void AcquireExclusiveAccess(const char* label) override;
    void ReleaseExclusiveAccess() override;
    std::string GetExclusiveAccessLabel() const;
    int GetExclusiveAccessDepth() const;
    std::vector<std::string> GetExclusiveAccessLabelHistory() const;
    void ClearExclusiveAccessLabelHistory();

    std::uint32_t RegisterMemoryPurgeCallback(MemoryPurgeCallback callback) override;
    void UnregisterMemoryPurgeCallback(std::uint32_t id, int reserved) override;
    std::uint64_t PurgeMemory(std::uint64_t bytes) override;
    std::uint64_t CallAllMemoryPurgeCallbacks(std::uint64_t bytes);
    std::size_t GetMemoryPurgeCallbackCount() const;

    // The kernel of an OpenCL C program for this device; null when the device cannot build it.
    virtual KernelHandle LoadOpenCLKernel(const std::string& program, const std::string& source,
                                          const std::string& kernel);
    // Makes the native context again, with a new identity; false when the device has none.
    virtual bool RebuildNativeContext() { return false; }

    ~DeviceBase() override;

protected:
    DeviceBase(DeviceFramework framework, int index);

    // What the framework module learns of the device when it makes it.
    struct Facts {
        std::string name;
        bool cpuDevice = false;
        bool integrated = false;
        std::optional<DeviceVendor> platformVendor;
        double computeCapability = 0.0;
        double driverVersion = 0.0;
        std::uint32_t computeUnitCount = 0;
        std::uint64_t maxImageWidth = 0;
        std::uint64_t maxImageHeight = 0;
        std::set<std::string> openCLExtensions;
    };
    void SetFacts(Facts facts);
    virtual bool NativePrefersHalfFloatFrames() const { return false; }

    void SetVendor(DeviceVendor vendor) { vendor_ = vendor; }
    void SetTotalVideoMemory(std::uint64_t bytes) { totalVideoMemory_ = bytes; }
    // Every native context the process makes gets an identity of its own.
    void TakeNewIdentity();

private:
    const DeviceFramework framework_;
    const int index_;
    DeviceVendor vendor_ = DeviceVendor::Other;
    std::uint64_t totalVideoMemory_ = 0;
    std::atomic<std::uint64_t> identity_{0};

    mutable std::mutex factsMutex_;
    Facts facts_;
    testing::DeviceFactsOverride overrides_;
    bool glSharing_ = false;
    void* glDeviceContext_ = nullptr;
    void* glRenderingContext_ = nullptr;

    std::mutex failureMutex_;
    std::optional<int> allocationsLeft_;
    std::optional<int> launchesLeft_;

    std::unique_ptr<Launcher> launcher_;
    std::unique_ptr<BufferManager> deviceMemory_;
    std::unique_ptr<BufferManager> hostMemory_;
    std::unique_ptr<MappingService> mapping_;

    mutable std::mutex executorMutex_;
    std::shared_ptr<qivcore::threads::IAsyncExecutor> executor_;

    mutable std::mutex accessMutex_;
    std::condition_variable accessReleased_;
    std::thread::id accessOwner_;
    int accessDepth_ = 0;
    std::string accessLabel_;
    std::deque<std::string> accessHistory_;

    mutable std::mutex purgeMutex_;
    std::uint32_t nextPurgeId_ = 1;
    std::vector<std::pair<std::uint32_t, std::shared_ptr<MemoryPurgeCallback>>> purgeCallbacks_;
};

// An event of the OpenCL event it takes over (null gives an empty event).
std::shared_ptr<Event> WrapOpenCLEvent(_cl_event* event);

// The device's launcher and mapping service, made with the device.
std::unique_ptr<Launcher> CreateLauncher(DeviceBase& device);
std::unique_ptr<MappingService> CreateMappingService(DeviceBase& device);

// The devices of one framework, made by its module for Initialize and for the test controls.
std::vector<std::shared_ptr<DeviceBase>> CreateOpenCLDevices();
std::vector<std::shared_ptr<DeviceBase>> CreateDirectXDevices();
std::vector<std::shared_ptr<DeviceBase>> CreateCUDADevices();
// A device of the framework with no native context.
std::shared_ptr<DeviceBase> CreateUninitializedDevice(DeviceFramework framework, int index);

bool IsOpenCLAvailable();
bool IsDirectXAvailable();
bool IsCUDAAvailable();

// Whether the DirectX configuration asks for the debug layer.
bool DebugLayerRequested();

// The CUDA driver's name of a result; empty while no driver is loaded.
std::string GetDriverErrorName(int result);

// The OpenCL C source of a program LoadKernel knows; false for an unknown name.
bool FindOpenCLProgram(const std::string& name, std::string& source);
void AddOpenCLProgram(const std::string& name, const std::string& source);

} // namespace KSM
