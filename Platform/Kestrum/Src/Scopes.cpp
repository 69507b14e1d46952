// Scope objects over native contexts: OpenCL's hold of memory shared with OpenGL, and the
// Direct3D 11 immediate context.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>
#include <CL/cl_gl.h>

#include <map>
#include <memory>
#include <mutex>

#include "Kestrum/Kestrum.h"

namespace KSM {
namespace {

// glFinish of the OpenGL the process has loaded; null when it has none (then no GL work is pending).
using GLFinishFunction = void(WINAPI*)();
GLFinishFunction GLFinish()
{
    HMODULE module = GetModuleHandleW(L"opengl32.dll");
    return module ? reinterpret_cast<GLFinishFunction>(GetProcAddress(module, "glFinish")) : nullptr;
}

struct ContextLocks {
    std::mutex mutex;
    std::map<ID3D11Device*, std::unique_ptr<std::recursive_mutex>> locks;
};

std::recursive_mutex& LockOf(ID3D11Device* device)
{
    static ContextLocks* locks = new ContextLocks;
    std::lock_guard<std::mutex> guard(locks->mutex);
    auto& lock = locks->locks[device];
    if (!lock)
        lock = std::make_unique<std::recursive_mutex>();
    return *lock;
}

} // namespace

ScopedMapOpenCLMemory::ScopedMapOpenCLMemory(void* queue, void* memory, bool glEvent, _cl_event** event)
    : queue_(queue), memory_(memory), glEvent_(glEvent), event_(event), result_(kErrorInvalidValue)
{
    if (event_)
        *event_ = nullptr;
    if (!queue_ || !memory_)
        return;
    // Without OpenCL/OpenGL events, OpenGL's work on the object must be done before OpenCL takes it.
    if (!glEvent_)
        if (auto finish = GLFinish())
            finish();
    cl_mem object = static_cast<cl_mem>(memory_);
    result_ = clEnqueueAcquireGLObjects(static_cast<cl_command_queue>(queue_), 1, &object, 0, nullptr, nullptr);
}

ScopedMapOpenCLMemory::~ScopedMapOpenCLMemory()
{
    if (result_ != CL_SUCCESS)
        return;
    auto queue = static_cast<cl_command_queue>(queue_);
    cl_mem object = static_cast<cl_mem>(memory_);
    cl_event released = nullptr;
    if (clEnqueueReleaseGLObjects(queue, 1, &object, 0, nullptr, &released) != CL_SUCCESS)
        released = nullptr;
    if (glEvent_)
        clFlush(queue);
    else
        clFinish(queue);
    if (event_)
        *event_ = released;
    else if (released)
        clReleaseEvent(released);
}

ScopedD3D11DeviceContextAccess::ScopedD3D11DeviceContextAccess(ID3D11Device* device) : device_(device)
{
    if (device_)
        LockOf(device_).lock();
}

ScopedD3D11DeviceContextAccess::~ScopedD3D11DeviceContextAccess()
{
    if (device_)
        LockOf(device_).unlock();
}

} // namespace KSM
