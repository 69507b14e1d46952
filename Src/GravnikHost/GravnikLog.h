#pragma once
#include <string>

namespace VTL {

// The probe's log, shown in the compatibility report's "Gravnik Log:" section.
void AppendGravnikLog(const std::string& utf8Text);
std::string GetGravnikLog();

} // namespace VTL
