#pragma once
// Process environment variables that the test CUDA driver reads on every call, so a test can change
// them between calls with SetEnvironmentVariableW. Unset or empty: the default.

// Result of cuInit (decimal; default 0, then cuInit answers CUDA_ERROR_INVALID_VALUE for non-zero
// flags as the real driver does).
constexpr wchar_t kStandInInitResultVariable[] = L"VTL_CUDA_STANDIN_INIT_RESULT";
// The version cuDriverGetVersion reports (decimal; default 12000).
constexpr wchar_t kStandInDriverVersionVariable[] = L"VTL_CUDA_STANDIN_DRIVER_VERSION";
// Result of cuDriverGetVersion (decimal; default 0). A failure leaves the version unwritten.
constexpr wchar_t kStandInVersionResultVariable[] = L"VTL_CUDA_STANDIN_VERSION_RESULT";

constexpr int kStandInDefaultDriverVersion = 12000;

// External memory and semaphores. The driver imports Win32 handles of Direct3D 12 resources (type 5)
// and fences (type 4) without a device: it checks the descriptions and keeps its own duplicate of
// each handle. Results to answer instead of the real work (decimal; unset or 0: do the work).
constexpr wchar_t kStandInImportSemaphoreResultVariable[] = L"VTL_CUDA_STANDIN_IMPORT_SEMAPHORE_RESULT";
constexpr wchar_t kStandInSignalSemaphoreResultVariable[] = L"VTL_CUDA_STANDIN_SIGNAL_SEMAPHORE_RESULT";
constexpr wchar_t kStandInDestroySemaphoreResultVariable[] = L"VTL_CUDA_STANDIN_DESTROY_SEMAPHORE_RESULT";
constexpr wchar_t kStandInImportMemoryResultVariable[] = L"VTL_CUDA_STANDIN_IMPORT_MEMORY_RESULT";
constexpr wchar_t kStandInMappedBufferResultVariable[] = L"VTL_CUDA_STANDIN_MAPPED_BUFFER_RESULT";
constexpr wchar_t kStandInDestroyMemoryResultVariable[] = L"VTL_CUDA_STANDIN_DESTROY_MEMORY_RESULT";
constexpr wchar_t kStandInMemFreeResultVariable[] = L"VTL_CUDA_STANDIN_MEM_FREE_RESULT";

// What the driver saw, through exports of its own (GetProcAddress on the loaded nvcuda.dll):
// VtlStandInCallCount(entry) counts the calls of one of the entries above since the last
// VtlStandInResetCalls(); VtlStandInLastSignalValue() and VtlStandInLastSignalStream() are the
// fence value and stream of the last successful signal; VtlStandInLiveObjectCount() counts the
// imported semaphores and memories and the mapped pointers not yet destroyed or freed.
constexpr char kStandInCallCountExport[] = "VtlStandInCallCount";
constexpr char kStandInResetCallsExport[] = "VtlStandInResetCalls";
constexpr char kStandInLastSignalValueExport[] = "VtlStandInLastSignalValue";
constexpr char kStandInLastSignalStreamExport[] = "VtlStandInLastSignalStream";
constexpr char kStandInLiveObjectCountExport[] = "VtlStandInLiveObjectCount";
using StandInCallCountFunction = int(__stdcall*)(const char* entry);
using StandInResetCallsFunction = void(__stdcall*)();
using StandInLastSignalValueFunction = unsigned long long(__stdcall*)();
using StandInLastSignalStreamFunction = void*(__stdcall*)();
using StandInLiveObjectCountFunction = int(__stdcall*)();
