// The display library binds the GPU foundation library on first call: this program links it the
// same way, so it links only if the header asks for nothing but functions.
#include "Kestrum/Kestrum.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

TEST(KestrumDelayLoad, BoundOnFirstCallAndDevicesWorkThroughIt)
{
    EXPECT_EQ(GetModuleHandleW(L"Kestrum.dll"), nullptr);
    EXPECT_TRUE(KSM::Detail::IsFrameworkSupported(KSM::DeviceFramework::OpenCL));
    EXPECT_NE(GetModuleHandleW(L"Kestrum.dll"), nullptr);

    ASSERT_TRUE(KSM::Initialize(false, true, false, false, true, KSM::KernelLoadAction(2), nullptr, nullptr, nullptr));
    auto device = KSM::Detail::GetPrimaryDevice(KSM::DeviceFramework::OpenCL);
    ASSERT_TRUE(device);
    EXPECT_EQ(KSM::Detail::GetDevice(0), device);
    EXPECT_GE(KSM::Detail::GetDeviceCount(), 2);
    device->AcquireExclusiveAccess("KestrumDelayLoad");
    const std::uint32_t id = device->RegisterMemoryPurgeCallback([](std::uint64_t) { return std::uint64_t(0); });
    device->UnregisterMemoryPurgeCallback(id, 0);
    device->ReleaseExclusiveAccess();
    EXPECT_NE(KSM::LoadKernel(device, "TransparencyGrid", "TransparencyGridKernel"), nullptr);
    EXPECT_FALSE(KSM::DirectXConfig::Instance()->IsDebugLayerEnabled());
    EXPECT_EQ(KSM::GetDirectXErrorString(0), "S_OK");
    EXPECT_EQ(KSM::GetCUDAErrorString(0), "CUDA_SUCCESS");
    device.reset();
    KSM::Terminate();
    EXPECT_FALSE(KSM::Detail::GetPrimaryDevice(KSM::DeviceFramework::OpenCL));
}

} // namespace
