/*
 * Runs the "Gravnik.test" command inside a process that is already drawing on the shared DirectX
 * context, and checks that the drawing survives it, even after a driver fault. A test initializes
 * the library, draws a coloured frame through HostDrawing, runs the command, draws a second colour
 * and reads it back from the screen. The drawing object lives in an inner scope so that it is gone
 * before Terminate.
 */
#include "GravnikConsoleCommands.h"
#include "GravnikHost/Gravnik.h"
#include "WindowUtils.h"
#include "DirectX/Device/D3D12Headers.h"
#include "DirectX/Device/D3D12StructGetters.h"
#include "DirectX/Commands/DirectXCommandQueue.h"
#include "DirectX/Device/DirectXContext.h"

#include "Vistrel/Lifecycle.h"
#include "Framewyn/TestControls.h"
#include "Kestrum/TestControls.h"

#include <directx/d3dx12.h>
#include <dxgi1_6.h>
#include <gtest/gtest.h>
#include <wrl/client.h>

#include <chrono>
#include <future>
#include <sstream>
#include <thread>

namespace VTL {
namespace {

using Microsoft::WRL::ComPtr;

// What a host's surface does on the shared DirectX context: a flip-model swap chain on a popup
// window, cleared to a colour and presented.
class HostDrawing {
public:
    static constexpr int kLeft = 100;
    static constexpr int kTop = 100;
    static constexpr int kSize = 160;

    // Reports no failure itself: a step that fails leaves later members empty, and Draw returns
    // false when it finds them so.
    explicit HostDrawing(DirectXContext& context) : queue_(context.GetCommandQueue(D3D12_COMMAND_LIST_TYPE_DIRECT))
    {
        // A function-local static registers the window class once per process, on the first
        // construction; later objects use the same class.
        static const ATOM windowClass = [] {
            WNDCLASSW description = {};
            description.lpfnWndProc = DefWindowProcW;
            description.hInstance = GetModuleHandleW(nullptr);
            description.lpszClassName = L"VtlGravnikHostWindow";
            return RegisterClassW(&description);
        }();
        (void)windowClass;
        // Topmost and without a border, so that nothing ordinary covers the point ScreenColour
        // reads and the client area starts at kLeft, kTop.
        window_ = CreateWindowExW(WS_EX_TOPMOST, L"VtlGravnikHostWindow", L"host", WS_POPUP | WS_VISIBLE, kLeft, kTop,
                                  kSize, kSize, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        device_ = context.GetD3D12Device();
        const ComPtr<IDXGIFactory4> factory = context.GetDXGIFactory();
        if (!window_ || !device_ || !factory || !queue_)
            return;
        DXGI_SWAP_CHAIN_DESC1 description = {};
        description.Width = kSize;
        description.Height = kSize;
        description.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
        // Flip-model swap chains allow no multisampling and need at least two buffers.
        description.SampleDesc.Count = 1;
        description.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        description.BufferCount = 2;
        description.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
        ComPtr<IDXGISwapChain1> swapChain;
        // Direct3D 12 takes the command queue here in place of the device, since presents are
        // ordered on that queue.
        if (FAILED(factory->CreateSwapChainForHwnd(queue_->GetD3D12CommandQueue().Get(), window_, &description, nullptr,
                                                   nullptr, &swapChain)))
            return;
        // The newer interface is needed for GetCurrentBackBufferIndex. If the query fails,
        // swapChain_ stays null and Draw refuses to run.
        swapChain.As(&swapChain_);
        D3D12_DESCRIPTOR_HEAP_DESC heap = {};
        heap.Type = D3D12_DESCRIPTOR_HEAP_TYPE_RTV;
        // One descriptor is enough, because Draw rewrites it for the buffer it is about to clear.
        heap.NumDescriptors = 1;
        device_->CreateDescriptorHeap(&heap, IID_PPV_ARGS(&targets_));
        device_->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(&allocator_));
    }
    ~HostDrawing()
    {
        // The swap chain presents to the window, so it is released before the window is destroyed.
        swapChain_.Reset();
        if (window_)
            DestroyWindow(window_);
    }

    // Draws one frame of the colour; false when a step fails.
    bool Draw(float red, float green, float blue)
    {
        if (!swapChain_ || !targets_ || !allocator_)
            return false;
        ComPtr<ID3D12Resource> buffer;
        // The current back buffer moves on with a present, so it is looked up anew for the frame.
        if (FAILED(swapChain_->GetBuffer(swapChain_->GetCurrentBackBufferIndex(), IID_PPV_ARGS(&buffer))))
            return false;
        const D3D12_CPU_DESCRIPTOR_HANDLE target = GetCPUHeapStart(targets_.Get());
        device_->CreateRenderTargetView(buffer.Get(), nullptr, target);
        // An allocator may be reset only when the GPU has finished the lists recorded from it; the
        // wait at the end of a successful Draw sees to that.
        allocator_->Reset();
        ComPtr<ID3D12GraphicsCommandList> list;
        if (FAILED(device_->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator_.Get(), nullptr,
                                              IID_PPV_ARGS(&list))))
            return false;
        // A back buffer has to be a render target while it is cleared and back in the present
        // state before Present, hence the two opposite transitions.
        const auto toTarget =
            CD3DX12_RESOURCE_BARRIER::Transition(buffer.Get(), D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_RENDER_TARGET);
        list->ResourceBarrier(1, &toTarget);
        const float colour[4] = {red, green, blue, 1.0f};
        list->ClearRenderTargetView(target, colour, 0, nullptr);
        const auto toPresent =
            CD3DX12_RESOURCE_BARRIER::Transition(buffer.Get(), D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_PRESENT);
        list->ResourceBarrier(1, &toPresent);
        list->Close();
        ID3D12CommandList* lists[] = {list.Get()};
        queue_->GetD3D12CommandQueue()->ExecuteCommandLists(1, lists);
        if (FAILED(swapChain_->Present(1, 0)))
            return false;
        std::uint64_t value = 0;
        // Waiting here keeps the list, a local that is released on return, alive until the GPU is
        // done with it, and frees the allocator for the next frame.
        return queue_->Signal(value) == 0 && queue_->WaitForFenceValue(value) == 0;
    }

    // The screen's colour at the window's centre, once the compositor has shown the frame.
    COLORREF ScreenColour() const
    {
        // Present can return before the compositor has put the frame on the screen; read too
        // early, the pixel could still show the previous colour.
        Sleep(200);
        HDC screen = GetDC(nullptr);
        // The centre is at 100 + 160 / 2 = 180 in both directions.
        const COLORREF colour = GetPixel(screen, kLeft + kSize / 2, kTop + kSize / 2);
        ReleaseDC(nullptr, screen);
        return colour;
    }

private:
    // The context's own direct queue, so the drawing shares it with other work on that context.
    std::shared_ptr<DirectXCommandQueue> queue_;
    HWND window_ = nullptr;
    ComPtr<ID3D12Device> device_;
    ComPtr<IDXGISwapChain3> swapChain_;
    ComPtr<ID3D12DescriptorHeap> targets_;
    ComPtr<ID3D12CommandAllocator> allocator_;
};

TEST(GravnikInHostTest, GravnikTestLeavesTheHostDrawingOnItsContext)
{
    // Clears what an earlier test left; the planted result has to be in place before Initialize.
    ResetGravnikForTesting();
    SetGravnikRunResultForTesting(0x22E); // DirectX display and OpenCL
    ASSERT_TRUE(Initialize());
    // With false an existing context is returned and none is made, which the next test uses to see
    // that Terminate let it go.
    const auto context = DirectXContext::GetInstance(false);
    ASSERT_TRUE(context);
    const auto manager = CurrentWindowManager();
    ASSERT_TRUE(manager);
    {
        HostDrawing host(*context);
        ASSERT_TRUE(host.Draw(1.0f, 0.0f, 0.0f));
        EXPECT_EQ(host.ScreenColour(), RGB(255, 0, 0));

        std::wostringstream out;
        EXPECT_EQ(RunGravnikTestCommand(L"", out), 0);
        const std::wstring report = out.str();
        EXPECT_NE(report.find(L"--- DirectX Info ---\nRenderer: "), std::wstring::npos) << report;
        EXPECT_NE(report.find(L"Finished DirectX Display test in "), std::wstring::npos) << report;

        // The host's own context, window utilities and foundation library are still the ones it
        // runs on.
        EXPECT_EQ(DirectXContext::GetInstance(false).get(), context.get());
        EXPECT_EQ(CurrentWindowManager(), manager);
        EXPECT_TRUE(KSM::testing::IsLibraryInitialized());
        EXPECT_TRUE(KSM::Detail::GetPrimaryDevice(KSM::DeviceFramework::OpenCL));

        // A different colour from the first frame, so that a stale picture cannot pass for a new
        // one.
        ASSERT_TRUE(host.Draw(0.0f, 1.0f, 0.0f));
        EXPECT_EQ(host.ScreenColour(), RGB(0, 255, 0));
    }
    Terminate();
    ResetGravnikForTesting();
}

// Whether another thread, as a surface's drawing does, gets the device's exclusive access within 5 s.
bool AnotherThreadTakesTheAccess(const std::shared_ptr<KSM::Device>& device)
{
    // Shared with the thread, which may outlive this call: after a timeout a promise on this stack
    // would be gone when the thread sets it.
    auto taken = std::make_shared<std::promise<void>>();
    std::future<void> done = taken->get_future();
    // Left to itself when the access never comes, so that the test fails instead of hanging.
    std::thread([device, taken] {
        device->AcquireExclusiveAccess("host drawing");
        // Given back before the promise is set, so the access is free again when the caller gets
        // its answer.
        device->ReleaseExclusiveAccess();
        taken->set_value();
    }).detach();
    return done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

// A driver fault inside "Gravnik.test" while it holds the compute device's "Test" access and its
// own start of the foundation library: the host draws on afterwards and shuts down whole.
TEST(GravnikInHostTest, AFaultInGravnikTestLeavesTheHostDrawingAndItsStartsBalanced)
{
    ResetGravnikForTesting();
    SetGravnikRunResultForTesting(0x22E);
    ASSERT_TRUE(Initialize());
    const auto context = DirectXContext::GetInstance(false);
    ASSERT_TRUE(context);
    const auto device = KSM::Detail::GetPrimaryDevice(KSM::DeviceFramework::OpenCL);
    ASSERT_TRUE(device);
    // A baseline, so that only frames left over by the faulting run count.
    const std::int64_t framesBefore = FWY::testing::GetLiveFrameCount();
    {
        HostDrawing host(*context);
        ASSERT_TRUE(host.Draw(1.0f, 0.0f, 0.0f));

        FWY::testing::SetTestKernelsFault(true);
        std::wostringstream out;
        // The command returns 0 even after the fault; only the report tells of it.
        EXPECT_EQ(RunGravnikTestCommand(L"", out), 0);
        FWY::testing::SetTestKernelsFault(false);
        const std::wstring report = out.str();
        EXPECT_NE(report.find(L"Caught structured exception!"), std::wstring::npos) << report;

        // The depth is the device's own count, and the second thread shows that the access can
        // really be had.
        EXPECT_EQ(KSM::testing::GetExclusiveAccessDepth(*device), 0);
        EXPECT_TRUE(AnotherThreadTakesTheAccess(device)) << "held by " << KSM::testing::GetExclusiveAccessLabel(*device);
        EXPECT_EQ(FWY::testing::GetLiveFrameCount(), framesBefore);
        ASSERT_TRUE(host.Draw(0.0f, 0.0f, 1.0f));
        EXPECT_EQ(host.ScreenColour(), RGB(0, 0, 255));
    }
    Terminate();
    // Had the faulting run kept its start, two starts less the one end by Terminate would leave
    // one, and the library would still be initialized.
    EXPECT_FALSE(KSM::testing::IsLibraryInitialized()) << "the start count is back to where the host had it";
    // The local context still holds a reference, so this shows that the shared instance was let
    // go, not that the object is destroyed.
    EXPECT_FALSE(DirectXContext::GetInstance(false));
    ResetGravnikForTesting();
}

} // namespace
} // namespace VTL
