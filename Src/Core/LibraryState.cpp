/*
 * Holds the one process-wide library mutex and hands it out by reference.
 */
#include "LibraryState.h"

namespace VTL {
namespace {
qivcore::threads::RecursiveMutex g_libraryMutex;
}

qivcore::threads::RecursiveMutex& LibraryMutex()
{
    return g_libraryMutex;
}

} // namespace VTL
