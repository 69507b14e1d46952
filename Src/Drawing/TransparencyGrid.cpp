/*
 * Draws a white and grey checkerboard over an area of the view. DrawTransparencyGrid derives the
 * cell size from the surface's scale factor and takes one of three routes: a compute kernel that
 * fills a frame on the device, an OpenGL drawing, or one filled rectangle per cell. The device
 * route finds its kernel through a cache that all sessions share under a mutex, then draws the
 * finished frame through the session like any other.
 */
#include "TransparencyGrid.h"

#include "TraceSite.h"
#include "GravnikHost/Gravnik.h"
#include "OpenGLTransparencyGrid.h"
#include "PixelFormats.h"
#include "SurfaceDependencies.h"
#include "ViewGeometry.h"

#include "Framewyn/Framewyn.h"
#include "Kestrum/Kestrum.h"
#include "Mervane/Mervane.h"
#include "Mervane/VideoFrame.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>

namespace VTL {
namespace {

using Color = Tarsel::ParamColor<unsigned char>;
using IntRect = qivcore::geom::RectT<int>;
using FrameRef = qivcore::classref::InterfaceRef<MVN::IVideoFrame>;

const Color kBlack(0, 0, 0);
const Color kGridWhite(255, 255, 255);
const Color kGridGrey(204, 204, 204);

// Larger cells than this are not a checkerboard any more; the bound keeps sizes in an int.
constexpr int kLargestGridCell = 1 << 20;

constexpr int kFrameworkCount = 5;
constexpr int kCachedDevicesPerFramework = 4;

// The kernel loaded for one device, and the device identity it was loaded for.
struct KernelCacheEntry {
    bool filled = false;
    std::uint64_t identity = 0;
    KSM::KernelHandle kernel = nullptr;
};

// By framework and by the device's index within it. Sessions on host threads may draw
// checkerboards while the display thread does, hence the lock.
KernelCacheEntry TransparencyGridKernelCache[kFrameworkCount][kCachedDevicesPerFramework];
std::mutex TransparencyGridKernelCacheMutex;

KSM::KernelHandle LoadTransparencyGridKernel(const std::shared_ptr<KSM::Device>& device)
{
    return KSM::LoadKernel(device, "TransparencyGrid", "TransparencyGridKernel");
}

// A failed load is not retried until the device's identity changes. Devices beyond the table's
// room are not cached: their kernel is loaded at each use.
KSM::KernelHandle FindTransparencyGridKernel(const std::shared_ptr<KSM::Device>& device)
{
    const int framework = static_cast<int>(device->GetFramework());
    const int index = device->GetIndex();
    if (framework < 0 || framework >= kFrameworkCount || index < 0 || index >= kCachedDevicesPerFramework)
        return LoadTransparencyGridKernel(device);

    const std::uint64_t identity = device->GetIdentity();
    // Held through the load, so that when two threads miss the same entry the kernel is loaded
    // once and the second thread finds it filled.
    std::lock_guard<std::mutex> lock(TransparencyGridKernelCacheMutex);
    KernelCacheEntry& entry = TransparencyGridKernelCache[framework][index];
    // The filled flag tells an unused slot from one whose load failed and left a null kernel. The
    // identity test reloads when a different device turns up at the same index.
    if (!entry.filled || entry.identity != identity) {
        entry.filled = true;
        entry.identity = identity;
        entry.kernel = LoadTransparencyGridKernel(device);
    }
    return entry.kernel;
}

// Picks the work-group size, from which the caller also derives the group count. Metal and DirectX
// decide it whatever the vendor; the vendor counts only for the other frameworks, and one not
// named here gets groups of a single pixel.
KSM::Dim3 LocalSize(const KSM::Device& device)
{
    switch (device.GetFramework()) {
    case KSM::DeviceFramework::Metal:
        return KSM::Dim3{1, 1, 1};
    case KSM::DeviceFramework::DirectX:
        return KSM::Dim3{16, 16, 1};
    default:
        break;
    }
    switch (device.GetVendor()) {
    case KSM::DeviceVendor::AMD:
        return KSM::Dim3{64, 1, 1};
    case KSM::DeviceVendor::NVIDIA:
    case KSM::DeviceVendor::Adreno:
    case KSM::DeviceVendor::Mali:
        return KSM::Dim3{16, 16, 1};
    default:
        return KSM::Dim3{1, 1, 1};
    }
}

bool IsBufferArgumentFramework(KSM::DeviceFramework framework)
{
    return framework == KSM::DeviceFramework::Metal || framework == KSM::DeviceFramework::Vulkan ||
           framework == KSM::DeviceFramework::DirectX;
}

// Depth code 3 is the 16-bit float format; every other depth is filled as 32-bit floats.
std::int32_t IsFloat32Argument(qivmediatypes::PixelFormat format)
{
    // 0x00080116 yields code 3 and so 0; 0x0008011A yields code 5 and so 1.
    return ((qivmediatypes::PixelFormatHighWord(format) & 0xE) >> 1) != 3 ? 1 : 0;
}

bool AddInt(KSM::KernelArguments& arguments, std::int32_t value)
{
    return arguments.AddValue(&value, sizeof(value), alignof(std::int32_t)) >= 0;
}

// Makes the checkerboard as a frame on the device and draws it through the session. Any failure
// leaves the area as it is.
void DrawGridOnDevice(DrawingSession& session, const std::shared_ptr<KSM::Device>& device,
                      const qivmediatypes::color::ColorSpace& colorSpace, const IntRect& area,
                      qivmediatypes::RenderQuality quality, bool convertToDisplay, int cell)
{
    const qivmediatypes::PixelFormat format =
        (quality < 3 && device->PrefersHalfFloatFrames()) ? kRGBAHalfFloatFormat : kRGBAFloatFormat;
    FrameRef grid;
    // The frame takes the area's size, and its top-left corner as origin. The draw at the end
    // passes unity views and no other position.
    FWY::CreateGPUVideoFrame(device, format, area.width, area.height, qivmediatypes::kPixelAspectRatio_Square,
                             MVN::kFieldType_Progressive, qivcore::geom::PointT<int>(area.left, area.top),
                             colorSpace, 0, 0, 0, nullptr, FrameRef(), false, grid);
    if (!grid)
        return;
    const qivcore::classref::InterfaceRef<FWY::IGPUVideoFrameMemoryAccess> memory(grid);
    const qivcore::classref::InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess> layout(grid);
    if (!memory || !layout)
        return;

    const KSM::Dim3 local = LocalSize(*device);
    // Rounded up so that a partial last group still covers the edge: 1000 columns in groups of 16
    // give 63 groups, or 1008 columns.
    const KSM::Dim3 groups{(static_cast<std::uint32_t>(area.width) + local.x - 1) / local.x,
                           (static_cast<std::uint32_t>(area.height) + local.y - 1) / local.y, 1};

    const KSM::KernelHandle kernel = FindTransparencyGridKernel(device);
    if (!kernel)
        return;
    const std::unique_ptr<KSM::KernelArguments> arguments = device->CreateKernelArguments(kernel);
    if (!arguments)
        return;
    void* const buffer = memory->GetGPUBuffer();
    // Metal, Vulkan and DirectX take the buffer through AddBuffer; elsewhere the pointer itself is
    // passed as an 8-byte value.
    const bool bufferAdded = IsBufferArgumentFramework(device->GetFramework())
                                 ? arguments->AddBuffer(buffer) >= 0
                                 : arguments->AddValue(&buffer, 8, 8) >= 0;
    // The pitch is passed in pixels, not bytes. The two possible formats take 8 and 16 bytes a
    // pixel, so the divisor is never 0; a half-float row of 8192 bytes is 1024 pixels.
    const std::int32_t rowPitch = layout->GetRowBytes() / GetPixelFormatBytesPerPixel(format);
    // The order of these arguments has to match the kernel's parameters. The chain stops at the
    // first failure, and nothing is launched unless Finish succeeds.
    if (!bufferAdded || !AddInt(*arguments, rowPitch) || !AddInt(*arguments, IsFloat32Argument(format)) ||
        !AddInt(*arguments, area.width) || !AddInt(*arguments, area.height) || !AddInt(*arguments, cell) ||
        arguments->Finish() < 0)
        return;
    if (device->LaunchKernel(kernel, *arguments, groups, local) < 0)
        return;

    session.DrawVideoFrame(grid, convertToDisplay, kUnityView, FieldDisplay(0), quality, kUnityView, kBlack,
                           std::shared_ptr<SPX::VRDrawContext>(), qivmediatypes::color::ColorManagementSettings());
}

// Cells are anchored to the view's origin (divisions truncate toward zero), clipped to the area.
void FillGridCells(DrawingSession& session, const IntRect& area, int cell)
{
    // Summed in 64 bits so that neither left + width nor x + cell can overflow an int.
    const std::int64_t right = static_cast<std::int64_t>(area.left) + area.width;
    const std::int64_t bottom = static_cast<std::int64_t>(area.top) + area.height;
    // Steps start at the area's edge, and the last row and column may be cut short. For left 10,
    // width 20 and cell 8 the columns start at 10, 18 and 26, with widths 8, 8 and 4.
    for (std::int64_t y = area.top; y < bottom; y += cell) {
        const std::int64_t cellBottom = std::min<std::int64_t>(y + cell, bottom);
        for (std::int64_t x = area.left; x < right; x += cell) {
            const std::int64_t cellRight = std::min<std::int64_t>(x + cell, right);
            // In that example x / cell is 1, 2 and 3, so the colour alternates. Testing the low
            // bit also works for negative sums, where a remainder could be -1.
            const bool odd = ((y / cell + x / cell) & 1) != 0;
            session.DrawFilledRectangle(odd ? kGridGrey : kGridWhite,
                                        IntRect(static_cast<int>(x), static_cast<int>(y),
                                                static_cast<int>(cellRight - x), static_cast<int>(cellBottom - y)));
        }
    }
}

} // namespace

void DrawTransparencyGrid(DrawingSession& session, const qivmediatypes::color::ColorSpace& colorSpace,
                          const IntRect& area, qivmediatypes::RenderQuality quality, bool convertToDisplay)
{
    const qivcore::classref::InterfaceRef<ISurface> surface = session.GetSurface();
    const boost::optional<DisplayFramework> framework = surface->GetFramework();
    const bool openGL = framework && *framework == DisplayFramework::OpenGL;
    const double cellSize = static_cast<double>(surface->GetScaleFactor(true)) * 8.0;
    // A cell below one pixel would divide by zero; a non-finite one cannot become a size.
    if (!(cellSize >= 1.0) || !(cellSize < static_cast<double>(kLargestGridCell))) {
        VTL_TRACE("Vistrel", 6,
                  "Warning: transparency grid skipped: the cell size " << cellSize << " is not a usable pixel size.");
        return;
    }
    // The fraction is dropped: a scale factor of 1.3 gives 10.4 and so cells of 10 pixels.
    const int cell = static_cast<int>(cellSize);
    if (area.width <= 0 || area.height <= 0)
        return;
    const std::shared_ptr<KSM::Device> device = surface->GetComputeDevice();

    // Once this route is taken, a failure in it does not fall through to the routes below, and the
    // area stays without a grid.
    if (MVN::IsGPUAccelerationAvailable() && device) {
        DrawGridOnDevice(session, device, colorSpace, area, quality, convertToDisplay, cell);
        return;
    }
    if (openGL && (SurfaceDependency::Gravnik() & kGravnikShader420) != 0) {
        DrawOpenGLTransparencyGrid(surface->GetViewBounds(true), area, cell, cell, kGridWhite, kGridGrey);
        return;
    }
    // Needs neither a device nor a shader, but costs one session call per cell: a 1920x1080 area
    // with cells of 8 takes 240 * 135 = 32,400 calls.
    FillGridCells(session, area, cell);
}

} // namespace VTL
