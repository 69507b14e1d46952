// The hardware adapter rule and its report, over described adapters.
#include "DirectX/Device/DirectXAdapterSearch.h"

#include "Kestrum/Kestrum.h"
#include "qivcore/utility.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

namespace {

// The tables fill this by position, so member order matters: {L"Bad", true, E_FAIL} is an output
// flagged as a monitor whose description can't be read.
struct FakeOutput {
    std::wstring name;
    bool monitor = true;
    HRESULT descResult = S_OK;
};

// One scripted adapter, with a result for each stage of the search. The tables fill it by
// position, so a new member belongs at the end. {L"Broken", 0x10DE, E_FAIL} sets the enumeration
// result and leaves the later stages at S_OK with no outputs.
struct FakeAdapter {
    std::wstring description;
    UINT vendorId = 0x10DE;
    HRESULT enumResult = S_OK;
    HRESULT descResult = S_OK;
    HRESULT probeResult = S_OK;
    std::vector<FakeOutput> outputs;
    HRESULT takeResult = S_OK;
};

// Adapters beyond the table answer endResult (DXGI_ERROR_NOT_FOUND unless a test says otherwise).
class FakeAdapterSource final : public VTL::IAdapterSearchSource {
public:
    std::vector<FakeAdapter> adapters;
    HRESULT endResult = DXGI_ERROR_NOT_FOUND;
    int enumCalls = 0;
    // Stays -1 until a take succeeds. A refused TakeAdapter leaves it alone, which is why -1 in
    // the tables stands for no adapter.
    int takenIndex = -1;

    HRESULT EnumAdapter(std::uint32_t index) override
    {
        // Counted before the range check, so calls past the table count too; the bound test reads
        // this number.
        ++enumCalls;
        // The cursor moves even when the call fails. The methods below index adapters with it
        // unchecked, so they may be called only after an EnumAdapter whose index was in range.
        current_ = index;
        if (index >= adapters.size())
            return endResult;
        return adapters[index].enumResult;
    }
    HRESULT GetAdapterDesc(DXGI_ADAPTER_DESC1& description) override
    {
        const FakeAdapter& a = adapters[current_];
        if (FAILED(a.descResult))
            return a.descResult;
        // Clearing first supplies the terminator: wcsncpy writes none when the name reaches the
        // limit, and 127 of the 128 characters leaves the last one zero.
        description = {};
        wcsncpy(description.Description, a.description.c_str(), 127);
        description.VendorId = a.vendorId;
        // Gives each adapter a different size, 1024 for index 0 and 3072 for index 2.
        description.DedicatedVideoMemory = 1024 * (current_ + 1);
        return S_OK;
    }
    HRESULT ProbeD3D12Device() override { return adapters[current_].probeResult; }
    HRESULT EnumOutput(std::uint32_t index) override
    {
        // Remembers the output for GetOutputDesc, which reads it unchecked. An adapter without
        // outputs answers "not found" at index 0.
        output_ = index;
        return index < adapters[current_].outputs.size() ? S_OK : DXGI_ERROR_NOT_FOUND;
    }
    HRESULT GetOutputDesc(DXGI_OUTPUT_DESC& description) override
    {
        const FakeOutput& o = adapters[current_].outputs[output_];
        if (FAILED(o.descResult))
            return o.descResult;
        description = {};
        wcsncpy(description.DeviceName, o.name.c_str(), 31);
        // The handle is only a marker for non-null. The + 1 matters: without it output 0 would get
        // a null handle and count as no monitor.
        description.Monitor = o.monitor ? reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(output_ + 1)) : nullptr;
        return S_OK;
    }
    HRESULT TakeAdapter() override
    {
        const HRESULT hr = adapters[current_].takeResult;
        if (SUCCEEDED(hr))
            takenIndex = static_cast<int>(current_);
        return hr;
    }

private:
    std::uint32_t current_ = 0;
    std::uint32_t output_ = 0;
};

// Fetches the message at run time, so the expected report doesn't hard-code wording that can
// differ between systems.
std::wstring Text(HRESULT hr)
{
    return qivcore::utility::GetErrorString(hr);
}

FakeOutput Monitor(const wchar_t* name) { return {name, true}; }
FakeOutput NotMonitor(const wchar_t* name) { return {name, false}; }

// One row of the rule test: the adapters in enumeration order, the expected result and the index
// expected to be taken.
struct SearchCase {
    const char* name;
    std::vector<FakeAdapter> adapters;
    VTL::ResultCode result;
    int chosen; // -1: none
};

// GoogleTest finds this overload by argument lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

class DirectXContextAdapterRule : public ::testing::TestWithParam<SearchCase> {};

TEST_P(DirectXContextAdapterRule, ChoosesTheFirstCapableAdapterWithAMonitor)
{
    const SearchCase& c = GetParam();
    FakeAdapterSource source;
    source.adapters = c.adapters;
    const VTL::AdapterSearchResult outcome = VTL::SearchHardwareAdapters(source);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(source.takenIndex, c.chosen);
    // With chosen at -1 the index below would fall outside the vector, so the description is
    // compared only when an adapter is expected.
    if (c.chosen >= 0) {
        EXPECT_EQ(std::wstring(outcome.description.Description), c.adapters[c.chosen].description);
    }
}

// The failure code tells how far the search got: nothing enumerated, no adapter passing the
// Direct3D 12 probe, none of those with a monitor, or a suitable one that could not be taken. The
// lambda turns each name into a test suffix, so names must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    DirectXContextAdapters, DirectXContextAdapterRule,
    ::testing::Values(
        SearchCase{"NoAdapter", {}, VTL::ADAPTER_NOT_FOUND, -1},
        SearchCase{"OnlyAdapter", {{L"A", 0x10DE, S_OK, S_OK, S_OK, {Monitor(L"\\\\.\\DISPLAY1")}}}, VTL::SUCCESS, 0},
        // A render-only adapter first in high-performance order is passed over.
        SearchCase{"RenderAdapterFirst",
                   {{L"Render", 0x10DE, S_OK, S_OK, S_OK, {}},
                    {L"Display", 0x8086, S_OK, S_OK, S_OK, {NotMonitor(L"X"), Monitor(L"\\\\.\\DISPLAY1")}}},
                   VTL::SUCCESS, 1},
        SearchCase{"OnlyRenderAdapters",
                   {{L"R1", 0x10DE, S_OK, S_OK, S_OK, {}}, {L"R2", 0x1002, S_OK, S_OK, S_OK, {NotMonitor(L"X")}}},
                   VTL::DIRECTX_D3D12_COMPATIBLE_ADAPTER_NO_VALID_OUTPUT, -1},
        SearchCase{"NoDirect3D12",
                   {{L"Old", 0x10DE, S_OK, S_OK, E_NOINTERFACE, {Monitor(L"M")}}},
                   VTL::DIRECTX_D3D12_COMPATIBLE_ADAPTER_NOT_FOUND, -1},
        SearchCase{"InterfaceQueryFails",
                   {{L"A", 0x10DE, S_OK, S_OK, S_OK, {Monitor(L"M")}, E_NOINTERFACE}},
                   VTL::DIRECTX_ENUMERATE_DXGI_ADAPTER_FAILED, -1},
        SearchCase{"EnumerationFailureIsSkipped",
                   {{L"Broken", 0x10DE, E_FAIL}, {L"Good", 0x10DE, S_OK, S_OK, S_OK, {Monitor(L"M")}}}, VTL::SUCCESS, 1},
        SearchCase{"DescriptionFailureIsSkipped",
                   {{L"NoDesc", 0x10DE, S_OK, E_FAIL, S_OK, {Monitor(L"M")}},
                    {L"Good", 0x10DE, S_OK, S_OK, S_OK, {Monitor(L"M")}}},
                   VTL::SUCCESS, 1},
        // Every adapter failed to enumerate: none was seen at all.
        SearchCase{"OnlyFailedEnumerations", {{L"Broken", 0x10DE, E_FAIL}}, VTL::ADAPTER_NOT_FOUND, -1},
        SearchCase{"OutputDescriptionFailureIsSkipped",
                   {{L"A", 0x10DE, S_OK, S_OK, S_OK, {{L"Bad", true, E_FAIL}, Monitor(L"Good")}}}, VTL::SUCCESS, 0}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

// Compares the whole report as one string, so spacing and line breaks count as well as wording.
TEST(DirectXContextAdapterReport, ListsEveryStepOfTheSearch)
{
    FakeAdapterSource source;
    // Each adapter stops at a later stage than the one before: enumeration, description, probe,
    // outputs, take, and finally success. The trailing E_NOINTERFACE of "Card" is its take result,
    // so its monitor is found and the search still moves on to the next adapter.
    source.adapters = {
        {L"Broken", 0x10DE, E_FAIL},
        {L"NoDesc", 0x10DE, S_OK, E_OUTOFMEMORY},
        {L"Old GPU", 0x10DE, S_OK, S_OK, E_NOINTERFACE},
        {L"Headless", 0x10DE, S_OK, S_OK, S_OK, {}},
        {L"Card", 0x10DE, S_OK, S_OK, S_OK,
         {{L"Bad", true, E_INVALIDARG}, NotMonitor(L"\\\\.\\VIRTUAL"), Monitor(L"\\\\.\\DISPLAY1")}, E_NOINTERFACE},
        {L"Good GPU", 0x8086, S_OK, S_OK, S_OK, {Monitor(L"\\\\.\\DISPLAY2")}},
    };
    const VTL::AdapterSearchResult outcome = VTL::SearchHardwareAdapters(source);
    ASSERT_EQ(outcome.result, VTL::SUCCESS);
    // Neighbouring literals join before + applies, so each + has a std::wstring on one side.
    const std::wstring expected =
        L"[DirectX] Enumerate dxgi adapters: \n"
        L"enum adapter 0 failed with error: " + Text(E_FAIL) + L"\n"
        L"adapter 1 GetDesc failed with error: " + Text(E_OUTOFMEMORY) + L"\n"
        L"adapter 2 - Old GPU:\n"
        L"- D3D12CreateDevice failed with error: " + Text(E_NOINTERFACE) + L"\n"
        L"adapter 3 - Headless:\n"
        L"- enumerate dxgi outputs: \n"
        L"  0 output found.\n"
        L"adapter 4 - Card:\n"
        L"- enumerate dxgi outputs: \n"
        L"  output  0 GetDesc failed with error: " + Text(E_INVALIDARG) + L"\n"
        L"  output  1 - \\\\.\\VIRTUAL\n"
        L"    skipped: not a monitor.\n"
        L"  output  2 - \\\\.\\DISPLAY1\n"
        L"  IDXGIAdapter1 - IDXGIAdapter4 QI failed with error: " + Text(E_NOINTERFACE) + L"\n"
        L"adapter 5 - Good GPU:\n"
        L"- enumerate dxgi outputs: \n"
        L"  output  0 - \\\\.\\DISPLAY2\n"
        L"Good GPU selected. \n";
    EXPECT_EQ(outcome.report, expected);
    // The other five adapters carry 0x10DE, so this shows that the description belongs to the
    // selected adapter and not to one visited earlier.
    EXPECT_EQ(outcome.description.VendorId, 0x8086u);
}

TEST(DirectXContextAdapterReport, NoAdapterAtAll)
{
    FakeAdapterSource source;
    const VTL::AdapterSearchResult outcome = VTL::SearchHardwareAdapters(source);
    EXPECT_EQ(outcome.result, VTL::ADAPTER_NOT_FOUND);
    EXPECT_EQ(outcome.report, L"[DirectX] Enumerate dxgi adapters: \n  0 adapter found.\n");
}

TEST(DirectXContextAdapterBound, AFactoryThatKeepsFailingEndsTheSearch)
{
    FakeAdapterSource source;
    source.endResult = E_FAIL; // never "not found"
    const VTL::AdapterSearchResult outcome = VTL::SearchHardwareAdapters(source);
    EXPECT_EQ(outcome.result, VTL::ADAPTER_NOT_FOUND);
    // The table is empty, so each call returns E_FAIL. An exact match shows that the search stops
    // on the failure that reaches the bound, with no extra call.
    EXPECT_EQ(source.enumCalls, static_cast<int>(VTL::kMaxConsecutiveAdapterEnumFailures));
}

TEST(DirectXContextAdapterBound, OnlyFailuresInARowCount)
{
    // Failures between working adapters do not add up to the bound.
    FakeAdapterSource source;
    // Each round holds one failure less than the bound, then an adapter that enumerates. With a
    // bound of 4 that makes 9 failures in total but never more than 3 in a row.
    for (int round = 0; round < 3; ++round) {
        for (std::uint32_t i = 0; i + 1 < VTL::kMaxConsecutiveAdapterEnumFailures; ++i)
            source.adapters.push_back({L"Broken", 0x10DE, E_FAIL});
        // Enumerates well, which ends the run of failures, but has no outputs and so can't be
        // chosen before "Card".
        source.adapters.push_back({L"Headless", 0x10DE, S_OK, S_OK, S_OK, {}});
    }
    source.adapters.push_back({L"Card", 0x10DE, S_OK, S_OK, S_OK, {Monitor(L"M")}});
    const VTL::AdapterSearchResult outcome = VTL::SearchHardwareAdapters(source);
    EXPECT_EQ(outcome.result, VTL::SUCCESS);
    // "Card" was added last. With a bound of 4 the table has 3 * 4 + 1 = 13 entries and the index
    // is 12.
    EXPECT_EQ(source.takenIndex, static_cast<int>(source.adapters.size()) - 1);
}

// Ids without a vendor of their own, zero included, must give Other instead of an error.
TEST(DirectXContextAdapterVendor, PciIdsMapToTheComputeLibrarysVendorNumbers)
{
    const struct {
        std::uint32_t pciId;
        KSM::DeviceVendor vendor;
    } cases[] = {
        {0x106B, KSM::DeviceVendor::Apple},  {0x1002, KSM::DeviceVendor::AMD},
        {0x8086, KSM::DeviceVendor::Intel},  {0x10DE, KSM::DeviceVendor::NVIDIA},
        {0x1414, KSM::DeviceVendor::Microsoft}, {0x5143, KSM::DeviceVendor::Other},
        {0x0000, KSM::DeviceVendor::Other},
    };
    // std::hex prints a failing id in the form used in the table.
    for (const auto& c : cases)
        EXPECT_EQ(VTL::VendorCodeFromPciId(c.pciId), static_cast<std::uint32_t>(c.vendor)) << std::hex << c.pciId;
}

} // namespace
