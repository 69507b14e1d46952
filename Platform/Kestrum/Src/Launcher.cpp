// The launcher of every device: kernels, copies and events on the device's compute stream.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include "DeviceBase.h"

#undef CreateEvent

namespace KSM {
namespace {

// Turns launcher calls into work on the device's compute stream, and maps device buffers into host
// memory through the same queue. Kernel launches go to the device, while buffer copies and
// mappings call OpenCL directly and are refused for another framework. Events come back as shared
// wrappers that own the cl_event, so dropping the wrapper releases it. Both classes keep only a
// reference to the device, which must outlive them.
class DeviceLauncher final : public Launcher {
public:
    explicit DeviceLauncher(DeviceBase& device) : device_(device) {}

    std::shared_ptr<Event> CreateEvent() override { return device_.GetComputeStream()->GetCurrentEvent(); }

    std::unique_ptr<KernelArguments> CreateKernelArguments(KernelHandle kernel, std::size_t) override
    {
        return device_.CreateKernelArguments(kernel);
    }

    // Group counts are passed on, not item counts, and the third dimension is fixed at 1. The
    // event is taken after the launch, so it stands for a point in the stream behind the kernel,
    // and it is made only when the caller asks for one.
    int EnqueueKernel(KernelHandle kernel, KernelArguments* arguments, std::uint32_t groupsX, std::uint32_t groupsY,
                      std::uint32_t workGroupX, std::uint32_t workGroupY, std::shared_ptr<Event>* event) override
    {
        if (!arguments)
            return kErrorInvalidValue;
        const int result =
            device_.LaunchKernel(kernel, *arguments, Dim3{groupsX, groupsY, 1}, Dim3{workGroupX, workGroupY, 1});
        if (result >= 0 && event)
            *event = CreateEvent();
        return result;
    }

    int CopyMemory(void* source, void* destination, std::uint64_t bytes, std::shared_ptr<Event>* event,
                   bool blocking) override
    {
        if (!source || !destination)
            return kErrorInvalidValue;
        auto queue = static_cast<cl_command_queue>(GetCommandQueue());
        if (device_.GetFramework() != DeviceFramework::OpenCL || !queue)
            return kErrorNoContext;
        // OpenCL rejects a copy of zero bytes, so this case succeeds early and leaves the caller's
        // event as it was.
        if (bytes == 0)
            return 0;
        cl_event copied = nullptr;
        cl_int error = clEnqueueCopyBuffer(queue, static_cast<cl_mem>(source), static_cast<cl_mem>(destination), 0, 0,
                                           static_cast<size_t>(bytes), 0, nullptr, &copied);
        if (error != CL_SUCCESS)
            return error;
        clFlush(queue);
        if (blocking)
            error = clWaitForEvents(1, &copied);
        // The wrapper takes over the reference that the enqueue returned. It is made even when
        // nobody wants the event or the wait failed, because its destructor is what releases the
        // event.
        std::shared_ptr<Event> wrapped = WrapOpenCLEvent(copied);
        if (event)
            *event = std::move(wrapped);
        return error == CL_SUCCESS ? 0 : error;
    }

    void* GetCommandQueue() override { return device_.GetComputeStream()->GetNativeHandle(); }

private:
    DeviceBase& device_;
};

class DeviceMappingService final : public MappingService {
public:
    explicit DeviceMappingService(DeviceBase& device) : device_(device) {}

    // With blocking off, the address may be used only after the event has completed. Failure is
    // reported as null, with the caller's event left untouched.
    void* MapBuffer(void* buffer, std::uint64_t size, std::shared_ptr<Event>* event, bool blocking) override
    {
        auto queue = Queue();
        if (!buffer || !queue || size == 0)
            return nullptr;
        cl_event mapped = nullptr;
        cl_int error = CL_SUCCESS;
        void* address = clEnqueueMapBuffer(queue, static_cast<cl_mem>(buffer), blocking ? CL_TRUE : CL_FALSE,
                                           CL_MAP_READ | CL_MAP_WRITE, 0, static_cast<size_t>(size), 0, nullptr,
                                           &mapped, &error);
        std::shared_ptr<Event> wrapped = WrapOpenCLEvent(mapped);
        if (error != CL_SUCCESS)
            return nullptr;
        if (event)
            *event = std::move(wrapped);
        return address;
    }

    // Expects the address that MapBuffer returned for the same buffer. Null arguments are reported
    // before a missing queue.
    int UnmapBuffer(void* buffer, void* mapped, std::shared_ptr<Event>* event, bool blocking) override
    {
        auto queue = Queue();
        if (!buffer || !mapped)
            return kErrorInvalidValue;
        if (!queue)
            return kErrorNoContext;
        cl_event unmapped = nullptr;
        cl_int error = clEnqueueUnmapMemObject(queue, static_cast<cl_mem>(buffer), mapped, 0, nullptr, &unmapped);
        if (error != CL_SUCCESS)
            return error;
        clFlush(queue);
        if (blocking)
            error = clWaitForEvents(1, &unmapped);
        std::shared_ptr<Event> wrapped = WrapOpenCLEvent(unmapped);
        if (event)
            *event = std::move(wrapped);
        return error == CL_SUCCESS ? 0 : error;
    }

private:
    // Checks the framework before the cast, so a native handle of another framework is not taken
    // for an OpenCL queue.
    cl_command_queue Queue() const
    {
        if (device_.GetFramework() != DeviceFramework::OpenCL)
            return nullptr;
        return static_cast<cl_command_queue>(device_.GetComputeStream()->GetNativeHandle());
    }

    DeviceBase& device_;
};

} // namespace

std::unique_ptr<Launcher> CreateLauncher(DeviceBase& device)
{
    return std::make_unique<DeviceLauncher>(device);
}

std::unique_ptr<MappingService> CreateMappingService(DeviceBase& device)
{
    return std::make_unique<DeviceMappingService>(device);
}

} // namespace KSM
