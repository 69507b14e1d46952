#pragma once
#include "GravnikCommandLine.h"
#include "GravnikLaunch.h"

#include "Kestrum/TestControls.h"
#include "Mervane/TestControls.h"
#include "Tallyon/TestControls.h"
#include "qivappsupport/TestControls.h"
#include "qivcore/TestControls.h"
#include "qivcore/debug.h"
#include "qivcore/immutablestring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <windows.h>

namespace GravnikTesting {

// The folder of the built programs (the test program, the library, the probe tool).
inline std::wstring BinDir()
{
    const std::wstring tool = VTL::GravnikToolPath();
    return tool.substr(0, tool.size() - std::wstring(L"Gravnik.exe").size());
}

// The fault-injecting child in place of the tool: the next launch behaves as the first of
// behaviours (comma-separated), the one after as the second, and so on, the last repeating.
inline void UseFaultChild(const std::wstring& behaviours)
{
    VTL::SetGravnikToolForTesting(BinDir() + L"GravnikFaultChild.exe",
                                  {std::to_wstring(GetCurrentProcessId()), L"--first", std::to_wstring(VTL::GravnikLaunchCount()), behaviours});
}

inline void SetDeadlines(int launchMs, int executionMs)
{
    qivcore::testing::SetDebugEntry("VTL.GravnikLaunchTimeout", std::to_string(launchMs));
    qivcore::testing::SetDebugEntry("VTL.GravnikExecutionTimeout", std::to_string(executionMs));
}

inline std::string TrailText(const qivcore::testing::TrailRecord& record, const char* key)
{
    const auto* value = record.trail.Find(qivcore::utility::ImmutableString::Create(key));
    return value ? value->ToString() : std::string();
}

// The checkpoint names left since the last clear, in order.
inline std::vector<std::string> CheckpointNames()
{
    std::vector<std::string> names;
    for (const auto& record : qivcore::testing::GetTrails())
        names.push_back(TrailText(record, qivcore::debug::murlo::kCheckpointName));
    return names;
}

inline std::vector<std::string> FailureStatuses()
{
    std::vector<std::string> statuses;
    for (const auto& call : Tallyon::testing::GetAnalyticsCalls("LogGravnikFailure"))
        statuses.push_back(std::get<std::string>(call.values.at(0)));
    return statuses;
}

// The first trace of category "VTL" that begins with prefix, or empty.
inline std::string TraceStartingWith(const std::string& prefix)
{
    for (const auto& t : qivcore::testing::GetTraces())
        if (t.category == "VTL" && t.text.compare(0, prefix.size(), prefix) == 0)
            return t.text;
    return {};
}

// Probe-host state and platform answers as at load, the fault child's deadlines short.
class GravnikFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        qivcore::testing::ClearDebugDatabase();
        qivcore::testing::SetTraceLevel("VTL", 10);
        MVN::testing::SetGPUAccelerationAvailable(true);
        SupportFrameworks(false, true);
        VTL::SetGravnikToolForTesting(L"");
        VTL::SetGravnikRecordNameForTesting("");
        qivcore::testing::ClearTraces();
        qivcore::testing::ClearTrails();
        Tallyon::testing::ClearAnalyticsCalls();
    }
    void TearDown() override
    {
        VTL::SetGravnikToolForTesting(L"");
        VTL::SetGravnikRecordNameForTesting("");
        qivcore::testing::ClearDebugDatabase();
        qivappsupport::testing::ResetIdentity();
        for (auto framework : {KSM::DeviceFramework::CUDA, KSM::DeviceFramework::OpenCL, KSM::DeviceFramework::Metal,
                               KSM::DeviceFramework::Vulkan, KSM::DeviceFramework::DirectX})
            KSM::testing::SetFrameworkSupportOverride(framework, std::nullopt);
    }

    static void SupportFrameworks(bool cuda, bool openCL)
    {
        KSM::testing::SetFrameworkSupportOverride(KSM::DeviceFramework::CUDA, cuda);
        KSM::testing::SetFrameworkSupportOverride(KSM::DeviceFramework::OpenCL, openCL);
        KSM::testing::SetFrameworkSupportOverride(KSM::DeviceFramework::Metal, false);
        KSM::testing::SetFrameworkSupportOverride(KSM::DeviceFramework::Vulkan, false);
        KSM::testing::SetFrameworkSupportOverride(KSM::DeviceFramework::DirectX, false);
    }
};

} // namespace GravnikTesting
