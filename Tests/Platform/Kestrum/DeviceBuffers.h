#pragma once
// Buffers of the OpenCL test device filled and read by the host, for tests of the data path.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Kestrum/Kestrum.h"
#include "Kestrum/TestControls.h"

namespace kestrumtest {

// The OpenCL device; the test is skipped on a machine without one.
class OpenCLDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        device_ = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
        if (!device_->IsInitialized())
            GTEST_SKIP() << "no OpenCL device";
        queue_ = static_cast<cl_command_queue>(device_->GetLauncher()->GetCommandQueue());
    }

    void TearDown() override
    {
        if (!device_ || !device_->IsInitialized())
            return;
        for (void* buffer : buffers_)
            device_->GetDeviceMemoryManager()->Free(buffer, nullptr);
        // Whatever a test made, it gave back.
        EXPECT_EQ(KSM::testing::GetDeviceMemoryCounts(*device_).buffers, 0u);
        EXPECT_EQ(KSM::testing::GetHostMemoryCounts(*device_).buffers, 0u);
    }

    // A device buffer holding the bytes; freed by TearDown.
    void* Upload(const std::vector<std::uint8_t>& bytes)
    {
        void* buffer = Allocate(bytes.size());
        EXPECT_EQ(clEnqueueWriteBuffer(queue_, static_cast<cl_mem>(buffer), CL_TRUE, 0, bytes.size(), bytes.data(), 0,
                                       nullptr, nullptr),
                  CL_SUCCESS);
        return buffer;
    }

    void* Allocate(std::size_t size)
    {
        void* buffer = device_->GetDeviceMemoryManager()->Allocate(size, 0, KSM::kAllocateZeroed);
        EXPECT_NE(buffer, nullptr);
        buffers_.push_back(buffer);
        return buffer;
    }

    // The buffer's first size bytes, once the work queued so far is done.
    std::vector<std::uint8_t> Read(void* buffer, std::size_t size)
    {
        std::vector<std::uint8_t> bytes(size);
        EXPECT_EQ(clEnqueueReadBuffer(queue_, static_cast<cl_mem>(buffer), CL_TRUE, 0, size, bytes.data(), 0, nullptr,
                                      nullptr),
                  CL_SUCCESS);
        return bytes;
    }

    std::shared_ptr<KSM::Device> device_;
    cl_command_queue queue_ = nullptr;
    std::vector<void*> buffers_;
};

template <typename T>
T At(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

template <typename T>
void Put(std::vector<std::uint8_t>& bytes, std::size_t offset, T value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

inline float HalfToFloat(std::uint16_t h)
{
    const int exponent = (h >> 10) & 31, mantissa = h & 1023;
    float value;
    if (exponent == 0)
        value = std::ldexp(float(mantissa), -24);
    else if (exponent == 31)
        value = mantissa ? NAN : INFINITY;
    else
        value = std::ldexp(float(mantissa + 1024), exponent - 25);
    return (h & 0x8000) ? -value : value;
}

// To the nearest half (ties away from zero), for values within the half range.
inline std::uint16_t FloatToHalf(float f)
{
    const std::uint16_t sign = std::signbit(f) ? 0x8000 : 0;
    f = std::fabs(f);
    if (f == 0.0f)
        return sign;
    int e = 0;
    const float m = std::frexp(f, &e);
    int exponent = e + 14;
    if (exponent <= 0)
        return sign | static_cast<std::uint16_t>(std::lround(f * 16777216.0f));
    long mantissa = std::lround(m * 2048.0f);
    if (mantissa == 2048) {
        mantissa = 1024;
        ++exponent;
    }
    if (exponent >= 31)
        return sign | 0x7C00;
    return sign | static_cast<std::uint16_t>(exponent << 10) | static_cast<std::uint16_t>(mantissa - 1024);
}

} // namespace kestrumtest
