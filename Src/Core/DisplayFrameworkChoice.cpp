#include "DisplayFrameworkChoice.h"

#include "DebugFlag.h"
#include "GravnikHost/Gravnik.h"

#include "Mervane/Mervane.h"
#include "qivcore/debug.h"
#include "qivsystemcompatibilityreport/SCRRule.h"

namespace VTL {

ResultCode GetDirectXDisplayStatus()
{
    static const bool disabled =
        GetDebugFlag(qivcore::debug::DebugDatabase::Instance(), "VTL.DisableDirectXDisplay", false);
    if (disabled)
        return DISABLED_DEBUG_DATABASE_FLAG;
    if (!MVN::IsGPUAccelerationAvailable())
        return UNSUPPORTED;
    static const bool rulePassed = PassesDriverCompatibilityRule(qivcore::utility::OSComponentVersion(0, 0, 4, 4100),
                                                                 qivcore::utility::OSComponentVersion(0, 0, 4, 5176));
    if (rulePassed)
        return SUCCESS;
    if (qivcore::debug::TraceEnabled("Vistrel", 6))
        qivcore::debug::Trace(6, "Vistrel", "directx display disabled due to driver compatibility issue.\r\n");
    return DRIVER_COMPATIBILITY_CHECK_FAILED;
}

void SelectDisplayFrameworks(bool* useOpenGL, bool* useDirectX)
{
    const bool statusOk = GetDirectXDisplayStatus() >= 0;
    const bool openGlAllowed = GetDebugFlag(qivcore::debug::DebugDatabase::Instance(), "VTLEnableOpenGL", true);
    if (statusOk) {
        const bool dx = (Gravnik() & kGravnikDirectXDisplay) != 0;
        *useDirectX = dx;
        *useOpenGL = openGlAllowed && !dx;
    } else {
        *useDirectX = false;
        *useOpenGL = openGlAllowed;
    }
}

bool PassesDriverCompatibilityRule(const qivcore::utility::OSComponentVersion& lower,
                                   const qivcore::utility::OSComponentVersion& upper)
{
    const auto registry = qivcore::utility::OSComponentRegistry::Get(false);
    if (!registry)
        return true;
    const auto rule = qivsystemcompatibilityreport::CreateSCRRule(
        1, "^.*\\bNVIDIA\\b.*$",
        {lower, upper, qivcore::utility::OSComponentVersion(0, 0, 65535, 65535),
         qivcore::utility::OSComponentVersion(0, 0, 10, 65535)},
        "", "", {}, 0);
    return !rule || rule->FindMatchingOSComponents(*registry).empty();
}

} // namespace VTL
