#pragma once
#include "Vistrel/Export.h"

namespace VTL {

// Reference-counted start of the library; false after a total GPU failure (the library then
// makes no surfaces). Every call needs a matching Terminate.
VTL_API bool Initialize();
VTL_API void Terminate();

} // namespace VTL
