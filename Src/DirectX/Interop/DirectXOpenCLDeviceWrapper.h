#pragma once
#include "DirectX/Interop/IDirectXKSMDeviceWrapper.h"

#include <CL/cl_platform.h>
#include <wrl/client.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

struct _cl_event;

namespace KSM {
class ComputeEvent;
class Device;
} // namespace KSM

namespace VTL {

// The wrapper of an OpenCL device: a plain fence that the host signals from the completion
// callback of the compute work's event.
class DirectXOpenCLDeviceWrapper final : public IDirectXKSMDeviceWrapper,
                                         public std::enable_shared_from_this<DirectXOpenCLDeviceWrapper> {
    struct ConstructionKey {};

public:
    // Empty (traced) when the devices are missing, the device is not an OpenCL one (not traced),
    // or the fence cannot be made.
    static std::shared_ptr<IDirectXKSMDeviceWrapper> Create(const std::shared_ptr<KSM::Device>& device,
                                                            const Microsoft::WRL::ComPtr<ID3D12Device>& d3d12Device);

    // Made by Create.
    DirectXOpenCLDeviceWrapper(ConstructionKey, std::weak_ptr<KSM::Device> device, Microsoft::WRL::ComPtr<ID3D12Fence> fence);
    DirectXOpenCLDeviceWrapper(const DirectXOpenCLDeviceWrapper&) = delete;
    DirectXOpenCLDeviceWrapper& operator=(const DirectXOpenCLDeviceWrapper&) = delete;
    // Waits for the last event while the device lives. Callbacks still pending find the wrapper
    // gone and signal nothing.
    virtual ~DirectXOpenCLDeviceWrapper();

    ResultCode Signal(const std::shared_ptr<KSM::ComputeEvent>& event, std::uint64_t& value) override;
    ID3D12Fence* GetFence() override;
    void NotifyDeviceChanged() override;
    void ResetLastEvent() override;
    bool DidComputeWorkFail(std::uint64_t value) override;

    // How many of the latest failed values are remembered.
    static constexpr std::size_t kFailedValuesKept = 16;

private:
    friend struct DirectXOpenCLDeviceWrapperTestAccess;

    // What one registered callback owns besides its retained event.
    struct EventCallbackRecord {
        std::uint64_t value;
        std::weak_ptr<DirectXOpenCLDeviceWrapper> wrapper;
    };

    // Host-side signal of the fence; refuses a value below the one the fence already reached.
    ResultCode SetFenceValue(std::uint64_t value);
    // The completion callback: signals the record's value whatever the work's final status (a
    // failure is remembered for DidComputeWorkFail), then releases the event and frees the record.
    // Runs on an OpenCL thread, or inside clSetEventCallback.
    static void CL_CALLBACK OnEventComplete(_cl_event* event, cl_int status, void* record);

    std::weak_ptr<KSM::Device> device_;
    Microsoft::WRL::ComPtr<ID3D12Fence> fence_;
    // Recursive: a callback can run inside clSetEventCallback, on the thread that holds it.
    std::recursive_mutex mutex_;
    std::uint64_t lastValue_ = 0;
    std::shared_ptr<KSM::ComputeEvent> lastEvent_;
    // The latest values whose work failed, oldest first.
    std::deque<std::uint64_t> failedValues_;
};

} // namespace VTL
