#pragma once
#include "Kestrum/Kestrum.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace VTLTest {

// A compute device with the framework, vendor, index and identity a test gives it, a purge
// registry whose answers the test scripts, and whichever data-path services the test plugs in.
// It has no native context.
class FakeComputeDevice : public KSM::Device {
public:
    FakeComputeDevice(KSM::DeviceFramework framework, KSM::DeviceVendor vendor, int index = 0)
        : framework_(framework), vendor_(vendor), index_(index)
    {
    }

    KSM::DeviceFramework GetFramework() const override { return framework_; }
    int GetIndex() const override { return index_; }
    KSM::DeviceVendor GetVendor() const override { return vendor_; }
    bool IsInitialized() const override { return false; }
    std::uint64_t GetTotalVideoMemory() const override { return 0; }
    void* GetNativeHandle() const override { return nullptr; }
    ID3D11Device* GetD3D11Device() const override { return nullptr; }
    _cl_platform_id* GetOpenCLPlatform() const override { return nullptr; }
    _cl_context* GetOpenCLContext() const override { return nullptr; }
    std::uint64_t GetIdentity() const override { return identity; }
    bool PrefersHalfFloatFrames() const override { return false; }
    void SetExecutor(std::shared_ptr<qivcore::threads::IAsyncExecutor>) override {}
    void AcquireExclusiveAccess(const char*) override {}
    void ReleaseExclusiveAccess() override {}
    std::shared_ptr<KSM::ComputeStream> GetComputeStream() const override { return nullptr; }
    std::uint32_t RegisterMemoryPurgeCallback(KSM::MemoryPurgeCallback) override { return 0; }
    void UnregisterMemoryPurgeCallback(std::uint32_t, int) override {}
    std::uint64_t PurgeMemory(std::uint64_t bytes) override
    {
        purgeRequests.push_back(bytes);
        return purgeAnswer ? purgeAnswer(bytes) : 0;
    }
    KSM::Launcher* GetLauncher() override { return launcher; }
    KSM::MemoryManager* GetHostMemoryManager() override { return hostMemory; }
    KSM::MappingService* GetMappingService() override { return mapping; }
    std::unique_ptr<KSM::KernelArguments> CreateKernelArguments(KSM::KernelHandle) override { return nullptr; }
    int LaunchKernel(KSM::KernelHandle, const KSM::KernelArguments&, KSM::Dim3, KSM::Dim3) override { return -1; }

    std::uint64_t identity = 1;
    // What a purge request answers (0 when unset); every request's byte count, in order.
    std::function<std::uint64_t(std::uint64_t)> purgeAnswer;
    std::vector<std::uint64_t> purgeRequests;
    KSM::Launcher* launcher = nullptr;
    KSM::MemoryManager* hostMemory = nullptr;
    KSM::MappingService* mapping = nullptr;

private:
    KSM::DeviceFramework framework_;
    KSM::DeviceVendor vendor_;
    int index_;
};

} // namespace VTLTest
