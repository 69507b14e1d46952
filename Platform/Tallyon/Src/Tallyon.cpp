#include "Tallyon/Tallyon.h"

#include <atomic>

namespace Tallyon {
namespace {
std::atomic<int> g_initializeCount{0};
}

bool Initialize()
{
    ++g_initializeCount;
    return true;
}

void Terminate()
{
    if (g_initializeCount > 0)
        --g_initializeCount;
}

} // namespace Tallyon
