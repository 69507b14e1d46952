#include "ResultCodeNames.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
    std::uint32_t code;
    const char* name;
};

TEST(ErrorCodeToString, NamesEveryListedCode)
{
    const NameCase cases[] = {
        {0x20B40000, "SUCCESS"},
        {0xA0B40064, "INVALID_KSM_DEVICE"},
        {0xA0B40065, "UNSUPPORTED"},
        {0xA0B40066, "DISABLED_BETA_FEATURE_FLAG"},
        {0xA0B40067, "DISABLED_DEBUG_DATABASE_FLAG"},
        {0xA0B40068, "DRIVER_COMPATIBILITY_CHECK_FAILED"},
        {0xA0B40069, "VALIDATION_FAILED"},
        {0xA0B4006A, "INTEROP_FAILED"},
        {0xA0B4006B, "ADAPTER_NOT_MATCH"},
        {0xA0B4006C, "SHADER_FILE_NOT_FOUND"},
        {0xA0B4006D, "ADAPTER_NOT_FOUND"},
        {0xA0B400C8, "DIRECTX_SURFACE_DISABLED"},
        {0xA0B400C9, "DIRECTX_CREATE_DXGI_FACTORY_FAILED"},
        {0xA0B400CA, "DIRECTX_ENUMERATE_DXGI_ADAPTER_FAILED"},
        {0xA0B400CB, "DIRECTX_CREATE_D3D12_DEVICE_FAILED"},
        {0xA0B400CC, "DIRECTX_CREATE_D3D12_COMMAND_QUEUE_FAILED"},
        {0xA0B400CD, "DIRECTX_D3D12_DEVICE_REMOVED"},
        {0xA0B400CE, "DIRECTX_D3D12_DEVICE_RESET"},
        {0xA0B400CF, "DIRECTX_D3D_READ_FILE_TO_BLOB_FAILED"},
        {0xA0B400D0, "DIRECTX_D3D12_COMPATIBLE_ADAPTER_NOT_FOUND"},
        {0xA0B400D1, "DIRECTX_D3D12_COMPATIBLE_ADAPTER_NO_VALID_OUTPUT"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VTL::ErrorCodeToString(VTL::MakeResultCode(c.code)), c.name) << std::hex << c.code;
}

TEST(ErrorCodeToString, OtherCodesReadAsUnrecognizedSignedDecimal)
{
    const NameCase cases[] = {
        {0x00000000, "Unrecognized error (0)"},
        {0xA00F0001, "Unrecognized error (-1609629695)"},
        {0xA00F0006, "Unrecognized error (-1609629690)"},
        {0xA0B400D2, "Unrecognized error (-1598816046)"}, // one past the last DirectX code
        {0x20B40001, "Unrecognized error (548667393)"},
        {0xA0B4006E, "Unrecognized error (-1598816146)"}, // the gap between the two ranges
        {0xA0B400C7, "Unrecognized error (-1598816057)"},
        {0xA0B40063, "Unrecognized error (-1598816157)"}, // just below the first failure
        {0x80004005, "Unrecognized error (-2147467259)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VTL::ErrorCodeToString(VTL::MakeResultCode(c.code)), c.name) << std::hex << c.code;
}

} // namespace
