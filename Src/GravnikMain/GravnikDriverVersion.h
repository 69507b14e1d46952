#pragma once
#include <string>

namespace VTL {

// A blank and the display driver's version, from the first video controller that WMI lists;
// empty when WMI cannot tell.
std::string QueryDriverVersion();

// The version as the report shows it: the 12-character form of an NVIDIA driver (31.0.15.3161)
// becomes its public number (531.61); every other version stays as it is.
std::string FormatDriverVersion(const std::string& version, const std::string& adapterVendor);

} // namespace VTL
