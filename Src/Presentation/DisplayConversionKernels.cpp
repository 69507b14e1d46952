/*
 * Picks work-group sizes for the display conversion kernels, loads those kernels per device and
 * queues them with their arguments. A caller gets a kernel from the cache, chooses a work-group
 * size, turns the image size into a group count and passes all of these to the dispatch. The same
 * work-group size has to go to both the count and the dispatch, or the groups no longer cover the
 * image.
 */
#include "DisplayConversionKernels.h"

#include "Vistrel/ResultCodes.h"

namespace VTL {

namespace {

constexpr std::size_t kArgumentSizeHint = 20;

// For these frameworks the dispatch hands over the memory handle as a buffer object; for the
// others it passes the handle's own 8 bytes as a plain value.
bool PassesBuffersAsObjects(KSM::DeviceFramework framework)
{
    return framework == KSM::DeviceFramework::Metal || framework == KSM::DeviceFramework::Vulkan ||
           framework == KSM::DeviceFramework::DirectX;
}

// The kernels read 16-bit float sources when 0, 32-bit float ones otherwise.
std::int32_t SourceIsNotHalfFloat(qivmediatypes::PixelFormat format)
{
    using namespace qivmediatypes::pixelprops;
    // Only the depth bits are compared, so component order plays no part and every depth other
    // than 16-bit float gives 1.
    return (qivmediatypes::PixelFormatHighWord(format) & kDepthMask) == kDepth16Float ? 0 : 1;
}

// Rounds up: 1080 rows in groups of 16 give 67 full groups and one more for the last 8 rows, so
// 68. Using the remainder avoids the overflow that adding groupSize - 1 first could cause. Zero or
// negative extents give no groups; groupSize must not be 0.
std::uint32_t GroupsFor(std::int32_t extent, std::uint32_t groupSize)
{
    const std::uint32_t items = extent > 0 ? static_cast<std::uint32_t>(extent) : 0;
    return items / groupSize + (items % groupSize != 0 ? 1 : 0);
}

} // namespace

DisplayConversionExtent ChooseDisplayConversionWorkGroupSize(const KSM::Device& device)
{
    // The framework decides first; the vendor counts only for frameworks not listed here.
    switch (device.GetFramework()) {
    case KSM::DeviceFramework::Metal:
        return {1, 1, 1};
    case KSM::DeviceFramework::DirectX:
        return {16, 16, 1};
    default:
        break;
    }
    switch (static_cast<int>(device.GetVendor())) {
    case static_cast<int>(KSM::DeviceVendor::AMD):
        return {64, 1, 1};
    case static_cast<int>(KSM::DeviceVendor::NVIDIA):
    case static_cast<int>(KSM::DeviceVendor::Adreno):
    case 6:
        return {16, 16, 1};
    default:
        return {1, 1, 1};
    }
}

DisplayConversionExtent CountDisplayConversionGroups(const DisplayConversionExtent& workGroupSize, std::int32_t width,
                                                     std::int32_t height)
{
    return {GroupsFor(width, workGroupSize[0]), GroupsFor(height, workGroupSize[1]), 1};
}

std::int32_t DispatchDisplayConversionKernel(const std::shared_ptr<KSM::Device>& device, void* kernel,
                                             const DisplayConversionExtent& groupCount,
                                             const DisplayConversionExtent& workGroupSize,
                                             const DisplayConversionArgs& arguments)
{
    KSM::Launcher* launcher = device ? device->GetLauncher() : nullptr;
    if (!launcher)
        return GENERIC_FAILURE;
    const auto handle = static_cast<KSM::KernelHandle>(kernel);
    std::unique_ptr<KSM::KernelArguments> list = launcher->CreateKernelArguments(handle, kArgumentSizeHint);
    if (!list)
        return GENERIC_FAILURE;

    std::int32_t result = 0;
    const bool buffersAsObjects = PassesBuffersAsObjects(device->GetFramework());
    // Arguments are set by position: source, destination, source pitch, destination pitch, float
    // flag, width, height. The order must stay that of the kernel's parameters.
    for (void* const* buffer : {&arguments.source, &arguments.destination}) {
        if (result < 0)
            break;
        result = buffersAsObjects ? list->SetBufferArgument(*buffer, 0) : list->SetArgument(buffer, 8, 8);
    }
    const std::int32_t halfFloatFlag = SourceIsNotHalfFloat(arguments.sourceFormat);
    const std::int32_t destinationPitch = static_cast<std::int32_t>(arguments.destinationPitch);
    for (const std::int32_t* value :
         {&arguments.sourcePitch, &destinationPitch, &halfFloatFlag, &arguments.width, &arguments.height}) {
        if (result < 0)
            break;
        result = list->SetArgument(value, 4, 4);
    }
    if (result >= 0)
        result = list->FinalizeArguments();
    if (result >= 0)
        result = launcher->EnqueueKernel(handle, list.get(), groupCount[0], groupCount[1], workGroupSize[0],
                                         workGroupSize[1], nullptr);
    return result;
}

KSM::KernelHandle DisplayConversionKernelCache::GetKernel(const std::shared_ptr<KSM::Device>& device)
{
    if (!device)
        return nullptr;
    const int framework = static_cast<int>(device->GetFramework());
    const int index = device->GetIndex();
    if (framework < 0 || framework >= kFrameworks || index < 0 || index >= kDevicesPerFramework)
        return nullptr;
    // A reference into the table, so the assignments below update the cache itself.
    Entry& entry = entries_[framework][index];
    const std::uint64_t identity = device->GetIdentity();
    if (entry.identity != identity) {
        // Stored before the load and whatever its outcome, so a null kernel stays cached and later
        // calls return it without loading again.
        entry.identity = identity;
        entry.kernel = KSM::LoadKernel(device, "DisplayConversions", kernelName_);
    }
    return entry.kernel;
}

} // namespace VTL
