#pragma once
#include "qivmediatypes/PixelFormat.h"

#include "Kestrum/Kestrum.h"

#include <array>
#include <cstdint>
#include <memory>

namespace VTL {

// The arguments of a region-conversion kernel of the "DisplayConversions" program.
struct DisplayConversionArgs {
    void* source = nullptr;      // compute-memory handle of the source pixels
    void* destination = nullptr; // compute-memory handle of the destination
    std::int32_t sourcePitch = 0;       // in pixels
    std::uint32_t destinationPitch = 0; // in pixels
    qivmediatypes::PixelFormat sourceFormat = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Work-group and group-count extents; the third is always 1.
using DisplayConversionExtent = std::array<std::uint32_t, 3>;

// The work-group size suiting the device's framework and vendor.
DisplayConversionExtent ChooseDisplayConversionWorkGroupSize(const KSM::Device& device);
// Enough groups of workGroupSize to cover width x height.
DisplayConversionExtent CountDisplayConversionGroups(const DisplayConversionExtent& workGroupSize, std::int32_t width,
                                                     std::int32_t height);

// Sets the kernel's seven arguments and queues it on the device's launcher without waiting.
// 0 or positive on success; the first negative result of setting, finalising or queueing.
// A device without a launcher or an argument list fails with 0xA00F0001.
std::int32_t DispatchDisplayConversionKernel(const std::shared_ptr<KSM::Device>& device, void* kernel,
                                             const DisplayConversionExtent& groupCount,
                                             const DisplayConversionExtent& workGroupSize,
                                             const DisplayConversionArgs& arguments);

// One "DisplayConversions" kernel per compute device, by framework and index within it, loaded
// on first use and again whenever the device's identity changes (its context was rebuilt). A
// failed load is not retried until then. Devices beyond the table (index 4 or more) get none.
// Display thread only: no lock.
class DisplayConversionKernelCache {
public:
    explicit DisplayConversionKernelCache(const char* kernelName) : kernelName_(kernelName) {}

    KSM::KernelHandle GetKernel(const std::shared_ptr<KSM::Device>& device);

private:
    static constexpr int kFrameworks = 5;
    static constexpr int kDevicesPerFramework = 4;

    struct Entry {
        std::uint64_t identity = 0;
        KSM::KernelHandle kernel = nullptr;
    };

    const char* kernelName_;
    Entry entries_[kFrameworks][kDevicesPerFramework] = {};
};

} // namespace VTL
