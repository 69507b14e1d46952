#pragma once

namespace KSM {

enum class DeviceFramework : int { CUDA = 0, OpenCL = 1, Metal = 2, Vulkan = 3, DirectX = 4 };
enum class KernelLoadAction : int {};

bool Initialize(bool cuda, bool openCL, bool metal, bool vulkan, bool directXCompute,
                KernelLoadAction kernelLoadAction, void* reserved1, void* reserved2, void* reserved3);
void Terminate();

} // namespace KSM
