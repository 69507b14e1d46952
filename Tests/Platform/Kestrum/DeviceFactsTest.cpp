// What devices report of themselves, the requirement tests, and the library's small services:
// the exclusive-access history, error names and scope objects.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <sstream>
#include <thread>

#include "DeviceBuffers.h"

namespace {

using namespace std::chrono_literals;
using KSM::testing::DeviceFactsOverride;
using KSM::testing::Requirement;

using DeviceFactsTest = kestrumtest::OpenCLDeviceTest;

// The zeroed array and the one byte held back keep the text terminated whatever the driver writes.
// The query's error code is dropped here, so callers that compare two texts need their own check
// against empty ones.
std::string DeviceText(cl_device_id device, cl_device_info what)
{
    char text[4096] = {};
    clGetDeviceInfo(device, what, sizeof(text) - 1, text, nullptr);
    return text;
}

TEST_F(DeviceFactsTest, OpenCLDeviceReportsWhatOpenCLSaysOfIt)
{
    // The native handle is the cl_device_id itself, so the expected values come straight from the
    // driver and not through the device's own getters.
    auto id = static_cast<cl_device_id>(device_->GetNativeHandle());
    EXPECT_EQ(device_->GetName(), DeviceText(id, CL_DEVICE_NAME));
    std::set<std::string> extensions;
    std::istringstream words(DeviceText(id, CL_DEVICE_EXTENSIONS));
    for (std::string word; words >> word;)
        extensions.insert(word);
    // Two empty sets would compare equal, so this keeps the next check from passing when neither
    // side reported anything.
    EXPECT_FALSE(extensions.empty());
    EXPECT_EQ(device_->GetOpenCLExtensions(), extensions);
    cl_device_type type = 0;
    clGetDeviceInfo(id, CL_DEVICE_TYPE, sizeof(type), &type, nullptr);
    // The type is a bit field and may carry other bits, such as the default-device bit, so the CPU
    // bit is masked out instead of compared whole.
    EXPECT_EQ(device_->IsCPUDevice(), (type & CL_DEVICE_TYPE_CPU) != 0);
    cl_uint units = 0;
    clGetDeviceInfo(id, CL_DEVICE_MAX_COMPUTE_UNITS, sizeof(units), &units, nullptr);
    EXPECT_EQ(device_->GetComputeUnitCount(), units);
    size_t width = 0;
    clGetDeviceInfo(id, CL_DEVICE_IMAGE2D_MAX_WIDTH, sizeof(width), &width, nullptr);
    EXPECT_EQ(device_->GetMaxImageWidth(), width);
    // "OpenCL 1.2 ..." or later.
    EXPECT_GE(device_->GetComputeCapability(), 1.2);
    EXPECT_GT(device_->GetDriverVersion(), 0.0);
    // Nothing on this machine shares with OpenGL.
    EXPECT_FALSE(device_->HasOpenGLSharing());
    EXPECT_EQ(device_->GetOffscreenOpenGLContextHandle(), nullptr);
}

// A fact set in the override replaces the device's answer; a fact left unset still comes from the
// device.
TEST_F(DeviceFactsTest, OverridesReplaceFactsUntilCleared)
{
    // Read before the override goes in, since afterwards the getter answers with the replaced
    // name.
    const std::string ownName = device_->GetName();
    DeviceFactsOverride facts;
    facts.name = "Test GPU";
    facts.integrated = true;
    facts.platformVendor = KSM::DeviceVendor::Intel;
    facts.totalVideoMemory = 123;
    facts.maxImageHeight = 77;
    facts.openCLExtensions = std::set<std::string>{"cl_khr_gl_event"};
    const bool ownHalfFloat = device_->PrefersHalfFloatFrames();
    // The opposite of the device's own answer, so the check below cannot pass by coincidence on
    // either kind of device.
    facts.prefersHalfFloatFrames = !ownHalfFloat;
    KSM::testing::OverrideDeviceFacts(*device_, facts);
    EXPECT_EQ(device_->PrefersHalfFloatFrames(), !ownHalfFloat);
    EXPECT_EQ(device_->GetName(), "Test GPU");
    EXPECT_TRUE(device_->IsIntegrated());
    EXPECT_EQ(device_->GetPlatformVendor(), KSM::DeviceVendor::Intel);
    EXPECT_EQ(device_->GetTotalVideoMemory(), 123u);
    EXPECT_EQ(device_->GetMaxImageHeight(), 77u);
    EXPECT_EQ(device_->GetOpenCLExtensions().count("cl_khr_gl_event"), 1u);
    // An override replaces the whole previous one instead of adding to it, so an empty one brings
    // every fact back.
    KSM::testing::OverrideDeviceFacts(*device_, {});
    EXPECT_EQ(device_->GetName(), ownName);
    EXPECT_EQ(device_->PrefersHalfFloatFrames(), ownHalfFloat);

    // Two distinct addresses, so handles returned in the wrong order would show. They are only
    // compared here.
    int dc = 0, rc = 0;
    KSM::testing::SetOpenGLSharing(*device_, true, &dc, &rc);
    EXPECT_TRUE(device_->HasOpenGLSharing());
    EXPECT_EQ(device_->GetOffscreenOpenGLDeviceHandle(), &dc);
    EXPECT_EQ(device_->GetOffscreenOpenGLContextHandle(), &rc);
    KSM::testing::SetOpenGLSharing(*device_, false, nullptr, nullptr);
    EXPECT_FALSE(device_->HasOpenGLSharing());
}

// Each case after the first changes one fact and lists the four answers expected; the overall
// answer must be their logical AND.
TEST_F(DeviceFactsTest, RequirementsFollowTheDevicesFacts)
{
    constexpr std::uint64_t kMiB = 1024 * 1024;
    struct Case {
        const char* what;
        DeviceFactsOverride facts;
        bool driver, capability, memory, units;
    };
    // The flags start as false, so every case has to set all four, including those expected to
    // hold.
    std::vector<Case> cases(6);
    cases[0] = {"the device as it is", {}, true, true, true, true};
    cases[1].what = "no driver version";
    cases[1].facts.driverVersion = 0.0;
    cases[1].driver = false, cases[1].capability = cases[1].memory = cases[1].units = true;
    cases[2].what = "OpenCL 1.1";
    cases[2].facts.computeCapability = 1.1;
    cases[2].capability = false, cases[2].driver = cases[2].memory = cases[2].units = true;
    cases[3].what = "just too little memory";
    // The limit is inclusive: 268435455 bytes fail here and 268435456 pass in the next case.
    cases[3].facts.totalVideoMemory = 256 * kMiB - 1;
    cases[3].memory = false, cases[3].driver = cases[3].capability = cases[3].units = true;
    cases[4].what = "just enough memory";
    cases[4].facts.totalVideoMemory = 256 * kMiB;
    cases[4].driver = cases[4].capability = cases[4].memory = cases[4].units = true;
    cases[5].what = "no compute units";
    cases[5].facts.computeUnitCount = 0;
    cases[5].units = false, cases[5].driver = cases[5].capability = cases[5].memory = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This also undoes the case before: the OpenCL 1.1 case expects the driver test to pass
        // although the previous case set the driver version to 0.
        KSM::testing::OverrideDeviceFacts(*device_, c.facts);
        EXPECT_EQ(KSM::MeetsMinimumDriverRequirements(device_), c.driver);
        EXPECT_EQ(KSM::MeetsMinimumComputeCapability(device_), c.capability);
        EXPECT_EQ(KSM::MeetsMinimumMemoryRequirements(device_), c.memory);
        EXPECT_EQ(KSM::MeetsMinimumComputeUnitRequirements(device_), c.units);
        EXPECT_TRUE(KSM::MeetsDeviceCount(device_));
        EXPECT_EQ(KSM::MeetsAllRequirements(device_, true), c.driver && c.capability && c.memory && c.units);
    }
    // Without this the device would keep its zero compute units from the last case, and every
    // overall check below that expects true would fail.
    KSM::testing::OverrideDeviceFacts(*device_, {});

    // Each test can be made to answer either way; the overall test still asks the others.
    KSM::testing::SetRequirementOverride(Requirement::Memory, false);
    // The override is set without naming a device, so it has to be lifted again with nullopt or it
    // would reach later tests.
    EXPECT_FALSE(KSM::MeetsMinimumMemoryRequirements(device_));
    EXPECT_FALSE(KSM::MeetsAllRequirements(device_, false));
    KSM::testing::SetRequirementOverride(Requirement::Memory, std::nullopt);
    KSM::testing::SetRequirementOverride(Requirement::DeviceCount, false);
    // The second argument decides whether the device count takes part: with the count forced to
    // fail, true gives failure and false gives success.
    EXPECT_FALSE(KSM::MeetsAllRequirements(device_, true));
    EXPECT_TRUE(KSM::MeetsAllRequirements(device_, false));
    KSM::testing::SetRequirementOverride(Requirement::DeviceCount, std::nullopt);
    KSM::testing::SetRequirementOverride(Requirement::All, false);
    // This forces the overall answer alone, while each single requirement is still met.
    EXPECT_FALSE(KSM::MeetsAllRequirements(device_, true));
    KSM::testing::SetRequirementOverride(Requirement::All, std::nullopt);
    EXPECT_TRUE(KSM::MeetsAllRequirements(device_, true));

    EXPECT_FALSE(KSM::MeetsAllRequirements(nullptr, true));
    EXPECT_FALSE(KSM::MeetsAllRequirements(KSM::testing::CreateTestDevice(KSM::DeviceFramework::CUDA), true));
}

// The exclusive access needs no native context, so this runs without the OpenCL fixture and is not
// skipped where that device is missing.
TEST(KestrumExclusiveAccess, HistoryKeepsEveryLabelInOrderUpToItsLength)
{
    auto device = KSM::testing::CreateTestDevice(KSM::DeviceFramework::CUDA);
    device->AcquireExclusiveAccess("Draw");
    device->AcquireExclusiveAccess("Convert");
    device->ReleaseExclusiveAccess();
    device->ReleaseExclusiveAccess();
    // A null label is recorded as an empty string, and all threads write to one history. The join
    // puts this entry after the two above.
    std::thread([&] {
        device->AcquireExclusiveAccess(nullptr);
        device->ReleaseExclusiveAccess();
    }).join();
    EXPECT_EQ(KSM::testing::GetExclusiveAccessLabelHistory(*device), (std::vector<std::string>{"Draw", "Convert", ""}));

    KSM::testing::ClearExclusiveAccessLabelHistory(*device);
    for (int i = 0; i < 300; ++i) {
        // The temporary string dies at the end of this statement while the history is read after
        // the loop, so the label's text has to be copied.
        device->AcquireExclusiveAccess(std::to_string(i).c_str());
        device->ReleaseExclusiveAccess();
    }
    const auto history = KSM::testing::GetExclusiveAccessLabelHistory(*device);
    // Of 300 labels the newest 256 stay; 0 to 43 are dropped, so the first one left is 300 - 256 =
    // 44.
    ASSERT_EQ(history.size(), 256u);
    EXPECT_EQ(history.front(), "44");
    EXPECT_EQ(history.back(), "299");
}

// Covers core codes, one from the Direct3D 11 sharing extension and an unknown code, which falls
// back to a text with its number.
TEST(KestrumErrorStrings, OpenCLCodesByName)
{
    const std::pair<int, const char*> cases[] = {
        {0, "CL_SUCCESS"},
        {-4, "CL_MEM_OBJECT_ALLOCATION_FAILURE"},
        {-30, "CL_INVALID_VALUE"},
        {-1009, "CL_D3D11_RESOURCE_NOT_ACQUIRED_KHR"},
        {-9999, "OpenCL error -9999"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KSM::GetOpenCLErrorString(c.first), c.second);
}

TEST(KestrumScopes, D3D11ContextAccessIsExclusiveAndReentrant)
{
    // No object lives at these addresses, so the scope may use the pointer only as a key and must
    // not call through it.
    auto* device = reinterpret_cast<ID3D11Device*>(0x1000);
    auto* other = reinterpret_cast<ID3D11Device*>(0x2000);
    std::atomic<bool> entered{false};
    // Declared outside the block because the future of std::async waits in its destructor: inside,
    // it would wait for the task while the scopes the task needs were still held.
    std::future<void> waiter;
    {
        KSM::ScopedD3D11DeviceContextAccess outer(device);
        KSM::ScopedD3D11DeviceContextAccess inner(device);
        // The task lets go of the other device before it asks for the held one, so it never holds
        // both.
        waiter = std::async(std::launch::async, [&] {
            { KSM::ScopedD3D11DeviceContextAccess elsewhere(other); }
            KSM::ScopedD3D11DeviceContextAccess access(device);
            entered = true;
        });
        // A task that starts late leaves entered false as well, so a slow machine cannot make this
        // check fail.
        std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(entered.load());
    }
    waiter.get();
    EXPECT_TRUE(entered.load());
    KSM::ScopedD3D11DeviceContextAccess none(nullptr);
}

TEST_F(DeviceFactsTest, MappingMemoryNotSharedWithOpenGLFailsAndGivesNoEvent)
{
    void* buffer = Allocate(64);
    // Starts as a non-null value, so finding null afterwards proves that the scope wrote to it.
    cl_event event = reinterpret_cast<cl_event>(1);
    {
        KSM::ScopedMapOpenCLMemory scope(queue_, buffer, true, &event);
        EXPECT_NE(scope.GetResult(), 0);
    }
    EXPECT_EQ(event, nullptr);
    // A null buffer has its own error code, and the event pointer may be null when no event is
    // wanted.
    KSM::ScopedMapOpenCLMemory none(queue_, nullptr, false, nullptr);
    EXPECT_EQ(none.GetResult(), KSM::kErrorInvalidValue);
}

} // namespace
