#pragma once
// The OpenCL side of the OpenCL sharing route: the extension functions that hand a Direct3D 11
// buffer to OpenCL and back, and the conversion done while OpenCL holds the buffer.
#include "Kestrum/Kestrum.h"

#include <CL/cl_platform.h>

#include <cstdint>
#include <functional>

struct _cl_command_queue;
struct _cl_mem;

namespace VTL {

// The names of the two sharing functions: the vendor's own on NVIDIA devices, the Khronos names
// on every other.
struct OpenCLD3D11SharingNames {
    const char* acquire;
    const char* release;
};
OpenCLD3D11SharingNames GetOpenCLD3D11SharingNames(KSM::DeviceVendor vendor);

// clEnqueueAcquireD3D11Objects* and clEnqueueRelease* share this type.
using EnqueueD3D11ObjectsFunction = cl_int(CL_API_CALL*)(_cl_command_queue* queue, cl_uint count,
                                                         _cl_mem* const* objects, cl_uint waitCount,
                                                         _cl_event* const* waitList, _cl_event** event);
struct OpenCLD3D11SharingFunctions {
    EnqueueD3D11ObjectsFunction acquire = nullptr;
    EnqueueD3D11ObjectsFunction release = nullptr;
};

// The sharing functions of the vendor's names on the platform; either is null when missing.
OpenCLD3D11SharingFunctions FindOpenCLD3D11SharingFunctions(_cl_platform_id* platform, KSM::DeviceVendor vendor);

// Acquires memory for OpenCL on queue, runs convert and releases memory again, also when the
// conversion failed, so that the buffer always goes back to Direct3D 11. INTEROP_FAILED when
// acquiring or releasing fails (traced with the OpenCL error); a failed conversion is traced and
// its result answered. The caller holds the Direct3D 11 device's immediate context meanwhile.
std::int32_t ConvertWhileOpenCLHoldsBuffer(const OpenCLD3D11SharingFunctions& functions, _cl_command_queue* queue,
                                           _cl_mem* memory, const std::function<std::int32_t()>& convert);

} // namespace VTL
