#include "qivcore/threads.h"

#include <chrono>
#include <cstdio>

namespace qivcore {
namespace threads {

bool RecursiveMutex::Lock(const char* name, unsigned timeoutMs)
{
    if (mutex_.try_lock_for(std::chrono::milliseconds(timeoutMs)))
        return true;
    std::fprintf(stderr, "qivcore: lock %s timed out after %u ms\n", name ? name : "(unnamed)", timeoutMs);
    return false;
}

void RecursiveMutex::Unlock()
{
    mutex_.unlock();
}

} // namespace threads
} // namespace qivcore
