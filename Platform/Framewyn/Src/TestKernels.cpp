// Builds a small OpenCL program at run time, runs it on the device's own queue against the
// caller's buffer, and compares the outcome with values recomputed on the host. WritePattern runs
// first for either test, since its bytes are what the write test reads back and what SumBlocks
// adds up. Launches only queue work; the blocking reads are where the host waits for results. The
// OpenCL objects sit in a Run, so an early return releases whatever had been created.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <string>
#include <vector>

#include "Framewyn/Framewyn.h"
#include "Library.h"
#include "TestKernels.h"

namespace FWY {
namespace {

// Must equal the literal 64u in SumBlocks, or host and device would sum different ranges.
constexpr std::size_t kBlock = 64;

const char kTestSource[] = R"CL(
__kernel void WritePattern(__global uchar* buffer, uint size)
{
    const uint i = get_global_id(0);
    if (i < size)
        buffer[i] = (uchar)(i * 7u + 3u);
}

__kernel void SumBlocks(__global const uchar* buffer, uint size, __global uint* sums)
{
    const uint block = get_global_id(0);
    uint sum = 0;
    for (uint i = block * 64u; i < min(size, block * 64u + 64u); ++i)
        sum += buffer[i];
    sums[block] = sum;
}
)CL";

// Host twin of WritePattern's formula; change both together. The cast keeps the low byte: index 36
// gives 255, index 37 gives 262, stored as 6.
unsigned char Pattern(std::size_t i) { return static_cast<unsigned char>(i * 7u + 3u); }

// Owns the OpenCL objects of one test run.
struct Run {
    cl_program program = nullptr;
    cl_kernel kernel = nullptr;
    cl_mem sums = nullptr;
    ~Run()
    {
        // Members still null were never created and are skipped.
        if (sums)
            clReleaseMemObject(sums);
        if (kernel)
            clReleaseKernel(kernel);
        if (program)
            clReleaseProgram(program);
    }
};

// Success means the kernel was queued, not that it has finished. The null local size leaves the
// work-group size to the driver, so any item count will do.
std::int32_t Launch(cl_command_queue queue, cl_kernel kernel, std::size_t items)
{
    return clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &items, nullptr, 0, nullptr, nullptr) == CL_SUCCESS
               ? kResult_Success
               : kResult_Failed;
}

} // namespace

std::int32_t RunTestKernel(KSM::Device& device, void* buffer, std::size_t size, TestKernel which)
{
    if (device.GetFramework() != KSM::DeviceFramework::OpenCL || !buffer || size == 0)
        return kResult_NotSupported;
    cl_context context = device.GetOpenCLContext();
    auto deviceId = static_cast<cl_device_id>(device.GetNativeHandle());
    auto queue = static_cast<cl_command_queue>(device.GetComputeStream()->GetNativeHandle());
    if (!context || !deviceId || !queue)
        return kResult_NotSupported;

    Run run;
    // A broken source is a real build failure, the way a faulty driver fails.
    const std::string source = TestKernelsBroken() ? std::string(kTestSource) + "#error broken\n" : kTestSource;
    const char* text = source.c_str();
    cl_int error = CL_SUCCESS;
    run.program = clCreateProgramWithSource(context, 1, &text, nullptr, &error);
    if (!run.program || clBuildProgram(run.program, 1, &deviceId, "", nullptr, nullptr) != CL_SUCCESS)
        return kResult_Failed;
    // The buffer is an OpenCL memory handle passed as void*, not a host pointer.
    auto mem = static_cast<cl_mem>(buffer);
    const cl_uint count = static_cast<cl_uint>(size);

    // Both tests start from the pattern; the write test checks it, the reduce test sums it.
    run.kernel = clCreateKernel(run.program, "WritePattern", &error);
    if (!run.kernel || clSetKernelArg(run.kernel, 0, sizeof(mem), &mem) != CL_SUCCESS ||
        clSetKernelArg(run.kernel, 1, sizeof(count), &count) != CL_SUCCESS || Launch(queue, run.kernel, size) < 0)
        return kResult_Failed;

    if (which == TestKernel::Write) {
        std::vector<unsigned char> bytes(size);
        if (clEnqueueReadBuffer(queue, mem, CL_TRUE, 0, size, bytes.data(), 0, nullptr, nullptr) != CL_SUCCESS)
            return kResult_Failed;
        for (std::size_t i = 0; i < size; ++i)
            if (bytes[i] != Pattern(i))
                return kResult_Failed;
        return kResult_Success;
    }

    // Rounds up so a short tail gets its own block: 100 bytes give 163 / 64 = 2 blocks, the second
    // covering bytes 64 to 99.
    const std::size_t blocks = (size + kBlock - 1) / kBlock;
    // Run holds one kernel, so the first is released before its slot is reused.
    clReleaseKernel(run.kernel);
    run.kernel = clCreateKernel(run.program, "SumBlocks", &error);
    run.sums = clCreateBuffer(context, CL_MEM_WRITE_ONLY, blocks * sizeof(cl_uint), nullptr, &error);
    if (!run.kernel || !run.sums || clSetKernelArg(run.kernel, 0, sizeof(mem), &mem) != CL_SUCCESS ||
        clSetKernelArg(run.kernel, 1, sizeof(count), &count) != CL_SUCCESS ||
        clSetKernelArg(run.kernel, 2, sizeof(run.sums), &run.sums) != CL_SUCCESS ||
        Launch(queue, run.kernel, blocks) < 0)
        return kResult_Failed;
    std::vector<cl_uint> sums(blocks);
    if (clEnqueueReadBuffer(queue, run.sums, CL_TRUE, 0, blocks * sizeof(cl_uint), sums.data(), 0, nullptr,
                            nullptr) != CL_SUCCESS)
        return kResult_Failed;
    for (std::size_t block = 0; block < blocks; ++block) {
        cl_uint expected = 0;
        // Sums the formula rather than bytes read back, so a bad pattern write fails here too.
        for (std::size_t i = block * kBlock; i < size && i < block * kBlock + kBlock; ++i)
            expected += Pattern(i);
        if (sums[block] != expected)
            return kResult_Failed;
    }
    return kResult_Success;
}

} // namespace FWY
