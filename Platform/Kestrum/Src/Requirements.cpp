// The requirements a device must meet to be used, with their test overrides.
#include <mutex>
#include <optional>

#include "DeviceBase.h"

namespace KSM {
namespace {

// A minimum of 0 stands for a fact the framework's module does not learn of its devices.
struct Minimums {
    // Compared with >=, so a driver that reports exactly the minimum passes, and 0.0 lets through
    // any non-negative version.
    double driverVersion;
    double computeCapability; // the library's programs need OpenCL 1.2 and Direct3D feature level 11.0
    // In bytes, as GetTotalVideoMemory is compared with it directly; 256 * kMiB is 268435456.
    std::uint64_t memory;
    std::uint32_t computeUnits;
};

// Frameworks without a case of their own get zero minimums, so for them the tests that still
// decide are initialisation and, when asked for, the device count.
Minimums MinimumsOf(DeviceFramework framework)
{
    constexpr std::uint64_t kMiB = 1024 * 1024;
    switch (framework) {
        case DeviceFramework::OpenCL: return {1.0, 1.2, 256 * kMiB, 1};
        case DeviceFramework::CUDA: return {0.0, 0.0, 256 * kMiB, 0};
        case DeviceFramework::DirectX: return {0.0, 11.0, 0, 0};
        default: return {0.0, 0.0, 0, 0};
    }
}

// Only the first devices of a framework have room in the per-device caches of the library's users.
constexpr int kMaxDevicesPerFramework = 4;

// One slot for each of the six Requirement enumerators, indexed by the enumerator's value, so a
// new enumerator needs a larger array. An empty slot means that the real test runs.
struct Overrides {
    std::mutex mutex;
    std::optional<bool> values[6];
};

// Allocated once and not deleted, so the overrides stay usable while other static objects are
// destroyed at exit.
Overrides& TheOverrides()
{
    static Overrides* overrides = new Overrides;
    return *overrides;
}

// Returns a copy, so the mutex is free again before a test runs. Meets relies on this: the test of
// MeetsAllRequirements calls Meets again, and the mutex is not recursive.
std::optional<bool> OverrideOf(testing::Requirement requirement)
{
    std::lock_guard<std::mutex> lock(TheOverrides().mutex);
    return TheOverrides().values[static_cast<int>(requirement)];
}

template <typename Test>
bool Meets(testing::Requirement requirement, const std::shared_ptr<Device>& device, Test test)
{
    // The condition asks whether an override is present, not what it says, so an override of false
    // is returned as well. It also answers for a null device, which otherwise fails every
    // requirement.
    if (auto value = OverrideOf(requirement))
        return *value;
    return device && test(*device, MinimumsOf(device->GetFramework()));
}

} // namespace

bool MeetsMinimumDriverRequirements(const std::shared_ptr<Device>& device)
{
    return Meets(testing::Requirement::Driver, device,
                 [](const Device& d, const Minimums& m) { return d.GetDriverVersion() >= m.driverVersion; });
}

bool MeetsMinimumComputeCapability(const std::shared_ptr<Device>& device)
{
    return Meets(testing::Requirement::ComputeCapability, device,
                 [](const Device& d, const Minimums& m) { return d.GetComputeCapability() >= m.computeCapability; });
}

bool MeetsMinimumMemoryRequirements(const std::shared_ptr<Device>& device)
{
    return Meets(testing::Requirement::Memory, device,
                 [](const Device& d, const Minimums& m) { return d.GetTotalVideoMemory() >= m.memory; });
}

bool MeetsMinimumComputeUnitRequirements(const std::shared_ptr<Device>& device)
{
    return Meets(testing::Requirement::ComputeUnits, device,
                 [](const Device& d, const Minimums& m) { return d.GetComputeUnitCount() >= m.computeUnits; });
}

// Indices count from 0 here, so 0 to 3 pass and 4 is the first to fail.
bool MeetsDeviceCount(const std::shared_ptr<Device>& device)
{
    return Meets(testing::Requirement::DeviceCount, device,
                 [](const Device& d, const Minimums&) { return d.GetIndex() < kMaxDevicesPerFramework; });
}

// An override of All decides alone. Without one, each part goes through its own function, so
// single overrides still count. IsInitialized comes first and has no override of its own, so an
// uninitialised device fails whatever the single overrides say.
bool MeetsAllRequirements(const std::shared_ptr<Device>& device, bool checkDeviceCount)
{
    return Meets(testing::Requirement::All, device, [&](const Device& d, const Minimums&) {
        return d.IsInitialized() && MeetsMinimumDriverRequirements(device) && MeetsMinimumComputeCapability(device) &&
               MeetsMinimumMemoryRequirements(device) && MeetsMinimumComputeUnitRequirements(device) &&
               (!checkDeviceCount || MeetsDeviceCount(device));
    });
}

namespace testing {

void SetRequirementOverride(Requirement requirement, std::optional<bool> meets)
{
    std::lock_guard<std::mutex> lock(TheOverrides().mutex);
    TheOverrides().values[static_cast<int>(requirement)] = meets;
}

} // namespace testing
} // namespace KSM
