// Draws a stack of video-frame layers with OpenGL, each as a textured quad. Draw readies the
// layers' frames first; if they all end up in GPU formats it composites them into the bottom
// frame, otherwise it keeps them separate, and then it uploads and draws what remains. A
// LayerUpload carries one layer's textures and OpenCL events from the upload to the quad and
// cleans up after it. The program map built in the constructor both extends the list of CPU
// formats and supplies DrawLayer with its shaders. The OpenCL version macro must be defined before
// the OpenCL header is included.
#define CL_TARGET_OPENCL_VERSION 120
#include "OpenGLFrameDisplay.h"

#include "DebugFlag.h"
#include "OpenGLContext.h"
#include "OpenGLUploadRoutes.h"
#include "PixelFormatFlagPattern.h"
#include "PixelFormats.h"
#include "ScopedExclusiveAccess.h"
#include "ViewGeometry.h"

#include "Framewyn/FrameManipulators.h"
#include "Kestrum/Kestrum.h"
#include "Mervane/DisplaySettings.h"
#include "qivcore/debug.h"

#include <GL/glew.h>
#include <CL/cl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace VTL {
namespace {

using FrameRef = qivcore::classref::InterfaceRef<MVN::IVideoFrame>;
using qivcore::geom::RectT;


// Disables a GL capability at scope end, so blending never outlives the layer that enabled it.
class ScopedGLDisable {
public:
    // The constructor enables nothing; the capability is switched on by the caller beforehand.
    explicit ScopedGLDisable(GLenum capability) : capability_(capability) {}
    ~ScopedGLDisable() { glDisable(capability_); }
    ScopedGLDisable(const ScopedGLDisable&) = delete;
    ScopedGLDisable& operator=(const ScopedGLDisable&) = delete;

private:
    GLenum capability_;
};

// Restores the thread's current WGL pair at scope end.
class ScopedCurrentContextRestore {
public:
    // If no context was current, both handles are null, and restoring them leaves the thread
    // without a current context again.
    ScopedCurrentContextRestore() : deviceContext_(wglGetCurrentDC()), renderingContext_(wglGetCurrentContext()) {}
    ~ScopedCurrentContextRestore() { wglMakeCurrent(deviceContext_, renderingContext_); }
    ScopedCurrentContextRestore(const ScopedCurrentContextRestore&) = delete;
    ScopedCurrentContextRestore& operator=(const ScopedCurrentContextRestore&) = delete;

private:
    HDC deviceContext_;
    HGLRC renderingContext_;
};

bool ExtensionListed(const char* extensions, const char* name)
{
    // A null list, which glGetString returns on an error, counts as not listed.
    return extensions && std::strstr(extensions, name) != nullptr;
}

void ActivateUnit(std::size_t unit)
{
    // Unit 0 is not selected here. Callers start with it active, walk upwards and switch back to
    // it afterwards.
    if (unit > 0 && glActiveTexture)
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
}

int RoundToInt(double value)
{
    // Halves go up for either sign: 2.5 gives 3 and -2.5 gives -2, where a plain cast would cut
    // towards zero.
    return static_cast<int>(std::floor(value + 0.5));
}

} // namespace

LayerUpload::~LayerUpload()
{
    // The record owns one reference to each event it holds, and empty slots are allowed.
    for (_cl_event* event : clEvents)
        if (event)
            clReleaseEvent(event);
    bool unitChanged = false;
    // Texture k sits on unit k, and binding and disabling affect only the active unit, so each
    // unit has to be selected in turn.
    for (std::size_t k = 0; k < textures.size(); ++k) {
        if (k > 0 && glActiveTexture) {
            glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + k));
            unitChanged = true;
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
    }
    // Other code here takes unit 0 to be active, as ActivateUnit does.
    if (unitChanged)
        glActiveTexture(GL_TEXTURE0);
    // Cleared last, so that the textures leave the list only after they have been unbound.
    textures.clear();
}

FrameDisplay::FrameDisplay(const std::shared_ptr<KSM::Device>& device, const boost::shared_ptr<OpenGLContext>& context)
    : bufferPool_(BufferPool::Create()), smallTexturePool_(SmallTexturePool::Create()),
      largeTexturePool_(LargeTexturePool::Create()), computeDevice_(device), context_(context)
{
    // Building programs needs the display's own context to be current; the guard then gives the
    // caller's context back on every way out.
    ScopedCurrentContextRestore restore;
    if (context_)
        context_->MakeCurrent();
    // Without a valid context the map stays empty, and the CPU list below is left with just its
    // two BGRA and BGRX entries.
    if (context_ && context_->IsValid())
        programs_ = BuildOpenGLProgramMap(context_->GetOptions());
    gpuPixelFormats_ = {kHalfFloatGpuFormat, kFloatGpuFormat, qivmediatypes::kPixelFormat_Any};
    cpuPixelFormats_ = {qivmediatypes::kPixelFormat_BGRA_4444_8u, qivmediatypes::kPixelFormat_BGRX_4444_8u};
    for (const auto& entry : programs_)
        cpuPixelFormats_.push_back(entry.first);

    // If the settings object cannot be created, the smoothing members keep their initial values.
    qivcore::classref::InterfaceRef<MVN::IDisplaySettings> settings;
    if (qivcore::classref::ClassFactory::CreateInstanceRef(MVN::IDisplaySettings::kInterfaceID, settings) >= 0 &&
        settings) {
        upScaleSmoothing_ = settings->GetUpScaleSmoothing();
        downScaleSmoothing_ = settings->GetDownScaleSmoothing();
    }
}

FrameDisplay::~FrameDisplay()
{
    TrimPools(std::numeric_limits<std::uint64_t>::max());
}

std::vector<qivmediatypes::PixelFormat> FrameDisplay::GetSupportedPixelFormats() const
{
    return computeDevice_ ? gpuPixelFormats_ : cpuPixelFormats_;
}

std::uint64_t FrameDisplay::TrimPools(std::uint64_t bytes)
{
    // The qualification is needed: an unqualified call would find this member function and not the
    // free one.
    return VTL::TrimPools(*bufferPool_, *smallTexturePool_, *largeTexturePool_, bytes);
}

void FrameDisplay::Draw(std::vector<LayerRecord>& layers, const RectT<int>& surface)
{
    // The local copy keeps the device alive until the exclusive access, which is declared after
    // it, has been released.
    const std::shared_ptr<KSM::Device> device = computeDevice_;
    ScopedExclusiveAccess access(device, "VTL::OpenGLFrameDisplay_Draw");

    bool allGpu = true;
    const std::size_t n = layers.size();
    for (LayerRecord& layer : layers) {
        FrameRef resolved = ResolveDeviceMismatch(layer.frame, layer.quality);
        // One layer that cannot be made ready ends the whole draw before any quad appears. Layers
        // handled earlier keep their replaced frames in the caller's list.
        if (!resolved)
            return;
        layer.frame = resolved;
        // At this point allGpu covers only the layers before this one. For three layers in GPU,
        // CPU and GPU formats the flag is false, false and true.
        const bool drawAlone = n == 1 || !allGpu;
        FrameRef prepared = PrepareFrame(layer.frame, layer.vrContext, surface, layer.source, layer.fieldDisplay,
                                         layer.quality, drawAlone, layer.destination, layer.color);
        if (!prepared)
            return;
        layer.frame = prepared;
        if (allGpu)
            allGpu = IsListedGpuPixelFormat(layer.frame->GetPixelFormat());
    }

    std::vector<LayerRecord> output;
    output.reserve(layers.size());
    for (LayerRecord& layer : layers) {
        // With GPU formats throughout, only the bottom layer is moved to the output and the others
        // are blended into it. Otherwise every layer is moved and drawn separately, in the same
        // order.
        if (output.empty() || !allGpu) {
            output.push_back(std::move(layer));
            continue;
        }
        // The bottom layer's frame is passed twice, so the blend accumulates in it. Layers must
        // therefore come bottom first.
        const FrameRef& target = output.front().frame;
        FWY::GPUFrameManipulators::Composite(layer.frame, target, target, 1.0f, PKR_BlendMode_Over);
    }
    // The caller's list is empty once this point is reached, and the frames already composited are
    // let go with it.
    layers.clear();

    for (const LayerRecord& layer : output) {
        // Declared inside the loop so that its destructor unbinds this layer's textures before the
        // next layer is uploaded.
        LayerUpload record;
        if (!GetDebugFlag(qivcore::debug::DebugDatabase::Instance(), "VTL.disable_GL_ARB_cl_event", false))
            record.useClEventSync =
                ExtensionListed(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), "GL_ARB_cl_event");
        if (UploadFrame(layer, layer.fieldDisplay, record, layer.quality) < 0)
            return;
        DrawLayer(layer, surface, layer.source, record, layer.destination);
    }
}

// Turns a rectangle in fractions of the surface, with y downward, into pixels with y upward, so
// the result's top is its lower edge on screen. On a 1920 by 1080 surface the upper-left quarter
// (0, 0, 0.5, 0.5) becomes left 0, top 540, width 960, height 540. Edges are rounded and sizes
// derived from them, so neighbouring layers that share an edge leave no gap.
RectT<int> LayerDestinationPixels(const RectT<float>& d, int width, int height)
{
    const float w = static_cast<float>(width);
    const double h = static_cast<double>(height);
    const int left = static_cast<int>(static_cast<double>(d.left * w) + 0.5);
    const int right = static_cast<int>(static_cast<double>((d.left + d.width) * w) + 0.5);
    const int top = static_cast<int>((1.0 - (static_cast<double>(d.top) + d.height)) * h + 0.5);
    const int bottom = static_cast<int>((1.0 - static_cast<double>(d.top)) * h + 0.5);
    return RectT<int>(left, top, right - left, bottom - top);
}

std::uint32_t ChooseLayerFilter(const RectT<float>& source, const RectT<int>& frame, double pixelAspectRatio,
                                const RectT<int>& destination, std::uint32_t upScaleSmoothing,
                                std::uint32_t downScaleSmoothing)
{
    // This is the size the whole frame would have on screen at the current zoom. A destination 960
    // by 540 showing half the width and height at square pixels gives 1920 by 1080. The source
    // extent is a divisor and must not be zero.
    const int vh = RoundToInt(static_cast<double>(destination.height) / source.height);
    const int vw = RoundToInt(static_cast<double>(destination.width) / (pixelAspectRatio * source.width));
    // Within two pixels of the frame's own size the picture counts as unscaled, and smoothing
    // would only blur it.
    if (std::abs(vw - frame.width) <= 2 && std::abs(vh - frame.height) <= 2)
        return GL_NEAREST;
    // Enlargement on either axis is enough for the upscale setting to apply, even if the other
    // axis shrinks.
    if (vw > frame.width || vh > frame.height)
        return upScaleSmoothing ? GL_LINEAR : GL_NEAREST;
    return downScaleSmoothing ? GL_LINEAR : GL_NEAREST;
}

void FrameDisplay::DrawLayer(const LayerRecord& layer, const RectT<int>& surface, const RectT<float>& src,
                             const LayerUpload& record, const RectT<float>& dest)
{
    const int W = surface.width;
    const int H = surface.height;
    const RectT<int> bounds = layer.frame->GetRect();
    const qivmediatypes::PixelAspectRatio par = layer.frame->GetPixelAspectRatio();
    const qivmediatypes::PixelFormat format = layer.frame->GetPixelFormat();
    const std::uint32_t f = qivmediatypes::PixelFormatHighWord(format);

    const RectT<int> destination = LayerDestinationPixels(dest, W, H);
    const RectT<int> viewport = CalculateViewportRect(bounds, par, destination, src);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    bool allBottomUp = true;
    for (bool bottomUp : record.bottomUp)
        allBottomUp = allBottomUp && bottomUp;
    // Multiplied in ahead of glOrtho, the scale acts on the projected coordinates and mirrors the
    // picture about the middle of the viewport.
    if (allBottomUp)
        glScalef(1.0f, -1.0f, 1.0f);
    glOrtho(0, W, 0, H, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The quad below spans the full W by H of the projection, so the viewport alone decides where
    // the layer lands and how large it is.
    glViewport(viewport.left, viewport.top, viewport.width, viewport.height);

    const GLint filter = static_cast<GLint>(
        ChooseLayerFilter(src, bounds, par.AsDouble(), destination, upScaleSmoothing_, downScaleSmoothing_));
    // Filters belong to the texture bound on the active unit, so each plane has to be given its
    // own.
    for (std::size_t k = 0; k < record.textures.size(); ++k) {
        ActivateUnit(k);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    }
    if (record.textures.size() > 1 && glActiveTexture)
        glActiveTexture(GL_TEXTURE0);

    const bool wholeTexture = bounds == destination;
    float tx = wholeTexture ? 0.0f : src.left;
    float ty = wholeTexture ? 0.0f : src.top;
    float tw = wholeTexture ? 1.0f : src.width;
    float th = wholeTexture ? 1.0f : src.height;

    std::unique_ptr<ScopedGLDisable> blending;
    std::shared_ptr<OpenGLShader> program;
    if (!IsListedGpuPixelFormat(format)) {
        // A field value of 0 or 3 is drawn without blending; property word 0x00080316, for
        // instance, yields 3.
        const std::uint32_t fourth = (f >> 8) & 7;
        if (fourth != 0 && fourth != 3) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            blending.reset(new ScopedGLDisable(GL_BLEND));
        }
        const auto found = programs_.find(format);
        if (found != programs_.end() && found->second) {
            program = found->second;
            if (glUseProgram)
                glUseProgram(program->GetProgram());
            // Uniforms go to the program in use, so this has to follow glUseProgram.
            SetShaderUniforms(GetShaderFrameFacts(*layer.frame), *context_, *program);
            // The programs sample rows from the bottom of their textures; turned here, the
            // quad shows the frame's top row at the top again. Textures without a program hold
            // the top row first already (bottom-up planes are mirrored by the projection).
            ty = 1.0f - ty;
            // A start of 0.25 with height 0.5 becomes 0.75 with height -0.5, covering the same
            // rows in reverse.
            th = -th;
        }
    }

    if (!((f & 0x180000) == 0x80000 && (f & 0x1800) == 0x800)) {
        RectT<int> texture;
        context_->RoundRectToPowerOfTwo(texture, bounds);
        // An empty texture size would divide by zero, so the coordinates are then left as they
        // are.
        if (texture.width > 0 && texture.height > 0) {
            // The frame may fill only part of its texture. For 1920 by 1080 in a 2048 by 2048
            // texture the factors are 0.9375 and about 0.527, which keeps sampling inside the
            // picture.
            const float sx = static_cast<float>(bounds.width) / static_cast<float>(texture.width);
            const float sy = static_cast<float>(bounds.height) / static_cast<float>(texture.height);
            const float left = tx * sx;
            const float right = (tx + tw) * sx;
            const float top = ty * sy;
            const float bottom = (ty + th) * sy;
            tx = left;
            tw = right - left;
            ty = top;
            th = bottom - top;
        }
    }

    // The compute work that fills the textures has to be waited for before the quad samples them.
    WaitForOpenCLEvents(record, computeDevice_);

    glBegin(GL_QUADS);
    // The start coordinates go to the upper-left corner, since y equal to H is the top of the
    // projection.
    glTexCoord2f(tx, ty);
    glVertex2i(0, H);
    glTexCoord2f(tx, ty + th);
    glVertex2i(0, 0);
    glTexCoord2f(tx + tw, ty + th);
    glVertex2i(W, 0);
    glTexCoord2f(tx + tw, ty);
    glVertex2i(W, H);
    glEnd();

    // Resets the program so that a following layer without one is drawn by the fixed pipeline.
    if (program && glUseProgram)
        glUseProgram(0);
}

} // namespace VTL
