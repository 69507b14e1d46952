// Start and stop of the library and its device list.
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "DeviceBase.h"
#include "Kestrum/TestControls.h"
#include "qivcore/debug.h"

namespace KSM {
namespace {

// Everything the library shares between threads apart from the debug layer flag. Hold mutex for
// any access to the other members.
struct LibraryState {
    std::mutex mutex;
    // Calls to Initialize not yet matched by Terminate; the device list is built on the step from
    // 0 to 1 and dropped on the step back to 0.
    int initializeCount = 0;
    std::optional<testing::InitializeArguments> lastArguments;
    // Indexed by the DeviceFramework value. An empty entry means no override, which differs from
    // an override of false.
    std::optional<bool> supportOverrides[5];
    // CUDA devices first, then OpenCL, then DirectX.
    std::vector<std::shared_ptr<DeviceBase>> devices;
    std::string initializationLog;
};

LibraryState& State()
{
    // Allocated once and never deleted, so the state stays valid for code that still runs during
    // static destruction at exit.
    static LibraryState* state = new LibraryState;
    return *state;
}

// Atomic instead of guarded by the mutex: device creation reads it while Initialize already holds
// that lock, and locking again would deadlock.
std::atomic<bool> g_debugLayerEnabled{false};

class DirectXConfigImpl final : public DirectXConfig {
public:
    bool IsDebugLayerEnabled() const override { return g_debugLayerEnabled.load(); }
};

} // namespace

bool Initialize(bool cuda, bool openCL, bool metal, bool vulkan, bool directXCompute, KernelLoadAction kernelLoadAction,
                void*, void*, void*)
{
    qivcore::debug::RecordLifecycleCall("KSM::Initialize");
    // Held through device creation as well, so nothing called from here may use a function that
    // takes this lock.
    std::lock_guard<std::mutex> lock(State().mutex);
    // Recorded on every call, even when the library is already running and the new arguments have
    // no other effect.
    State().lastArguments =
        testing::InitializeArguments{cuda, openCL, metal, vulkan, directXCompute, static_cast<int>(kernelLoadAction)};
    if (++State().initializeCount != 1)
        return true;
    std::string& log = State().initializationLog;
    log = "Kestrum initialization\n";
    // The device list is an argument, so it is created before this body runs, whether or not the
    // framework is available.
    auto append = [&log](const char* framework, bool available, std::vector<std::shared_ptr<DeviceBase>> devices) {
        if (!available) {
            log += std::string(framework) + ": not available\n";
            return;
        }
        log += std::string(framework) + ": " + std::to_string(devices.size()) + " device(s)\n";
        for (auto& device : devices) {
            // Shifting right by 20 turns bytes into whole megabytes, rounding down: 8589934592
            // becomes 8192.
            log += "  " + std::string(framework) + " device " + std::to_string(device->GetIndex()) + ": " +
                   device->GetName() + ", " + std::to_string(device->GetTotalVideoMemory() >> 20) + " MB\n";
            State().devices.push_back(std::move(device));
        }
    };
    // The order of these blocks fixes the order of the device list, and with it what each index
    // passed to GetDevice means.
    if (cuda)
        append("CUDA", IsCUDAAvailable(), CreateCUDADevices());
    if (openCL)
        append("OpenCL", IsOpenCLAvailable(), CreateOpenCLDevices());
    // No Metal or Vulkan devices exist on this platform.
    if (metal)
        append("Metal", false, {});
    if (vulkan)
        append("Vulkan", false, {});
    if (directXCompute)
        append("DirectX", IsDirectXAvailable(), CreateDirectXDevices());
    return true;
}

void Terminate()
{
    qivcore::debug::RecordLifecycleCall("KSM::Terminate");
    std::vector<std::shared_ptr<DeviceBase>> devices;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        // Surplus calls do nothing, and the count never drops below zero. After two calls to
        // Initialize only the second Terminate goes further.
        if (State().initializeCount == 0 || --State().initializeCount != 0)
            return;
        // Moved out under the lock but destroyed after it is released, because a device's
        // destructor may wait for its GPU. The log and the last arguments are kept.
        devices.swap(State().devices);
    }
    // Devices still held elsewhere live on until their last holder lets go.
    devices.clear();
}

std::string GetInitializationLog()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().initializationLog;
}

std::shared_ptr<DirectXConfig> DirectXConfig::Instance()
{
    static const std::shared_ptr<DirectXConfig> instance = std::make_shared<DirectXConfigImpl>();
    return instance;
}

bool DebugLayerRequested()
{
    return g_debugLayerEnabled.load();
}

namespace Detail {

bool IsFrameworkSupported(DeviceFramework framework)
{
    // As unsigned, a negative value turns into a large one, so a single comparison rejects both
    // ends of the range.
    const auto slot = static_cast<unsigned>(framework);
    if (slot < 5) {
        // Released before the availability checks below, which may be slow on their first call.
        std::lock_guard<std::mutex> lock(State().mutex);
        if (State().supportOverrides[slot])
            return *State().supportOverrides[slot];
    }
    switch (framework) {
        case DeviceFramework::CUDA: return IsCUDAAvailable();
        case DeviceFramework::OpenCL: return IsOpenCLAvailable();
        case DeviceFramework::DirectX: return IsDirectXAvailable();
        default: return false;
    }
}

std::shared_ptr<Device> GetPrimaryDevice(DeviceFramework framework)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    // Index 0 is per framework, so this finds the framework's first device, not the first in the
    // list.
    for (const auto& device : State().devices)
        if (device->GetFramework() == framework && device->GetIndex() == 0)
            return device;
    return {};
}

int GetDeviceCount()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    return static_cast<int>(State().devices.size());
}

std::shared_ptr<Device> GetDevice(int index)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    // Covers an empty list too: before Initialize or after the last Terminate every index gives an
    // empty pointer.
    if (index < 0 || index >= static_cast<int>(State().devices.size()))
        return {};
    return State().devices[static_cast<size_t>(index)];
}

} // namespace Detail

namespace testing {

void SetDebugLayerEnabled(bool enabled)
{
    g_debugLayerEnabled.store(enabled);
}

bool IsLibraryInitialized()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().initializeCount > 0;
}

std::optional<InitializeArguments> GetLastInitializeArguments()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().lastArguments;
}

void SetFrameworkSupportOverride(DeviceFramework framework, std::optional<bool> supported)
{
    const auto slot = static_cast<unsigned>(framework);
    if (slot >= 5)
        return;
    std::lock_guard<std::mutex> lock(State().mutex);
    // An empty optional removes the override and brings back the real availability check.
    State().supportOverrides[slot] = supported;
}

} // namespace testing
} // namespace KSM
