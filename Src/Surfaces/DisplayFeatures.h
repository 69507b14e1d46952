#pragma once
#include "Vistrel/SurfaceTypes.h"

#include <boost/any.hpp>

#include <map>

namespace VTL {

// Display features with their current or default values.
using DisplayFeatureMap = std::map<DisplayFeature, boost::any>;

// The test every SetDisplayFeature applies first: true when configurable holds the feature and
// value holds the same type as its entry (an empty any holds void). A feature not in the map is
// refused with a warning trace.
bool IsDisplayFeatureConfigurable(DisplayFeature feature, const boost::any& value, const DisplayFeatureMap& configurable);

// A copy of the DirectX surface's default display features: {HighDynamicRange: true}.
DisplayFeatureMap CopyDirectXDefaultDisplayFeatures();

} // namespace VTL
