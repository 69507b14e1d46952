/*
 * Answers each question about the user's display settings by making a settings object, reading
 * from it and letting it go. All readers go through MakeSettings and keep nothing between calls,
 * so a changed setting shows at the next read.
 */
#include "DisplaySettingsReader.h"

#include "Mervane/DisplaySettings.h"
#include "qivcore/classref.h"

namespace VTL {
namespace DisplaySettingsReader {

namespace {

qivcore::classref::InterfaceRef<MVN::IDisplaySettings> MakeSettings()
{
    qivcore::classref::InterfaceRef<MVN::IDisplaySettings> settings;
    // A negative result means failure; the empty reference then sends each reader to its default.
    if (qivcore::classref::ClassFactory::CreateInstanceRef(MVN::IDisplaySettings::kInterfaceID, settings) < 0)
        return {};
    return settings;
}

} // namespace

bool ReadPrefer10Bit()
{
    const auto settings = MakeSettings();
    return settings ? settings->GetPrefer10BitOutput() : false;
}

bool ReadHDRPreference()
{
    const auto settings = MakeSettings();
    // HDR defaults to allowed, while 10-bit output above defaults to off.
    return settings ? settings->GetAllowHDROutput() : true;
}

ScaleSmoothingValues ReadScaleSmoothing()
{
    const auto settings = MakeSettings();
    // The empty braces keep the struct's own defaults, up 0 and down 1.
    if (!settings)
        return {};
    return {settings->GetUpScaleSmoothing(), settings->GetDownScaleSmoothing()};
}

std::int32_t ReadSwapChainScaling()
{
    const auto settings = MakeSettings();
    return settings ? settings->GetSwapChainScaling() : 0;
}

Tarsel::ParamColor<unsigned char> ReadBackgroundColor()
{
    const auto settings = MakeSettings();
    return settings ? settings->GetBackgroundColor() : Tarsel::ParamColor<unsigned char>{0, 0, 0};
}

} // namespace DisplaySettingsReader
} // namespace VTL
