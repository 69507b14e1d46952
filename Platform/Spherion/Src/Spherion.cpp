/*
 * Renders a flat view of immersive video by walking over the view's pixels and copying, for each
 * one, the picture pixel that ViewProjection picks. Both render calls check their arguments with
 * Usable, get raw rows through HostRows and share the Project loop. The CPU call works directly on
 * 8-bit BGRA frames, while the GPU call goes through 32-bit float frames in host memory. The
 * initialise count is guarded by a mutex, and rendering does not consult it.
 */
#include "Spherion/Spherion.h"
#include "Spherion/TestControls.h"

#include <cstring>
#include <mutex>

#include "Framewyn/FrameManipulators.h"
#include "Framewyn/Framewyn.h"
#include "ViewProjection.h"
#include "qivcore/TestControls.h"

namespace SPX {
namespace {

using FrameRef = qivcore::classref::InterfaceRef<MVN::IVideoFrame>;

std::mutex g_mutex;
int g_initializeCount = 0;

// The (top row, pitch) pair of a host frame's pixels.
struct Rows {
    unsigned char* top = nullptr;
    std::ptrdiff_t pitch = 0;
    // pitch is signed and counts bytes, so a negative value steps backwards through memory from
    // the top row.
    unsigned char* Row(int y) const { return top + y * pitch; }
};

// Succeeds only if the frame offers both the memory and the 2D layout interface; the host
// interface is optional. On failure rows may be partly filled, so callers use it only after true.
bool HostRows(const FrameRef& frame, Rows& rows)
{
    qivcore::classref::InterfaceRef<FWY::IVideoFrameMemoryAccess> memory(frame);
    qivcore::classref::InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess> layout(frame);
    qivcore::classref::InterfaceRef<FWY::IHostVideoFrame> host(frame);
    if (!memory || !layout)
        return false;
    // This comes before the pixel pointer is fetched; a negative result counts as failure.
    if (host && host->CompleteHostAccess() < 0)
        return false;
    rows.top = static_cast<unsigned char*>(memory->GetPixelData());
    rows.pitch = layout->GetRowBytes();
    return rows.top != nullptr;
}

// Projects a picture of four-channel pixels of Sample into a view of the same pixels.
template <typename Sample>
void Project(const FrameRef& frame, const Rows& in, const FrameRef& output, const Rows& out,
             const Sample background[4], const VRDrawContext& context)
{
    // The output gives the view size and the frame the picture size; swapping them would send Map
    // outside the picture's rows.
    const ViewProjection projection(context, output->GetWidth(), output->GetHeight(), frame->GetWidth(),
                                    frame->GetHeight());
    // Rows addresses bytes, so the step is 4 for unsigned char samples and 16 for float.
    constexpr std::size_t kPixel = 4 * sizeof(Sample);
    for (int y = 0; y < output->GetHeight(); ++y) {
        unsigned char* row = out.Row(y);
        for (int x = 0; x < output->GetWidth(); ++x) {
            int px = 0, py = 0;
            // Pixels are copied whole, alpha included and without blending neighbours. Both
            // branches write, so the output needs no clearing beforehand.
            if (projection.Map(x, y, px, py))
                std::memcpy(row + x * kPixel, in.Row(py) + px * kPixel, kPixel);
            else
                std::memcpy(row + x * kPixel, background, kPixel);
        }
    }
}

// The two frames must differ because Project reads the picture while it writes the view; in one
// shared frame, later reads would meet pixels already replaced.
bool Usable(const FrameRef& frame, const FrameRef& output, const std::shared_ptr<VRDrawContext>& context)
{
    return frame && output && context && frame != output;
}

} // namespace

bool Initialize()
{
    qivcore::testing::RecordLifecycleCall("SPX::Initialize");
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_initializeCount;
    return true;
}

void Terminate()
{
    qivcore::testing::RecordLifecycleCall("SPX::Terminate");
    std::lock_guard<std::mutex> lock(g_mutex);
    // A surplus Terminate leaves the count at 0, so the next Initialize still brings it to 1.
    if (g_initializeCount > 0)
        --g_initializeCount;
}

// A null context answers false, the same as full-sphere coverage.
bool IsContextForVR180(const std::shared_ptr<VRDrawContext>& context)
{
    return context && context->coverage == VRDrawContext::Coverage::Hemisphere180;
}

std::int32_t RenderVRViewCPU(const FrameRef& frame, const FrameRef& output,
                             const Tarsel::ParamColor<unsigned char>& background,
                             const std::shared_ptr<VRDrawContext>& context)
{
    if (!Usable(frame, output, context))
        return kResult_InvalidArgument;
    // Project converts nothing, so both frames must already hold the same four-byte pixels.
    if (frame->GetPixelFormat() != qivmediatypes::kPixelFormat_BGRA_4444_8u ||
        output->GetPixelFormat() != qivmediatypes::kPixelFormat_BGRA_4444_8u)
        return kResult_NotSupported;
    Rows in, out;
    if (!HostRows(frame, in) || !HostRows(output, out))
        return kResult_NotSupported;
    // The order follows BGRA in memory, not the red-first order of ParamColor; 255 makes the
    // background opaque.
    const unsigned char colour[4] = {background.blue, background.green, background.red, 255};
    Project(frame, in, output, out, colour, *context);
    return kResult_Success;
}

std::int32_t RenderVRViewGPU(const std::shared_ptr<KSM::Device>& device, const FrameRef& frame,
                             const FrameRef& output, const Tarsel::ParamColor<unsigned char>& background,
                             const std::shared_ptr<VRDrawContext>& context)
{
    if (!device || !Usable(frame, output, context))
        return kResult_InvalidArgument;
    // Through host memory in four float channels: the picture read back, the view rendered and
    // uploaded, then copied into the output in its own format.
    constexpr qivmediatypes::PixelFormat kWork = qivmediatypes::kPixelFormat_4444_32f;
    const FrameRef picture = FWY::GPUFrameManipulators::ReadBackFrame(
        frame, kWork, frame->GetRect(), frame->GetPixelAspectRatio(), MVN::kFieldType_Progressive, 0, false,
        qivmediatypes::kPixelFormat_Invalid, frame->GetColorSpace(), {});
    FrameRef view;
    std::int32_t result = FWY::CreateVideoFrame(kWork, output->GetWidth(), output->GetHeight(),
                                                output->GetPixelAspectRatio(), output->GetColorSpace(), false, false,
                                                view);
    if (result < 0)
        return result;
    Rows in, out;
    // The read-back is checked here, after the view was created, so a failed creation returns its
    // own code first.
    if (!picture || !HostRows(picture, in) || !HostRows(view, out))
        return kResult_NotSupported;
    // Bytes are scaled to the range 0 to 1, blue first as in the CPU path: 51 becomes 0.2 and 255
    // becomes 1.
    const float colour[4] = {background.blue / 255.0f, background.green / 255.0f, background.red / 255.0f, 1.0f};
    Project(picture, in, view, out, colour, *context);
    const FrameRef uploaded =
        FWY::GPUFrameManipulators::UploadFrameImmediate(device, view, output->GetPixelFormat(), 0, {0, 0, 0, 0});
    if (!uploaded)
        return kResult_NotSupported;
    // The copy's own result is passed on unchanged, so codes other than the ones named here can
    // reach the caller.
    return FWY::GPUFrameManipulators::CopyFrame(uploaded, output, 0, {false});
}

namespace testing {

bool IsInitialized()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_initializeCount > 0;
}

} // namespace testing
} // namespace SPX
