#pragma once
#include "InProcessRunData.h"

#include "qivcore/TestControls.h"

#include <memory>
#include <string>
#include <vector>

namespace VTL {
namespace testing {

// The phases the body entered, in order, from its trail markers.
inline std::vector<std::string> PhasesEntered()
{
    std::vector<std::string> phases;
    for (const auto& [name, value] : qivcore::testing::GetTrailMarkerHistory())
        if (name == "Gravnik.Test.Phase")
            phases.push_back(value);
    return phases;
}

inline bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace testing
} // namespace VTL
