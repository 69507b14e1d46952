// Signals a Direct3D 12 fence from the host when OpenCL work completes. Signal picks an event,
// reserves the next fence value and registers OnEventComplete, which later raises the fence
// through SetFenceValue and notes failed work for DidComputeWorkFail. The callback reaches the
// wrapper through a weak reference, so pending work does not keep it alive. mutex_ guards the
// value counter, the last event and the failure list, which the calling thread and the OpenCL
// callback share.
#define CL_TARGET_OPENCL_VERSION 120
#include "DirectX/Interop/DirectXOpenCLDeviceWrapper.h"

#include "DirectX/Device/DirectXErrors.h"
#include "DirectX/Device/DirectXTrace.h"

#include "Kestrum/Kestrum.h"

#include "qivcore/allocator.h"

#include <CL/cl.h>

#include <algorithm>
#include <string>

namespace VTL {

using Microsoft::WRL::ComPtr;

std::shared_ptr<IDirectXKSMDeviceWrapper> DirectXOpenCLDeviceWrapper::Create(const std::shared_ptr<KSM::Device>& device,
                                                                             const ComPtr<ID3D12Device>& d3d12Device)
{
    if (!device || !d3d12Device) {
        VTL_DX_TRACE(5, "[DirectX] Error: invalid device for instantiating device wrapper.");
        return nullptr;
    }
    if (device->GetFramework() != KSM::DeviceFramework::OpenCL)
        return nullptr;
    // The fence starts at 0 and so does lastValue_, so the first Signal hands out 1, a value the
    // fence has not yet reached.
    ComPtr<ID3D12Fence> fence;
    const HRESULT hr = d3d12Device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(fence.GetAddressOf()));
    if (FAILED(hr)) {
        TraceHResult(5, "[DirectX] Error: CreateFence failed: ", hr);
        return nullptr;
    }
    // Shared ownership is required: Signal calls weak_from_this, which would give an empty
    // reference for an object not held by a shared_ptr. The device is held weakly, so the wrapper
    // does not prolong its life.
    return qivcore::allocator::MakeShared<DirectXOpenCLDeviceWrapper>(ConstructionKey{}, std::weak_ptr<KSM::Device>(device),
                                                                      std::move(fence));
}

DirectXOpenCLDeviceWrapper::DirectXOpenCLDeviceWrapper(ConstructionKey, std::weak_ptr<KSM::Device> device, ComPtr<ID3D12Fence> fence)
    : device_(std::move(device)), fence_(std::move(fence))
{
}

DirectXOpenCLDeviceWrapper::~DirectXOpenCLDeviceWrapper()
{
    if (const std::shared_ptr<KSM::Device> device = device_.lock(); device && lastEvent_)
        lastEvent_->HostWait();
}

ResultCode DirectXOpenCLDeviceWrapper::Signal(const std::shared_ptr<KSM::ComputeEvent>& event, std::uint64_t& value)
{
    const std::shared_ptr<KSM::Device> device = device_.lock();
    if (!device)
        return GENERIC_FAILURE;
    std::lock_guard<std::recursive_mutex> lock(mutex_);

    const std::shared_ptr<KSM::ComputeStream> stream = device->GetComputeStream();
    // The caller's event wins; without one, the stream's current event stands for the work queued
    // so far. The stream is needed in both cases, because its queue is flushed below.
    std::shared_ptr<KSM::ComputeEvent> chosen = event;
    if (!chosen && stream)
        chosen = stream->GetCurrentEvent();
    cl_event nativeEvent = chosen ? chosen->GetOpenCLEvent() : nullptr;
    const auto queue = static_cast<cl_command_queue>(stream ? stream->GetNativeHandle() : nullptr);
    if (!nativeEvent || !queue) {
        VTL_DX_TRACE(6, "[DirectX] Error: no compute event to signal.");
        return GENERIC_FAILURE;
    }
    lastEvent_ = std::move(chosen);

    // This reference belongs to the callback.
    clRetainEvent(nativeEvent);
    // Only computed here and committed to lastValue_ after registration succeeds. If registration
    // fails with lastValue_ at 4, the next call tries 5 again.
    const std::uint64_t next = lastValue_ + 1;
    auto record = qivcore::allocator::MakeUnique<EventCallbackRecord>(EventCallbackRecord{next, weak_from_this()});
    if (clSetEventCallback(nativeEvent, CL_COMPLETE, &DirectXOpenCLDeviceWrapper::OnEventComplete, record.get()) !=
        CL_SUCCESS) {
        // A failed registration means no callback will run, so the reference taken for it is given
        // back here; record still owns its memory and frees it on return.
        clReleaseEvent(nativeEvent);
        return GENERIC_FAILURE;
    }
    // The callback owns the record from here on.
    record.release();
    // Once registered, the callback will set the fence to next, so next is used up even when the
    // flush fails: a later frame given the same value could be released by this earlier work.
    lastValue_ = next;
    // The flush submits the queue's commands to the device. Without it the work might stay queued,
    // and a display queue waiting for next on the GPU would not be released.
    if (clFlush(queue) != CL_SUCCESS)
        return GENERIC_FAILURE;
    value = next;
    return 0;
}

void CL_CALLBACK DirectXOpenCLDeviceWrapper::OnEventComplete(cl_event event, cl_int status, void* userData)
{
    // Takes back the ownership that Signal released, so the record is freed on every path,
    // including when the wrapper is gone.
    qivcore::allocator::UniquePtr<EventCallbackRecord> record(static_cast<EventCallbackRecord*>(userData));
    if (const std::shared_ptr<DirectXOpenCLDeviceWrapper> wrapper = record->wrapper.lock()) {
        // Work that ended in an error has not produced its frame, but its value is signalled all
        // the same: the display queue waits for it on the GPU and would otherwise stall for every
        // surface. The display learns of the failure from DidComputeWorkFail.
        if (status != CL_COMPLETE) {
            VTL_DX_TRACE(5, "[DirectX] Error: compute work behind fence value " << record->value
                                                                                << " failed with status " << status << ".");
            // The failure is stored before SetFenceValue below, so a reader that sees the fence
            // reach this value already finds it in the list. With 16 entries kept, a 17th failure
            // drops the oldest.
            std::lock_guard<std::recursive_mutex> lock(wrapper->mutex_);
            if (wrapper->failedValues_.size() == kFailedValuesKept)
                wrapper->failedValues_.pop_front();
            wrapper->failedValues_.push_back(record->value);
        }
        wrapper->SetFenceValue(record->value);
    }
    clReleaseEvent(event);
}

ResultCode DirectXOpenCLDeviceWrapper::SetFenceValue(std::uint64_t value)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A fence can be signalled to a lower value, which would make finished work look unfinished.
    // With 7 completed, a request for 5 is refused, while 7 itself passes.
    const std::uint64_t completed = fence_->GetCompletedValue();
    if (value < completed) {
        VTL_DX_TRACE(5, "[DirectX] Error: invalid to set fence to a value that is "
                            << "already completed, target: " << value << ", current completed value: " << completed);
        return GENERIC_FAILURE;
    }
    const HRESULT hr = fence_->Signal(value);
    if (FAILED(hr)) {
        TraceHResult(5, "[DirectX] Error: failed to set fence value to '" + std::to_string(value) + "': ", hr);
        return GENERIC_FAILURE;
    }
    return 0;
}

ID3D12Fence* DirectXOpenCLDeviceWrapper::GetFence()
{
    return fence_.Get();
}

void DirectXOpenCLDeviceWrapper::NotifyDeviceChanged()
{
    const std::shared_ptr<KSM::Device> device = device_.lock();
    std::shared_ptr<KSM::ComputeEvent> event;
    {
        // The lock covers only the copy of the event. HostWait runs without it, because a
        // completion callback on another thread needs the same mutex to raise the fence.
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        event = lastEvent_;
    }
    if (device && event)
        event->HostWait();
}

bool DirectXOpenCLDeviceWrapper::DidComputeWorkFail(std::uint64_t value)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return std::find(failedValues_.begin(), failedValues_.end(), value) != failedValues_.end();
}

void DirectXOpenCLDeviceWrapper::ResetLastEvent()
{
    // Declared before the lock, so it is destroyed after the unlock: if this was the last
    // reference, the event's destructor runs outside the mutex.
    std::shared_ptr<KSM::ComputeEvent> released;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    released.swap(lastEvent_);
}

} // namespace VTL
