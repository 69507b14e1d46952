#pragma once
#include "qivcore/threads.h"

#include <string>

namespace VTL {

// The probe's log, shown in the compatibility report's "Gravnik Log:" section; never cleared.
// Both calls take the log mutex. Whoever also takes the probe mutex takes it first.
void AppendGravnikLog(const std::string& utf8Text);
std::string GetGravnikLog();
qivcore::threads::RecursiveMutex& GravnikLogMutex();

} // namespace VTL
