/*
 * Builds what the swap chain tests share: a DirectX context, a recording factory wrapped around
 * its DXGI factory, and the direct queue. Swap chains made here get that factory, so tests can
 * observe and fail the DXGI calls underneath. Drawing goes through a command list of the same
 * queue, then Present. SetUp must have succeeded before the other helpers are used, and swap
 * chains have to be destroyed before TearDown.
 */
#include "SwapChainTestSupport.h"

#include "DirectX/Commands/DirectXCommandList.h"
#include "DirectX/Commands/DirectXCommandQueue.h"
#include "DirectX/Commands/DirectXTexture.h"

#include "Hoxa/TestControls.h"
#include "qivappsupport/TestControls.h"

namespace VTLTest {

void SwapChainTest::SetUp()
{
    DirectXContextTest::SetUp();
    context = VTL::DirectXContext::GetInstance(true);
    ASSERT_TRUE(context);
    // Attach takes over the reference that new created; assigning the pointer would add a second
    // one that nobody releases.
    factory.Attach(new RecordingFactory(context->GetDXGIFactory()));
    directQueue = context->GetCommandQueue(D3D12_COMMAND_LIST_TYPE_DIRECT);
    ASSERT_TRUE(directQueue);
}

void SwapChainTest::TearDown()
{
    directQueue.reset();
    factory.Reset();
    context = nullptr;
    // Application type and feature overrides are global, so a test that set them would otherwise
    // affect the next one.
    Hoxa::testing::ResetApplicationInfo();
    qivappsupport::testing::ResetFeatureOverrides();
    DirectXContextTest::TearDown();
}

std::unique_ptr<VTL::DirectXSwapChain> SwapChainTest::MakeSwapChain(HWND window, const SwapChainOptions& options)
{
    return std::make_unique<VTL::DirectXSwapChain>(window, factory, context->GetD3D12Device(), directQueue,
                                                   options.tearingSupported, options.vsyncForced,
                                                   options.forceUpdateWorkaround, options.scaling,
                                                   options.bufferCount);
}

std::unique_ptr<VTL::DirectXSwapChain> SwapChainTest::MakeCreatedSwapChain(HWND window,
                                                                           const SwapChainOptions& options)
{
    auto swapChain = MakeSwapChain(window, options);
    if (swapChain->Create(false, 0, 8) != 0)
        return nullptr;
    return swapChain;
}

VTL::ResultCode SwapChainTest::ClearCurrentBackBuffer(VTL::DirectXSwapChain& swapChain, const float colour[4])
{
    const std::shared_ptr<VTL::DirectXTexture> target = swapChain.GetCurrentBackBuffer();
    const std::shared_ptr<VTL::DirectXCommandList> list = directQueue->GetCommandList();
    if (!target || !list)
        return VTL::GENERIC_FAILURE;
    // A back buffer has to be in the render target state to be cleared and back in the present
    // state to be shown. The first failure skips the remaining steps, so an incomplete list is not
    // executed.
    VTL::ResultCode result = list->TransitionBarrier(target, D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_RENDER_TARGET,
                                                D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES);
    if (result >= 0)
        result = list->ClearRenderTargetView(target, colour);
    if (result >= 0)
        result = list->TransitionBarrier(target, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_PRESENT,
                                         D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES);
    if (result >= 0)
        result = directQueue->ExecuteCommandList(list);
    return result;
}

VTL::ResultCode SwapChainTest::ClearAndPresent(VTL::DirectXSwapChain& swapChain, const float colour[4])
{
    PumpWaitingMessages();
    if (const VTL::ResultCode result = ClearCurrentBackBuffer(swapChain, colour); result < 0)
        return result;
    std::uint32_t next = 99;
    const VTL::ResultCode result = swapChain.Present(false, next);
    // The index that Present hands out must agree with the swap chain's own; 99 is no valid index,
    // so an output left unwritten fails here as well.
    if (result >= 0 && next != swapChain.GetCurrentBackBufferIndex())
        return VTL::GENERIC_FAILURE;
    return result;
}

} // namespace VTLTest
