/*
 * Checks that Tallyon.dll is mapped by the first call into it and that each entry point used here
 * can be bound. It needs a process of its own in which nothing has called the library before,
 * since the first check expects no module handle. The lifecycle log and the initialiser list live
 * in qivcore, so they can be read without loading Tallyon.
 */
#include "Tallyon/Tallyon.h"

#include "qivcore/TestControls.h"
#include "qivcore/config.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

TEST(TallyonDelayLoad, BoundOnFirstCallAndEveryEntryPointResolves)
{
    // Nothing in this program has touched the library yet, so the loader has not mapped it.
    EXPECT_EQ(GetModuleHandleW(L"Tallyon.dll"), nullptr);

    qivcore::testing::ClearLifecycleCalls();
    EXPECT_TRUE(Tallyon::Initialize());
    EXPECT_NE(GetModuleHandleW(L"Tallyon.dll"), nullptr);
    // The arguments do not matter and no result is checked: a delay-loaded import is resolved at
    // its first call, and a missing export would raise an exception there.
    Tallyon::LogInitializeDisplayFrameworkSuccess("DirectX", false, false);
    Tallyon::LogInitializeDisplayFrameworkFailure("DirectX", "SUCCESS", "VTL Initialize");
    Tallyon::LogMonitorDetected("FHD", {0, 0, 1920, 1080}, 60, false, false, 0);
    Tallyon::LogSurface("DirectX", {0, 0, 1, 1}, 1.0f);
    Tallyon::LeaveTrailForCurrentSurface("DirectX", "NVIDIA", false);
    Tallyon::LogTimeInBucket(1.0);
    Tallyon::LogSessionValue(Tallyon::SessionLogKey::DrawingSessionTime, 1.0);
    Tallyon::LogTDREvent(0, "");
    Tallyon::LogTDRRecovery(0, "");
    Tallyon::FlushTimeBucketLogging();
    Tallyon::FlushInteropLogging("DirectX", "OpenCL");
    Tallyon::LogDisplayProfile(false, false);
    Tallyon::LogSurfaceInterop(Tallyon::SurfaceRendererInteropResult::HostFrame);
    Tallyon::LogGravnik(0, 1, 0, 1.0f, 0.0f);
    Tallyon::LogGravnikFailure("Crash", "KSMInitialize", 1);
    Tallyon::Terminate();
    EXPECT_EQ(qivcore::testing::GetLifecycleCalls(),
              (std::vector<std::string>{"Tallyon::Initialize", "Tallyon::Terminate"}));

    // Loading the library registered its availability initialiser.
    const auto registered = qivcore::testing::GetRegisteredInitializers();
    EXPECT_TRUE(std::any_of(registered.begin(), registered.end(),
                            [](const auto& r) { return r.name == "Tallyon::Available"; }));
}

} // namespace
