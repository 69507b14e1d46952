#pragma once
// What every device of the library shares: identity, executor, exclusive access and the
// memory-purge registry. The framework classes add their native context.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Kestrum/Kestrum.h"

namespace KSM {

class DeviceBase : public Device {
public:
    DeviceFramework GetFramework() const override { return framework_; }
    int GetIndex() const override { return index_; }
    DeviceVendor GetVendor() const override { return vendor_; }
    std::uint64_t GetTotalVideoMemory() const override { return totalVideoMemory_; }
    std::uint64_t GetIdentity() const override { return identity_.load(); }

    // A device without a native context answers these; the framework classes override them.
    bool IsInitialized() const override { return false; }
    void* GetNativeHandle() const override { return nullptr; }
    ID3D11Device* GetD3D11Device() const override { return nullptr; }
    _cl_platform_id* GetOpenCLPlatform() const override { return nullptr; }
    _cl_context* GetOpenCLContext() const override { return nullptr; }
    bool PrefersHalfFloatFrames() const override { return false; }
    std::shared_ptr<ComputeStream> GetComputeStream() const override;
    std::unique_ptr<KernelArguments> CreateKernelArguments(KernelHandle kernel) override;
    int LaunchKernel(KernelHandle kernel, const KernelArguments& arguments, Dim3 groups, Dim3 localSize) override;

    void SetExecutor(std::shared_ptr<qivcore::threads::IAsyncExecutor> executor) override;
    std::shared_ptr<qivcore::threads::IAsyncExecutor> GetExecutor() const;

    void AcquireExclusiveAccess(const char* label) override;
    void ReleaseExclusiveAccess() override;
    std::string GetExclusiveAccessLabel() const;
    int GetExclusiveAccessDepth() const;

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

protected:
    DeviceBase(DeviceFramework framework, int index);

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

    mutable std::mutex executorMutex_;
    std::shared_ptr<qivcore::threads::IAsyncExecutor> executor_;

    mutable std::mutex accessMutex_;
    std::condition_variable accessReleased_;
    std::thread::id accessOwner_;
    int accessDepth_ = 0;
    std::string accessLabel_;

    mutable std::mutex purgeMutex_;
    std::uint32_t nextPurgeId_ = 1;
    std::vector<std::pair<std::uint32_t, std::shared_ptr<MemoryPurgeCallback>>> purgeCallbacks_;
};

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
