// Recovery of the shared DirectX context after Direct3D 12 reported its device removed or reset.
#include "DirectX/Device/DirectXAdapterSearch.h"
#include "DirectX/Device/DirectXAnalytics.h"
#include "DirectX/Device/DirectXContext.h"
#include "DirectX/Device/DirectXErrors.h"
#include "DirectX/Device/DirectXTrace.h"

#include "ResultCodeNames.h"

#include "qivcore/debug.h"
#include "qivcore/dictionary.h"
#include "qivcore/string.h"
#include "qivcore/threads.h"

#include <chrono>

namespace VTL {

using Microsoft::WRL::ComPtr;

// A failing injected reason takes precedence over the device's own answer; a success value there
// means that nothing is injected. The device must not be null.
HRESULT DirectXContext::GetRemovedReason(const ComPtr<ID3D12Device>& device) const
{
    {
        std::lock_guard<std::mutex> lock(membersMutex_);
        if (FAILED(injectedRemovedReason_))
            return injectedRemovedReason_;
    }
    return device->GetDeviceRemovedReason();
}

// A context without a device counts as invalid, so HandleDeviceRemoval will try to rebuild it.
bool DirectXContext::IsDeviceValid()
{
    const ComPtr<ID3D12Device> device = GetD3D12Device();
    if (!device)
        return false;
    const HRESULT reason = GetRemovedReason(device);
    if (SUCCEEDED(reason))
        return true;
    TraceHResult(5, "[DirectX] Error: device removed due to ", reason);
    return false;
}

// More than a check: when the factory is stale but the adapter is still the one in use, it stores
// a fresh factory and adapter, so the context can go on without a rebuild.
bool DirectXContext::IsAdapterValid()
{
    ComPtr<IDXGIAdapter4> adapter;
    ComPtr<IDXGIFactory4> factory;
    {
        std::lock_guard<std::mutex> lock(membersMutex_);
        adapter = adapter_;
        factory = factory_;
    }
    if (!adapter)
        return false;
    if (factory && factory->IsCurrent())
        return true;

    // A stale factory does not prove that the adapter is gone. A new factory is searched and the
    // adapter found there is compared with the current one.
    ComPtr<IDXGIFactory4> freshFactory;
    ComPtr<IDXGIAdapter4> freshAdapter;
    if (CreateFactory(freshFactory) < 0 || FindAdapter(freshFactory, freshAdapter) < 0)
        return false;
    DXGI_ADAPTER_DESC1 freshDescription{};
    DXGI_ADAPTER_DESC1 ownDescription{};
    if (FAILED(freshAdapter->GetDesc1(&freshDescription)) || FAILED(adapter->GetDesc1(&ownDescription)))
        return false;
    // The LUID identifies an adapter while the system runs. If the search now prefers another
    // adapter, the context has to be rebuilt on it.
    if (LuidToUInt64(freshDescription.AdapterLuid) != LuidToUInt64(ownDescription.AdapterLuid))
        return false;
    // Both members change under one lock, so readers never pair a new adapter with an old factory.
    std::lock_guard<std::mutex> lock(membersMutex_);
    adapter_ = freshAdapter;
    factory_ = freshFactory;
    return true;
}

// Rebuilds only when the device or the adapter fails its check. If both hold, it leaves a trail
// and the generation stays as it is.
void DirectXContext::HandleDeviceRemoval()
{
    // Recoveries run one at a time. One that had to wait for another finds the generation moved:
    // the context it was asked to recover has been rebuilt (or dropped) already.
    const std::uint64_t generation = recoveryGeneration_.load();
    std::unique_lock<std::timed_mutex> recovery(recoveryMutex_, std::defer_lock);
    if (qivcore::threads::CurrentThreadIsMainThread()) {
        // The running recovery may be waiting for this thread to broadcast its message.
        while (!recovery.try_lock_for(std::chrono::milliseconds(10)))
            qivcore::threads::RunPendingMainThreadCalls();
    } else {
        recovery.lock();
    }
    // Say two threads both read generation 4. The first rebuilds and moves it to 5; the second
    // then gets the mutex, sees 5 and returns without a second rebuild.
    if (recoveryGeneration_.load() != generation)
        return;

    // Both checks run regardless of each other's result, because IsAdapterValid may also refresh
    // the factory.
    const bool deviceValid = IsDeviceValid();
    const bool adapterValid = IsAdapterValid();
    if (deviceValid && adapterValid) {
        namespace murlo = qivcore::debug::murlo;
        using qivcore::utility::ImmutableString;
        qivcore::utility::Dictionary trail =
            qivcore::debug::CreateDebugDictionary("VTL::DirectXContext::HandleDeviceRemoval", __LINE__, __FILE__);
        trail.Set(ImmutableString::Create(murlo::kCheckpointLevel), murlo::kCheckpointLevel_Debug);
        trail.Set(ImmutableString::Create(murlo::kCheckpointName), "GPU Timeout");
        trail.Set(ImmutableString::Create("reason"), "device removal handling skipped");
        trail.Set(ImmutableString::Create("deviceValid"), deviceValid);
        trail.Set(ImmutableString::Create("adapterValid"), adapterValid);
        murlo::LeaveTrail(trail, {});
        return;
    }

    // Declared after the lock, so it is destroyed first: the generation moves before a waiting
    // thread can enter, even when RunRecovery throws.
    struct GenerationStep {
        std::atomic<std::uint64_t>& generation;
        ~GenerationStep() { ++generation; }
    } step{recoveryGeneration_};
    RunRecovery();
}

// Runs with recoveryMutex_ held by HandleDeviceRemoval. The old device is wound down and listeners
// are told before the global lock is taken for the rebuild.
void DirectXContext::RunRecovery()
{
    VTL_DX_TRACE(6, "[DirectX] Info: attempting to recover from device removal. ");
    // The reason is read while the old device is still held; E_FAIL stands in when there is none.
    HRESULT reason = E_FAIL;
    if (const ComPtr<ID3D12Device> device = GetD3D12Device())
        reason = GetRemovedReason(device);
    LogTDREvent(reason);

    WaitForQueuesIdle();
    ClearD3D11State();
    NotifyKSMDeviceWrappers();
    // Listeners drop what they built on the old device before it is replaced.
    PublishDirectXContextChanged();

    // Stays a failure if the lock times out or the instance was released meanwhile, and both cases
    // then take the failure path below.
    ResultCode result = GENERIC_FAILURE;
    {
        qivcore::threads::ScopedLock lock(GlobalMutex(), nullptr, kContextLockTimeoutMs);
        if (lock.IsLocked()) {
            Reset(false);
            // A context that was released meanwhile stays released.
            if (IsProcessInstance())
                result = Initialize();
        }
    }
    LogTDRRecoveryEvent(result);
    if (result >= 0) {
        VTL_DX_TRACE(6, "[DirectX] Info: DirectXContext recovered from device removal.");
        return;
    }

    // The failed attempt may have left a half-built context, so it is reset again and the shared
    // instance is dropped. If the lock cannot be had in time, nothing is touched.
    qivcore::threads::ScopedLock lock(GlobalMutex(), nullptr, kContextLockTimeoutMs);
    if (!lock.IsLocked())
        return;
    Reset(false);
    if (IsProcessInstance())
        DropInstance();
    VTL_DX_TRACE(6, "[DirectX] Error: failed to reset directx context. "
                        << "\n"
                        << " - device removed reason: "
                        << qivcore::string::UTF16toStdString(
                               std::wstring(Win32ErrorToString(static_cast<std::uint32_t>(reason)).c_str()))
                        << " - reset failure reason : " << ErrorCodeToString(result));
}

} // namespace VTL
