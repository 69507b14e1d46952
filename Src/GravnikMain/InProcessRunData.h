#pragma once
#include "Vistrel/GravnikRunData.h"

#include <memory>

namespace VTL {

// A run record for a test body run in this process, shared with nobody: every byte zero, then the
// initial values of each device record and entry.
std::unique_ptr<GravnikRunData> MakeInProcessRunData();

} // namespace VTL
