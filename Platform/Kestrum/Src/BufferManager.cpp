// Creates OpenCL buffers, records each with its size, and puts off the release of a buffer whose
// event is still pending. No thread watches those events: they are polled when Allocate starts,
// after Free accepts a buffer, and in Count. One non-recursive mutex guards both the live and the
// deferred list, so ReleaseCompleted, which locks it, must be called without it held.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include "BufferManager.h"

#include <string>

#include "DeviceBase.h"
#include "qivcore/debug.h"

namespace KSM {
namespace {

// An event that is not an OpenCL one is taken as complete only when it is waited for.
bool IsComplete(const Event& event)
{
    cl_event native = event.GetOpenCLEvent();
    if (!native)
        return false;
    cl_int status = CL_QUEUED;
    if (clGetEventInfo(native, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof(status), &status, nullptr) != CL_SUCCESS)
        return true; // an event that cannot be asked will never tell more
    // Execution states count down to CL_COMPLETE (0): queued 3, submitted 2 and running 1 keep the
    // buffer, while 0 or an error such as -5 lets it go.
    return status <= CL_COMPLETE; // negative: the command failed, which ends it too
}

void Release(void* buffer)
{
    clReleaseMemObject(static_cast<cl_mem>(buffer));
}

} // namespace

BufferManager::BufferManager(DeviceBase& device, bool hostAccessible) : device_(device), hostAccessible_(hostAccessible)
{
}

BufferManager::~BufferManager()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Deferred buffers are still in live_, so this loop only waits; the loop over live_ then
    // releases each buffer exactly once.
    for (auto& entry : deferred_)
        if (entry.second)
            entry.second->Wait();
    deferred_.clear();
    for (const auto& entry : live_)
        Release(entry.first);
    live_.clear();
}

void* BufferManager::Allocate(std::uint64_t size, std::uint64_t alignment, std::uint64_t flags)
{
    ReleaseCompleted(false);
    if (size == 0 || device_.GetFramework() != DeviceFramework::OpenCL)
        return nullptr;
    cl_context context = device_.GetOpenCLContext();
    if (!context)
        return nullptr;
    // The device's own alignment (a page on every OpenCL device) covers every smaller one.
    if (alignment > 4096 || (alignment & (alignment - 1)) != 0)
        return nullptr;

    const cl_mem_flags memoryFlags = CL_MEM_READ_WRITE | (hostAccessible_ ? CL_MEM_ALLOC_HOST_PTR : 0);
    auto create = [&]() -> cl_mem {
        if (!device_.AllowAllocation())
            return nullptr;
        cl_int error = CL_SUCCESS;
        cl_mem memory = clCreateBuffer(context, memoryFlags, static_cast<size_t>(size), nullptr, &error);
        return error == CL_SUCCESS ? memory : nullptr;
    };
    cl_mem memory = create();
    // The mutex is not held here, so a purge callback may call Free on this manager without
    // deadlocking. Creation is retried once, and only if some bytes were reported freed.
    if (!memory && device_.PurgeMemory(size) > 0)
        memory = create();
    if (!memory) {
        qivcore::debug::Trace(5, "Kestrum", "Allocation of " + std::to_string(size) + " bytes failed.\r\n");
        return nullptr;
    }

    if (flags & kAllocateZeroed) {
        auto queue = static_cast<cl_command_queue>(device_.GetComputeStream()->GetNativeHandle());
        const cl_uchar zero = 0;
        cl_event filled = nullptr;
        cl_int error = queue ? clEnqueueFillBuffer(queue, memory, &zero, 1, 0, static_cast<size_t>(size), 0, nullptr,
                                                   &filled)
                             : CL_INVALID_COMMAND_QUEUE;
        // Waiting here means the caller never sees memory that is not yet zeroed. The buffer is
        // not in live_ yet, so a failed fill releases it directly.
        if (error == CL_SUCCESS)
            error = clWaitForEvents(1, &filled);
        if (filled)
            clReleaseEvent(filled);
        if (error != CL_SUCCESS) {
            Release(memory);
            return nullptr;
        }
    }

    std::lock_guard<std::mutex> lock(mutex_);
    live_[memory] = size;
    return memory;
}

void BufferManager::Free(void* buffer, const std::shared_ptr<Event>& event)
{
    if (!buffer)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (live_.find(buffer) == live_.end()) {
            qivcore::debug::Trace(5, "Kestrum", "Free of a buffer the memory manager does not hold.\r\n");
            return;
        }
        for (const auto& entry : deferred_)
            if (entry.first == buffer)
                return; // already on its way back
        if (event) {
            // The entry stays in live_ until the event completes: a 4096-byte buffer waiting here
            // still counts as one buffer and 4096 bytes, and also as one deferred.
            deferred_.emplace_back(buffer, event);
        } else {
            live_.erase(buffer);
            Release(buffer);
        }
    }
    // Runs after the scope above has dropped the lock; an event that has already completed gets
    // its buffer released in this same call.
    ReleaseCompleted(false);
}

void BufferManager::ReleaseCompleted(bool wait)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = deferred_.begin(); it != deferred_.end();) {
        // With wait set, the mutex stays locked during the waits, so Allocate and Free on other
        // threads block until they finish.
        if (wait)
            it->second->Wait();
        if (wait || IsComplete(*it->second)) {
            live_.erase(it->first);
            Release(it->first);
            it = deferred_.erase(it);
        } else {
            ++it;
        }
    }
}

testing::MemoryCounts BufferManager::Count(bool waitForDeferred)
{
    ReleaseCompleted(waitForDeferred);
    std::lock_guard<std::mutex> lock(mutex_);
    testing::MemoryCounts counts;
    counts.buffers = live_.size();
    for (const auto& entry : live_)
        counts.bytes += entry.second;
    counts.deferred = deferred_.size();
    return counts;
}

} // namespace KSM
