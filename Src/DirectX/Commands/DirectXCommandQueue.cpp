/*
 * Submits command lists to one Direct3D 12 queue, marks each submission with a rising fence value
 * and reuses a list once the GPU has passed its value. A list goes from GetCommandList to the
 * caller, through ExecuteCommandList into the in-flight lists, and from there back to the free
 * lists, or to the staled lists when its wait or its reset fails. Recycling and deferred releases
 * are posted to an executor whose tasks hold the queue weakly. Waits rest on two counters, the
 * last value signalled and the last one Direct3D accepted, which drift apart when a signal is
 * refused. On destruction the executor stops first, then the GPU work is drained, and only then do
 * the fence and the queue go.
 */
#include "DirectX/Commands/DirectXCommandQueue.h"

#include "DirectX/Commands/DirectXCommandList.h"
#include "DirectX/Device/DirectXErrors.h"
#include "DirectX/Commands/DirectXGuard.h"
#include "DirectX/Device/DirectXTrace.h"

#include "qivcore/allocator.h"
#include "qivcore/config.h"
#include "qivcore/logging.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace VTL {

using Microsoft::WRL::ComPtr;

namespace {

// ID3D12Fence::GetCompletedValue answers this once the device is removed. Being the largest value,
// it also sticks in completedCache_, so later checks report the removal without asking the fence
// again.
constexpr std::uint64_t kDeviceRemovedFenceValue = UINT64_MAX;
// Sleep between two looks at the fence while polling. The limit is checked after the sleep, so a
// poll can overrun it by about one slice.
constexpr unsigned kPollSliceMs = 200;
// No fence value marks the end of the work: a fresh signal to mark it was refused.
constexpr std::uint64_t kNoSubmissionValue = UINT64_MAX;

// Null for a type without a name here; Create then leaves the queue unnamed.
const wchar_t* QueueName(D3D12_COMMAND_LIST_TYPE type)
{
    switch (type) {
    case D3D12_COMMAND_LIST_TYPE_DIRECT:
        return L"Vistrel DirectX Direct Command Queue";
    case D3D12_COMMAND_LIST_TYPE_COMPUTE:
        return L"Vistrel DirectX Compute Command Queue";
    case D3D12_COMMAND_LIST_TYPE_COPY:
        return L"Vistrel DirectX Copy Command Queue";
    default:
        return nullptr;
    }
}

// An unlisted type gives an empty string rather than null, so the diagnostics can pass the result
// on unchecked.
const char* CommandListTypeName(D3D12_COMMAND_LIST_TYPE type)
{
    switch (type) {
    case D3D12_COMMAND_LIST_TYPE_DIRECT:
        return "Direct";
    case D3D12_COMMAND_LIST_TYPE_BUNDLE:
        return "Bundle";
    case D3D12_COMMAND_LIST_TYPE_COMPUTE:
        return "Compute";
    case D3D12_COMMAND_LIST_TYPE_COPY:
        return "Copy";
    case D3D12_COMMAND_LIST_TYPE_VIDEO_DECODE:
        return "Video Decode";
    case D3D12_COMMAND_LIST_TYPE_VIDEO_PROCESS:
        return "Video Process";
    case D3D12_COMMAND_LIST_TYPE_VIDEO_ENCODE:
        return "Video Encode";
    default:
        return "";
    }
}

// Last references first popped, then dropped: when a destructor faults and the guard leaves
// through longjmp, the array is still consistent and only that one list is lost.
__attribute__((noinline)) void DestroyStaledLists(std::vector<std::shared_ptr<DirectXCommandList>>& lists)
{
    while (!lists.empty()) {
        std::shared_ptr<DirectXCommandList> last = std::move(lists.back());
        lists.pop_back();
        last.reset();
    }
}

} // namespace

// Holding the queue weakly, a posted task does not prolong its life while it waits its turn; if
// the queue is gone, nothing happens. While the task runs, the locked pointer can become the last
// reference, and the destructor then runs on the executor's thread.
void RecycleTask(const std::weak_ptr<DirectXCommandQueue>& queue)
{
    if (std::shared_ptr<DirectXCommandQueue> strong = queue.lock()) {
        strong->RecycleCompletedCommandLists();
        strong->ReleaseDeferred();
    }
}

// The limit is one budget for all queues together, not one for each: with 500 ms, a first queue
// that takes 200 ms leaves 300 ms for the second. Empty pointers are skipped, and an empty list
// counts as idle.
bool WaitForQueuesIdleWithin(std::initializer_list<std::shared_ptr<DirectXCommandQueue>> queues, DWORD limitMs)
{
    qivcore::utility::Timer timer;
    timer.Start();
    bool idle = true;
    for (const std::shared_ptr<DirectXCommandQueue>& queue : queues) {
        if (!queue)
            continue;
        const std::int64_t elapsed = timer.NanosecondsSinceStart() / 1000000;
        const DWORD remaining = elapsed >= limitMs ? 0 : static_cast<DWORD>(limitMs - elapsed);
        // The call stands left of && so that a queue is still checked and recycled after an
        // earlier one failed. With the budget spent it gets 0 ms, which still succeeds if its work
        // is already done.
        idle = queue->WaitForIdle(remaining) && idle;
    }
    return idle;
}

// Returns null at the first step that fails, after a trace; the smart pointers release what was
// created before it. Naming the queue is a debugging aid, so its result is not checked.
std::shared_ptr<DirectXCommandQueue> DirectXCommandQueue::Create(const ComPtr<ID3D12Device>& device,
                                                                 D3D12_COMMAND_LIST_TYPE type)
{
    if (!device) {
        VTL_DX_TRACE(5, "[DirectX] Error: create command queue failed with error: null device.");
        return nullptr;
    }
    const D3D12_COMMAND_QUEUE_DESC desc = {type, D3D12_COMMAND_QUEUE_PRIORITY_NORMAL, D3D12_COMMAND_QUEUE_FLAG_NONE, 0};
    ComPtr<ID3D12CommandQueue> queue;
    HRESULT hr = device->CreateCommandQueue(&desc, IID_PPV_ARGS(&queue));
    if (FAILED(hr)) {
        TraceHResult(5, "[DirectX] Error: CreateCommandQueue failed: ", hr);
        return nullptr;
    }
    ComPtr<ID3D12Fence> fence;
    hr = device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&fence));
    if (FAILED(hr)) {
        TraceHResult(5, "[DirectX] Error: CreateFence failed: ", hr);
        return nullptr;
    }
    // Auto-reset and initially unsignalled: one successful wait consumes the signal, so the event
    // needs no reset between waits but can serve only one waiter at a time.
    UniqueHandle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!event) {
        TraceHResult(5, "[DirectX] Error: create fence event handle failed with error: ", HRESULT_FROM_WIN32(GetLastError()));
        return nullptr;
    }
    if (const wchar_t* name = QueueName(type))
        queue->SetName(name);
    // The queue has to be owned by a shared_ptr, because GetCommandList and DeferRelease call
    // weak_from_this.
    return qivcore::allocator::MakeShared<DirectXCommandQueue>(ConstructionKey{}, device, type, std::move(queue), std::move(fence),
                                                               std::move(event));
}

DirectXCommandQueue::DirectXCommandQueue(ConstructionKey, ComPtr<ID3D12Device> device, D3D12_COMMAND_LIST_TYPE type,
                                         ComPtr<ID3D12CommandQueue> queue, ComPtr<ID3D12Fence> fence, UniqueHandle fenceEvent)
    : type_(type), queue_(std::move(queue)), fence_(std::move(fence)), fenceEvent_(std::move(fenceEvent)),
      device_(std::move(device))
{
    executor_ = qivcore::threads::CreateAsyncThreadedExecutor("AsyncVistrelDirectX", 1,
                                                              qivcore::threads::ThreadPriority(3), {}, {}, {});
}

// The order matters. Stopping the executor first keeps recycling tasks from competing with the
// drain, and the fence, its event and the queue must outlive the drain, which still signals and
// waits through them.
DirectXCommandQueue::~DirectXCommandQueue()
{
    if (executor_) {
        executor_->Stop();
        // When the last holder let the queue go while a recycling task ran, this runs on the
        // executor's own thread, which cannot wait for itself; its thread ends on its own once
        // the task returns.
        if (!executor_->IsCurrentThread())
            executor_->Wait();
        executor_.reset();
    }
    Drain();
    // The drain waited for everything submitted: what was kept for that work can go.
    std::vector<DeferredRelease> deferred;
    {
        // Swapped out under the lock and destroyed outside it, so no holder's destructor runs with
        // deferredMutex_ held.
        std::lock_guard<std::mutex> lock(deferredMutex_);
        deferred.swap(deferred_);
    }
    deferred.clear();
    fenceEvent_.Reset();
    device_.Reset();
    fence_.Reset();
    queue_.Reset();
}

// Hands out a recycled list if one is free, without waiting, or else creates one. Both come open
// for recording, since a list is reset before it enters freeLists_. The result is empty when
// creation fails.
std::shared_ptr<DirectXCommandList> DirectXCommandQueue::GetCommandList()
{
    std::shared_ptr<DirectXCommandList> list;
    FencedRecord record;
    if (freeLists_.Pop(record, std::chrono::milliseconds(0)))
        list = std::move(record->list);
    else
        list = DirectXCommandList::Create(device_, type_);
    // Each request also triggers recycling in the background. It does not serve this call, but
    // lists the GPU finishes are then ready for later ones.
    if (executor_)
        executor_->Post([queue = weak_from_this()] { RecycleTask(queue); });
    return list;
}

ResultCode DirectXCommandQueue::ExecuteCommandList(const std::shared_ptr<DirectXCommandList>& list)
{
    std::uint64_t fenceValue = 0;
    return ExecuteCommandList(list, fenceValue);
}

// Closes the list, submits it, signals the fence and files the list as in flight. A list that
// fails to close is not submitted or kept. fenceValue is written only on success.
ResultCode DirectXCommandQueue::ExecuteCommandList(const std::shared_ptr<DirectXCommandList>& list,
                                                   std::uint64_t& fenceValue)
{
    if (!list)
        return GENERIC_FAILURE;
    if (const ResultCode result = list->Close(); result < 0) {
        VTL_DX_TRACE(5, "[DirectX] Error: failed to close command list.");
        return result;
    }
    const ComPtr<ID3D12GraphicsCommandList2> d3dList = list->GetD3D12CommandList();
    ID3D12CommandList* const lists[] = {d3dList.Get()};
    queue_->ExecuteCommandLists(1, lists);

    std::uint64_t value = 0;
    // Signalled after the submission, so the fence reaching this value means that the GPU is
    // through with the list.
    const ResultCode result = Signal(value);
    // Filed even when the signal was refused, because the list has already been submitted and must
    // stay alive. Suppose its value 7 was refused: if 8 is accepted later, reaching 8 also
    // completes 7; if nothing later is accepted, waiting for 7 fails and the list ends up among
    // the staled ones.
    auto record = qivcore::allocator::MakeUnique<FencedCommandList>();
    record->list = list;
    record->fenceValue = value;
    inFlightLists_.Push(std::move(record));
    if (result < 0) {
        VTL_DX_TRACE(5, "[DirectX] Error: failed to signal after executing command list.");
        return result;
    }
    fenceValue = value;
    return 0;
}

// The lock makes choosing a value and signalling it one step, so two threads cannot use the same
// value or signal out of order. fenceValue is set even on failure, and ExecuteCommandList files
// the list under it.
ResultCode DirectXCommandQueue::Signal(std::uint64_t& fenceValue)
{
    std::lock_guard<std::mutex> lock(fenceMutex_);
    const std::uint64_t value = lastSignalled_.load(std::memory_order_relaxed) + 1;
    const HRESULT hr = queue_->Signal(fence_.Get(), value);
    // A refused value is used up as well. With 6 accepted and 7 refused, lastSignalled_ is 7 and
    // lastAccepted_ stays 6; the next signal tries 8. That gap is how LastSubmissionValue notices
    // a refusal.
    lastSignalled_.store(value, std::memory_order_release);
    fenceValue = value;
    if (FAILED(hr)) {
        const std::uint64_t completed = fence_->GetCompletedValue();
        RecordCrashDiagnostics(hr, completed, value);
        return DirectXFailure(5, "[DirectX] Error: signal from command queue failed:", hr,
                              " cur complete val: " + std::to_string(completed) + " target val: " + std::to_string(value));
    }
    lastAccepted_.store(value, std::memory_order_release);
    return 0;
}

// Answers from the cached value where it can, without the lock or a call to the fence. With 10
// cached, 8 is complete at once; for 12 the fence is asked, and if it stands at 11, the cache
// moves to 11 and the answer is pending.
DirectXCommandQueue::FenceValueState DirectXCommandQueue::IsFenceValueCompleted(std::uint64_t value)
{
    std::uint64_t cache = completedCache_.load(std::memory_order_acquire);
    if (value > cache) {
        std::lock_guard<std::mutex> lock(fenceMutex_);
        const std::uint64_t completed = fence_->GetCompletedValue();
        // Read again under the lock: another thread may have raised the cache since the first
        // look, and it must not go backwards.
        cache = completedCache_.load(std::memory_order_relaxed);
        if (completed > cache) {
            completedCache_.store(completed, std::memory_order_release);
            cache = completed;
        }
    }
    // Tested before the comparison, as the removal value is at least as large as any other and
    // would make every value look completed.
    if (cache == kDeviceRemovedFenceValue)
        return kFenceDeviceRemoved;
    return value > cache ? kFenceValuePending : kFenceValueCompleted;
}

// Asks the fence each time and refreshes the cache on the way. After device removal the result is
// UINT64_MAX.
std::uint64_t DirectXCommandQueue::GetCompletedFenceValue()
{
    std::lock_guard<std::mutex> lock(fenceMutex_);
    const std::uint64_t completed = fence_->GetCompletedValue();
    if (completed > completedCache_.load(std::memory_order_relaxed))
        completedCache_.store(completed, std::memory_order_release);
    return completedCache_.load(std::memory_order_relaxed);
}

// Ends a bounded wait that ran out. It looks at the fence once more, so a value reached right at
// the deadline still counts as success.
ResultCode DirectXCommandQueue::TimedOut(std::uint64_t value, DWORD limitMs)
{
    if (IsFenceValueCompleted(value) == kFenceValueCompleted)
        return 0;
    // Raises unansweredValue_ to the highest value given up on. A failed exchange reloads the
    // current value, so if another thread has stored 9 meanwhile, a timeout for 5 leaves it alone.
    std::uint64_t unanswered = unansweredValue_.load(std::memory_order_acquire);
    while (unanswered < value && !unansweredValue_.compare_exchange_weak(unanswered, value))
        ;
    VTL_DX_TRACE(5, "[DirectX] Error: wait for fence value " << value << " timed out after " << limitMs << " ms");
    return GENERIC_FAILURE;
}

ResultCode DirectXCommandQueue::WaitForFenceValue(std::uint64_t value)
{
    return WaitForFenceValue(value, INFINITE);
}

// Blocks the calling thread until the fence reaches the value. Returns 0 when it does,
// DIRECTX_D3D12_DEVICE_REMOVED when the removal is seen, and another error for a value not
// accepted, a timeout or a failed system call. A limit of INFINITE waits without bound.
ResultCode DirectXCommandQueue::WaitForFenceValue(std::uint64_t value, DWORD limitMs)
{
    FenceValueState state = IsFenceValueCompleted(value);
    if (state == kFenceValueCompleted)
        return 0;
    if (state == kFenceDeviceRemoved)
        return DIRECTX_D3D12_DEVICE_REMOVED;

    // Only a value that Direct3D accepted can ever complete; waiting for one it refused (or one
    // not signalled yet) would never end.
    const std::uint64_t accepted = lastAccepted_.load(std::memory_order_acquire);
    if (value > accepted) {
        VTL_DX_TRACE(5, "[DirectX] Error: wait for fence value " << value
                                                                 << " that was never signalled, last signalled value: "
                                                                 << accepted);
        return GENERIC_FAILURE;
    }

    if (limitMs != INFINITE) {
        // The GPU has not yet reached a value an earlier bounded wait gave up on: it is still not
        // answering, and waiting out another bound would only add up.
        const std::uint64_t unanswered = unansweredValue_.load(std::memory_order_acquire);
        // Zero means that no wait has timed out yet. The mark needs no clearing: after a timeout
        // on 9, a bounded wait for 12 fails at once while the fence stands at 8, and waits
        // normally again once it has reached 9.
        if (unanswered != 0 && IsFenceValueCompleted(unanswered) == kFenceValuePending) {
            VTL_DX_TRACE(5, "[DirectX] Error: wait for fence value " << value << " given up: the GPU has not reached "
                                                                     << unanswered << " since a wait for it timed out");
            return GENERIC_FAILURE;
        }
    }

    // Started before the mutex is taken, so time spent queuing behind another waiter counts
    // against the limit.
    qivcore::utility::Timer timer;
    timer.Start();
    // All waits share the one fenceEvent_, and a second waiter could consume the signal meant for
    // the first. The mutex is a timed one so that a bounded wait can give up here too.
    std::unique_lock<std::timed_mutex> lock(waitMutex_, std::defer_lock);
    if (limitMs == INFINITE)
        lock.lock();
    else if (!lock.try_lock_for(std::chrono::milliseconds(limitMs)))
        return TimedOut(value, limitMs);
    const HRESULT hr = fence_->SetEventOnCompletion(value, fenceEvent_.Get());
    if (FAILED(hr)) {
        PollForFenceValue(value, kFencePollLimitMs);
        TraceHResult(5, "[DirectX] Error: set event on completion failed with error: ", hr);
        // The poll may still have seen the value pass: then the wait did its job.
        if (IsFenceValueCompleted(value) == kFenceValueCompleted)
            return 0;
        return HResultToResultCode(hr);
    }

    // Unbounded by default: the value was accepted, so the GPU reaches it unless the device is
    // removed, which completes every value. A wait that gave up earlier would leave the lists,
    // allocators and heaps behind it free to be destroyed while the GPU still runs them.
    for (;;) {
        DWORD remaining = INFINITE;
        if (limitMs != INFINITE) {
            const std::int64_t elapsed = timer.NanosecondsSinceStart() / 1000000;
            // Clamped at 0: at 130 ms elapsed of a 100 ms limit, the difference of -30 would turn
            // into a huge DWORD and a wait of many days.
            remaining = elapsed >= limitMs ? 0 : static_cast<DWORD>(limitMs - elapsed);
        }
        const DWORD waited = WaitForSingleObjectEx(fenceEvent_.Get(), remaining, FALSE);
        if (waited == WAIT_TIMEOUT) {
            // The event stays armed; a later wait that it wakes re-checks its own value.
            return TimedOut(value, limitMs);
        }
        if (waited == WAIT_OBJECT_0) {
            state = IsFenceValueCompleted(value);
            if (state == kFenceValueCompleted)
                return 0;
            if (state == kFenceDeviceRemoved)
                return DIRECTX_D3D12_DEVICE_REMOVED;
            // Woken by the registration of an earlier wait that ended by polling; ours is
            // still armed.
            continue;
        }
        // Saved first, because the calls made while polling may overwrite the thread's last error.
        const DWORD error = GetLastError();
        PollForFenceValue(value, kFencePollLimitMs);
        TraceHResult(5, "[DirectX] Error: wait for fence object failed with error: ", HRESULT_FROM_WIN32(error));
        state = IsFenceValueCompleted(value);
        if (state == kFenceValueCompleted)
            return 0;
        if (state == kFenceDeviceRemoved)
            return DIRECTX_D3D12_DEVICE_REMOVED;
        return GENERIC_FAILURE;
    }
}

// Fallback for when the event cannot be used. It ends when the value completes, the device is
// removed or the limit passes, and does not say which, so callers check the value again
// afterwards.
void DirectXCommandQueue::PollForFenceValue(std::uint64_t value, unsigned limitMs)
{
    qivcore::utility::Timer timer;
    timer.Start();
    if (IsFenceValueCompleted(value) != kFenceValuePending)
        return;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollSliceMs));
        if (static_cast<double>(timer.NanosecondsSinceStart() / 1000000) > static_cast<double>(limitMs))
            return;
        if (IsFenceValueCompleted(value) != kFenceValuePending)
            return;
    }
}

// A wait on the GPU side: the call returns at once, and work submitted to this queue afterwards is
// held until the other queue's fence reaches the value.
ResultCode DirectXCommandQueue::WaitForQueue(const DirectXCommandQueue& other)
{
    // The other queue's last accepted value: a refused one would stall this queue for good.
    const HRESULT hr = queue_->Wait(other.fence_.Get(), other.lastAccepted_.load(std::memory_order_acquire));
    if (FAILED(hr))
        return DirectXFailure(5, "[DirectX] Error: failed to wait on another command queue: ", hr);
    return 0;
}

// Nothing here can tell whether a foreign fence will reach the value. The caller must make sure
// that it gets signalled, or this queue stalls.
ResultCode DirectXCommandQueue::WaitForFence(const ComPtr<ID3D12Fence>& fence, std::uint64_t value)
{
    if (!fence) {
        VTL_DX_TRACE(5, "[DirectX] Error: invalid fence to wait.");
        return GENERIC_FAILURE;
    }
    const HRESULT hr = queue_->Wait(fence.Get(), value);
    if (FAILED(hr))
        return DirectXFailure(5, "[DirectX] Error: failed to wait on fence object: ", hr);
    return 0;
}

// Holds back only work submitted afterwards; the calling thread does not block.
ResultCode DirectXCommandQueue::EnqueueWaitForFenceValue(std::uint64_t value)
{
    // Only this queue signals its fence, so a value it has not had accepted would stall it for good.
    const std::uint64_t accepted = lastAccepted_.load(std::memory_order_acquire);
    if (value > accepted) {
        VTL_DX_TRACE(5, "[DirectX] Error: enqueue a gpu side wait on fence failed with error: value "
                            << value << " was never signalled, last signalled value: " << accepted);
        return GENERIC_FAILURE;
    }
    const HRESULT hr = queue_->Wait(fence_.Get(), value);
    if (FAILED(hr))
        return DirectXFailure(5, "[DirectX] Error: enqueue a gpu side wait on fence failed with error: ", hr);
    return 0;
}

// With waitForPending, takes every list in flight and waits for each without a limit. Otherwise it
// takes only records whose value has completed and stops when PopIf yields none, so it does not
// wait for the GPU.
void DirectXCommandQueue::RecycleCompletedCommandLists(bool waitForPending)
{
    FencedRecord record;
    const auto next = [&] {
        if (waitForPending)
            return inFlightLists_.Pop(record, std::chrono::milliseconds(0));
        return inFlightLists_.PopIf(record, [this](const FencedRecord& r) {
            return IsFenceValueCompleted(r->fenceValue) == kFenceValueCompleted;
        });
    };
    while (next()) {
        bool finished = true;
        if (IsFenceValueCompleted(record->fenceValue) != kFenceValueCompleted)
            finished = WaitForFenceValue(record->fenceValue) >= 0;
        if (finished) {
            if (!record->list)
                continue;
            // Reset comes only after the value has completed, because it releases the objects the
            // list recorded, which the GPU may use until then.
            if (record->list->Reset() >= 0) {
                record->fenceValue = 0;
                freeLists_.Push(std::move(record));
                continue;
            }
        }
        // Reached when the wait or the reset failed. Such a list is neither reused nor dropped
        // here, since the GPU may still be running it.
        StaleCommandList(record->list);
    }
}

void DirectXCommandQueue::StaleCommandList(const std::shared_ptr<DirectXCommandList>& list)
{
    std::lock_guard<std::mutex> lock(staledMutex_);
    staledLists_.push_back(list);
    // Mirrors the size of the vector, so the crash diagnostics can read it without taking
    // staledMutex_.
    staledCount_.store(staledLists_.size(), std::memory_order_release);
}

// Gives a value whose completion means that everything submitted so far is done. This can itself
// signal: with 6 accepted and 7 refused it tries 8 and returns that, or kNoSubmissionValue if 8 is
// refused too.
std::uint64_t DirectXCommandQueue::LastSubmissionValue()
{
    const std::uint64_t target = lastSignalled_.load(std::memory_order_acquire);
    // A refused last signal would make the wait end at once while the GPU may still run the
    // lists before it: a fresh signal marks their end instead.
    if (target > lastAccepted_.load(std::memory_order_acquire)) {
        std::uint64_t fresh = 0;
        return Signal(fresh) >= 0 ? fresh : kNoSubmissionValue;
    }
    return target;
}

ResultCode DirectXCommandQueue::WaitForLastSubmission(DWORD limitMs)
{
    const std::uint64_t target = LastSubmissionValue();
    // No value marks the end of the work: the wait for the refused one fails as before.
    return WaitForFenceValue(target != kNoSubmissionValue ? target : lastSignalled_.load(std::memory_order_acquire),
                             limitMs);
}

// Waits without a limit, first for the GPU and then for the posted tasks. Not for use on the
// executor's own thread, which cannot wait for itself.
void DirectXCommandQueue::WaitForIdle()
{
    WaitForLastSubmission();
    RecycleCompletedCommandLists();
    if (executor_)
        executor_->Wait();
}

// True means that the GPU finished in time. The executor gets whatever is left of the limit, and
// its tasks running longer does not change the answer. On false nothing has been recycled.
bool DirectXCommandQueue::WaitForIdle(DWORD limitMs)
{
    qivcore::utility::Timer timer;
    timer.Start();
    if (WaitForLastSubmission(limitMs) < 0)
        return false;
    // Recycled lists let go of what they recorded; those other threads submitted meanwhile are
    // left to the executor.
    RecycleCompletedCommandLists(false);
    if (executor_ && !executor_->IsCurrentThread()) {
        const std::int64_t elapsed = timer.NanosecondsSinceStart() / 1000000;
        executor_->WaitFor(std::chrono::milliseconds(elapsed >= limitMs ? 0 : limitMs - elapsed));
    }
    return true;
}

// Keeps an object alive until the GPU has finished all work submitted so far. If it already has,
// the holder is dropped on return; otherwise it is stored with the value to wait for and released
// by a posted task.
void DirectXCommandQueue::DeferRelease(std::shared_ptr<void> holder)
{
    if (!holder)
        return;
    // Without a value that marks the end of the work, the holder stays until the queue ends.
    const std::uint64_t value = LastSubmissionValue();
    if (value != kNoSubmissionValue && IsFenceValueCompleted(value) == kFenceValueCompleted)
        return;
    {
        std::lock_guard<std::mutex> lock(deferredMutex_);
        deferred_.push_back(DeferredRelease{value, std::move(holder)});
    }
    if (executor_)
        executor_->Post([queue = weak_from_this()] { RecycleTask(queue); });
}

// Includes holders without a usable fence value, which remain until the queue is destroyed.
std::size_t DirectXCommandQueue::GetDeferredCount() const
{
    std::lock_guard<std::mutex> lock(deferredMutex_);
    return deferred_.size();
}

// Takes one entry at a time out of the list, then waits for it and destroys it with the mutex
// free, so other threads can go on deferring during a long wait and a holder's destructor may
// itself call DeferRelease.
void DirectXCommandQueue::ReleaseDeferred()
{
    for (;;) {
        DeferredRelease next;
        {
            std::lock_guard<std::mutex> lock(deferredMutex_);
            // Entries marked kNoSubmissionValue are passed over; no wait for them can succeed, and
            // picking them again would keep the loop from ending.
            const auto found = std::find_if(deferred_.begin(), deferred_.end(),
                                            [](const DeferredRelease& d) { return d.fenceValue != kNoSubmissionValue; });
            if (found == deferred_.end())
                return;
            next = std::move(*found);
            deferred_.erase(found);
        }
        // A removed device has finished with everything; any other failed wait keeps the holder.
        const ResultCode result = WaitForFenceValue(next.fenceValue);
        if (result < 0 && result != DIRECTX_D3D12_DEVICE_REMOVED) {
            std::lock_guard<std::mutex> lock(deferredMutex_);
            // Marked so that later passes skip it; the destructor lets it go. The entries still in
            // the list wait for the next task.
            next.fenceValue = kNoSubmissionValue;
            deferred_.push_back(std::move(next));
            return;
        }
    }
}

// Empties the in-flight, free and staled lists, in that order, as the first step can add to the
// other two. The loop picks up lists still in flight after recycling and resets them instead of
// offering them for reuse.
void DirectXCommandQueue::Drain()
{
    WaitForLastSubmission();
    RecycleCompletedCommandLists();

    FencedRecord record;
    while (inFlightLists_.Pop(record, std::chrono::milliseconds(0))) {
        if (IsFenceValueCompleted(record->fenceValue) != kFenceValueCompleted &&
            WaitForFenceValue(record->fenceValue) < 0)
            StaleCommandList(record->list);
        else if (record->list)
            record->list->Reset();
    }
    freeLists_.Clear();
    ClearStaledCommandLists();
}

// Goes on after a fault in a list's destructor. With three lists of which the second to go faults,
// the first attempt destroys one and loses one, and the second attempt destroys the last.
void DirectXCommandQueue::ClearStaledCommandLists()
{
    std::uint32_t exceptionCode = 0;
    // Each attempt takes at least one list off before it can fault, so this ends.
    while (!ClearStaledCommandListsGuarded(exceptionCode))
        VTL_DX_TRACE(5, "[DirectX] Error: clear staled command lists failed with exception: " << exceptionCode);
}

// Returns true once the vector is empty, and false with the exception code when a destructor
// faulted; the lists not yet taken off then remain for the next attempt.
bool DirectXCommandQueue::ClearStaledCommandListsGuarded(std::uint32_t& exceptionCode)
{
    static constexpr const char* kName = "VTL::DirectXCommandQueue::ClearStaledCommandListsGuarded";
    // Locked outside the guarded frame, which a fault leaves without running destructors.
    std::lock_guard<std::mutex> lock(staledMutex_);
    const bool cleared = GuardedCall(VTL_GUARD_SITE(kName), exceptionCode, [this] { DestroyStaledLists(staledLists_); });
    // Updated on both outcomes, since a faulted attempt has shortened the vector too.
    staledCount_.store(staledLists_.size(), std::memory_order_release);
    if (!cleared)
        qivcore::logging::LogMachineException(exceptionCode, kName, nullptr);
    return cleared;
}

// Reports a refused signal, at most once in about five seconds: of failures at 0, 3 and 6 seconds,
// the first and third are recorded. Signal calls this with fenceMutex_ held, which also guards the
// timer and firstRecord_.
void DirectXCommandQueue::RecordCrashDiagnostics(HRESULT hr, std::uint64_t completedValue, std::uint64_t targetValue)
{
    if (!firstRecord_ &&
        static_cast<double>(crashDiagnosticsTimer_.NanosecondsSinceStart() / 1000000) <= 5000.0)
        return;
    firstRecord_ = false;
    // Restarted before the logger is looked up, so an attempt that finds no logger or group still
    // starts a new interval.
    crashDiagnosticsTimer_.Restart();

    std::shared_ptr<qivcore::config::UsageLogger> logger = qivcore::config::UsageLogger::Get();
    if (!logger)
        return;
    std::shared_ptr<qivcore::config::UsageGroup> group = logger->CreateGroup("CrashDiagnostics", "QIVAP-1045");
    if (!group)
        return;
    group->AddValue("commandListType", CommandListTypeName(type_));
    group->AddValue("HResult", std::to_string(static_cast<long>(hr)));
    group->AddValue("fenceCompletedValue", std::to_string(completedValue));
    group->AddValue("targetFenceValue", std::to_string(targetValue));
    group->AddValue("numStaledCommandLists", std::to_string(staledCount_.load(std::memory_order_acquire)));
}

} // namespace VTL
