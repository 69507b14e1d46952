// The library's compute programs, found by name, and LoadKernel.
#include <map>
#include <mutex>
#include <string>

#include "ConversionPrograms.h"
#include "DeviceBase.h"

namespace KSM {
namespace {

// Fills a frame of four floating-point channels with a checkerboard of square cells: white and
// grey (204 of 255), anchored at the frame's top-left pixel. Arguments: the frame's buffer, its
// row pitch in pixels, 1 for 32-bit channels or 0 for 16-bit ones, width, height, cell size.
const char kTransparencyGridSource[] = R"CL(
__kernel void TransparencyGridKernel(__global void* buffer, int pitch, int isFloat, int width, int height, int cell)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= width || y >= height || cell <= 0)
        return;
    const float value = ((x / cell + y / cell) & 1) ? (204.0f / 255.0f) : 1.0f;
    const float4 colour = (float4)(value, value, value, 1.0f);
    const size_t pixel = (size_t)y * (size_t)pitch + (size_t)x;
    if (isFloat)
        vstore4(colour, pixel, (__global float*)buffer);
    else
        vstore_half4(colour, pixel, (__global half*)buffer);
}
)CL";

struct ProgramRegistry {
    std::mutex mutex;
    std::map<std::string, std::string> openCL{{"TransparencyGrid", kTransparencyGridSource},
                                              {"PixelConversions", PixelConversionsSource()},
                                              {"PixelImageCopies", PixelImageCopiesSource()},
                                              {"DisplayConversions", DisplayConversionsSource()}};
};

ProgramRegistry& Registry()
{
    static ProgramRegistry* registry = new ProgramRegistry;
    return *registry;
}

} // namespace

bool FindOpenCLProgram(const std::string& name, std::string& source)
{
    std::lock_guard<std::mutex> lock(Registry().mutex);
    auto found = Registry().openCL.find(name);
    if (found == Registry().openCL.end())
        return false;
    source = found->second;
    return true;
}

void AddOpenCLProgram(const std::string& name, const std::string& source)
{
    std::lock_guard<std::mutex> lock(Registry().mutex);
    Registry().openCL[name] = source;
}

KernelHandle LoadKernel(const std::shared_ptr<Device>& device, const char* program, const char* kernel)
{
    auto* base = dynamic_cast<DeviceBase*>(device.get());
    if (!base || !program || !kernel)
        return nullptr;
    // Only OpenCL devices run the library's programs: the DirectX devices here have no compute
    // shaders and no CUDA binaries are built.
    if (base->GetFramework() != DeviceFramework::OpenCL)
        return nullptr;
    std::string source;
    if (!FindOpenCLProgram(program, source))
        return nullptr;
    return base->LoadOpenCLKernel(program, source, kernel);
}

} // namespace KSM
