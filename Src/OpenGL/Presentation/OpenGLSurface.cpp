/*
 * Implements a window's OpenGL surface: video frames are queued as layers between BeginDrawing and
 * EndDrawing and drawn by the frame display at a flush. EndDrawing flushes and swaps, while
 * rectangles and text flush first so that they land above earlier frames. Most entry points that
 * touch GL go through Entry, which takes the recursive write lock and makes the context current,
 * restoring the caller's context at the end. BeginDrawing keeps such an entry, and exclusive use
 * of the compute device, until EndDrawing, so the two must be paired on one thread.
 */
#include "OpenGLSurface.h"

#include "BuiltInFont.h"
#include "DisplayThread.h"
#include "GravnikHost/Gravnik.h"
#include "OpenGLContext.h"
#include "OpenGLFrameDisplay.h"
#include "OpenGLOverlays.h"
#include "ScopedExclusiveAccess.h"
#include "SurfaceDependencies.h"
#include "TexturedFont.h"

#include "Vistrel/MonitorsAndWindows.h"

#include "Framewyn/VideoFrameInterfaces.h"
#include "Kestrum/Kestrum.h"
#include "Mervane/Mervane.h"
#include "Mervane/PlatformWindowManager.h"
#include "Tallyon/Tallyon.h"
#include "qivcore/allocator.h"

#include <GL/glew.h>

#include <algorithm>
#include <cctype>
#include <limits>

namespace VTL {
namespace {

using qivcore::classref::InterfaceRef;
using qivcore::geom::RectT;
using FrameRef = InterfaceRef<MVN::IVideoFrame>;

// Only letters join a word, so digits, blanks, punctuation and the ends of the text count as
// borders. The cast to unsigned char is needed because isalpha is undefined for negative values.
bool IsWordAt(const std::string& text, std::size_t at, std::size_t length)
{
    const auto letter = [&](std::size_t i) { return std::isalpha(static_cast<unsigned char>(text[i])) != 0; };
    return (at == 0 || !letter(at - 1)) && (at + length >= text.size() || !letter(at + length));
}

bool ContainsWord(const std::string& text, const char* word)
{
    const std::string needle(word);
    // Goes on one character after a rejected hit: in "corporation ati" the first match lies inside
    // a word, and the second is accepted.
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        if (IsWordAt(text, at, needle.size()))
            return true;
    return false;
}

} // namespace

// One entry of the surface: its write lock, and its context current on this thread.
class OpenGLSurface::Entry {
public:
    // Entering can time out, so the entry must be tested before any member is used. Entries nest
    // on one thread: the mutex is recursive and the context is counted.
    explicit Entry(OpenGLSurface& surface, unsigned timeoutMs = qivcore::threads::MultiTenantRecursiveMutex::kDefaultTimeoutMs)
        : surface_(surface), entered_(surface.EnterExclusive(timeoutMs))
    {
    }
    ~Entry()
    {
        // A failed entry holds nothing and must not give up a lock or context count that belongs
        // to someone else.
        if (entered_)
            surface_.LeaveExclusive();
    }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    explicit operator bool() const { return entered_; }

private:
    OpenGLSurface& surface_;
    bool entered_;
};

std::string NormalizeGPUVendorName(const char* vendor)
{
    // A null vendor string becomes empty text and ends as "Unknown".
    std::string text = vendor ? vendor : "";
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (text.find("intel") != std::string::npos)
        return "Intel";
    if (text.find("nvidia") != std::string::npos)
        return "NVIDIA";
    // Before "ati", which "Corporation" and "Imagination" hold too.
    if (text.find("microsoft") != std::string::npos)
        return "Microsoft";
    if (ContainsWord(text, "ati") || text.find("amd") != std::string::npos)
        return "AMD";
    if (text.find("apple") != std::string::npos)
        return "Apple";
    return "Unknown";
}

std::string GetComputeFrameworkName(int framework)
{
    // The numbers are KSM::DeviceFramework values cast to int, as DestroySurface passes them; a
    // value outside the list gives an empty name.
    switch (framework) {
    case 0:
        return "CUDA";
    case 1:
        return "OpenCL";
    case 2:
        return "Metal";
    case 3:
        return "Vulkan";
    case 4:
        return "DirectX";
    default:
        return std::string();
    }
}

RectT<float> ClampSourceRect(const RectT<float>& source)
{
    // Clamps edges, not sizes, so a part that hangs out is cut off rather than shifted: left -0.25
    // with width 1 becomes left 0 with width 0.75.
    const float left = std::max(source.left, 0.0f);
    const float top = std::max(source.top, 0.0f);
    const float right = std::min(source.left + source.width, 1.0f);
    const float bottom = std::min(source.top + source.height, 1.0f);
    const RectT<float> clamped(left, top, right - left, bottom - top);
    // Written as a negated comparison so that a NaN size also gives the empty rectangle, which
    // DrawVideoFrame then skips.
    if (!(clamped.width > 0.0f) || !(clamped.height > 0.0f))
        return RectT<float>(0.0f, 0.0f, 0.0f, 0.0f);
    return clamped;
}

InterfaceRef<ISurface> OpenGLSurface::Create(HWND view, const std::shared_ptr<KSM::Device>& device)
{
    if (!MVN::PlatformWindowManager::AddDependency(view))
        return InterfaceRef<ISurface>();
    const std::shared_ptr<OpenGLSurface> surface = qivcore::allocator::MakeShared<OpenGLSurface>();
    const InterfaceRef<ISurface> result(surface);
    surface->view_ = view;

    // Only an OpenCL device provides a context to share GL objects with. The device is held just
    // while the handle is read.
    HGLRC share = nullptr;
    if (MVN::IsGPUAccelerationAvailable() && device && device->GetFramework() == KSM::DeviceFramework::OpenCL) {
        ScopedExclusiveAccess access(device, "VTL::OpenGlSurface::Create");
        share = static_cast<HGLRC>(device->GetOffscreenOpenGLContextHandle());
    }
    const std::uint32_t options = SurfaceDependency::Gravnik();
    surface->computeDevice_ = device;
    surface->scaleFactor_ = 1.0f;

    // The context is made current here while the surface is built; the caller's comes back.
    const HDC previousDeviceContext = wglGetCurrentDC();
    const HGLRC previousRenderingContext = wglGetCurrentContext();
    surface->context_.reset(new OpenGLContext(view, 0, share, options));
    // The font and the frame display create GL objects, so both are built while the new context is
    // locked and current.
    surface->context_->Lock();
    surface->context_->MakeCurrent();
    const BuiltInFontData font = GetBuiltInFont();
    surface->font_.reset(new TexturedFont(font.bytes, font.size));
    surface->font_->Load();
    surface->frameDisplay_.reset(new FrameDisplay(device, surface->context_));
    // Fixed state for flat quads: no test, blending, dithering or lighting alters the pixels
    // written, and since depth plays no part, later drawing covers earlier drawing.
    if (surface->context_->IsValid()) {
        glDisable(GL_ALPHA_TEST);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_DITHER);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        glDisable(GL_LIGHTING);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_FALSE);
        glShadeModel(GL_FLAT);
        glStencilMask(0);
    }
    // Fills in the surface rectangle, which stays 0 x 0 until then; FlushLayers draws nothing into
    // an empty rectangle.
    surface->UpdateMonitor();
    surface->context_->Unlock();
    wglMakeCurrent(previousDeviceContext, previousRenderingContext);
    return InterfaceRef<ISurface>::Query(static_cast<ISurface*>(surface.get()));
}

OpenGLSurface::OpenGLSurface() : surfaceRect_(0, 0, 0, 0) {}

OpenGLSurface::~OpenGLSurface()
{
    MVN::PlatformWindowManager::RemoveDependency(view_);
    layers_.clear();
    // GL objects go with their context current; DestroySurface normally released them already.
    const HDC previousDeviceContext = wglGetCurrentDC();
    const HGLRC previousRenderingContext = wglGetCurrentContext();
    // The caller's context is restored below only if this call replaced it.
    const bool current = context_ && context_->MakeCurrent();
    // The frame display and the font own GL objects and must go before the context they live in.
    frameDisplay_.reset();
    font_.reset();
    context_.reset();
    if (current)
        wglMakeCurrent(previousDeviceContext, previousRenderingContext);
    computeDevice_.reset();
}

bool OpenGLSurface::EnterExclusive(unsigned timeoutMs)
{
    // On success the caller holds both the lock and the context and must call LeaveExclusive once;
    // on a timeout it holds neither.
    if (!mutex_.LockWrite(timeoutMs))
        return false;
    MakeContextCurrent();
    return true;
}

void OpenGLSurface::LeaveExclusive()
{
    // The context goes back before the lock, because the depth counter and the saved handles have
    // no other guard.
    ReleaseContext();
    mutex_.UnlockWrite();
}

void OpenGLSurface::MakeContextCurrent()
{
    // Only the outermost call switches contexts. BeginDrawing raises the depth to 1, a
    // DrawVideoFrame inside takes it to 2 and back, and the context stays current throughout.
    if (contextDepth_++ != 0)
        return;
    contextMadeCurrent_ = false;
    // An invalid context is still counted in the depth, but contextMadeCurrent_ stays false so
    // that ReleaseContext does not restore handles that were not saved here.
    if (!context_ || !context_->IsValid())
        return;
    previousDeviceContext_ = wglGetCurrentDC();
    previousRenderingContext_ = wglGetCurrentContext();
    context_->Lock();
    context_->MakeCurrent();
    contextMadeCurrent_ = true;
}

void OpenGLSurface::ReleaseContext()
{
    if (contextDepth_ <= 0 || --contextDepth_ != 0 || !contextMadeCurrent_)
        return;
    // DestroySurface may have dropped the context within this entry; the caller's context is
    // restored all the same.
    if (context_)
        context_->Unlock();
    wglMakeCurrent(previousDeviceContext_, previousRenderingContext_);
    contextMadeCurrent_ = false;
}

std::shared_ptr<qivcore::threads::IAsyncExecutor> OpenGLSurface::GetExecutor()
{
    return GetDisplayExecutor();
}

boost::optional<DisplayFramework> OpenGLSurface::GetFramework()
{
    return DisplayFramework::OpenGL;
}

RectT<int> OpenGLSurface::GetViewBounds(bool)
{
    // DrawFilledRectangle and DrawDebugText call this with the write lock held, so it relies on
    // the mutex letting its own writer read.
    qivcore::threads::ScopedReadLock lock(mutex_);
    return surfaceRect_;
}

float OpenGLSurface::GetScaleFactor(bool)
{
    qivcore::threads::ScopedReadLock lock(mutex_);
    return scaleFactor_;
}

std::vector<qivmediatypes::PixelFormat> OpenGLSurface::GetSupportedPixelFormats()
{
    qivcore::threads::ScopedReadLock lock(mutex_);
    // Gives an empty list when the lock is not obtained or the surface has been destroyed.
    if (!lock.IsLocked() || !frameDisplay_)
        return {};
    return frameDisplay_->GetSupportedPixelFormats();
}

std::shared_ptr<KSM::Device> OpenGLSurface::GetComputeDevice()
{
    return computeDevice_;
}

void OpenGLSurface::NoOperation(std::uint64_t) {}

void OpenGLSurface::UpdateMonitor()
{
    // Measures the view under the upgrade lock and takes the write lock only to store the results,
    // so the rectangle and the scale factor change together for readers. Create also calls this
    // before it hands the surface out.
    qivcore::threads::ScopedUpgradeLock upgrade(mutex_);
    if (!upgrade.IsLocked() || !context_)
        return;
    MakeContextCurrent();
    const RectT<int> size = VTL::GetViewSize(view_);
    const float scale = VTL::GetViewScaleFactor(view_);
    ReleaseContext();
    qivcore::threads::ScopedWriteLock write(mutex_);
    if (!write.IsLocked())
        return;
    surfaceRect_ = RectT<int>(0, 0, size.width, size.height);
    scaleFactor_ = scale;
    monitorIndex_ = VTL::FindNearestMonitorIndex(view_);
}

std::int32_t OpenGLSurface::GetMonitorIndex()
{
    return monitorIndex_;
}

bool OpenGLSurface::SetDisplayFeature(DisplayFeature feature, const boost::any& value)
{
    return SurfaceCommon::SetDisplayFeature(feature, value);
}

bool OpenGLSurface::IsOnOwnerThread()
{
    // Without a display executor no thread counts as the owner, and the answer is false.
    const std::shared_ptr<qivcore::threads::IAsyncExecutor> executor = GetDisplayExecutor();
    return executor && executor->IsCurrentThread();
}

std::uint64_t OpenGLSurface::PurgeMemory(std::uint64_t bytes)
{
    // Purges arrive from the device's registry on any thread, possibly while another surface
    // holds the device: a surface busy drawing elsewhere frees nothing now rather than wait.
    Entry entry(*this, 0);
    // A thread that already holds the surface gets in even with a timeout of 0, as DestroySurface
    // does when it purges everything. Zero means that nothing was freed, whether the surface was
    // busy or already destroyed.
    if (!entry || !context_ || !frameDisplay_)
        return 0;
    return frameDisplay_->TrimPools(bytes);
}

void OpenGLSurface::BeginDrawing()
{
    // This entry outlives the call: the lock and the context stay with this thread until
    // EndDrawing, and beginHoldsEntry_ records that.
    if (!EnterExclusive(qivcore::threads::MultiTenantRecursiveMutex::kDefaultTimeoutMs))
        return;
    // A second BeginDrawing before EndDrawing gives its entry back at once, so one EndDrawing is
    // enough to release everything.
    if (!context_ || beginHoldsEntry_) {
        LeaveExclusive();
        return;
    }
    beginHoldsEntry_ = true;
    drawing_ = true;
    if (computeDevice_) {
        // Counted, so that a second device taken during the picture can give it up for its wait.
        AcquireCountedExclusiveAccess(*computeDevice_, "OpenGLSurface::BeginDrawing");
        deviceAccessHeld_ = true;
    }
}

void OpenGLSurface::DrawVideoFrame(const FrameRef& frame, bool convertToDisplay, const RectT<float>& source,
                                   FieldDisplay fieldDisplay, qivmediatypes::RenderQuality quality,
                                   const RectT<float>& destination, Tarsel::ParamColor<unsigned char> background,
                                   const std::shared_ptr<SPX::VRDrawContext>& vrContext,
                                   const qivmediatypes::color::ColorManagementSettings& colorManagement)
{
    // Queues the frame without drawing it. The layer appears at the next flush, which EndDrawing,
    // a rectangle or a debug text sets off.
    Entry entry(*this);
    if (!entry || !context_ || !context_->IsValid())
        return;
    const RectT<float> clamped = ClampSourceRect(source);
    // Nothing of the frame is inside the source rectangle: nothing is drawn.
    if (clamped.width <= 0.0f || clamped.height <= 0.0f)
        return;
    const FrameRef converted = ConvertFrameToDisplayColorSpace(InterfaceRef<ISurface>::Query(static_cast<ISurface*>(this)),
                                                               frame, convertToDisplay, quality, colorManagement,
                                                               computeDevice_);
    // A frame that belongs to another compute device is queued only if it also offers the host
    // interface; otherwise it is dropped here without an error.
    if (MVN::IsGPUAccelerationAvailable()) {
        const InterfaceRef<FWY::ICompletionEventVideoFrame> gpu(converted);
        const std::shared_ptr<KSM::Device> owner = gpu ? gpu->GetDevice() : nullptr;
        if (owner && owner != computeDevice_ && !InterfaceRef<FWY::IHostVideoFrame>(converted))
            return;
    }
    LayerRecord layer;
    layer.frame = converted;
    layer.vrContext = vrContext;
    layer.source = clamped;
    layer.fieldDisplay = fieldDisplay;
    layer.quality = quality;
    layer.destination = destination;
    layer.color = background;
    layer.convertToDisplay = convertToDisplay;
    layers_.push_back(std::move(layer));
}

// Expects the caller to hold an entry, since it takes no lock itself.
void OpenGLSurface::FlushLayers()
{
    if (!context_ || !context_->IsValid())
        return;
    // Empties the queue on every way out from here, exceptions included. Draw leaves the list as
    // it was when a layer cannot be prepared, and without this the same layer would come back at
    // each later flush.
    struct ClearLayers {
        std::vector<LayerRecord>& layers;
        ~ClearLayers() { layers.clear(); }
    } clear{layers_};
    // Draw requires a rectangle of at least 1 x 1, so the layers of a window without area are
    // dropped undrawn.
    if (!layers_.empty() && surfaceRect_.width >= 1 && surfaceRect_.height >= 1 && frameDisplay_)
        frameDisplay_->Draw(layers_, surfaceRect_);
}

void OpenGLSurface::DrawFilledRectangle(Tarsel::ParamColor<unsigned char> color, RectT<int> rectangle)
{
    Entry entry(*this);
    if (!entry || !context_ || !context_->IsValid())
        return;
    const RectT<int> view = GetViewBounds(false);
    if (view.width < 1 || view.height < 1)
        return;
    // Frames queued so far are drawn first, or they would later cover the rectangle.
    FlushLayers();
    DrawOpenGLFilledRectangle(view, color, rectangle);
}

void OpenGLSurface::DrawDebugText(const std::string& text, RectT<int> rectangle)
{
    Entry entry(*this);
    if (!entry || !context_ || !context_->IsValid() || !font_)
        return;
    const RectT<int> view = GetViewBounds(false);
    if (view.width < 1 || view.height < 1)
        return;
    // A rectangle that is empty or sticks out of the view is replaced by the whole view, not
    // clipped. In a 1280 x 720 view, left 1200 with width 100 ends at 1300, so the text gets the
    // full view.
    const bool inside = rectangle.width > 0 && rectangle.height > 0 && rectangle.left >= view.left &&
                        rectangle.top >= view.top &&
                        rectangle.left + rectangle.width <= view.left + view.width &&
                        rectangle.top + rectangle.height <= view.top + view.height;
    FlushLayers();
    DrawOpenGLDebugText(inside ? rectangle : view, text, *font_);
}

void OpenGLSurface::Reblit() {}

void OpenGLSurface::EndDrawing()
{
    // Adds an entry on top of the one BeginDrawing left. The guard below is destroyed first and
    // drops BeginDrawing's, then this one ends and the caller's context returns.
    Entry entry(*this);
    if (!entry)
        return;
    // Whatever the frame path throws, the device is released and BeginDrawing's hold ends.
    struct EndGuard {
        OpenGLSurface& surface;
        ~EndGuard()
        {
            if (surface.deviceAccessHeld_) {
                // The flag is cleared before the release so that the device is given up once; on
                // the normal path the code below has already done both.
                surface.deviceAccessHeld_ = false;
                ReleaseCountedExclusiveAccess(*surface.computeDevice_);
            }
            if (surface.beginHoldsEntry_) {
                surface.beginHoldsEntry_ = false;
                surface.LeaveExclusive();
            }
        }
    } guard{*this};
    if (!context_)
        return;
    drawing_ = false;
    FlushLayers();
    // The device is given back before the swap, which can block until the display is ready, so
    // that others can use the device in the meantime.
    if (deviceAccessHeld_) {
        deviceAccessHeld_ = false;
        ReleaseCountedExclusiveAccess(*computeDevice_);
    }
    context_->SwapBuffers();
    context_->Unlock();
}

void OpenGLSurface::DestroySurface()
{
    {
        Entry entry(*this);
        // If the surface cannot be entered in time, nothing is torn down and no logs are flushed.
        if (!entry)
            return;
        if (context_) {
            // An open picture is finished first, because EndDrawing gives back the device access
            // and the entry that BeginDrawing took. This function's own entry stays in force.
            if (drawing_ || beginHoldsEntry_)
                EndDrawing();
            const std::shared_ptr<KSM::Device> device = computeDevice_;
            ScopedExclusiveAccess access(device, "VTL::OpenGLSurface::DestroySurface");
            PurgeMemory(std::numeric_limits<std::uint64_t>::max());
            // The owners of GL objects go before the context. When the entry ends, it finds no
            // context to unlock and only restores the caller's.
            layers_.clear();
            font_.reset();
            frameDisplay_.reset();
            context_.reset();
            ReleaseColorState();
        }
    }
    // Runs after the entry has ended, so logging does not hold the surface's lock. A repeated call
    // skips the teardown above but still flushes the logs.
    if (MVN::IsGPUAccelerationAvailable() && SurfaceDependency::IsAnalyticsAvailable()) {
        Tallyon::FlushTimeBucketLogging();
        Tallyon::FlushInteropLogging("OpenGL", computeDevice_
                                                   ? GetComputeFrameworkName(static_cast<int>(computeDevice_->GetFramework()))
                                                   : std::string("Software"));
    }
}

void OpenGLSurface::WaitForGPU() {}

std::string OpenGLSurface::GetGPUVendorName()
{
    // glGetString needs the context that the entry makes current. "undefined-vendor" means that
    // the surface could not be asked, while "Unknown" means that the driver's name matched
    // nothing.
    Entry entry(*this);
    if (!entry || !context_)
        return "undefined-vendor";
    return NormalizeGPUVendorName(reinterpret_cast<const char*>(glGetString(GL_VENDOR)));
}

bool OpenGLSurface::IsOnSameAdapter()
{
    return MVN::IsGPUAccelerationAvailable() && computeDevice_ && !computeDevice_->HasOpenGLSharing();
}

HWND OpenGLSurface::GetView()
{
    return view_;
}

void OpenGLSurface::OnMonitorColorSpaceChanged() {}

void* OpenGLSurface::QueryInterface(const qivcore::classref::ClassID& id)
{
    // The casts matter because the two interfaces are separate bases and may lie at different
    // addresses. The class's own ID is answered with the ISurface pointer, so callers must treat
    // the result as that.
    if (id == OpenGLSurface::kInterfaceID || id == ISurface::kInterfaceID)
        return static_cast<ISurface*>(this);
    if (id == ISurfacePrivate::kInterfaceID)
        return static_cast<ISurfacePrivate*>(this);
    return nullptr;
}

} // namespace VTL
