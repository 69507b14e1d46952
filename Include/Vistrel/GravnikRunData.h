#pragma once
#include <cstddef>
#include <cstdint>

namespace VTL {

// Status of a probe run: what the probe tool writes into the run record, and what a launch
// hands back to its caller (the negative host-only values never appear in a record).
enum GravnikStatus : std::int32_t {
    kGravnikVersionMismatch = -15,
    kGravnikInvalidResult = -12,
    kGravnikFailure = -10,
    kGravnikHostSharedMemoryError = -8,
    kGravnikSharedMemoryError = -7,
    kGravnikCrash = -5,
    kGravnikLaunchTimeout = -4,
    kGravnikExecTimeout = -2,
    kGravnikNotStarted = 0,
    kGravnikStarted = 1,
    kGravnikComplete = 2,
};

// How far the probe's test body has come; it enters 1, 4, 2, 3, 6, 7 in this order.
enum GravnikTestPhase : std::uint32_t {
    kGravnikPhaseNotStarted = 0,
    kGravnikPhaseKSMInitialize = 1,
    kGravnikPhaseTestDXDisplay = 2,
    kGravnikPhaseTestGLDisplay = 3,
    kGravnikPhaseTestGPUComputation = 4,
    kGravnikPhaseTestGPUPerformance = 5,
    kGravnikPhaseKSMTerminate = 6,
    kGravnikPhaseFinished = 7,
};

#pragma pack(push, 4)

// One entry of a device record; the fields are the probe tool's.
struct GravnikDeviceEntry {
    std::uint8_t name[128];
    std::uint32_t value;
    std::uint8_t reserved[16];
    std::int32_t index; // -1 in a fresh in-process record
};

// One device's record; the fields are the probe tool's, neither host nor test body reads them.
struct GravnikDeviceRecord {
    std::uint32_t field0;
    std::uint32_t field1; // 5 in a fresh in-process record
    std::uint32_t field2; // 7 in a fresh in-process record
    char text[256];
    std::uint8_t reserved0[48];
    std::uint32_t field316;
    GravnikDeviceEntry entries[256];
    std::uint8_t reserved1[8];
    std::uint32_t field39240;
};

// The record the probe host shares with the probe tool (a named mapping of kGravnikRunDataSize
// bytes) while a child run goes on. The host writes the header before the child starts; after
// that the tool writes status, and the test body writes phase and finally result. The other
// process reads them without locks, so phase and result go through the release/acquire
// accessors: whoever sees phase Finished also sees the result stored before it.
struct GravnikRunData {
    std::uint64_t size;
    std::uint64_t version;
    std::int32_t status;
    std::uint32_t result;
    std::uint32_t reserved24;
    std::uint8_t reserved28[8];
    std::uint32_t phase;
    GravnikDeviceRecord devices[16];

    std::int32_t LoadStatus() const { return __atomic_load_n(&status, __ATOMIC_ACQUIRE); }
    void StoreStatus(std::int32_t value) { __atomic_store_n(&status, value, __ATOMIC_RELEASE); }
    std::uint32_t LoadResult() const { return __atomic_load_n(&result, __ATOMIC_ACQUIRE); }
    void StoreResult(std::uint32_t value) { __atomic_store_n(&result, value, __ATOMIC_RELEASE); }
    std::uint32_t LoadPhase() const { return __atomic_load_n(&phase, __ATOMIC_ACQUIRE); }
    void StorePhase(std::uint32_t value) { __atomic_store_n(&phase, value, __ATOMIC_RELEASE); }
};

#pragma pack(pop)

constexpr std::uint64_t kGravnikRunDataSize = 627944;
constexpr std::uint64_t kGravnikRunDataVersion = 5;

static_assert(sizeof(GravnikDeviceEntry) == 152, "device entry layout");
static_assert(offsetof(GravnikDeviceEntry, value) == 128 && offsetof(GravnikDeviceEntry, index) == 148,
              "device entry layout");
static_assert(sizeof(GravnikDeviceRecord) == 39244, "device record layout");
static_assert(offsetof(GravnikDeviceRecord, text) == 12 && offsetof(GravnikDeviceRecord, field316) == 316 &&
                  offsetof(GravnikDeviceRecord, entries) == 320 && offsetof(GravnikDeviceRecord, reserved1) == 39232 &&
                  offsetof(GravnikDeviceRecord, field39240) == 39240,
              "device record layout");
static_assert(sizeof(GravnikRunData) == kGravnikRunDataSize, "run record layout");
static_assert(offsetof(GravnikRunData, version) == 8 && offsetof(GravnikRunData, status) == 16 &&
                  offsetof(GravnikRunData, result) == 20 && offsetof(GravnikRunData, reserved24) == 24 &&
                  offsetof(GravnikRunData, phase) == 36 && offsetof(GravnikRunData, devices) == 40 &&
                  offsetof(GravnikRunData, devices[15]) == 588700,
              "run record layout");

} // namespace VTL
