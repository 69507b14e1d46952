#pragma once
#include "Vistrel/ResultCodes.h"

#include "qivcore/allocator.h"
#include "qivcore/threads.h"
#include "qivcore/utility.h"

#include "DirectX/Device/D3D12Headers.h"
#include "UniqueHandle.h"

#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

namespace VTL {

class DirectXCommandList;
class DirectXCommandQueue;

// Runs the queue's recycling when the queue still exists.
void RecycleTask(const std::weak_ptr<DirectXCommandQueue>& queue);
// Bounded WaitForIdle of each queue (empty ones skipped) in turn, all within limitMs; true when
// every queue passed what was submitted to it in time.
bool WaitForQueuesIdleWithin(std::initializer_list<std::shared_ptr<DirectXCommandQueue>> queues, DWORD limitMs);

// One Direct3D 12 command queue with the fence that counts its executions, an event for CPU
// waits and the pool of command lists recorded for it. After each execution the fence is
// signalled with the next value; the queue's own executor waits for those values in execution
// order, resets the finished lists and returns them to the pool, so that the recording thread
// never waits for the GPU to get a list. Lists whose completion cannot be established, or whose
// reset fails, are set aside as staled until the queue is destroyed.
class DirectXCommandQueue : public std::enable_shared_from_this<DirectXCommandQueue> {
    struct ConstructionKey {};

public:
    enum FenceValueState : int {
        kFenceValueCompleted = 0,
        kFenceValuePending = 1,
        kFenceDeviceRemoved = 2,
    };

    // How long a CPU wait whose event fails keeps polling before it reports the failure.
    static constexpr unsigned kFencePollLimitMs = 2000;
    // How long a caller that can keep alive what the GPU reads (handing it to DeferRelease) waits
    // for the GPU before it takes it as not answering.
    static constexpr DWORD kGpuWaitLimitMs = 5000;

    // A queue of the type with its fence, event and executor; empty on failure (traced).
    static std::shared_ptr<DirectXCommandQueue> Create(const Microsoft::WRL::ComPtr<ID3D12Device>& device,
                                                       D3D12_COMMAND_LIST_TYPE type);

    DirectXCommandQueue(ConstructionKey, Microsoft::WRL::ComPtr<ID3D12Device> device, D3D12_COMMAND_LIST_TYPE type,
                        Microsoft::WRL::ComPtr<ID3D12CommandQueue> queue, Microsoft::WRL::ComPtr<ID3D12Fence> fence,
                        UniqueHandle fenceEvent);
    DirectXCommandQueue(const DirectXCommandQueue&) = delete;
    DirectXCommandQueue& operator=(const DirectXCommandQueue&) = delete;
    virtual ~DirectXCommandQueue();

    // An open list: a recycled one, or a new one when none is free (empty when that fails).
    std::shared_ptr<DirectXCommandList> GetCommandList();
    // Closes, executes and signals; the list is in flight until the GPU passes fenceValue.
    ResultCode ExecuteCommandList(const std::shared_ptr<DirectXCommandList>& list);
    ResultCode ExecuteCommandList(const std::shared_ptr<DirectXCommandList>& list, std::uint64_t& fenceValue);
    // Signals the next fence value; the value is used up even when Direct3D refuses it.
    ResultCode Signal(std::uint64_t& fenceValue);
    FenceValueState IsFenceValueCompleted(std::uint64_t value);
    // CPU wait without a time limit for a value Direct3D accepted; a value it never accepted
    // (refused, or not signalled yet) fails at once.
    ResultCode WaitForFenceValue(std::uint64_t value);
    // The same wait given up after limitMs: for a caller that keeps alive what the GPU may still
    // use and treats a time-out as a hung device (GENERIC_FAILURE).
    ResultCode WaitForFenceValue(std::uint64_t value, DWORD limitMs);
    // GPU-side waits of this queue.
    ResultCode WaitForQueue(const DirectXCommandQueue& other);
    ResultCode WaitForFence(const Microsoft::WRL::ComPtr<ID3D12Fence>& fence, std::uint64_t value);
    ResultCode EnqueueWaitForFenceValue(std::uint64_t value);
    // Waits for the last signalled value, recycles, and waits for the executor's tasks.
    void WaitForIdle();
    // The same wait given up after limitMs (the fence wait shares the limit with the wait for the
    // executor's tasks); true when the GPU passed everything submitted so far in time.
    bool WaitForIdle(DWORD limitMs);
    // Keeps holder until the GPU has passed everything submitted to this queue so far, then drops
    // it on the queue's executor (at once when it has passed already; at the latest when the queue
    // ends): for what GPU work may still read when its owner cannot wait for that work.
    void DeferRelease(std::shared_ptr<void> holder);
    std::size_t GetDeferredCount() const;

    Microsoft::WRL::ComPtr<ID3D12CommandQueue> GetD3D12CommandQueue() const { return queue_; }
    D3D12_COMMAND_LIST_TYPE GetType() const { return type_; }
    std::uint64_t GetCompletedFenceValue();
    std::uint64_t GetLastSignalledValue() const { return lastSignalled_.load(std::memory_order_acquire); }
    std::size_t GetStaledCount() const { return staledCount_.load(std::memory_order_acquire); }

private:
    friend void RecycleTask(const std::weak_ptr<DirectXCommandQueue>& queue);

    // A list on its way through the free and in-flight queues.
    struct FencedCommandList {
        std::shared_ptr<DirectXCommandList> list;
        std::uint64_t fenceValue = 0;
    };
    using FencedRecord = qivcore::allocator::UniquePtr<FencedCommandList>;

    // Without waitForPending, stops at the first list the GPU has not finished.
    void RecycleCompletedCommandLists(bool waitForPending = true);
    void StaleCommandList(const std::shared_ptr<DirectXCommandList>& list);
    void ClearStaledCommandLists();
    bool ClearStaledCommandListsGuarded(std::uint32_t& exceptionCode);
    void PollForFenceValue(std::uint64_t value, unsigned limitMs);
    // The answer of a bounded wait whose time ran out: 0 when the value was reached meanwhile.
    ResultCode TimedOut(std::uint64_t value, DWORD limitMs);
    void RecordCrashDiagnostics(HRESULT hr, std::uint64_t completedValue, std::uint64_t targetValue);
    void Drain();
    // The CPU wait for everything submitted so far.
    ResultCode WaitForLastSubmission(DWORD limitMs = INFINITE);
    // The value whose completion marks the end of everything submitted so far; all ones when a
    // fresh signal to mark it was refused.
    std::uint64_t LastSubmissionValue();
    // Drops, in order, the deferred holders whose values the GPU has passed, waiting for each.
    void ReleaseDeferred();

    D3D12_COMMAND_LIST_TYPE type_;
    Microsoft::WRL::ComPtr<ID3D12CommandQueue> queue_;
    Microsoft::WRL::ComPtr<ID3D12Fence> fence_;
    std::atomic<std::uint64_t> lastSignalled_{0};
    // The highest value Direct3D accepted; a value above it is never reached by the GPU.
    std::atomic<std::uint64_t> lastAccepted_{0};
    UniqueHandle fenceEvent_;
    std::atomic<std::uint64_t> completedCache_{0};
    // A value that a bounded wait gave up on: until the GPU reaches it, later bounded waits give up
    // at once, so that one stall costs a caller one bound however many waits it makes.
    std::atomic<std::uint64_t> unansweredValue_{0};
    std::mutex fenceMutex_;
    // Serialises the CPU waits on the one fence event; a bounded wait gives up on it too, since
    // an unbounded waiter (the recycling) may hold it for as long as the GPU does not answer.
    std::timed_mutex waitMutex_;
    Microsoft::WRL::ComPtr<ID3D12Device> device_;
    qivcore::threads::ThreadSafeQueue<FencedRecord> freeLists_;
    qivcore::threads::ThreadSafeQueue<FencedRecord> inFlightLists_;
    std::vector<std::shared_ptr<DirectXCommandList>> staledLists_;
    std::atomic<std::size_t> staledCount_{0};
    std::mutex staledMutex_;
    struct DeferredRelease {
        std::uint64_t fenceValue = 0;
        std::shared_ptr<void> holder;
    };
    mutable std::mutex deferredMutex_;
    std::vector<DeferredRelease> deferred_;
    std::shared_ptr<qivcore::threads::IAsyncExecutor> executor_;
    qivcore::utility::Timer crashDiagnosticsTimer_;
    bool firstRecord_ = true;
};

} // namespace VTL
