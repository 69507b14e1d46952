#pragma once
#include "Vistrel/Export.h"

#include <cstdint>
#include <ostream>
#include <string>

namespace VTL {

struct GravnikRunData;

// Starts the GPU capability probe on a worker ahead of Initialize (only while it is enabled).
VTL_API void ExecuteGravnikAsync();
// Turns the probe off: until a result is cached, it then answers "OpenGL without shaders".
VTL_API void DisableGravnik();

// The probe's test body, run by the probe tool in its own process with the shared run record
// (never null): tests the paths of mask, reports to out and answers the capability mask that
// survived, after storing it in the record.
VTL_API std::uint32_t GravnikMain(std::ostream& out, std::uint32_t mask, GravnikRunData* record);

// One launch of the probe tool for mask, outside any cached probe run; extraArguments (blank
// separated switch and value pairs) come first and override the library's own switches. Writes
// the probe-log text of this launch to out and answers the launch's capability mask (0 on failure).
VTL_API std::uint32_t GravnikLaunch(std::ostream& out, std::uint32_t mask, const std::wstring& extraArguments);

} // namespace VTL
