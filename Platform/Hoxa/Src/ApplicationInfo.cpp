#include "Hoxa/Hoxa.h"
#include "Hoxa/TestControls.h"

#include <atomic>

#include <windows.h>

namespace Hoxa {
namespace {

constexpr int kNoOverride = -1;

std::atomic<int> g_applicationType{0};
std::atomic<int> g_headlessOverride{kNoOverride};

// A process whose window station is not visible (a service, a session without a desktop) can
// show no window.
bool WindowStationIsHeadless()
{
    HWINSTA station = GetProcessWindowStation();
    USEROBJECTFLAGS flags{};
    if (!station || !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof(flags), nullptr))
        return false;
    return (flags.dwFlags & WSF_VISIBLE) == 0;
}

} // namespace

int GetApplicationType() { return g_applicationType.load(); }

bool GetIsHeadless()
{
    const int forced = g_headlessOverride.load();
    if (forced != kNoOverride)
        return forced != 0;
    return WindowStationIsHeadless();
}

namespace testing {

void SetApplicationType(int type) { g_applicationType = type; }
void SetIsHeadless(bool headless) { g_headlessOverride = headless ? 1 : 0; }

void ResetApplicationInfo()
{
    g_applicationType = 0;
    g_headlessOverride = kNoOverride;
}

} // namespace testing
} // namespace Hoxa
