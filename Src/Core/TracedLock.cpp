/*
 * Forwards the mutex and name to the core guard; the callback copies the where pointer and traces
 * a time-out.
 */
#include "TracedLock.h"

#include "TraceSite.h"

namespace VTL {

TracedLock::TracedLock(qivcore::threads::RecursiveMutex& mutex, const char* where)
    : lock_(mutex, where, qivcore::threads::RecursiveMutex::kDefaultTimeoutMs, [where] {
          VTL_TRACE("Vistrel", 5, "Error: " << where << ": a lock timed out; the call is refused.");
      })
{
}

} // namespace VTL
