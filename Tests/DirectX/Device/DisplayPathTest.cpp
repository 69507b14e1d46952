// Which active display path drives a monitor, over described display configurations.
#include "DirectX/Device/DirectXContext.h"

#include "MonitorTable.h"

#include "qivcore/TestControls.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cwchar>
#include <string>
#include <vector>

namespace {

struct PathRecord {
    std::wstring sourceName;
    DISPLAYCONFIG_VIDEO_OUTPUT_TECHNOLOGY technology = DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DISPLAYPORT_EXTERNAL;
    // False makes the source name request for this path fail, as if the system could not name the
    // source.
    bool nameAnswers = true;
};

// One monitor, "\\.\DISPLAY1" unless a test names another, and a table of active paths. The
// target id of path i is 100 + i, so a test sees which path came back.
class FakeQueries final : public VTL::IDisplayQueries {
public:
    std::wstring monitorDevice = L"\\\\.\\DISPLAY1";
    bool monitorInfoAnswers = true;
    DWORD monitorInfoError = 0;
    std::vector<PathRecord> paths;
    bool sizesFail = false;
    // The first so many calls of QueryDisplayConfig report a buffer that is too small, however
    // large it is.
    int insufficientBufferAnswers = 0;
    // Counts the successful call as well as the refused ones; mutable because the query methods
    // are const.
    mutable int queryCalls = 0;

    BOOL EnumDisplayDevicesA(const char*, DWORD, DISPLAY_DEVICEA*, DWORD) const override { return FALSE; }
    BOOL EnumDisplaySettingsA(const char*, DWORD, DEVMODEA*) const override { return FALSE; }
    BOOL EnumDisplayMonitors(MONITORENUMPROC, LPARAM) const override { return FALSE; }
    BOOL GetMonitorInfoW(HMONITOR, MONITORINFO* out) const override
    {
        if (!monitorInfoAnswers) {
            // FindDisplayPath reads the reason through the thread's last error, so the fake has to
            // set it. A value of 0 plays a failure that leaves no reason behind.
            SetLastError(monitorInfoError);
            return FALSE;
        }
        // szDevice exists only in the extended structure. A caller that announces the plain
        // MONITORINFO size is refused, since writing the name would run past its buffer.
        if (out->cbSize < sizeof(MONITORINFOEXW))
            return FALSE;
        auto* extended = reinterpret_cast<MONITORINFOEXW*>(out);
        wcsncpy(extended->szDevice, monitorDevice.c_str(), CCHDEVICENAME - 1);
        return TRUE;
    }
    LONG GetDisplayConfigBufferSizes(UINT32, UINT32* pathCount, UINT32* modeCount) const override
    {
        if (sizesFail)
            return ERROR_INVALID_PARAMETER;
        *pathCount = static_cast<UINT32>(paths.size());
        *modeCount = static_cast<UINT32>(paths.size() * 2);
        return ERROR_SUCCESS;
    }
    LONG QueryDisplayConfig(UINT32, UINT32* pathCount, DISPLAYCONFIG_PATH_INFO* out, UINT32* modeCount,
                            DISPLAYCONFIG_MODE_INFO*, DISPLAYCONFIG_TOPOLOGY_ID*) const override
    {
        // The old value is compared, so with 3 refusals the calls numbered 0, 1 and 2 fail, call 3
        // goes through and queryCalls ends at 4.
        if (queryCalls++ < insufficientBufferAnswers)
            return ERROR_INSUFFICIENT_BUFFER;
        // Checked before anything is written, because the loop below fills one element for each
        // path in the table.
        if (*pathCount < paths.size())
            return ERROR_INSUFFICIENT_BUFFER;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            out[i] = DISPLAYCONFIG_PATH_INFO{};
            // The source id is the index into paths. DisplayConfigGetDeviceInfo gets it back in
            // the request and uses it to find the record, so the two must stay in step.
            out[i].sourceInfo.id = static_cast<UINT32>(i);
            out[i].targetInfo.id = static_cast<UINT32>(100 + i);
            out[i].targetInfo.outputTechnology = paths[i].technology;
        }
        *pathCount = static_cast<UINT32>(paths.size());
        *modeCount = static_cast<UINT32>(paths.size() * 2);
        return ERROR_SUCCESS;
    }
    LONG DisplayConfigGetDeviceInfo(DISPLAYCONFIG_DEVICE_INFO_HEADER* request) const override
    {
        // 84 is the size of DISPLAYCONFIG_SOURCE_DEVICE_NAME: a 20-byte header and 32 wide
        // characters of 2 bytes. The cast below relies on this check, as the header alone has no
        // room for the name.
        if (request->type != DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME || request->size != 84 ||
            request->id >= paths.size() || !paths[request->id].nameAnswers)
            return ERROR_INVALID_PARAMETER;
        auto* name = reinterpret_cast<DISPLAYCONFIG_SOURCE_DEVICE_NAME*>(request);
        wcsncpy(name->viewGdiDeviceName, paths[request->id].sourceName.c_str(), CCHDEVICENAME - 1);
        return ERROR_SUCCESS;
    }
};

constexpr auto kExternal = DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DISPLAYPORT_EXTERNAL;
constexpr auto kHdmi = DISPLAYCONFIG_OUTPUT_TECHNOLOGY_HDMI;
// This and the two embedded kinds below count as built-in panels in the cases, and win over
// kExternal and kHdmi.
constexpr auto kInternal = DISPLAYCONFIG_OUTPUT_TECHNOLOGY_INTERNAL;
constexpr auto kEmbeddedDp = DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DISPLAYPORT_EMBEDDED;
constexpr auto kEmbeddedUdi = DISPLAYCONFIG_OUTPUT_TECHNOLOGY_UDI_EMBEDDED;
const wchar_t kMine[] = L"\\\\.\\DISPLAY1";
const wchar_t kOther[] = L"\\\\.\\DISPLAY2";

struct PathCase {
    const char* name;
    std::vector<PathRecord> paths;
    int expectedTarget; // -1: no path
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
// instead of the raw bytes of the structure.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class DirectXContextPathChoice : public ::testing::TestWithParam<PathCase> {};

TEST_P(DirectXContextPathChoice, TakesTheMonitorsPathPreferringEmbeddedPanels)
{
    const PathCase& c = GetParam();
    FakeQueries queries;
    queries.paths = c.paths;
    DISPLAYCONFIG_PATH_INFO path{};
    // No path in the table gets this id, as they count up from 100. If it is still there after a
    // failure, the caller's structure was left alone.
    path.targetInfo.id = 999;
    // The handle is never looked up: FakeQueries ignores it and answers with monitorDevice, so any
    // non-null value will do.
    const HRESULT hr = VTL::DirectXContext::FindDisplayPath(reinterpret_cast<HMONITOR>(1), path, queries);
    if (c.expectedTarget < 0) {
        EXPECT_EQ(hr, E_INVALIDARG);
        EXPECT_EQ(path.targetInfo.id, 999u);
    } else {
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(path.targetInfo.id, static_cast<UINT32>(c.expectedTarget));
    }
}

// The expected id is 100 plus the index of the winning path: 102 is the third entry. A record
// written as {kMine} keeps the defaults, an external DisplayPort whose name can be read. Among
// external paths the first match stays, while among embedded ones the last match wins.
INSTANTIATE_TEST_SUITE_P(
    DirectXContextPaths, DirectXContextPathChoice,
    ::testing::Values(
        PathCase{"Single", {{kMine}}, 100},
        PathCase{"OtherMonitorsPathsAreSkipped", {{kOther}, {kMine}}, 101},
        PathCase{"FirstOfTwoExternals", {{kMine, kExternal}, {kMine, kHdmi}}, 100},
        PathCase{"InternalPanelWinsOverEarlierExternal", {{kMine, kExternal}, {kMine, kInternal}}, 101},
        PathCase{"EmbeddedDisplayPortWins", {{kMine, kHdmi}, {kMine, kEmbeddedDp}}, 101},
        PathCase{"LastOfSeveralEmbeddedWins", {{kMine, kExternal}, {kMine, kEmbeddedUdi}, {kMine, kInternal}}, 102},
        // An external path after the panel does not take its place.
        PathCase{"ExternalAfterPanelDoesNotReplaceIt", {{kMine, kInternal}, {kMine, kExternal}}, 100},
        PathCase{"PathWithoutSourceNameIsSkipped", {{kMine, kInternal, false}, {kMine, kExternal}}, 101},
        PathCase{"NoMatchingPath", {{kOther}}, -1},
        PathCase{"NoActivePath", {}, -1},
        // Names are compared whole: a longer name that starts the same is another monitor.
        PathCase{"PrefixIsNotAMatch", {{L"\\\\.\\DISPLAY10"}}, -1}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

TEST(DirectXContextDisplayPath, RetriesWhileTheBufferIsTooSmall)
{
    FakeQueries queries;
    queries.paths = {{kMine}};
    queries.insufficientBufferAnswers = 3;
    DISPLAYCONFIG_PATH_INFO path{};
    EXPECT_EQ(VTL::DirectXContext::FindDisplayPath(reinterpret_cast<HMONITOR>(1), path, queries), S_OK);
    EXPECT_EQ(queries.queryCalls, 4);
}

TEST(DirectXContextDisplayPath, UnreadableConfigurationFindsNoPath)
{
    // There is no fixture here to prepare the traces. Level 10 is set so that the message is kept,
    // and the clear makes sure that the last trace comes from this call.
    qivcore::testing::SetTraceLevel("Vistrel", 10);
    qivcore::testing::ClearTraces();
    FakeQueries queries;
    queries.paths = {{kMine}};
    // The path would match, so only the failed size query can lead to E_INVALIDARG. The caller
    // gets the same code as when no path matches.
    queries.sizesFail = true;
    DISPLAYCONFIG_PATH_INFO path{};
    EXPECT_EQ(VTL::DirectXContext::FindDisplayPath(reinterpret_cast<HMONITOR>(1), path, queries), E_INVALIDARG);
    const auto traces = qivcore::testing::GetTraces();
    ASSERT_FALSE(traces.empty());
    EXPECT_EQ(traces.back().text, "[DirectX] Error: Failed to find any display path that matches hmonitor handle.\r\n");
    EXPECT_EQ(traces.back().level, 6);
}

TEST(DirectXContextDisplayPath, MonitorInfoFailureIsReportedAsAFailure)
{
    FakeQueries queries;
    queries.paths = {{kMine}};
    queries.monitorInfoAnswers = false;
    DISPLAYCONFIG_PATH_INFO path{};

    queries.monitorInfoError = ERROR_INVALID_MONITOR_HANDLE;
    EXPECT_EQ(VTL::DirectXContext::FindDisplayPath(reinterpret_cast<HMONITOR>(1), path, queries),
              HRESULT_FROM_WIN32(ERROR_INVALID_MONITOR_HANDLE));

    // A failure that leaves no error code must not read as success with no path copied.
    queries.monitorInfoError = 0;
    // HRESULT_FROM_WIN32(0) is S_OK, so passing the last error straight through would fail this
    // check. Only failure is asked for, not a particular code.
    EXPECT_TRUE(FAILED(VTL::DirectXContext::FindDisplayPath(reinterpret_cast<HMONITOR>(1), path, queries)));
}

} // namespace
