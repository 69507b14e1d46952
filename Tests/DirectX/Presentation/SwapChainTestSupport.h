#pragma once
// The swap-chain tests' set-up: the shared DirectX context (Wine's adapter, which names itself
// NVIDIA), a recording factory over the context's, and swap chains for popup windows.
#include "DirectX/Presentation/DirectXSwapChain.h"

#include "ContextTestSupport.h"
#include "PresentationTestSupport.h"
#include "RecordingDxgi.h"

#include <memory>

namespace VTLTest {

struct SwapChainOptions {
    bool tearingSupported = true;
    bool vsyncForced = false;
    bool forceUpdateWorkaround = false;
    DXGI_SCALING scaling = DXGI_SCALING_STRETCH;
    std::uint32_t bufferCount = 3;
};

class SwapChainTest : public DirectXContextTest {
protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<VTL::DirectXSwapChain> MakeSwapChain(HWND window, const SwapChainOptions& options = {});
    // A swap chain made and created (8-bit sRGB) for the window; empty when creation failed.
    std::unique_ptr<VTL::DirectXSwapChain> MakeCreatedSwapChain(HWND window, const SwapChainOptions& options = {});
    // Clears the current back buffer to the colour through a command list of the direct queue.
    VTL::ResultCode ClearCurrentBackBuffer(VTL::DirectXSwapChain& swapChain, const float colour[4]);
    // Runs the window's waiting messages, clears, then presents without vsync.
    VTL::ResultCode ClearAndPresent(VTL::DirectXSwapChain& swapChain, const float colour[4]);

    MainThreadScope mainThread;
    qivcore::classref::InterfaceRef<VTL::DirectXContext> context;
    Microsoft::WRL::ComPtr<RecordingFactory> factory;
    std::shared_ptr<VTL::DirectXCommandQueue> directQueue;
};

} // namespace VTLTest
