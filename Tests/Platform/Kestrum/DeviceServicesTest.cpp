// Exclusive access, the memory-purge registry, the executor and the kernel interface of devices.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <ostream>
#include <thread>
#include <vector>

#include "Kestrum/Kestrum.h"
#include "Kestrum/TestControls.h"
#include "qivcore/threads.h"

namespace {

using namespace std::chrono_literals;

// The name labels the case both in failure messages and in the test's name, so it must be unique
// and hold only letters, digits and underscores, as GoogleTest requires.
struct FrameworkCase {
    KSM::DeviceFramework framework;
    const char* name;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FrameworkCase; otherwise failures would print the raw bytes.
void PrintTo(const FrameworkCase& c, std::ostream* os)
{
    *os << c.name;
}

// Every kind of device shares these services, with or without a native context.
class DeviceServices : public ::testing::TestWithParam<FrameworkCase> {
protected:
    void SetUp() override
    {
        // Whether the device is initialized is deliberately not asked, since these services must
        // also work without a native context.
        device_ = KSM::testing::CreateTestDevice(GetParam().framework);
        ASSERT_TRUE(device_);
    }
    std::shared_ptr<KSM::Device> device_;
};

INSTANTIATE_TEST_SUITE_P(Kestrum, DeviceServices,
                         ::testing::Values(FrameworkCase{KSM::DeviceFramework::OpenCL, "OpenCL"},
                                           FrameworkCase{KSM::DeviceFramework::DirectX, "DirectX"},
                                           FrameworkCase{KSM::DeviceFramework::CUDA, "CUDAWithoutDriver"}),
                         [](const ::testing::TestParamInfo<FrameworkCase>& info) { return std::string(info.param.name); });

TEST_P(DeviceServices, ExclusiveAccessIsReentrantOnItsThread)
{
    device_->AcquireExclusiveAccess("Outer");
    device_->AcquireExclusiveAccess("Inner");
    // The depth counts nested acquires, while the label stays that of the outermost one and
    // becomes empty only when the depth is back at 0.
    EXPECT_EQ(KSM::testing::GetExclusiveAccessDepth(*device_), 2);
    EXPECT_EQ(KSM::testing::GetExclusiveAccessLabel(*device_), "Outer");
    device_->ReleaseExclusiveAccess();
    EXPECT_EQ(KSM::testing::GetExclusiveAccessDepth(*device_), 1);
    device_->ReleaseExclusiveAccess();
    EXPECT_EQ(KSM::testing::GetExclusiveAccessDepth(*device_), 0);
    EXPECT_EQ(KSM::testing::GetExclusiveAccessLabel(*device_), "");
}

TEST_P(DeviceServices, ExclusiveAccessBlocksAnotherThreadUntilFullyReleased)
{
    device_->AcquireExclusiveAccess("Holder");
    // The second acquire makes the depth 2, so the first release below leaves 1 and must not let
    // the waiter in.
    device_->AcquireExclusiveAccess("Holder again");
    std::atomic<bool> acquired{false};
    // The flag is set only once the acquire has returned, so it tells whether the thread is still
    // blocked.
    std::thread other([&] {
        device_->AcquireExclusiveAccess("Waiter");
        acquired = true;
        device_->ReleaseExclusiveAccess();
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(acquired);
    device_->ReleaseExclusiveAccess();
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(acquired) << "one release of two must keep the access";
    device_->ReleaseExclusiveAccess();
    // The join comes before the last checks, so the waiter's own acquire and release are over when
    // the depth is read as 0.
    other.join();
    EXPECT_TRUE(acquired);
    EXPECT_EQ(KSM::testing::GetExclusiveAccessDepth(*device_), 0);
}

// A release counts only on the thread that holds the access; from another thread it changes
// neither depth nor label.
TEST_P(DeviceServices, ReleaseFromAnotherThreadDoesNotFreeTheHolder)
{
    device_->AcquireExclusiveAccess("Holder");
    // Joined at once, so the foreign release is finished before the depth is read.
    std::thread([&] { device_->ReleaseExclusiveAccess(); }).join();
    EXPECT_EQ(KSM::testing::GetExclusiveAccessDepth(*device_), 1);
    EXPECT_EQ(KSM::testing::GetExclusiveAccessLabel(*device_), "Holder");
    device_->ReleaseExclusiveAccess();
}

// The two callbacks record the amount they are asked for and report different amounts freed, so
// the sums show which of them ran.
TEST_P(DeviceServices, PurgeCallbacksAreCalledUntilUnregistered)
{
    std::vector<std::uint64_t> askedA, askedB;
    const std::uint32_t a = device_->RegisterMemoryPurgeCallback([&](std::uint64_t bytes) {
        askedA.push_back(bytes);
        return std::uint64_t(100);
    });
    const std::uint32_t b = device_->RegisterMemoryPurgeCallback([&](std::uint64_t bytes) {
        askedB.push_back(bytes);
        return std::uint64_t(50);
    });
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(KSM::testing::GetMemoryPurgeCallbackCount(*device_), 2u);
    // This call asks every callback for the full amount and adds up the answers, 100 + 50 = 150;
    // it does not lower the request as PurgeMemory does.
    EXPECT_EQ(KSM::testing::CallMemoryPurgeCallbacks(*device_, 1000), 150u);
    EXPECT_EQ(askedA, std::vector<std::uint64_t>{1000});
    EXPECT_EQ(askedB, std::vector<std::uint64_t>{1000});

    device_->UnregisterMemoryPurgeCallback(a, 0);
    EXPECT_EQ(KSM::testing::GetMemoryPurgeCallbackCount(*device_), 1u);
    EXPECT_EQ(KSM::testing::CallMemoryPurgeCallbacks(*device_, 10), 50u);
    // Still the single request from before: the removed callback was not asked for the 10 bytes.
    EXPECT_EQ(askedA.size(), 1u);
    device_->UnregisterMemoryPurgeCallback(a, 0); // unknown id: nothing happens
    device_->UnregisterMemoryPurgeCallback(b, 0);
    EXPECT_EQ(KSM::testing::GetMemoryPurgeCallbackCount(*device_), 0u);
    EXPECT_EQ(KSM::testing::CallMemoryPurgeCallbacks(*device_, 10), 0u);
}

// PurgeMemory(100) asks the first callback for 100 and gets 60, asks the second for the remaining
// 40 and gets all of it. Nothing is missing then, so the third is not called.
TEST_P(DeviceServices, PurgeAsksCallbacksInOrderUntilEnoughIsFreed)
{
    std::vector<int> called;
    device_->RegisterMemoryPurgeCallback([&](std::uint64_t bytes) {
        called.push_back(1);
        // Frees what is asked for, but at most 60.
        return bytes >= 60 ? std::uint64_t(60) : bytes;
    });
    device_->RegisterMemoryPurgeCallback([&](std::uint64_t bytes) {
        called.push_back(2);
        return bytes; // asked only for what is still missing
    });
    device_->RegisterMemoryPurgeCallback([&](std::uint64_t) {
        called.push_back(3);
        return std::uint64_t(1);
    });
    EXPECT_EQ(device_->PurgeMemory(100), 100u);
    EXPECT_EQ(called, (std::vector<int>{1, 2}));
}

// The registry has to allow a change from inside a callback: a plain lock held during the call
// would deadlock, and a bare loop over the list could lose its place.
TEST_P(DeviceServices, CallbackMayUnregisterItselfWhileCalled)
{
    // Declared first and captured by reference, because the callback needs an id that is known
    // only after the registration returns.
    std::uint32_t id = 0;
    id = device_->RegisterMemoryPurgeCallback([&](std::uint64_t) {
        device_->UnregisterMemoryPurgeCallback(id, 0);
        return std::uint64_t(1);
    });
    auto call = std::async(std::launch::async, [&] { return KSM::testing::CallMemoryPurgeCallbacks(*device_, 1); });
    // The bounded wait comes before get(), which would block for as long as the call itself does.
    ASSERT_EQ(call.wait_for(5s), std::future_status::ready);
    // The amount freed still counts although the callback removed its own registration before
    // returning it.
    EXPECT_EQ(call.get(), 1u);
    EXPECT_EQ(KSM::testing::GetMemoryPurgeCallbackCount(*device_), 0u);
}

TEST_P(DeviceServices, KeepsTheExecutorItWasGiven)
{
    EXPECT_FALSE(KSM::testing::GetExecutor(*device_));
    auto executor = qivcore::threads::CreateAsyncThreadedExecutor("KestrumTestExecutor", 1,
                                                                  qivcore::threads::ThreadPriority(3));
    device_->SetExecutor(executor);
    // Compared as pointers: the device must hold the very executor it was given, not another one
    // made like it.
    EXPECT_EQ(KSM::testing::GetExecutor(*device_), executor);
    device_->SetExecutor(nullptr);
    EXPECT_FALSE(KSM::testing::GetExecutor(*device_));
    // Stopped only after the device has let go of it, so the device never holds a stopped
    // executor. Ending it is left to the test.
    executor->Stop();
    executor->Wait();
}

// The checkerboard kernel the display library draws behind frames with alpha.
class KestrumTransparencyGridKernel : public ::testing::Test {
protected:
    void SetUp() override
    {
        device_ = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
        ASSERT_TRUE(device_->IsInitialized());
        // The queue and the kernel below belong to the device's present context; both must be
        // fetched again after that context is rebuilt.
        queue_ = static_cast<cl_command_queue>(device_->GetComputeStream()->GetNativeHandle());
        kernel_ = KSM::LoadKernel(device_, "TransparencyGrid", "TransparencyGridKernel");
        ASSERT_NE(kernel_, nullptr);
    }

    // Runs the kernel over a width x height area of a buffer whose rows are pitch pixels long
    // and returns the buffer's floats (the 16-bit form converted).
    std::vector<float> Run(bool isFloat, int width, int height, int pitch, int cell, KSM::Dim3 local)
    {
        const size_t channelBytes = isFloat ? 4 : 2;
        // Four channels per pixel, with rows counted by pitch and not by width: 32 x 20 pixels
        // take 10240 bytes as floats and 5120 in the 16-bit form.
        const size_t bytes = size_t(pitch) * height * 4 * channelBytes;
        cl_int error = CL_SUCCESS;
        cl_mem buffer = clCreateBuffer(device_->GetOpenCLContext(), CL_MEM_READ_WRITE, bytes, nullptr, &error);
        EXPECT_EQ(error, CL_SUCCESS);
        // The kernel writes an alpha of 1, so after this fill an alpha of 0 marks a pixel it never
        // touched.
        const cl_uchar zero = 0;
        clEnqueueFillBuffer(queue_, buffer, &zero, 1, 0, bytes, 0, nullptr, nullptr);

        auto arguments = device_->CreateKernelArguments(kernel_);
        // Arguments are matched by position, so this order, after the buffer, must be the order of
        // the kernel's parameters.
        const int values[] = {pitch, isFloat ? 1 : 0, width, height, cell};
        // The address of the handle is passed, not the handle; 8 is the size of a cl_mem in a
        // 64-bit build.
        EXPECT_GE(arguments->AddValue(&buffer, 8, 8), 0);
        for (int value : values)
            EXPECT_GE(arguments->AddValue(&value, 4, 4), 0);
        EXPECT_EQ(arguments->Finish(), 0);
        // Rounded up to whole groups: 30 x 20 with groups of 16 x 16 gives 2 x 2 groups, or 32 x
        // 32 work items. The kernel itself must therefore skip items beyond the width and height,
        // or it would write into the padding and past the last row.
        const KSM::Dim3 groups{(width + local.x - 1) / local.x, (height + local.y - 1) / local.y, 1};
        EXPECT_GE(device_->LaunchKernel(kernel_, *arguments, groups, local), 0);

        std::vector<unsigned char> raw(bytes);
        // The blocking read returns only once the bytes are in raw, so the buffer can be released
        // right after it.
        EXPECT_EQ(clEnqueueReadBuffer(queue_, buffer, CL_TRUE, 0, bytes, raw.data(), 0, nullptr, nullptr), CL_SUCCESS);
        clReleaseMemObject(buffer);
        std::vector<float> result(bytes / channelBytes);
        for (size_t i = 0; i < result.size(); ++i) {
            if (isFloat) {
                std::memcpy(&result[i], &raw[i * 4], 4);
            } else {
                cl_half half;
                std::memcpy(&half, &raw[i * 2], 2);
                result[i] = HalfToFloat(half);
            }
        }
        return result;
    }

    // A normal value is (mantissa + 1024) * 2^(exponent - 25), where 25 is the bias of 15 plus 10
    // mantissa bits: 0x3C00 has exponent 15 and mantissa 0, giving 1024 * 2^-10 = 1. Exponent 0
    // has no implied bit. Exponent 31 gets no special case, so this is for finite values, here 0
    // to 1.
    static float HalfToFloat(cl_half h)
    {
        const int exponent = (h >> 10) & 0x1F;
        const int mantissa = h & 0x3FF;
        const float sign = (h & 0x8000) ? -1.0f : 1.0f;
        if (exponent == 0)
            return sign * std::ldexp(float(mantissa), -24);
        return sign * std::ldexp(float(mantissa | 0x400), exponent - 25);
    }

    std::shared_ptr<KSM::Device> device_;
    cl_command_queue queue_ = nullptr;
    KSM::KernelHandle kernel_ = nullptr;
};

TEST_F(KestrumTransparencyGridKernel, FillsSquareCellsAndLeavesRowPaddingAlone)
{
    const float grey = 204.0f / 255.0f;
    for (bool isFloat : {true, false}) {
        SCOPED_TRACE(isFloat ? "32-bit" : "16-bit");
        // The width is no multiple of the cell or the group and ends two pixels before the pitch,
        // so cut cells, partly used groups and row padding are all covered.
        const int width = 30, height = 20, pitch = 32, cell = 8;
        const auto pixels = Run(isFloat, width, height, pitch, cell, KSM::Dim3{16, 16, 1});
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < pitch; ++x) {
                // Rows step by the pitch: pixel (8, 1) starts at (32 + 8) * 4 = 160.
                const float* p = &pixels[(size_t(y) * pitch + x) * 4];
                if (x >= width) {
                    ASSERT_EQ(p[3], 0.0f) << x << "," << y; // beyond the width: untouched
                    continue;
                }
                // Cells alternate in both directions: (8, 0) gives 1 + 0, odd and grey; (8, 8)
                // gives 1 + 1, even and white.
                const float expected = ((x / cell + y / cell) % 2) ? grey : 1.0f;
                // Halves between 0.5 and 1 lie about 0.0005 apart, so grey is rounded in the
                // 16-bit form. The value 1 is exact in both, which lets alpha be compared without
                // a tolerance.
                ASSERT_NEAR(p[0], expected, 1e-3) << x << "," << y;
                ASSERT_NEAR(p[1], expected, 1e-3);
                ASSERT_NEAR(p[2], expected, 1e-3);
                ASSERT_EQ(p[3], 1.0f);
            }
        }
    }
}

TEST_F(KestrumTransparencyGridKernel, RunsWithTheLocalSizesOfEveryVendor)
{
    // The 12 x 5 area fits none of the larger shapes: 64 x 1 runs one group per row with 52 items
    // past the width, and 16 x 16 one group for the whole area.
    for (KSM::Dim3 local : {KSM::Dim3{64, 1, 1}, KSM::Dim3{16, 16, 1}, KSM::Dim3{1, 1, 1}}) {
        const auto pixels = Run(true, 12, 5, 12, 4, local);
        EXPECT_EQ(pixels[0], 1.0f);
        EXPECT_NEAR(pixels[4 * 4], 204.0f / 255.0f, 1e-6); // x = 4: the second cell
    }
}

TEST_F(KestrumTransparencyGridKernel, SameKernelComesBackUntilTheContextIsRebuilt)
{
    EXPECT_EQ(KSM::LoadKernel(device_, "TransparencyGrid", "TransparencyGridKernel"), kernel_);
    // Taken before the rebuild, as the device object stays the same and the changed identity is
    // what tells the two contexts apart.
    const std::uint64_t identity = device_->GetIdentity();
    ASSERT_TRUE(KSM::testing::RebuildNativeContext(*device_));
    EXPECT_NE(device_->GetIdentity(), identity);

    // The old kernel is refused, not followed; a new load works on the new context.
    auto arguments = device_->CreateKernelArguments(kernel_);
    // An argument list can still be made for the old kernel; the refusal comes at the launch.
    ASSERT_TRUE(arguments);
    EXPECT_LT(device_->LaunchKernel(kernel_, *arguments, KSM::Dim3{}, KSM::Dim3{}), 0);
    // Run uses both members, so the queue and the kernel are replaced together before it is
    // called.
    queue_ = static_cast<cl_command_queue>(device_->GetComputeStream()->GetNativeHandle());
    kernel_ = KSM::LoadKernel(device_, "TransparencyGrid", "TransparencyGridKernel");
    ASSERT_NE(kernel_, nullptr);
    EXPECT_EQ(Run(true, 4, 4, 4, 2, KSM::Dim3{4, 4, 1})[0], 1.0f);
}

TEST_F(KestrumTransparencyGridKernel, ArgumentListsAreCheckedBeforeLaunch)
{
    const int value = 1;
    cl_mem none = nullptr;

    // One argument of the kernel's six: Finish reports the shortage, and a launch that ignores
    // that result is refused too.
    auto tooFew = device_->CreateKernelArguments(kernel_);
    tooFew->AddValue(&none, 8, 8);
    EXPECT_LT(tooFew->Finish(), 0);
    EXPECT_LT(device_->LaunchKernel(kernel_, *tooFew, KSM::Dim3{}, KSM::Dim3{}), 0);

    auto unfinished = device_->CreateKernelArguments(kernel_);
    EXPECT_LT(device_->LaunchKernel(kernel_, *unfinished, KSM::Dim3{}, KSM::Dim3{}), 0);

    auto badValue = device_->CreateKernelArguments(kernel_);
    EXPECT_LT(badValue->AddValue(&value, 4, 3), 0); // alignment not a power of two
    EXPECT_LT(badValue->AddValue(nullptr, 4, 4), 0);

    auto closed = device_->CreateKernelArguments(kernel_);
    // Six values are enough for Finish even though the first parameter is a buffer: it accepts the
    // list by count and does not match the sizes to the kernel. The list is never launched.
    for (int i = 0; i < 6; ++i)
        closed->AddValue(&value, 4, 4);
    EXPECT_EQ(closed->Finish(), 0);
    EXPECT_LT(closed->AddValue(&value, 4, 4), 0); // nothing may be added after Finish
}

TEST_F(KestrumTransparencyGridKernel, KernelsBelongToTheirDevice)
{
    auto other = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
    EXPECT_FALSE(other->CreateKernelArguments(kernel_));
    // Made by the kernel's own device, since the other one gives no list for it.
    auto arguments = device_->CreateKernelArguments(kernel_);
    EXPECT_LT(other->LaunchKernel(kernel_, *arguments, KSM::Dim3{}, KSM::Dim3{}), 0);
    // An unknown kernel, an unknown program and a missing device all end in a null handle, so
    // callers have one result to test for.
    EXPECT_EQ(KSM::LoadKernel(device_, "TransparencyGrid", "NoSuchKernel"), nullptr);
    EXPECT_EQ(KSM::LoadKernel(device_, "NoSuchProgram", "TransparencyGridKernel"), nullptr);
    EXPECT_EQ(KSM::LoadKernel(nullptr, "TransparencyGrid", "TransparencyGridKernel"), nullptr);
}

TEST(KestrumKernels, ProgramThatDoesNotBuildGivesNoKernel)
{
    auto device = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
    // The missing value after the equals sign is a syntax error, so the build must fail. The
    // program is registered by name and without a device, hence a name of its own.
    KSM::testing::AddOpenCLProgram("KestrumTestBroken", "__kernel void Broken(__global int* p) { p[0] = ; }");
    EXPECT_EQ(KSM::LoadKernel(device, "KestrumTestBroken", "Broken"), nullptr);
    // The DirectX devices have no compute programs here.
    auto directX = KSM::testing::CreateTestDevice(KSM::DeviceFramework::DirectX);
    // The same names load on an OpenCL device, so the null here comes from the framework and not
    // from a wrong name.
    EXPECT_EQ(KSM::LoadKernel(directX, "TransparencyGrid", "TransparencyGridKernel"), nullptr);
}

} // namespace
