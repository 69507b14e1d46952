/*
 * Checks a feature's value against a map whose entries fix the accepted types, and supplies the
 * DirectX defaults as a copy callers can change freely.
 */
#include "DisplayFeatures.h"

#include "TraceSite.h"
#include "SurfaceTypeNames.h"

namespace VTL {
namespace {

const DisplayFeatureMap g_directXDefaultDisplayFeatures = {{DisplayFeature::HighDynamicRange, boost::any(true)}};

} // namespace

bool IsDisplayFeatureConfigurable(DisplayFeature feature, const boost::any& value, const DisplayFeatureMap& configurable)
{
    const auto entry = configurable.find(feature);
    // Types must match exactly: an int 1 is refused for a bool entry, without a trace.
    if (entry != configurable.end())
        return value.type() == entry->second.type();
    VTL_TRACE("Vistrel", 6, "Warning: display feature '" << DisplayFeatureName(feature) << "' is not configurable.");
    return false;
}

DisplayFeatureMap CopyDirectXDefaultDisplayFeatures()
{
    return g_directXDefaultDisplayFeatures;
}

} // namespace VTL
