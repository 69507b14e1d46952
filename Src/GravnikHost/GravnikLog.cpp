/*
 * Keeps one text log in memory for the process, appended to and copied out under a recursive mutex
 * that callers can also take themselves.
 */
#include "GravnikLog.h"

#include "TracedLock.h"

#include "qivcore/threads.h"

#include <sstream>

#include <windows.h>

namespace VTL {
namespace {

qivcore::threads::RecursiveMutex g_gravnikLogMutex;
std::ostringstream g_gravnikLog;

} // namespace

qivcore::threads::RecursiveMutex& GravnikLogMutex()
{
    return g_gravnikLogMutex;
}

void AppendGravnikLog(const std::string& utf8Text)
{
    TracedLock lock(g_gravnikLogMutex, "AppendGravnikLog");
    // Without the lock the text is dropped.
    if (lock)
        g_gravnikLog << utf8Text;
}

std::string GetGravnikLog()
{
    TracedLock lock(g_gravnikLogMutex, "GetGravnikLog");
    return lock ? g_gravnikLog.str() : std::string();
}

} // namespace VTL
