#pragma once
#include "qivcore/threads.h"

namespace VTL {

// Guards start-up, shut-down and surface creation.
qivcore::threads::RecursiveMutex& LibraryMutex();

} // namespace VTL
