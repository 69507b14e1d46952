// Drawing one frame: a pooled texture filled from host memory (or through a compute device's
// memory), drawn as a quad into the back buffer.
#include "DirectXFrameDisplay.h"

#include "DirectXFrameConversion.h"
#include "FieldChoice.h"
#include "MappedComputeBuffer.h"
#include "PixelFormats.h"
#include "ScaleKind.h"

#include "DirectX/Commands/DirectXCommandList.h"
#include "DirectX/Commands/DirectXCommandQueue.h"
#include "DirectX/Pipeline/DirectXGraphicsPipeline.h"
#include "DirectX/Presentation/DirectXSwapChain.h"
#include "DirectX/Commands/DirectXTexture.h"
#include "DirectX/Device/DirectXTrace.h"

#include "Framewyn/VideoFrameInterfaces.h"
#include "Kestrum/Kestrum.h"
#include "Tallyon/Tallyon.h"
#include "Vistrel/ViewGeometry.h"

#include <algorithm>
#include <cstring>

namespace VTL {

namespace {

using FrameRef = qivcore::classref::InterfaceRef<MVN::IVideoFrame>;
using Tallyon::SurfaceRendererInteropResult;

// Asks the frame's underlying object for another interface. An empty result means the frame lacks
// that kind of access, and the callers test for it to choose or refuse a route.
template <typename T>
qivcore::classref::InterfaceRef<T> Query(const FrameRef& frame)
{
    return qivcore::classref::InterfaceRef<T>::Query(frame.GetUnknown());
}

// These two results make DrawVideoFrame return at once; other sharing failures lead to the route
// through host memory.
bool IsDeviceLoss(ResultCode result)
{
    return result == DIRECTX_D3D12_DEVICE_REMOVED || result == DIRECTX_D3D12_DEVICE_RESET;
}

NormalizedRect ToNormalized(const qivcore::geom::RectT<float>& rect)
{
    return NormalizedRect{rect.left, rect.top, rect.width, rect.height};
}

// Frees a compute device's buffer when the route ends.
class DeviceMemory {
public:
    // A null manager gives a null buffer, so callers need only test Get() to cover both a missing
    // manager and a failed allocation.
    DeviceMemory(KSM::MemoryManager* manager, std::uint64_t size)
        : manager_(manager), buffer_(manager ? manager->Allocate(size, 0, 0) : nullptr)
    {
    }
    ~DeviceMemory()
    {
        // A non-null buffer implies a non-null manager, so this one test covers both pointers.
        if (buffer_)
            manager_->Free(buffer_, nullptr);
    }
    // A copy would free the same buffer a second time, so copying is ruled out.
    DeviceMemory(const DeviceMemory&) = delete;
    DeviceMemory& operator=(const DeviceMemory&) = delete;
    void* Get() const { return buffer_; }

private:
    KSM::MemoryManager* manager_;
    void* buffer_;
};

} // namespace

// Picks the sharing route by the device's framework. The route's result code goes back unchanged,
// because DrawVideoFrame reads it to choose between sharing, giving up and the host fallback.
ResultCode DirectXFrameDisplay::ShareFrameIntoTexture(const std::shared_ptr<KSM::Device>& device,
                                                      const std::shared_ptr<DirectXTexture>& texture,
                                                      const FrameRef& frame, qivmediatypes::RenderQuality quality,
                                                      std::uint32_t fieldDisplay)
{
    switch (device->GetFramework()) {
    case KSM::DeviceFramework::CUDA:
        return DrawFrameThroughCUDA(texture, frame, quality, fieldDisplay);
    case KSM::DeviceFramework::OpenCL:
        return DrawFrameThroughOpenCL(texture, frame, quality, fieldDisplay);
    default:
        return GENERIC_NOT_SUPPORTED;
    }
}

// Copies the picture's rows into upload memory, laid out as D3D12 wants them for subresource 0.
// The footprint's row pitch is aligned to 256 bytes while rowBytes is the unpadded row: 100 pixels
// of 4 bytes give rowBytes 400 and a pitch of 512. On success the region tells the caller which
// buffer and offset to copy from.
ResultCode DirectXFrameDisplay::StageHostRows(const DirectXTexture& texture, const D3D12_SUBRESOURCE_DATA& data,
                                              HostUploadBuffers::Region& region)
{
    const D3D12_RESOURCE_DESC desc = texture.GetDesc();
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint{};
    UINT rows = 0;
    UINT64 rowBytes = 0;
    UINT64 totalBytes = 0;
    d3d12Device_->GetCopyableFootprints(&desc, 0, 1, 0, &footprint, &rows, &rowBytes, &totalBytes);
    // Rows must run forward in memory and be at least as long as the texture's rows, or the copy
    // would read beyond them; callers turn bottom-up pictures round first. GetCopyableFootprints
    // reports UINT64_MAX for a description it cannot lay out.
    if (!data.pData || data.SlicePitch == 0 || data.RowPitch < 0 || static_cast<UINT64>(data.RowPitch) < rowBytes ||
        totalBytes == UINT64_MAX)
        return GENERIC_FAILURE;
    // The space is taken for the current back buffer, so this has to run while that buffer is the
    // one being drawn.
    if (const ResultCode result =
            hostUploads_.Reserve(d3d12Device_.Get(), swapChain_->GetCurrentBackBufferIndex(), totalBytes, region);
        result < 0)
        return result;
    const auto* source = static_cast<const std::uint8_t*>(data.pData);
    const std::uint64_t sourcePitch = static_cast<std::uint64_t>(data.RowPitch);
    const std::uint64_t pitch = footprint.Footprint.RowPitch;
    // With equal pitches one copy does, but it ends with the last row's pixels, since neither side
    // need have padding there. Three rows of 400 bytes at pitch 512 copy 2 * 512 + 400 = 1424
    // bytes.
    if (sourcePitch == pitch) {
        std::memcpy(region.data, source, (rows - 1) * pitch + rowBytes);
        return 0;
    }
    // With different pitches each side advances by its own, and only the pixels are copied, not
    // the padding.
    for (UINT row = 0; row < rows; ++row)
        std::memcpy(region.data + row * pitch, source + row * sourcePitch, rowBytes);
    return 0;
}

// Shared last step of both host routes: wait for the direct queue, stage the rows, record and
// submit the copy, then make the direct queue wait for it. The first failure ends the sequence and
// is returned, so a draw must not be recorded after a negative result.
ResultCode DirectXFrameDisplay::UploadThroughQueues(const std::shared_ptr<DirectXTexture>& texture,
                                                    const D3D12_SUBRESOURCE_DATA& data, bool gpuFrameRoute)
{
    // Pooled textures rest in COMMON, which the copy queue takes as they are: the copy only has to
    // come after the direct queue's earlier work, and the frame's draw after the copy.
    if (const ResultCode result = copyQueue_->WaitForQueue(*directQueue_); result < 0) {
        VTL_DX_TRACE(6, "[DirectX] Error: failed to wait in dx-host interop.");
        return result;
    }
    const std::shared_ptr<DirectXCommandList> list = copyQueue_->GetCommandList();
    if (!list) {
        VTL_DX_TRACE(6, "[DirectX] Error - failed to get command list.");
        return GENERIC_FAILURE;
    }
    // The rows go into this back buffer's persistent upload memory; the list keeps that buffer
    // alive until the GPU has copied from it.
    HostUploadBuffers::Region region;
    // The rows are copied out of data here, before the list is submitted, so the caller's memory
    // need not outlive this call.
    ResultCode result = StageHostRows(*texture, data, region);
    if (result >= 0)
        result = list->CopyTextureRegion(region.buffer, region.offset, texture);
    if (result < 0) {
        VTL_DX_TRACE(6, "[DirectX] Error: failed to copy data to dx texture resource.");
        return result;
    }
    if (const ResultCode result = copyQueue_->ExecuteCommandList(list); result < 0) {
        // The flag only decides whether a trace is written; the failure is returned either way.
        if (gpuFrameRoute)
            VTL_DX_TRACE(6, "[DirectX] Error: failed to flush command list in dx-host interop.");
        return result;
    }
    if (const ResultCode result = directQueue_->WaitForQueue(*copyQueue_); result < 0) {
        if (gpuFrameRoute)
            VTL_DX_TRACE(6, "[DirectX] Error: failed to wait in dx-cuda interop.");
        return result;
    }
    return 0;
}

// Uploads straight from the frame's own memory, describing a field or a bottom-up picture by start
// address and pitch alone, without an intermediate copy. flip and aspect are results the draw must
// use, or the picture comes out upside down or at half height.
ResultCode DirectXFrameDisplay::UploadHostFrame(const std::shared_ptr<DirectXTexture>& texture, const FrameRef& frame,
                                                bool singleField, std::uint32_t fieldDisplay, bool& flip,
                                                qivmediatypes::PixelAspectRatio& aspect)
{
    const auto memory = Query<FWY::IVideoFrameMemoryAccess>(frame);
    const auto layout = Query<FWY::IVideoFrame2DPixelMemoryAccess>(frame);
    if (!memory || !layout || !memory->GetPixelData()) {
        VTL_DX_TRACE(6, "[DirectX] Error: host frame without pixel memory, nothing drawn.");
        return GENERIC_FAILURE;
    }
    // (top row, signed pitch): row y of the picture starts at top + y * pitch.
    auto* top = static_cast<std::uint8_t*>(memory->GetPixelData());
    std::int64_t pitch = layout->GetRowBytes();
    std::int64_t rows = frame->GetHeight();
    // A field is every second row. For 1080 rows at pitch 7680, the second field starts 7680 bytes
    // in and has 540 rows at pitch 15360. Doubling the denominator makes each pixel twice as tall,
    // so those 540 rows still fill the frame's shape.
    if (singleField) {
        if (ShowsSecondField(frame->GetFieldType(), fieldDisplay))
            top += pitch;
        pitch *= 2;
        rows /= 2;
        aspect.denominator *= 2;
    }
    // The copy reads rows upward in memory: a bottom-up picture is uploaded from its last row
    // and drawn flipped.
    flip = pitch < 0;
    // With 100 rows at pitch -400 the lowest address is top - 39600, and the rows are then read at
    // +400. This comes after the field adjustment, so it uses the field's own row count and pitch.
    const std::uint8_t* first = flip ? top + (rows - 1) * pitch : top;
    D3D12_SUBRESOURCE_DATA data{};
    data.pData = first;
    data.RowPitch = static_cast<LONG_PTR>(flip ? -pitch : pitch);
    data.SlicePitch = static_cast<LONG_PTR>(memory->GetDataSize());
    return UploadThroughQueues(texture, data, false);
}

// Fallback for GPU frames: convert in device memory, copy to a host-visible buffer, wait, map, and
// upload from there. height is the texture's height, already halved by the caller for a single
// field, while the conversion covers the whole frame.
ResultCode DirectXFrameDisplay::UploadGPUFrameThroughHost(const std::shared_ptr<KSM::Device>& device,
                                                          const std::shared_ptr<DirectXTexture>& texture,
                                                          const FrameRef& frame, std::uint32_t width,
                                                          std::uint32_t height, std::uint32_t dxgiFormat,
                                                          qivmediatypes::RenderQuality quality, bool singleField,
                                                          std::uint32_t fieldDisplay)
{
    const std::uint64_t bytesPerPixel = GetDxgiFormatBytesPerPixel(dxgiFormat);
    // Rounds the row up to a multiple of 64 bytes: 1001 pixels of 4 bytes are 4004 bytes and give
    // a pitch of 4032.
    const std::uint64_t pitch = (std::uint64_t(width) * bytesPerPixel + 63) / 64 * 64;
    const std::uint64_t size = std::uint64_t(height) * pitch;
    // The conversion writes every row of the frame, so its buffer holds them all; a single field
    // then takes every second row of it into its half-height texture.
    const std::int32_t frameRows = std::max<std::int32_t>(frame->GetHeight(), static_cast<std::int32_t>(height));
    const std::uint64_t convertedSize = std::uint64_t(frameRows) * pitch;
    // For one field of a 1920x1080 frame at 4 bytes a pixel, size is 540 * 7680 = 4147200 bytes,
    // but both fields are staged, 8294400 bytes, because the wanted rows are spread over all of
    // it.
    const std::uint64_t stagedSize = singleField ? convertedSize : size;
    DeviceMemory converted(device->GetDeviceMemoryManager(), convertedSize);
    if (!converted.Get())
        return GENERIC_OUT_OF_MEMORY;
    if (const std::int32_t result =
            ConvertFrameForUpload(computeDevice_, frame, converted.Get(), pitch, dxgiFormat, quality);
        result < 0)
        return result;
    MappedComputeBuffer staging(device, stagedSize, KSM::kAllocateHostWrites);
    if (!staging.GetData())
        return GENERIC_FAILURE;
    KSM::Launcher* launcher = device->GetLauncher();
    std::shared_ptr<KSM::Event> copied;
    if (!launcher)
        return GENERIC_FAILURE;
    if (const int result = launcher->CopyMemory(converted.Get(), staging.GetBuffer(), stagedSize, &copied, true);
        result < 0)
        return result;
    // The buffer must hold the finished copy before the host reads it.
    if (copied)
        copied->Wait();
    staging.Map();
    // A failed mapping leaves the data address at the buffer handle, which is no host memory.
    if (!staging.GetData() || staging.GetData() == staging.GetBuffer())
        return GENERIC_FAILURE;
    D3D12_SUBRESOURCE_DATA data{};
    // The second field starts one row in and steps two rows at a time. In the 1080-row example its
    // last row begins at 7680 + 539 * 15360 = 8286720 and ends exactly at the buffer's 8294400
    // bytes.
    data.pData = static_cast<const std::uint8_t*>(staging.GetData()) +
                 (singleField && ShowsSecondField(frame->GetFieldType(), fieldDisplay) ? pitch : 0);
    data.RowPitch = static_cast<LONG_PTR>(singleField ? 2 * pitch : pitch);
    data.SlicePitch = static_cast<LONG_PTR>(size);
    const ResultCode result = UploadThroughQueues(texture, data, true);
    // The event is set whether or not the upload succeeded, before staging goes out of scope.
    staging.SetCompletionEvent(launcher->CreateEvent());
    return result;
}

// Fills a pooled texture from the frame and records its draw into commandList_. The view bounds
// and both rectangles are dereferenced without a test, so callers must pass valid pointers.
// Failures up to the upload return directly; a wrong state or a failed recording goes through
// FailFrame.
ResultCode DirectXFrameDisplay::DrawVideoFrame(const FrameRef& frame, std::uint32_t fieldDisplay,
                                               const qivcore::geom::RectT<int>* viewBounds,
                                               const qivcore::geom::RectT<float>* sourceRect,
                                               const qivcore::geom::RectT<float>* destinationRect,
                                               qivmediatypes::RenderQuality quality, std::uint32_t dxgiFormat)
{
    if (state_ == FrameDisplayState::Broken)
        return GENERIC_FAILURE;
    const std::shared_ptr<KSM::Device> device = computeDevice_.lock();
    if (!device)
        return GENERIC_FAILURE;
    if (state_ != FrameDisplayState::Drawing) {
        VTL_DX_TRACE(5, "[DirectX] Error: DrawVideoFrame failed, current frame display state: "
                            << static_cast<std::uint32_t>(state_) << ", expect: " << 1);
        return FailFrame(FrameDisplayState::FrameFailed, GENERIC_FAILURE);
    }
    // Bounds with no width or no height stand for the pipeline's whole target.
    qivcore::geom::RectT<int> bounds = *viewBounds;
    if (bounds.width == 0 || bounds.height == 0)
        bounds = pipeline_->GetTargetRect();
    if (!frame)
        return GENERIC_FAILURE;

    const std::int32_t width = frame->GetWidth();
    std::int32_t height = frame->GetHeight();
    const qivmediatypes::PixelFormat format = frame->GetPixelFormat();
    const std::int32_t fieldType = frame->GetFieldType();
    const qivmediatypes::PixelAspectRatio frameAspect = frame->GetPixelAspectRatio();
    qivmediatypes::PixelAspectRatio aspect = frameAspect;
    // Takes bits 40 to 42 of the format value; 0 and 3 make the draw opaque.
    const std::uint32_t fourthChannel = static_cast<std::uint32_t>(format >> 32 >> 8) & 7;
    const bool opaque = fourthChannel == 0 || fourthChannel == 3;
    // Frames of a listed format keep their full height here whatever their field type. For others
    // the texture holds one field, so 1080 rows become 540.
    const bool singleField = !IsListedGpuPixelFormat(format) && ShowsSingleField(fieldType, fieldDisplay);
    if (singleField)
        height /= 2;

    const DirectXPool::TexturePool::ItemReference item = DirectXPool::AcquireTexture(
        device, d3d12Device_, texturePool_, dxgiFormat, width, static_cast<std::uint32_t>(height));
    if (!item || !item->IsValid()) {
        VTL_DX_TRACE(5, "[DirectX] Failed to acquire directx texture resource from pool.");
        return GENERIC_FAILURE;
    }
    // The entry keeps the pooled item held after this method returns, since the GPU reads the
    // texture later than that. It is filed under the back buffer the frame is drawn into.
    inFlight_.emplace(swapChain_->GetCurrentBackBufferIndex(), PooledItem(item));
    // The pool owns the texture; this reference lives no longer than the in-flight entry.
    const std::shared_ptr<DirectXTexture> texture(std::shared_ptr<DirectXTexture>(), item.get());
    // Float frames and the 8-bit conversion hold blue, green, red, alpha; 10-bit conversions and
    // B8G8R8A8 textures are in their format's own order.
    texture->SetBlueFirst(dxgiFormat == DXGI_FORMAT_R32G32B32A32_FLOAT || dxgiFormat == DXGI_FORMAT_R16G16B16A16_FLOAT ||
                          dxgiFormat == DXGI_FORMAT_R8G8B8A8_UNORM);

    bool flip = false;
    SurfaceRendererInteropResult interop = SurfaceRendererInteropResult::HostFrame;
    ResultCode result = 0;
    if (Query<FWY::IGPUVideoFrameMemoryAccess>(frame)) {
        ResultCode shared = 0;
        switch (device->GetFramework()) {
        case KSM::DeviceFramework::CUDA:
        case KSM::DeviceFramework::OpenCL:
            // When set, the test answer replaces the sharing attempt, so the fallback can be
            // exercised on a device that can share.
            shared = sharingAnswerForTesting_ ? *sharingAnswerForTesting_
                                              : ShareFrameIntoTexture(device, texture, frame, quality, fieldDisplay);
            break;
        case KSM::DeviceFramework::DirectX:
            VTL_DX_TRACE(6, "[DirectX - DirectX/DX Interop] unimplemented. Falling back to host interop");
            shared = GENERIC_FAILURE;
            break;
        default:
            return GENERIC_FAILURE;
        }
        // With the device lost the host route would fail too, so the result goes straight to the
        // caller.
        if (IsDeviceLoss(shared))
            return shared;
        // Only exactly 0 counts as shared; even a positive code leads to the host route.
        if (shared == 0) {
            interop = SurfaceRendererInteropResult::Shared;
        } else {
            interop = shared == VALIDATION_FAILED    ? static_cast<SurfaceRendererInteropResult>(4)
                      : shared == ADAPTER_NOT_MATCH ? static_cast<SurfaceRendererInteropResult>(2)
                                                    : static_cast<SurfaceRendererInteropResult>(3);
            VTL_DX_TRACE(6, "[DirectX] Warning: device interop failed, doing host interop");
            // The fallback's result replaces the sharing failure, so a frame that could not be
            // shared still succeeds if this upload does.
            result = UploadGPUFrameThroughHost(device, texture, frame, static_cast<std::uint32_t>(width),
                                               static_cast<std::uint32_t>(height), dxgiFormat, quality, singleField,
                                               fieldDisplay);
        }
        // Like a field of a host frame, the half-height field keeps the frame's shape.
        if (singleField && result >= 0)
            aspect.denominator *= 2;
    } else {
        result = UploadHostFrame(texture, frame, singleField, fieldDisplay, flip, aspect);
    }
    if (result < 0)
        return result;

    Tallyon::LogSurfaceInterop(interop);
    qivcore::geom::RectT<int> destination = bounds;
    ScaleDisplaySizeForDestView(*destinationRect, destination);
    // Uses the frame's full rectangle and its own aspect, not the doubled one, so showing a single
    // field is not mistaken for a change of scale.
    const ScaleKind kind = ClassifyScaleKind(*sourceRect, frame->GetRect(), frameAspect, destination);
    // Smoothing applies only when the picture is really scaled; any other kind draws with 0.
    const std::uint32_t smoothing = kind == ScaleKind::Up     ? smoothing_.upScale
                                    : kind == ScaleKind::Down ? smoothing_.downScale
                                                              : 0;
    // The copy left the texture in COMMON; the draw returns it there, so an abandoned list leaves
    // it in the state it is recorded in.
    result = commandList_->TransitionBarrier(texture, D3D12_RESOURCE_STATE_COMMON,
                                             D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE,
                                             D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES);
    // The draw is recorded only after the barrier was, because it samples the texture in the
    // shader resource state.
    if (result >= 0)
        result = pipeline_->DrawTexture(commandList_, swapChain_->GetFormat(), texture, aspect,
                                        ToNormalized(*sourceRect), ToNormalized(*destinationRect), smoothing, 0, flip,
                                        opaque, true, D3D12_RESOURCE_STATE_COMMON);
    if (result < 0) {
        VTL_DX_TRACE(6, "[DirectX] Error: failed to setup command list for draw image.");
        return FailFrame(FrameDisplayState::FrameFailed, result);
    }
    return result;
}

} // namespace VTL
