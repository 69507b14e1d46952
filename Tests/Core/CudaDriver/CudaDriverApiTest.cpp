// The CUDA loader against test builds of the driver installed in the Wine prefix's system folder.
// Each case starts from a table filled with a sentinel, so the checks see which slots the loader
// wrote (and with which export) and which it left as they were.
#include "CudaDriverApi.h"
#include "StandInDriverSettings.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Table = VTL::CudaDriverApiTable;

constexpr int kMissing = 999;
constexpr std::size_t kSlotCount = 144;
static_assert(sizeof(Table) == kSlotCount * sizeof(void*), "one pointer per slot");

// ---- The groups as the loader must take them, in loading order --------------------------------

struct Entry {
    std::size_t offset;
    std::string name;
};
using Group = std::vector<Entry>;

// #member is the public name; offsetof sees the same member the loader fills.
#define VTL_ENTRY(member) Entry{offsetof(Table, member), #member}
#define VTL_ENTRY_V2(member, v2) Entry{offsetof(Table, member), std::string(#member) + ((v2) ? "_v2" : "")}

Group InitGroup()
{
    return {VTL_ENTRY(cuInit), VTL_ENTRY(cuDriverGetVersion)};
}

Group BaseGroup()
{
    return {VTL_ENTRY(cuDeviceGet),          VTL_ENTRY(cuDeviceGetCount),
            VTL_ENTRY(cuDeviceGetName),      VTL_ENTRY(cuDeviceComputeCapability),
            VTL_ENTRY(cuDeviceGetProperties), VTL_ENTRY(cuDeviceGetAttribute),
            VTL_ENTRY(cuCtxDestroy),         VTL_ENTRY(cuCtxAttach),
            VTL_ENTRY(cuCtxDetach),          VTL_ENTRY(cuCtxPushCurrent),
            VTL_ENTRY(cuCtxPopCurrent),      VTL_ENTRY(cuCtxGetDevice),
            VTL_ENTRY(cuCtxSynchronize),     VTL_ENTRY(cuCtxGetStreamPriorityRange),
            VTL_ENTRY(cuModuleLoad),         VTL_ENTRY(cuModuleLoadData),
            VTL_ENTRY(cuModuleUnload),       VTL_ENTRY(cuModuleGetFunction),
            VTL_ENTRY(cuModuleGetTexRef),    VTL_ENTRY(cuMemFreeHost),
            VTL_ENTRY(cuMemHostAlloc),       VTL_ENTRY(cuFuncSetBlockShape),
            VTL_ENTRY(cuFuncSetSharedSize),  VTL_ENTRY(cuFuncGetAttribute),
            VTL_ENTRY(cuArrayDestroy),       VTL_ENTRY(cuTexRefCreate),
            VTL_ENTRY(cuTexRefDestroy),      VTL_ENTRY(cuTexRefSetArray),
            VTL_ENTRY(cuTexRefSetFormat),    VTL_ENTRY(cuTexRefSetAddressMode),
            VTL_ENTRY(cuTexRefSetFilterMode), VTL_ENTRY(cuTexRefSetFlags),
            VTL_ENTRY(cuTexRefGetArray),     VTL_ENTRY(cuTexRefGetAddressMode),
            VTL_ENTRY(cuTexRefGetFilterMode), VTL_ENTRY(cuTexRefGetFormat),
            VTL_ENTRY(cuTexRefGetFlags),     VTL_ENTRY(cuParamSetSize),
            VTL_ENTRY(cuParamSeti),          VTL_ENTRY(cuParamSetf),
            VTL_ENTRY(cuParamSetv),          VTL_ENTRY(cuParamSetTexRef),
            VTL_ENTRY(cuLaunch),             VTL_ENTRY(cuLaunchGrid),
            VTL_ENTRY(cuLaunchGridAsync),    VTL_ENTRY(cuEventCreate),
            VTL_ENTRY(cuEventRecord),        VTL_ENTRY(cuEventQuery),
            VTL_ENTRY(cuEventSynchronize),   VTL_ENTRY(cuEventDestroy),
            VTL_ENTRY(cuEventElapsedTime),   VTL_ENTRY(cuStreamCreate),
            VTL_ENTRY(cuStreamCreateWithPriority), VTL_ENTRY(cuStreamWaitEvent),
            VTL_ENTRY(cuStreamAddCallback),  VTL_ENTRY(cuStreamQuery),
            VTL_ENTRY(cuStreamSynchronize),  VTL_ENTRY(cuStreamDestroy)};
}

Group ExternalInteropGroup()
{
    return {VTL_ENTRY(cuDeviceGetLuid),
            VTL_ENTRY(cuDestroyExternalMemory),
            VTL_ENTRY(cuDestroyExternalSemaphore),
            VTL_ENTRY(cuExternalMemoryGetMappedBuffer),
            VTL_ENTRY(cuExternalMemoryGetMappedMipmappedArray),
            VTL_ENTRY(cuImportExternalMemory),
            VTL_ENTRY(cuImportExternalSemaphore),
            VTL_ENTRY(cuSignalExternalSemaphoresAsync),
            VTL_ENTRY(cuWaitExternalSemaphoresAsync)};
}

Group ContextSecondNamesGroup()
{
    return {VTL_ENTRY_V2(cuCtxDestroy, true), VTL_ENTRY_V2(cuCtxPopCurrent, true),
            VTL_ENTRY_V2(cuCtxPushCurrent, true), VTL_ENTRY_V2(cuStreamDestroy, true),
            VTL_ENTRY_V2(cuEventDestroy, true)};
}

Group MemoryGroup(bool v2)
{
    return {VTL_ENTRY_V2(cuDeviceTotalMem, v2),     VTL_ENTRY_V2(cuCtxCreate, v2),
            VTL_ENTRY_V2(cuModuleGetGlobal, v2),    VTL_ENTRY_V2(cuMemGetInfo, v2),
            VTL_ENTRY_V2(cuMemAlloc, v2),           VTL_ENTRY_V2(cuMemAllocPitch, v2),
            VTL_ENTRY_V2(cuMemFree, v2),            VTL_ENTRY_V2(cuMemGetAddressRange, v2),
            VTL_ENTRY_V2(cuMemAllocHost, v2),       VTL_ENTRY_V2(cuMemHostGetDevicePointer, v2),
            VTL_ENTRY_V2(cuMemcpyHtoD, v2),         VTL_ENTRY_V2(cuMemcpyDtoH, v2),
            VTL_ENTRY_V2(cuMemcpyDtoD, v2),         VTL_ENTRY_V2(cuMemcpyDtoA, v2),
            VTL_ENTRY_V2(cuMemcpyAtoD, v2),         VTL_ENTRY_V2(cuMemcpyHtoA, v2),
            VTL_ENTRY_V2(cuMemcpyAtoH, v2),         VTL_ENTRY_V2(cuMemcpyAtoA, v2),
            VTL_ENTRY_V2(cuMemcpy2D, v2),           VTL_ENTRY_V2(cuMemcpy2DUnaligned, v2),
            VTL_ENTRY_V2(cuMemcpy3D, v2),           VTL_ENTRY_V2(cuMemcpyHtoDAsync, v2),
            VTL_ENTRY_V2(cuMemcpyDtoHAsync, v2),    VTL_ENTRY_V2(cuMemcpyHtoAAsync, v2),
            VTL_ENTRY_V2(cuMemcpyAtoHAsync, v2),    VTL_ENTRY_V2(cuMemcpy2DAsync, v2),
            VTL_ENTRY_V2(cuMemcpy3DAsync, v2),      VTL_ENTRY_V2(cuMemsetD8, v2),
            VTL_ENTRY_V2(cuMemsetD16, v2),          VTL_ENTRY_V2(cuMemsetD32, v2),
            VTL_ENTRY_V2(cuMemsetD2D8, v2),         VTL_ENTRY_V2(cuMemsetD2D16, v2),
            VTL_ENTRY_V2(cuMemsetD2D32, v2),        VTL_ENTRY_V2(cuArrayCreate, v2),
            VTL_ENTRY_V2(cuArrayGetDescriptor, v2), VTL_ENTRY_V2(cuArray3DCreate, v2),
            VTL_ENTRY_V2(cuArray3DGetDescriptor, v2), VTL_ENTRY_V2(cuTexRefSetAddress, v2),
            VTL_ENTRY_V2(cuTexRefSetAddress2D, v2), VTL_ENTRY_V2(cuTexRefGetAddress, v2)};
}

Group LinkerGroup()
{
    return {VTL_ENTRY(cuLinkCreate), VTL_ENTRY(cuLinkAddData), VTL_ENTRY(cuLinkAddFile), VTL_ENTRY(cuLinkComplete),
            VTL_ENTRY(cuLinkDestroy)};
}

Group Driver2010Group()
{
    return {VTL_ENTRY(cuModuleLoadDataEx), VTL_ENTRY(cuModuleLoadFatBinary), VTL_ENTRY(cuGraphicsGLRegisterBuffer),
            VTL_ENTRY(cuGraphicsGLRegisterImage), VTL_ENTRY(cuGLGetDevices)};
}

Group Driver2030Group()
{
    return {VTL_ENTRY(cuMemHostGetFlags), VTL_ENTRY(cuGraphicsGLRegisterBuffer), VTL_ENTRY(cuGraphicsGLRegisterImage),
            VTL_ENTRY(cuGLGetDevices)};
}

Group Driver3000Group(bool mappedPointerV2)
{
    return {VTL_ENTRY(cuMemcpyDtoDAsync),
            VTL_ENTRY(cuFuncSetCacheConfig),
            VTL_ENTRY(cuD3D11GetDevice),
            VTL_ENTRY(cuD3D11CtxCreate),
            VTL_ENTRY(cuGraphicsD3D11RegisterResource),
            VTL_ENTRY(cuGraphicsUnregisterResource),
            VTL_ENTRY(cuGraphicsSubResourceGetMappedArray),
            VTL_ENTRY_V2(cuGraphicsResourceGetMappedPointer, mappedPointerV2),
            VTL_ENTRY(cuGraphicsResourceSetMapFlags),
            VTL_ENTRY(cuGraphicsMapResources),
            VTL_ENTRY(cuGraphicsUnmapResources),
            VTL_ENTRY(cuGetExportTable)};
}

Group Driver3010Group()
{
    return {VTL_ENTRY(cuModuleGetSurfRef), VTL_ENTRY(cuSurfRefSetArray), VTL_ENTRY(cuSurfRefGetArray),
            VTL_ENTRY(cuCtxSetLimit), VTL_ENTRY(cuCtxGetLimit)};
}

Group Driver4000Group()
{
    return {VTL_ENTRY(cuCtxSetCurrent),     VTL_ENTRY(cuCtxGetCurrent), VTL_ENTRY(cuMemHostRegister),
            VTL_ENTRY(cuMemHostUnregister), VTL_ENTRY(cuMemcpy),        VTL_ENTRY(cuMemcpyPeer),
            VTL_ENTRY(cuLaunchKernel)};
}

enum class G {
    Init,
    Base,
    Interop,
    ContextV2,
    MemoryLegacy,
    MemoryV2,
    Linker,
    Driver2010,
    Driver2030,
    Driver3000Legacy,
    Driver3000V2,
    Driver3010,
    Driver4000
};

Group Entries(G group)
{
    switch (group) {
    case G::Init: return InitGroup();
    case G::Base: return BaseGroup();
    case G::Interop: return ExternalInteropGroup();
    case G::ContextV2: return ContextSecondNamesGroup();
    case G::MemoryLegacy: return MemoryGroup(false);
    case G::MemoryV2: return MemoryGroup(true);
    case G::Linker: return LinkerGroup();
    case G::Driver2010: return Driver2010Group();
    case G::Driver2030: return Driver2030Group();
    case G::Driver3000Legacy: return Driver3000Group(false);
    case G::Driver3000V2: return Driver3000Group(true);
    case G::Driver3010: return Driver3010Group();
    case G::Driver4000: return Driver4000Group();
    }
    return {};
}

// ---- The test builds of the driver -------------------------------------------------------------

struct Variant {
    const wchar_t* folder;
    const char* omitted; // the export it lacks, or null
};
constexpr Variant kFull{L"Full", nullptr};
constexpr Variant kNoInit{L"NoInit", "cuInit"};
constexpr Variant kNoDriverGetVersion{L"NoDriverGetVersion", "cuDriverGetVersion"};
constexpr Variant kNoMemFreeV2{L"NoMemFreeV2", "cuMemFree_v2"};
constexpr Variant kNoLaunchKernel{L"NoLaunchKernel", "cuLaunchKernel"};

std::wstring ExecutableFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L'\\'));
}

std::wstring BuiltDriver(const Variant& variant)
{
    return ExecutableFolder() + L"\\CudaStandIn\\" + variant.folder + L"\\nvcuda.dll";
}

std::wstring SystemFolderDriver()
{
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder, length) + L"\\nvcuda.dll";
}

// Drops every reference this process holds on a loaded nvcuda.dll (the loader never frees it).
void UnloadDriver()
{
    while (HMODULE module = GetModuleHandleW(L"nvcuda.dll")) {
        if (!FreeLibrary(module))
            break;
    }
}

void RemoveFile(const std::wstring& path)
{
    if (!DeleteFileW(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        ADD_FAILURE() << "cannot remove a test driver, error " << GetLastError();
}

void SetSetting(const wchar_t* name, const wchar_t* value)
{
    SetEnvironmentVariableW(name, value);
}

void ClearSettings()
{
    for (const wchar_t* name : {kStandInInitResultVariable, kStandInDriverVersionVariable, kStandInVersionResultVariable})
        SetEnvironmentVariableW(name, nullptr);
}

int Sentinel()
{
    return 0;
}

void*& SlotAt(Table& table, std::size_t offset)
{
    return *reinterpret_cast<void**>(reinterpret_cast<char*>(&table) + offset);
}

class CudaDriverApi : public ::testing::Test {
protected:
    void SetUp() override
    {
        UnloadDriver();
        RemoveFile(SystemFolderDriver());
        ClearSettings();
        FillTable(SentinelValue());
    }

    void TearDown() override
    {
        UnloadDriver();
        RemoveFile(SystemFolderDriver());
        ClearSettings();
        VTL::GetCudaDriverApiTable() = Table{};
    }

    static void* SentinelValue() { return reinterpret_cast<void*>(&Sentinel); }

    static void FillTable(void* value)
    {
        for (std::size_t offset = 0; offset < sizeof(Table); offset += sizeof(void*))
            SlotAt(VTL::GetCudaDriverApiTable(), offset) = value;
    }

    static void Install(const Variant& variant)
    {
        UnloadDriver();
        ASSERT_TRUE(CopyFileW(BuiltDriver(variant).c_str(), SystemFolderDriver().c_str(), FALSE))
            << "error " << GetLastError();
    }

    // Between cases of one test: a fresh driver process state and a fresh table.
    void Reset()
    {
        TearDown();
        SetUp();
    }

    // Every slot against the expectation: the driver's export for each entry reached in loading
    // order, null for the missing one the loader stopped at (or the optional one it skipped), and
    // the sentinel for every slot the loader never reached.
    static void ExpectTable(const Variant& variant, const std::vector<G>& groups, const std::string& context)
    {
        const HMODULE driver = GetModuleHandleW(L"nvcuda.dll");
        ASSERT_NE(driver, nullptr) << context;
        std::map<std::size_t, void*> expected;
        bool stopped = false;
        for (G group : groups) {
            for (const Entry& entry : Entries(group)) {
                if (stopped)
                    break;
                void* address = reinterpret_cast<void*>(GetProcAddress(driver, entry.name.c_str()));
                const bool omitted = variant.omitted && entry.name == variant.omitted;
                ASSERT_EQ(address == nullptr, omitted) << context << ": export " << entry.name;
                expected[entry.offset] = address;
                stopped = omitted && entry.name != "cuDriverGetVersion";
            }
        }
        Table& table = VTL::GetCudaDriverApiTable();
        for (std::size_t offset = 0; offset < sizeof(Table); offset += sizeof(void*)) {
            const auto found = expected.find(offset);
            const void* want = found == expected.end() ? SentinelValue() : found->second;
            EXPECT_EQ(SlotAt(table, offset), want) << context << ": slot " << offset / sizeof(void*);
        }
    }
};

// ---- Tests --------------------------------------------------------------------------------------

TEST_F(CudaDriverApi, TheTestListsCoverEverySlotOnce)
{
    std::set<std::size_t> offsets;
    for (G group : {G::Init, G::Base, G::Interop, G::MemoryV2, G::Linker, G::Driver2010, G::Driver2030,
                    G::Driver3000V2, G::Driver3010, G::Driver4000})
        for (const Entry& entry : Entries(group))
            offsets.insert(entry.offset);
    EXPECT_EQ(offsets.size(), kSlotCount);
    // The legacy and "_v2" exports of the test driver must be told apart by address.
    const HMODULE driver = LoadLibraryW(BuiltDriver(kFull).c_str());
    ASSERT_NE(driver, nullptr);
    EXPECT_NE(GetProcAddress(driver, "cuMemFree"), GetProcAddress(driver, "cuMemFree_v2"));
    EXPECT_NE(GetProcAddress(driver, "cuCtxDestroy"), GetProcAddress(driver, "cuCtxDestroy_v2"));
    FreeLibrary(driver);
}

TEST_F(CudaDriverApi, WithoutADriverAnswers999AndLeavesTheTable)
{
    EXPECT_EQ(VTL::InitCudaDriverApi(0, 10010), kMissing);
    EXPECT_EQ(GetModuleHandleW(L"nvcuda.dll"), nullptr);
    for (std::size_t offset = 0; offset < sizeof(Table); offset += sizeof(void*))
        EXPECT_EQ(SlotAt(VTL::GetCudaDriverApiTable(), offset), SentinelValue()) << "slot " << offset / sizeof(void*);
}

// Copies of the driver beside the executable, in the current folder and in the DLL search folder,
// each of which a bare-name load would find; all undone on destruction.
class PlantedDrivers {
public:
    PlantedDrivers()
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        m_folder = std::wstring(temp) + L"VtlPlantedCudaDriver";
        CreateDirectoryW(m_folder.c_str(), nullptr);
        GetCurrentDirectoryW(MAX_PATH, m_previousFolder);
        m_planted = CopyFileW(BuiltDriver(kFull).c_str(), BesideExecutable().c_str(), FALSE) &&
                    CopyFileW(BuiltDriver(kFull).c_str(), InFolder().c_str(), FALSE) &&
                    SetCurrentDirectoryW(m_folder.c_str()) && SetDllDirectoryW(m_folder.c_str());
    }

    ~PlantedDrivers()
    {
        UnloadDriver();
        SetDllDirectoryW(nullptr);
        SetCurrentDirectoryW(m_previousFolder);
        RemoveFile(BesideExecutable());
        RemoveFile(InFolder());
        RemoveDirectoryW(m_folder.c_str());
    }

    bool Planted() const { return m_planted; }

private:
    static std::wstring BesideExecutable() { return ExecutableFolder() + L"\\nvcuda.dll"; }
    std::wstring InFolder() const { return m_folder + L"\\nvcuda.dll"; }

    std::wstring m_folder;
    wchar_t m_previousFolder[MAX_PATH] = {};
    bool m_planted = false;
};

TEST_F(CudaDriverApi, LoadsOnlyFromTheSystemFolder)
{
    PlantedDrivers planted;
    ASSERT_TRUE(planted.Planted()) << "error " << GetLastError();

    EXPECT_EQ(VTL::InitCudaDriverApi(0, 10010), kMissing);
    EXPECT_EQ(GetModuleHandleW(L"nvcuda.dll"), nullptr);
    // The plants are real: a bare-name load takes one.
    EXPECT_NE(LoadLibraryW(L"nvcuda.dll"), nullptr);
}

struct LoadCase {
    const Variant* variant;
    int requested;
    int driverVersion; // what the driver reports (a driver without cuDriverGetVersion counts as 1000)
    int expected;
    std::vector<G> groups; // loaded, in loading order
};

TEST_F(CudaDriverApi, FillsTheGroupsOfTheRequestedAndDriverVersions)
{
    const std::vector<G> allDriverGroups = {G::Driver2010, G::Driver2030, G::Driver3000V2, G::Driver3010,
                                            G::Driver4000};
    const LoadCase cases[] = {
        // Requested 10010 on a current driver: every group.
        {&kFull, 10010, 12000, 0,
         {G::Init, G::Base, G::Interop, G::ContextV2, G::MemoryV2, G::Linker, G::Driver2010, G::Driver2030,
          G::Driver3000V2, G::Driver3010, G::Driver4000}},
        // Requested 3000: legacy memory and mapped-pointer names, no second names, linker or interop.
        {&kFull, 3000, 12000, 0,
         {G::Init, G::Base, G::MemoryLegacy, G::Driver2010, G::Driver2030, G::Driver3000Legacy, G::Driver3010,
          G::Driver4000}},
        {&kFull, 10010, 3000, 0,
         {G::Init, G::Base, G::Interop, G::ContextV2, G::MemoryV2, G::Linker, G::Driver2010, G::Driver2030,
          G::Driver3000V2}},
        {&kFull, 3000, 3000, 0,
         {G::Init, G::Base, G::MemoryLegacy, G::Driver2010, G::Driver2030, G::Driver3000Legacy}},
        // No cuDriverGetVersion: driver 1000, no driver-version group.
        {&kNoDriverGetVersion, 10010, 0, 0,
         {G::Init, G::Base, G::Interop, G::ContextV2, G::MemoryV2, G::Linker}},
        {&kNoDriverGetVersion, 3000, 0, 0, {G::Init, G::Base, G::MemoryLegacy}},
        // Thresholds of the requested and the driver version.
        {&kFull, 3020, 2030, 0, {G::Init, G::Base, G::MemoryV2, G::Driver2010, G::Driver2030}},
        {&kFull, 4000, 3010, 0,
         {G::Init, G::Base, G::ContextV2, G::MemoryV2, G::Driver2010, G::Driver2030, G::Driver3000V2,
          G::Driver3010}},
        {&kFull, 5050, 2010, 0, {G::Init, G::Base, G::ContextV2, G::MemoryV2, G::Linker, G::Driver2010}},
        {&kFull, 9999, 4000, 0,
         {G::Init, G::Base, G::ContextV2, G::MemoryV2, G::Linker, G::Driver2010, G::Driver2030, G::Driver3000V2,
          G::Driver3010, G::Driver4000}},
        {&kFull, 2000, 2009, 0, {G::Init, G::Base, G::MemoryLegacy}},
        // One required entry missing: 999 at that entry, nothing after it written.
        {&kNoInit, 10010, 12000, kMissing, {G::Init}},
        {&kNoMemFreeV2, 10010, 12000, kMissing, {G::Init, G::Base, G::Interop, G::ContextV2, G::MemoryV2}},
        {&kNoLaunchKernel, 10010, 12000, kMissing,
         {G::Init, G::Base, G::Interop, G::ContextV2, G::MemoryV2, G::Linker, G::Driver2010, G::Driver2030,
          G::Driver3000V2, G::Driver3010, G::Driver4000}},
        // The same drivers succeed where the missing entry is not asked for.
        {&kNoMemFreeV2, 3000, 12000, 0,
         {G::Init, G::Base, G::MemoryLegacy, G::Driver2010, G::Driver2030, G::Driver3000Legacy, G::Driver3010,
          G::Driver4000}},
        {&kNoLaunchKernel, 10010, 3010, 0,
         {G::Init, G::Base, G::Interop, G::ContextV2, G::MemoryV2, G::Linker, G::Driver2010, G::Driver2030,
          G::Driver3000V2, G::Driver3010}},
    };
    for (const LoadCase& c : cases) {
        Reset();
        const std::string context = std::string(c.variant->omitted ? c.variant->omitted : "full") + " driver " +
                                    std::to_string(c.driverVersion) + ", requested " + std::to_string(c.requested);
        SetSetting(kStandInDriverVersionVariable, std::to_wstring(c.driverVersion).c_str());
        Install(*c.variant);
        EXPECT_EQ(VTL::InitCudaDriverApi(0, c.requested), c.expected) << context;
        wchar_t loadedFrom[MAX_PATH];
        GetModuleFileNameW(GetModuleHandleW(L"nvcuda.dll"), loadedFrom, MAX_PATH);
        EXPECT_EQ(lstrcmpiW(loadedFrom, SystemFolderDriver().c_str()), 0) << context;
        ExpectTable(*c.variant, c.groups, context);
    }
}

TEST_F(CudaDriverApi, ReturnsTheDriversOwnFailures)
{
    struct FailureCase {
        const wchar_t* setting; // null: none
        const wchar_t* value;
        unsigned flags;
        int expected;
        std::vector<G> groups;
    };
    const FailureCase cases[] = {
        // cuInit refuses (no device): only its own slot is written.
        {kStandInInitResultVariable, L"100", 0, 100, {}},
        // The flags reach cuInit, which refuses non-zero flags.
        {nullptr, nullptr, 1, 1, {}},
        // cuDriverGetVersion fails: its code, nothing loaded after it.
        {kStandInVersionResultVariable, L"304", 0, 304, {G::Init}},
    };
    for (const FailureCase& c : cases) {
        Reset();
        const std::string context = "expected " + std::to_string(c.expected);
        if (c.setting)
            SetSetting(c.setting, c.value);
        Install(kFull);
        EXPECT_EQ(VTL::InitCudaDriverApi(c.flags, 10010), c.expected) << context;
        if (c.groups.empty()) {
            Table& table = VTL::GetCudaDriverApiTable();
            EXPECT_EQ(reinterpret_cast<void*>(table.cuInit),
                      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"nvcuda.dll"), "cuInit")));
            for (std::size_t offset = sizeof(void*); offset < sizeof(Table); offset += sizeof(void*))
                EXPECT_EQ(SlotAt(table, offset), SentinelValue()) << context << ": slot " << offset / sizeof(void*);
        } else {
            ExpectTable(kFull, c.groups, context);
        }
    }
}

TEST_F(CudaDriverApi, CallsAreRefusedForEmptySlotsAndPassedOnForFilledOnes)
{
    VTL::GetCudaDriverApiTable() = Table{};
    Install(kFull);
    ASSERT_EQ(VTL::InitCudaDriverApi(0, 3000), 0);
    Table& table = VTL::GetCudaDriverApiTable();
    ASSERT_EQ(table.cuDeviceGetLuid, nullptr); // interop is not loaded for 3000

    char luid[8] = {};
    unsigned nodeMask = 0;
    EXPECT_EQ(VTL::CallCudaDriver(table.cuDeviceGetLuid, luid, &nodeMask, 0), VTL::kCudaDriverEntryMissing);
    int count = -1;
    EXPECT_EQ(VTL::CallCudaDriver(table.cuDeviceGetCount, &count), CUDA_SUCCESS);
    EXPECT_EQ(count, 0);
    CUdevice device = 0;
    EXPECT_EQ(VTL::CallCudaDriver(table.cuDeviceGet, &device, 0), CUDA_ERROR_NO_DEVICE);
}

} // namespace
