#pragma once
#include "Vistrel/Export.h"

namespace VTL {

// Starts the GPU capability probe on a worker ahead of Initialize (only while it is enabled).
VTL_API void ExecuteGravnikAsync();
// Turns the probe off: until a result is cached, it then answers "OpenGL without shaders".
VTL_API void DisableGravnik();

} // namespace VTL
