/*
 * Names, fills and checks the run record that a host shares with a probe child, and checks the
 * capability mask that comes back. The writer and the soundness check use the same size and
 * version constants, so they have to change together.
 */
#include "GravnikRunData.h"

namespace VTL {

std::string GravnikStatusName(std::int32_t status)
{
    switch (status) {
    case kGravnikVersionMismatch: return "VersionMismatch";
    case kGravnikInvalidResult: return "InvalidResult";
    case kGravnikFailure: return "Failure";
    case kGravnikHostSharedMemoryError: return "HostSharedMemoryError";
    case kGravnikSharedMemoryError: return "SharedMemoryError";
    case kGravnikCrash: return "Crash";
    case kGravnikLaunchTimeout: return "LaunchTimeout";
    case kGravnikExecTimeout: return "ExecTimeout";
    case kGravnikNotStarted: return "NotStarted";
    case kGravnikStarted: return "Started";
    case kGravnikComplete: return "Complete";
    default: return "Unknown";
    }
}

std::string GravnikPhaseName(std::uint32_t phase)
{
    // Indexed by the phase value, so the order must match the phase constants; with eight names, 8
    // and above give Unknown.
    static const char* const kNames[] = {"NotStarted",         "KSMInitialize",      "TestDXDisplay", "TestGLDisplay",
                                         "TestGPUComputation", "TestGPUPerformance", "KSMTerminate",  "Finished"};
    return phase < sizeof(kNames) / sizeof(kNames[0]) ? kNames[phase] : "Unknown";
}

void WriteGravnikRunHeader(GravnikRunData& record)
{
    record.size = kGravnikRunDataSize;
    record.version = kGravnikRunDataVersion;
    record.reserved24 = 0;
    record.StoreResult(0);
    record.StorePhase(kGravnikPhaseNotStarted);
    record.StoreStatus(kGravnikNotStarted);
}

bool IsGravnikRunRecordSound(const GravnikRunData& record)
{
    // Loaded once, so that both range comparisons judge the same value even if another process
    // stores a new status meanwhile.
    const std::int32_t status = record.LoadStatus();
    return record.size == kGravnikRunDataSize && record.version == kGravnikRunDataVersion &&
           status >= kGravnikVersionMismatch && status <= kGravnikComplete &&
           record.LoadPhase() <= kGravnikPhaseFinished;
}

bool IsValidGravnikAnswer(std::uint32_t mask)
{
    // 0x33E passes, 0x33F is over the bound, and 0x3 fails because 0x1 meets 0x2.
    return mask <= 0x33E && !((mask & 0x1) && (mask & 0xE));
}

} // namespace VTL
