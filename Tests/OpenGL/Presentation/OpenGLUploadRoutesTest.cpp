// Upload routes and display conversions of the frame display, on a real context and the OpenCL
// device of this machine.
#define CL_TARGET_OPENCL_VERSION 120
#include "OpenGLPresentationTestSupport.h"

#include "OpenGLDisplayConversion.h"
#include "OpenGLFrameDisplay.h"
#include "OpenGLUploadRoutes.h"
#include "SurfaceDependencies.h"

#include "Kestrum/TestControls.h"
#include "Tallyon/TestControls.h"

#include <CL/cl.h>

namespace VTLTest {
namespace {

using qivcore::classref::InterfaceRef;
using qivcore::geom::RectT;

// GLBytesPerPixel and GLInternalFormat fail independently, so each row checks both. GL_BGRA with
// GL_SHORT has no pixel size, yet still maps to GL_RGBA, while GL_RED gives 0 from both. A caller
// that tests just the internal format would therefore let the GL_SHORT pair through.
TEST(OpenGLUploadSizes, PixelAndBufferSizesOfEachUploadFormat)
{
    const struct {
        std::uint32_t format, type;
        std::int32_t bytesPerPixel;
        std::uint32_t internalFormat;
    } cases[] = {
        {GL_BGRA, GL_UNSIGNED_BYTE, 4, GL_RGBA},
        {GL_RGBA, GL_FLOAT, 16, GL_RGBA32F},
        {GL_BGRA, GL_HALF_FLOAT, 8, GL_RGBA16F},
        {GL_BGRA, GL_UNSIGNED_INT_10_10_10_2, 4, GL_RGB10_A2},
        {GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4, GL_RGBA},
        {GL_BGRA, GL_SHORT, 0, GL_RGBA},
        {GL_LUMINANCE, GL_UNSIGNED_BYTE, 1, GL_LUMINANCE8},
        {GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 2, GL_LUMINANCE8_ALPHA8},
        {GL_RED, GL_UNSIGNED_BYTE, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.format << " " << c.type);
        EXPECT_EQ(c.bytesPerPixel, VTL::GLBytesPerPixel(c.format, c.type));
        EXPECT_EQ(c.internalFormat, VTL::GLInternalFormat(c.format, c.type));
    }
    // A row of 1920 BGRA pixels is 1920 * 4 = 7680 bytes. That is already 120 * 64, so the row
    // padding adds nothing, and 1080 such rows make 8294400.
    EXPECT_EQ(7680, VTL::GLBufferSize(GL_BGRA, GL_UNSIGNED_BYTE, 1920, 1));
    EXPECT_EQ(8294400, VTL::GLBufferSize(GL_BGRA, GL_UNSIGNED_BYTE, 1920, 1080));
    EXPECT_EQ(64 * 3, VTL::GLBufferSize(GL_LUMINANCE, GL_UNSIGNED_BYTE, 33, 3)); // rows padded to 64 bytes
    EXPECT_EQ(0, VTL::GLBufferSize(GL_RED, GL_UNSIGNED_BYTE, 64, 64));
    // One row is 16384 * 16 = 262144 bytes, and 16384 rows make 2^32. The overflow is answered
    // with the same 0 as an unknown format, so one test for 0 covers both.
    EXPECT_EQ(0, VTL::GLBufferSize(GL_RGBA, GL_FLOAT, 16384, 16384)); // 4 GiB does not fit the count
}

// The three predicates are checked against the same rows because the upload depends on how they
// combine: the field picture formats also count as planar, and the packed 4:2:2 ones do not. The
// colour suffix (601, 709, FullRange) must not change an answer. VUYA is packed as well, but it is
// not 4:2:2, so all three refuse it.
TEST(OpenGLUploadRoutes, PlanarAndPackedFormatsAreRecognised)
{
    using namespace qivmediatypes;
    const struct {
        const char* name;
        PixelFormat format;
        bool planar, fieldPicture, packed422;
    } cases[] = {
        {"4:2:0 MPEG-2 frame", kPixelFormat_YUV_420_MPEG2_FRAME_PICTURE_PLANAR_8u_601, true, false, false},
        {"4:2:0 MPEG-2 field", kPixelFormat_YUV_420_MPEG2_FIELD_PICTURE_PLANAR_8u_709, true, true, false},
        {"4:2:0 MPEG-4 frame", kPixelFormat_YUV_420_MPEG4_FRAME_PICTURE_PLANAR_8u_601_FullRange, true, false, false},
        {"4:2:0 MPEG-4 field", kPixelFormat_YUV_420_MPEG4_FIELD_PICTURE_PLANAR_8u_601, true, true, false},
        {"UYVY", kPixelFormat_UYVY_422_8u, false, false, true},
        {"YUYV 709", kPixelFormat_YUYV_422_8u_709, false, false, true},
        {"BGRA", kPixelFormat_BGRA_4444_8u, false, false, false},
        {"VUYA", kPixelFormat_VUYA_4444_8u, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.planar, VTL::IsPlanar420Format(c.format));
        EXPECT_EQ(c.fieldPicture, VTL::IsFieldPicture420Format(c.format));
        EXPECT_EQ(c.packed422, VTL::IsPacked422Format(c.format));
    }
}

TEST(OpenGLDisplayConversion, EachTextureFormatAndTypeHasItsConversion)
{
    using Kind = VTL::OpenGLDisplayConversionKind;
    // The destination format carries meaning for Generic and for RGBX_4444_32f, and is 0 for the
    // other kinds. Float and half-float GL_RGBA share one kind and differ just in that
    // destination, so comparing kinds alone would miss a mix-up between them. Kind::None marks a
    // pair with no conversion.
    const struct {
        std::uint32_t format, type;
        Kind kind;
        qivmediatypes::PixelFormat destination;
    } cases[] = {
        {GL_BGRA, GL_UNSIGNED_BYTE, Kind::Generic, qivmediatypes::kPixelFormat_BGRX_4444_8u},
        {GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, Kind::Generic, qivmediatypes::kPixelFormat_BGRX_4444_8u},
        {GL_BGRA, GL_HALF_FLOAT, Kind::Generic, 0x0008031678444340ull},
        {GL_BGRA, GL_FLOAT, Kind::Generic, 0x0008031A58444340ull},
        {GL_BGRA, GL_UNSIGNED_INT_10_10_10_2, Kind::BGR10uX2u, 0},
        {GL_RGBA, GL_FLOAT, Kind::RGBX_4444_32f, 0x0008031A58444340ull},
        {GL_RGBA, GL_HALF_FLOAT, Kind::RGBX_4444_32f, 0x0008031678444340ull},
        {GL_RGBA, GL_UNSIGNED_BYTE, Kind::RGBX_4444_8u, 0},
        {GL_LUMINANCE, GL_UNSIGNED_BYTE, Kind::None, 0},
        {GL_BGRA, GL_SHORT, Kind::None, 0},
    };
    for (const auto& c : cases) {
        const VTL::OpenGLDisplayConversion conversion = VTL::ChooseOpenGLDisplayConversion(c.format, c.type);
        EXPECT_EQ(c.kind, conversion.kind) << std::hex << c.format << " " << c.type;
        EXPECT_EQ(c.destination, conversion.destinationFormat) << std::hex << c.format << " " << c.type;
    }
}

// Gives the tests two displays on one context: display_ with an OpenCL device behind it, and
// hostDisplay_ with none. The same calls can thus be made along the device path and the host path.
class OpenGLDeviceUploadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartFrameLibraries();
        device_ = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
        // A fatal failure in SetUp keeps the test body from running, so the bodies can use device_
        // and both displays without checking them again.
        ASSERT_TRUE(device_->IsInitialized());
        display_ = std::make_unique<VTL::FrameDisplay>(device_, context_);
        hostDisplay_ = std::make_unique<VTL::FrameDisplay>(nullptr, context_);
    }

    // Paints a BGRA frame in host memory, then has the device upload it and convert it to the
    // wanted format. The result can be null, which is why callers assert on it before use.
    FrameRef GpuFrame(int width, int height, const Painter& paint, qivmediatypes::PixelFormat format)
    {
        return FWY::GPUFrameManipulators::UploadFrameImmediate(device_, MakeBgraFrame(width, height, paint), format, 1,
                                                               RectT<int>(0, 0, 0, 0));
    }
    // The count is in 32-bit words, so count * 4 bytes have to fit in the buffer: 32 words are the
    // whole of a 64 * 2 byte allocation. The read is blocking (CL_TRUE), so the vector is filled
    // by the time it is returned. A failed read is recorded, and the words then stay 0.
    std::vector<std::uint32_t> ReadWords(void* buffer, std::size_t count)
    {
        std::vector<std::uint32_t> words(count);
        const auto queue = static_cast<cl_command_queue>(device_->GetComputeStream()->GetNativeHandle());
        EXPECT_EQ(CL_SUCCESS, clEnqueueReadBuffer(queue, static_cast<cl_mem>(buffer), CL_TRUE, 0, count * 4,
                                                  words.data(), 0, nullptr, nullptr));
        return words;
    }

    // The order of these members matters. context_ points into window_, and members are destroyed
    // in reverse, so the displays go first, then the device, and the window with its GL context
    // last.
    VTL::testing::WindowContext window_{64, 64};
    // The deleter does nothing because window_ owns the context; a normal one would destroy it a
    // second time.
    boost::shared_ptr<VTL::OpenGLContext> context_{&window_.context, [](VTL::OpenGLContext*) {}};
    std::shared_ptr<KSM::Device> device_;
    std::unique_ptr<VTL::FrameDisplay> display_;
    std::unique_ptr<VTL::FrameDisplay> hostDisplay_;
};

TEST_F(OpenGLDeviceUploadTest, HostFramesAreOfferedBGRAAndBGRXThenTheProgramsFormatsInTheMapsOrder)
{
    std::vector<qivmediatypes::PixelFormat> expected = {qivmediatypes::kPixelFormat_BGRA_4444_8u,
                                                        qivmediatypes::kPixelFormat_BGRX_4444_8u};
    // The comparison below depends on order: the two packed formats come first, then the map's
    // keys as iteration yields them.
    for (const auto& entry : VTL::BuildOpenGLProgramMap(context_->GetOptions()))
        expected.push_back(entry.first);
    // Without this check an empty program map would let the test pass on the two fixed formats
    // alone.
    ASSERT_GT(expected.size(), 2u) << "the context builds programs";
    EXPECT_EQ(hostDisplay_->GetSupportedPixelFormats(), expected);
}

TEST_F(OpenGLDeviceUploadTest, FloatFramesConvertIntoTheTextureLayoutOnTheDevice)
{
    const Painter redThenBlue = [](int x, int) { return x == 0 ? Rgb{255, 0, 0} : Rgb{0, 0, 255}; };
    KSM::MemoryManager* memory = device_->GetDeviceMemoryManager();
    ASSERT_NE(nullptr, memory);
    // Room for two rows at a pitch of 64 bytes. A row is therefore 16 words, and words[16] is the
    // first pixel of the second row, which shows that the conversion honours the pitch.
    void* destination = memory->Allocate(64 * 2, 0, 0);
    ASSERT_NE(nullptr, destination);
    for (qivmediatypes::PixelFormat format : {VTL::kHalfFloatGpuFormat, VTL::kFloatGpuFormat}) {
        SCOPED_TRACE(format == VTL::kHalfFloatGpuFormat ? "16f" : "32f");
        const FrameRef frame = GpuFrame(2, 2, redThenBlue, format);
        ASSERT_TRUE(frame);
        // 10 bits a colour, blue highest, two set bits lowest: the 10-bit context's layout.
        ASSERT_GE(display_->ConvertForDisplay(frame, destination, 64, GL_BGRA, GL_UNSIGNED_INT_10_10_10_2, 1), 0);
        auto words = ReadWords(destination, 32);
        // Red fills bits 2 to 11: 1023 << 2 is 0xFFC, and the two low bits make it 0xFFF. Blue
        // fills the top ten: 1023 << 22 is 0xFFC00000, plus the same 3.
        EXPECT_EQ(0x00000FFFu, words[0]);
        EXPECT_EQ(0xFFC00003u, words[1]);
        EXPECT_EQ(0x00000FFFu, words[16]);
        // The 8-bit context's layout: BGRX bytes.
        ASSERT_GE(display_->ConvertForDisplay(frame, destination, 64, GL_BGRA, GL_UNSIGNED_BYTE, 1), 0);
        clFinish(static_cast<cl_command_queue>(device_->GetComputeStream()->GetNativeHandle()));
        words = ReadWords(destination, 32);
        // Red is stored as the bytes 00 00 FF FF, which a little-endian read turns into
        // 0xFFFF0000. Blue is FF 00 00 FF, read as 0xFF0000FF. The unused X byte is expected to be
        // FF.
        EXPECT_EQ(0xFFFF0000u, words[0]);
        EXPECT_EQ(0xFF0000FFu, words[1]);
    }
    const FrameRef frame = GpuFrame(2, 2, redThenBlue, VTL::kFloatGpuFormat);
    // Two different causes end in kFailed: a texture format for which no conversion is chosen, and
    // a display that has no compute device to convert on.
    EXPECT_EQ(static_cast<std::int32_t>(VTL::FrameDisplay::kFailed),
              display_->ConvertForDisplay(frame, destination, 64, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1));
    EXPECT_EQ(static_cast<std::int32_t>(VTL::FrameDisplay::kFailed),
              hostDisplay_->ConvertForDisplay(frame, destination, 64, GL_BGRA, GL_UNSIGNED_BYTE, 1));
    // The buffer is a bare pointer from the memory manager with no owner, so it is handed back by
    // hand.
    memory->Free(destination, nullptr);
}

TEST_F(OpenGLDeviceUploadTest, TheStagingRouteFillsOneTextureAndItsOwnFailuresAreNotReported)
{
    VTL::SurfaceDependencies dependencies;
    // Reports analytics as available, and clears the recorded calls, so that the LogSurfaceInterop
    // counts below start from zero and cover this test alone.
    dependencies.isAnalyticsAvailable = [] { return true; };
    VTL::SetSurfaceDependenciesForTesting(dependencies);
    Tallyon::testing::ClearAnalyticsCalls();
    VTL::LayerRecord layer;
    layer.frame = GpuFrame(48, 16, LeftRedRightBlue(48), VTL::kHalfFloatGpuFormat);
    ASSERT_TRUE(layer.frame);
    {
        // The block ends this record's life before the failing upload below, so the two attempts
        // share no textures through it.
        VTL::LayerUpload record;
        EXPECT_GE(display_->UploadFrame(layer, static_cast<VTL::FieldDisplay>(2), record, 1), 0);
        ASSERT_EQ(1u, record.textures.size());
        EXPECT_EQ((std::vector<bool>{false}), record.bottomUp);
        glBindTexture(GL_TEXTURE_2D, record.textures[0]->name);
        // Level 0 is read back as BGRA bytes, so byte 2 of a pixel is red and byte 0 is blue. The
        // last pixel of the first row starts at 47 * 4 = 188. A row of 192 bytes is a multiple of
        // 4, so the default pack alignment adds no padding.
        std::vector<std::uint8_t> texels(48 * 16 * 4);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(255, texels[2]);          // red in the first pixel
        EXPECT_EQ(255, texels[47 * 4 + 0]); // blue in the last of the row
    }
    ASSERT_EQ(1u, Tallyon::testing::GetAnalyticsCalls("LogSurfaceInterop").size());

    // While device allocations fail, the upload has to return kOutOfMemory and leave the record
    // without textures. The log count after it must still be 1: the failed attempt adds no entry.
    KSM::testing::SetAllocationFailure(*device_, 0);
    {
        VTL::LayerUpload record;
        EXPECT_EQ(static_cast<std::int32_t>(VTL::FrameDisplay::kOutOfMemory),
                  display_->UploadFrame(layer, static_cast<VTL::FieldDisplay>(2), record, 1));
        EXPECT_TRUE(record.textures.empty());
    }
    // Lifts the forced failure before the fixture tears down its displays and device.
    KSM::testing::SetAllocationFailure(*device_, std::nullopt);
    EXPECT_EQ(1u, Tallyon::testing::GetAnalyticsCalls("LogSurfaceInterop").size());
    // The replacement was installed without reference to any object of this test, so it is taken
    // back here to keep it from reaching later tests.
    VTL::ResetSurfaceDependenciesForTesting();
}

// Planes of host frames: which textures, how large, and which rows.
TEST_F(OpenGLDeviceUploadTest, HostPlanesGoIntoTexturesOfTheirSize)
{
    const FrameRef bgra = MakeBgraFrame(64, 36, LeftRedRightBlue(64), false, MVN::kFieldType_UpperFieldFirst);
    // Asks GL for the width and height of level 0, so the sizes compared are those of the textures
    // really created and not figures kept by the upload code. The binding is cleared afterwards.
    const auto sizes = [&](const VTL::LayerUpload& record) {
        std::vector<std::pair<int, int>> out;
        for (const auto& texture : record.textures) {
            GLint w = 0, h = 0;
            glBindTexture(GL_TEXTURE_2D, texture->name);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
            out.emplace_back(w, h);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        return out;
    };
    using Sizes = std::vector<std::pair<int, int>>;
    const struct {
        const char* name;
        qivmediatypes::PixelFormat format;
        // 2 shows both fields, 0 and 1 a single one. A single field halves the rows: 36 become 18
        // for luma, and the 4:2:0 chroma planes go from 32 x 18 to 32 x 9. A field picture keeps
        // its luma whole but has its two chroma planes split by field, giving 1 + 2 * 2 = 5
        // textures.
        std::uint32_t fieldDisplay;
        Sizes textures;
    } cases[] = {
        {"BGRA, both fields", qivmediatypes::kPixelFormat_BGRA_4444_8u, 2, {{64, 36}}},
        {"BGRA, one field", qivmediatypes::kPixelFormat_BGRA_4444_8u, 0, {{64, 18}}},
        {"UYVY", qivmediatypes::kPixelFormat_UYVY_422_8u, 2, {{64, 36}}},
        {"4:2:0 frame, both fields", qivmediatypes::kPixelFormat_YUV_420_MPEG2_FRAME_PICTURE_PLANAR_8u_601, 2,
         {{64, 36}, {32, 18}, {32, 18}}},
        {"4:2:0 frame, one field", qivmediatypes::kPixelFormat_YUV_420_MPEG2_FRAME_PICTURE_PLANAR_8u_601, 1,
         {{64, 18}, {32, 9}, {32, 9}}},
        {"4:2:0 field picture", qivmediatypes::kPixelFormat_YUV_420_MPEG2_FIELD_PICTURE_PLANAR_8u_601, 2,
         {{64, 36}, {32, 9}, {32, 9}, {32, 9}, {32, 9}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VTL::LayerRecord layer;
        // All the other formats are converted from the one BGRA frame, so its size and field order
        // hold for every row.
        layer.frame = c.format == qivmediatypes::kPixelFormat_BGRA_4444_8u ? bgra : ConvertHostFrame(bgra, c.format);
        ASSERT_TRUE(layer.frame);
        VTL::LayerUpload record;
        EXPECT_GE(hostDisplay_->UploadFrame(layer, static_cast<VTL::FieldDisplay>(c.fieldDisplay), record, 1), 0);
        EXPECT_EQ(c.textures, sizes(record));
        // There is one flag per texture, so a planar frame has to report as many flags as planes.
        EXPECT_EQ(std::vector<bool>(c.textures.size(), false), record.bottomUp);
    }
    // A bottom-up frame is accepted as it is; its orientation comes back through the flag, which
    // whoever draws the texture has to take into account.
    VTL::LayerRecord bottomUp;
    bottomUp.frame = MakeBgraFrame(64, 36, LeftRedRightBlue(64), true);
    VTL::LayerUpload record;
    EXPECT_GE(hostDisplay_->UploadFrame(bottomUp, static_cast<VTL::FieldDisplay>(2), record, 1), 0);
    EXPECT_EQ((std::vector<bool>{true}), record.bottomUp);
}

} // namespace
} // namespace VTLTest

namespace VTLTest {
namespace {

// Source and destination are fractions of the whole, so the unit rectangles show the full frame
// over the full drawing area. The remaining defaults are both fields and quality 1; tests change
// what they need on the returned record.
VTL::LayerRecord Layer(const FrameRef& frame, RectT<float> destination = RectT<float>(0, 0, 1, 1))
{
    VTL::LayerRecord layer;
    layer.frame = frame;
    layer.source = RectT<float>(0, 0, 1, 1);
    layer.destination = destination;
    layer.fieldDisplay = static_cast<VTL::FieldDisplay>(2);
    layer.quality = 1;
    return layer;
}

// A steady stream of equal frames makes its textures once: each layer gives them back.
TEST_F(OpenGLDeviceUploadTest, EqualFramesReuseThePooledTextures)
{
    const FrameRef bgra = MakeBgraFrame(64, 64, LeftRedRightBlue(64));
    const FrameRef planar =
        ConvertHostFrame(bgra, qivmediatypes::kPixelFormat_YUV_420_MPEG2_FIELD_PICTURE_PLANAR_8u_601);
    ASSERT_TRUE(planar);
    for (int frame = 0; frame < 3; ++frame) {
        // Draw leaves the vector empty, so the layers are built anew for each call. That emptying
        // is also what ends the layers and lets their textures return to the pools.
        std::vector<VTL::LayerRecord> layers{Layer(bgra)};
        hostDisplay_->Draw(layers, RectT<int>(0, 0, 64, 64));
        EXPECT_TRUE(layers.empty());
        layers = {Layer(planar)};
        hostDisplay_->Draw(layers, RectT<int>(0, 0, 64, 64));
    }
    // Three rounds without reuse would register 3 and 15 textures. The counts stay at 1 for the
    // packed frame and 5 for the planes, and these host uploads register no buffer.
    EXPECT_EQ(1u, hostDisplay_->GetSmallTexturePool()->GetRegisteredCount());
    EXPECT_EQ(5u, hostDisplay_->GetLargeTexturePool()->GetRegisteredCount());
    EXPECT_EQ(0u, hostDisplay_->GetBufferPool()->GetRegisteredCount());
    // 64 x 64 x 4 for the packed texture, then the five planes (64 x 64 and four of 32 x 16).
    EXPECT_EQ(64u * 64 * 4 + 64 * 64 + 4 * 32 * 16, hostDisplay_->TrimPools(~std::uint64_t(0)));
}

// Two layers on the compute device are merged there: the second, transparent on its left half,
// is composited over the first, and one texture shows both.
TEST_F(OpenGLDeviceUploadTest, LayersOnTheComputeDeviceAreCompositedIntoOnePicture)
{
    VTL::SurfaceDependencies dependencies;
    dependencies.isAnalyticsAvailable = [] { return true; };
    VTL::SetSurfaceDependenciesForTesting(dependencies);
    Tallyon::testing::ClearAnalyticsCalls();
    const FrameRef red = GpuFrame(64, 64, [](int, int) { return Rgb{255, 0, 0}; }, VTL::kFloatGpuFormat);
    const FrameRef blue = GpuFrame(64, 64, [](int, int) { return Rgb{0, 0, 255}; }, VTL::kFloatGpuFormat);
    ASSERT_TRUE(red && blue);
    // Clears columns 0 to 31 of all 64 rows in the frame's own device buffer. The pitch is taken
    // from the frame, since device rows may be padded. Alpha becomes 0 there as well, so the layer
    // below can show through.
    ASSERT_GE(KSM::FillWithTransparentBlack(device_, InterfaceRef<FWY::IGPUVideoFrameMemoryAccess>(blue)->GetGPUBuffer(),
                                            InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess>(blue)->GetRowBytes(),
                                            VTL::kFloatGpuFormat, 0, 0, 32, 64),
              0);
    std::vector<VTL::LayerRecord> layers{Layer(red), Layer(blue)};
    // Starting from black makes an area that was never drawn differ from both layer colours.
    VTL::testing::ClearToBlack(64, 64);
    display_->Draw(layers, RectT<int>(0, 0, 64, 64));
    const Picture shown{64, 64, VTL::testing::ReadPixels(0, 0, 64, 64)};
    // Column 16 lies in the cleared half and shows the red layer; column 48 lies in the opaque
    // half and shows blue.
    EXPECT_TRUE(Near(shown.At(16, 32), Rgb{255, 0, 0}));
    EXPECT_TRUE(Near(shown.At(48, 32), Rgb{0, 0, 255}));
    // One interop call for two layers shows that they were merged before reaching OpenGL; separate
    // uploads would have logged more.
    EXPECT_EQ(1u, Tallyon::testing::GetAnalyticsCalls("LogSurfaceInterop").size());
    VTL::ResetSurfaceDependenciesForTesting();
}

} // namespace
} // namespace VTLTest

namespace VTLTest {
namespace {

// GPU frames prepared on the device: a single field kept by deinterlacing, and a frame scaled
// into a surface-sized frame letterboxed in the layer's colour.
TEST_F(OpenGLDeviceUploadTest, GpuFramesAreDeinterlacedAndLetterboxedOnTheDevice)
{
    // Even rows are red and odd rows blue, so each field has a single colour. Field 0 must come
    // out all red and field 1 all blue.
    const Painter rows = [](int, int y) { return y % 2 == 0 ? Rgb{255, 0, 0} : Rgb{0, 0, 255}; };
    for (std::uint32_t fieldDisplay : {0u, 1u}) {
        SCOPED_TRACE(::testing::Message() << "field display " << fieldDisplay);
        const FrameRef frame = GpuFrame(64, 64, rows, VTL::kHalfFloatGpuFormat);
        ASSERT_TRUE(frame);
        // GpuFrame takes no field type, so it is set on the finished frame, before the layer is
        // drawn.
        frame->SetFieldType(MVN::kFieldType_UpperFieldFirst);
        VTL::LayerRecord layer = Layer(frame);
        layer.fieldDisplay = static_cast<VTL::FieldDisplay>(fieldDisplay);
        std::vector<VTL::LayerRecord> layers{layer};
        VTL::testing::ClearToBlack(64, 64);
        display_->Draw(layers, RectT<int>(0, 0, 64, 64));
        const Picture shown{64, 64, VTL::testing::ReadPixels(0, 0, 64, 64)};
        const Rgb expected = fieldDisplay == 0 ? Rgb{255, 0, 0} : Rgb{0, 0, 255};
        // Rows of both parities are sampled: a row left over from the other field would show the
        // other colour.
        for (int y : {10, 11, 40, 41})
            EXPECT_TRUE(Near(shown.At(32, y), expected, 3)) << "row " << y;
    }

    // Reduced with smoothing at quality 3: copied into the surface's frame, bands in green.
    VTL::LayerRecord wide = Layer(GpuFrame(128, 64, [](int, int) { return Rgb{255, 0, 0}; }, VTL::kFloatGpuFormat));
    ASSERT_TRUE(wide.frame);
    // At 2:1 the 128 x 64 frame fits the 64 x 64 surface as 64 x 32. That leaves (64 - 32) / 2 =
    // 16 rows above and below, so rows 4 and 60 fall in the bands and row 32 in the picture. The
    // bands are symmetric, so the direction of the rows does not matter.
    wide.quality = 3;
    wide.color = Tarsel::ParamColor<unsigned char>(0, 255, 0);
    std::vector<VTL::LayerRecord> layers{wide};
    VTL::testing::ClearToBlack(64, 64);
    display_->Draw(layers, RectT<int>(0, 0, 64, 64));
    const Picture shown{64, 64, VTL::testing::ReadPixels(0, 0, 64, 64)};
    EXPECT_TRUE(Near(shown.At(32, 4), Rgb{0, 255, 0}));
    EXPECT_TRUE(Near(shown.At(32, 32), Rgb{255, 0, 0}));
    EXPECT_TRUE(Near(shown.At(32, 60), Rgb{0, 255, 0}));
}

} // namespace
} // namespace VTLTest
