// Texts and numbers of the context's reports.
#include "DirectX/Device/DirectXAnalytics.h"

#include "DirectX/Device/D3D12Headers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::wstring ErrorText(std::uint32_t code)
{
    const auto text = VTL::Win32ErrorToString(code);
    return std::wstring(text.begin(), text.end());
}

TEST(DirectXContextErrorText, PrefixesTheSystemTextWithTheCode)
{
    // The system's text comes as it is, line break included.
    EXPECT_EQ(ErrorText(5), L"Error 5: Access denied.\r\n");
    // An HRESULT is written as an unsigned number.
    EXPECT_EQ(ErrorText(0x80070057).rfind(L"Error 2147942487: ", 0), 0u);
}

TEST(DirectXContextErrorText, ACodeWithoutSystemTextSaysSo)
{
    EXPECT_EQ(ErrorText(0xA0B40064),
              L"Error 2696151140: There was an error converting this Win32 error: a0b40064 to a message!");
}

TEST(DirectXContextErrorText, TextsWithInsertsAreNotExpanded)
{
    // ERROR_BAD_EXE_FORMAT's text has a %1 insert; nothing is passed for it.
    const std::wstring text = ErrorText(ERROR_BAD_EXE_FORMAT);
    EXPECT_EQ(text.rfind(L"Error 193: ", 0), 0u);
    EXPECT_NE(text.find(L"%1"), std::wstring::npos) << std::string(text.begin(), text.end());
}

TEST(DirectXContextReportNumbers, FeatureLevelsAndShaderModelsAsDecimals)
{
    const std::pair<std::uint32_t, double> levels[] = {
        {D3D_FEATURE_LEVEL_11_0, 11.0}, {D3D_FEATURE_LEVEL_11_1, 11.01}, {D3D_FEATURE_LEVEL_12_1, 12.01},
        {D3D_FEATURE_LEVEL_12_2, 12.02}, {D3D_FEATURE_LEVEL_1_0_CORE, 1.0},
    };
    for (const auto& level : levels)
        EXPECT_DOUBLE_EQ(VTL::FeatureLevelToDouble(level.first), level.second) << std::hex << level.first;
    const std::pair<std::uint32_t, double> models[] = {{0x51, 5.01}, {0x60, 6.0}, {0x65, 6.05}, {0x66, 6.06}};
    for (const auto& model : models)
        EXPECT_DOUBLE_EQ(VTL::ShaderModelToDouble(model.first), model.second) << std::hex << model.first;
}

TEST(DirectXContextReportNumbers, VendorNames)
{
    EXPECT_EQ(VTL::DirectXVendorName(3), "NVIDIA");
    EXPECT_EQ(VTL::DirectXVendorName(6), "Mali");
    EXPECT_EQ(VTL::DirectXVendorName(7), "Unknown");
    // No adapter chosen by enumeration.
    EXPECT_EQ(VTL::DirectXVendorName(8), "");
}

} // namespace
