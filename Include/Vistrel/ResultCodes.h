/*
 * Defines the signed 32-bit codes that report success or failure, built at compile time from
 * hexadecimal HRESULT patterns. The top bit decides the outcome, the upper half tells which family
 * a code belongs to, and the low word tells its members apart.
 */
#pragma once
#include <cstdint>

namespace VTL {

// HRESULT-shaped: negative means failure. Compare with < 0, never with the success code.
using ResultCode = std::int32_t;

// Patterns from 0x80000000 up don't fit a positive int32, so the explicit cast wraps them:
// 0xA0B40064 becomes -1598816156.
constexpr ResultCode MakeResultCode(std::uint32_t value) { return static_cast<ResultCode>(value); }

// Positive but not zero (548667392), so a test for zero or for truth would take success for
// failure.
constexpr ResultCode SUCCESS = MakeResultCode(0x20B40000);

// Low words run from 0x64 (100) to 0x6D (109) in this group.
constexpr ResultCode INVALID_KSM_DEVICE = MakeResultCode(0xA0B40064);
constexpr ResultCode UNSUPPORTED = MakeResultCode(0xA0B40065);
constexpr ResultCode DISABLED_BETA_FEATURE_FLAG = MakeResultCode(0xA0B40066);
constexpr ResultCode DISABLED_DEBUG_DATABASE_FLAG = MakeResultCode(0xA0B40067);
constexpr ResultCode DRIVER_COMPATIBILITY_CHECK_FAILED = MakeResultCode(0xA0B40068);
constexpr ResultCode VALIDATION_FAILED = MakeResultCode(0xA0B40069);
constexpr ResultCode INTEROP_FAILED = MakeResultCode(0xA0B4006A);
constexpr ResultCode ADAPTER_NOT_MATCH = MakeResultCode(0xA0B4006B);
constexpr ResultCode SHADER_FILE_NOT_FOUND = MakeResultCode(0xA0B4006C);
constexpr ResultCode ADAPTER_NOT_FOUND = MakeResultCode(0xA0B4006D);

// The DirectX group starts at low word 0xC8 (200), leaving 110 to 199 unused between the groups.
constexpr ResultCode DIRECTX_SURFACE_DISABLED = MakeResultCode(0xA0B400C8);
constexpr ResultCode DIRECTX_CREATE_DXGI_FACTORY_FAILED = MakeResultCode(0xA0B400C9);
constexpr ResultCode DIRECTX_ENUMERATE_DXGI_ADAPTER_FAILED = MakeResultCode(0xA0B400CA);
constexpr ResultCode DIRECTX_CREATE_D3D12_DEVICE_FAILED = MakeResultCode(0xA0B400CB);
constexpr ResultCode DIRECTX_CREATE_D3D12_COMMAND_QUEUE_FAILED = MakeResultCode(0xA0B400CC);
constexpr ResultCode DIRECTX_D3D12_DEVICE_REMOVED = MakeResultCode(0xA0B400CD);
constexpr ResultCode DIRECTX_D3D12_DEVICE_RESET = MakeResultCode(0xA0B400CE);
constexpr ResultCode DIRECTX_D3D_READ_FILE_TO_BLOB_FAILED = MakeResultCode(0xA0B400CF);
constexpr ResultCode DIRECTX_D3D12_COMPATIBLE_ADAPTER_NOT_FOUND = MakeResultCode(0xA0B400D0);
constexpr ResultCode DIRECTX_D3D12_COMPATIBLE_ADAPTER_NO_VALID_OUTPUT = MakeResultCode(0xA0B400D1);

// Generic codes shared with the other layers; they have no names of their own.
constexpr ResultCode GENERIC_FAILURE = MakeResultCode(0xA00F0001);
// The upper half is 0xA00F here, not 0xA0B4, so these small low words cannot collide with the
// codes above.
constexpr ResultCode GENERIC_OUT_OF_MEMORY = MakeResultCode(0xA00F0006);
constexpr ResultCode GENERIC_NOT_SUPPORTED = MakeResultCode(0xA00F000C);
constexpr ResultCode GENERIC_INVALID_ARGUMENTS = MakeResultCode(0xA00F000E);

} // namespace VTL
