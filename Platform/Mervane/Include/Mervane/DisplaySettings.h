#pragma once
#include <cstdint>

#include "TarselFoundation/ParamColor.h"
#include "qivcore/classref.h"

namespace MVN {

// The user's display preferences. The host registers the class with the core library's class
// factory under the interface's own identifier; readers make an instance for each read and use
// their own defaults when none can be made.
class IDisplaySettings : public virtual qivcore::classref::Unknown {
public:
    QIVCORE_INTERFACE_ID(IDisplaySettings, "{D16CD309-25A4-42DE-B404-E0CB1340B2F1}");
    ~IDisplaySettings() override = default;

    // Output with 10 bits per colour where the monitor takes it.
    virtual bool GetPrefer10BitOutput() const = 0;
    // Whether HDR output may be used at all.
    virtual bool GetAllowHDROutput() const = 0;
    // Smoothing of frames drawn larger and smaller than they are.
    virtual std::uint32_t GetUpScaleSmoothing() const = 0;
    virtual std::uint32_t GetDownScaleSmoothing() const = 0;
    // How the swap chain stretches its buffers to the window.
    virtual std::int32_t GetSwapChainScaling() const = 0;
    // What is shown where no frame covers the window.
    virtual Tarsel::ParamColor<unsigned char> GetBackgroundColor() const = 0;
};

} // namespace MVN
