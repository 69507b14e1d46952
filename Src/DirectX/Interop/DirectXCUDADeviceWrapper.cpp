/*
 * Lets Direct3D 12 follow the progress of CUDA work through a shared fence. Create makes the fence
 * and its handle; a successful Signal queues the next fence value on the device's compute stream
 * and returns that value, which can be waited for on GetFence. The counter, the semaphore and the
 * last event are shared state, so Signal, NotifyDeviceChanged and ResetLastEvent take mutex_. The
 * KSM device is held weakly and has to be locked before use.
 */
#include "DirectX/Interop/DirectXCUDADeviceWrapper.h"

#include "CudaDriverApi.h"
#include "DirectX/Device/DirectXErrors.h"
#include "DirectX/Device/DirectXTrace.h"

#include "Kestrum/Kestrum.h"

#include "qivcore/allocator.h"

namespace VTL {

using Microsoft::WRL::ComPtr;

std::shared_ptr<IDirectXKSMDeviceWrapper> DirectXCUDADeviceWrapper::Create(const std::shared_ptr<KSM::Device>& device,
                                                                           const ComPtr<ID3D12Device>& d3d12Device)
{
    if (!device || !d3d12Device) {
        VTL_DX_TRACE(5, "[DirectX] Error: invalid device for instantiating device wrapper.");
        return nullptr;
    }
    if (device->GetFramework() != KSM::DeviceFramework::CUDA)
        return nullptr;

    // The fence starts at 0, as lastValue_ does, so the first signalled value, 1, is not yet
    // reached. CreateSharedHandle needs the shared flag.
    ComPtr<ID3D12Fence> fence;
    HRESULT hr = d3d12Device->CreateFence(0, D3D12_FENCE_FLAG_SHARED, IID_PPV_ARGS(fence.GetAddressOf()));
    if (FAILED(hr)) {
        TraceHResult(5, "[DirectX] Error: CreateFence failed: ", hr);
        return nullptr;
    }
    HANDLE sharedHandle = nullptr;
    hr = d3d12Device->CreateSharedHandle(fence.Get(), nullptr, GENERIC_ALL, nullptr, &sharedHandle);
    if (FAILED(hr)) {
        TraceHResult(5, "[DirectX] Error: failed to create shared handle with d3d12 fence object: ", hr);
        return nullptr;
    }
    return qivcore::allocator::MakeShared<DirectXCUDADeviceWrapper>(ConstructionKey{}, std::weak_ptr<KSM::Device>(device),
                                                                    std::move(fence), UniqueHandle(sharedHandle));
}

// The key type is private, so outside code cannot name it, while the constructor stays public for
// MakeShared to call.
DirectXCUDADeviceWrapper::DirectXCUDADeviceWrapper(ConstructionKey, std::weak_ptr<KSM::Device> device, ComPtr<ID3D12Fence> fence,
                                                   UniqueHandle sharedHandle)
    : device_(std::move(device)), fence_(std::move(fence)), sharedHandle_(std::move(sharedHandle))
{
}

DirectXCUDADeviceWrapper::~DirectXCUDADeviceWrapper()
{
    // This wait has to come before DestroySemaphore, since a signal queued behind this work still
    // uses the semaphore.
    if (const std::shared_ptr<KSM::Device> device = device_.lock(); device && lastEvent_)
        lastEvent_->HostWait();
    DestroySemaphore();
}

// On success value is the newly queued fence value. On failure it is the last one queued, except
// when the device is gone: then value is left untouched.
ResultCode DirectXCUDADeviceWrapper::Signal(const std::shared_ptr<KSM::ComputeEvent>& event, std::uint64_t& value)
{
    const std::shared_ptr<KSM::Device> device = device_.lock();
    if (!device)
        return GENERIC_FAILURE;
    std::lock_guard<std::mutex> lock(mutex_);

    // The signal always goes on the device's own stream: a null stream would be CUDA's default
    // stream, which is not ordered behind the device's work.
    const std::shared_ptr<KSM::ComputeStream> stream = device->GetComputeStream();
    void* const nativeStream = stream ? stream->GetNativeHandle() : nullptr;
    // The event is not passed to CUDA. It is only kept for later host waits; the signal gets its
    // order from its place in the stream.
    std::shared_ptr<KSM::ComputeEvent> chosen = event;
    if (!chosen && stream)
        chosen = stream->GetCurrentEvent();
    if (!chosen || !nativeStream) {
        VTL_DX_TRACE(6, "[DirectX] Error: no compute event to signal.");
        value = lastValue_;
        return GENERIC_FAILURE;
    }
    // Stored before the import and the signal, so that even if one of them fails,
    // NotifyDeviceChanged and the destructor can still wait for this work.
    lastEvent_ = std::move(chosen);

    // A failed import leaves semaphore_ null, so the next Signal tries again.
    if (!semaphore_) {
        const ResultCode imported = ImportSemaphore();
        if (imported < 0) {
            value = lastValue_;
            VTL_DX_TRACE(6, "[DirectX] Error: failed to create external cuda semaphore.");
            return imported;
        }
    }

    // The counter advances only once CUDA accepts the signal. With lastValue_ at 4 this tries 5;
    // on failure the caller gets 4 back and the next call tries 5 again, so nobody is told to wait
    // for a value that was never queued.
    const std::uint64_t next = lastValue_ + 1;
    CUDA_EXTERNAL_SEMAPHORE_SIGNAL_PARAMS parameters{};
    parameters.params.fence.value = next;
    parameters.flags = 0;
    const CUresult result = CallCudaDriver(GetCudaDriverApiTable().cuSignalExternalSemaphoresAsync, &semaphore_,
                                           &parameters, 1u, static_cast<CUstream>(nativeStream));
    if (result != CUDA_SUCCESS) {
        value = lastValue_;
        VTL_DX_TRACE(6, "[DirectX] Error: cuSignalExternalSemaphoresAsync failed:" << KSM::GetCUDAErrorString(result));
        return GENERIC_FAILURE;
    }
    lastValue_ = next;
    value = next;
    return 0;
}

// Signal calls this with mutex_ held, so it must not lock the mutex itself: std::mutex is not
// recursive.
ResultCode DirectXCUDADeviceWrapper::ImportSemaphore()
{
    if (semaphore_)
        return 0;
    if (!sharedHandle_)
        return GENERIC_FAILURE;
    CUDA_EXTERNAL_SEMAPHORE_HANDLE_DESC description{};
    description.type = CU_EXTERNAL_SEMAPHORE_HANDLE_TYPE_D3D12_FENCE;
    // Importing does not transfer ownership of the NT handle, so sharedHandle_ still has to close
    // it.
    description.handle.win32.handle = sharedHandle_.Get();
    description.handle.win32.name = nullptr;
    description.flags = 0;
    CUexternalSemaphore semaphore = nullptr;
    const CUresult result = CallCudaDriver(GetCudaDriverApiTable().cuImportExternalSemaphore, &semaphore, &description);
    if (result != CUDA_SUCCESS) {
        VTL_DX_TRACE(5, "[DirectX] Error: cuImportExternalSemaphore failed: " << KSM::GetCUDAErrorString(result));
        return GENERIC_FAILURE;
    }
    semaphore_ = semaphore;
    return 0;
}

void DirectXCUDADeviceWrapper::DestroySemaphore()
{
    if (!semaphore_)
        return;
    const CUresult result = CallCudaDriver(GetCudaDriverApiTable().cuDestroyExternalSemaphore, semaphore_);
    if (result != CUDA_SUCCESS)
        VTL_DX_TRACE(6, "[DirectX] Error: cuDestroyExternalSemaphore failed: " << KSM::GetCUDAErrorString(result));
    // Cleared even when CUDA reports a failure, so the same semaphore is not destroyed twice.
    semaphore_ = nullptr;
}

ID3D12Fence* DirectXCUDADeviceWrapper::GetFence()
{
    // No reference is added, so the pointer is only good while the wrapper lives or the caller
    // takes its own reference.
    return fence_.Get();
}

void DirectXCUDADeviceWrapper::NotifyDeviceChanged()
{
    const std::shared_ptr<KSM::Device> device = device_.lock();
    std::shared_ptr<KSM::ComputeEvent> event;
    {
        // The event is copied under the lock and waited for after it is released, so a long wait
        // does not block Signal. The copy keeps the event alive if ResetLastEvent runs meanwhile.
        std::lock_guard<std::mutex> lock(mutex_);
        event = lastEvent_;
    }
    if (device && event)
        event->HostWait();
}

bool DirectXCUDADeviceWrapper::DidComputeWorkFail(std::uint64_t)
{
    return false;
}

void DirectXCUDADeviceWrapper::ResetLastEvent()
{
    // Declared before the lock so that it is destroyed after the unlock: if this was the last
    // reference, the event's destructor runs outside the mutex.
    std::shared_ptr<KSM::ComputeEvent> released;
    std::lock_guard<std::mutex> lock(mutex_);
    released.swap(lastEvent_);
}

} // namespace VTL
