#pragma once
// Kernels and argument lists, shared by the framework modules.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Kestrum/Kestrum.h"

namespace KSM {

class DeviceBase;

struct Kernel {
    DeviceBase* owner = nullptr;
    // The owner's identity when the kernel was built; a rebuilt context leaves the kernel dead.
    std::uint64_t identity = 0;
    std::string program;
    std::string name;
    unsigned argumentCount = 0;
    void* nativeKernel = nullptr;  // cl_kernel
    void* nativeProgram = nullptr; // cl_program
    // Setting arguments and queueing is one step per kernel object.
    std::mutex launchMutex;
};

class ArgumentList final : public KernelArguments {
public:
    struct Argument {
        bool isBuffer = false;
        std::vector<unsigned char> bytes;
    };

    explicit ArgumentList(Kernel* kernel) : kernel_(kernel) {}

    int AddBuffer(void* buffer) override;
    int AddValue(const void* data, std::size_t size, std::size_t alignment) override;
    int Finish() override;

    Kernel* GetKernel() const { return kernel_; }
    bool IsReady() const { return finished_ && !failed_; }
    const std::vector<Argument>& GetArguments() const { return arguments_; }

private:
    int Add(Argument argument);

    Kernel* kernel_;
    std::vector<Argument> arguments_;
    bool finished_ = false;
    bool failed_ = false;
};

// Failures of argument lists and launches that no framework reports itself.
constexpr int kKernelErrorInvalidKernel = -48;    // the kernel is not this device's, or is dead
constexpr int kKernelErrorInvalidArguments = -52; // wrong count, a failed list, a bad value
constexpr int kKernelErrorNoContext = -1;         // the device has no native context

} // namespace KSM
