// The graphics pipeline drawing into offscreen targets of the three target formats on Wine's
// Direct3D 12 device, read back pixel by pixel.
#include "PipelineTestSupport.h"
#include "RecordingCommandList.h"

#include "DirectXTestSupport.h"

#include "DirectX/Commands/DirectXCommandList.h"
#include "DirectX/Commands/DirectXCommandQueue.h"
#include "DirectX/Device/DirectXContext.h"
#include "DirectX/Pipeline/DirectXGraphicsPipeline.h"
#include "DirectX/Commands/DirectXTexture.h"
#include "DirectX/Device/D3D12StructGetters.h"
#include "DirectX/Device/DirectXDescriptorBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <memory>
#include <string>
#include <vector>

namespace VTLTest {
namespace {

using Microsoft::WRL::ComPtr;
using VTL::DirectXGraphicsPipeline;
using VTL::NormalizedRect;
using Color = Tarsel::ParamColor<unsigned char>;

// The probes below rest on this size: half of the target is 32 pixels, a 2 x 2 texture over the
// whole target gives texels of 32 pixels, and the target's aspect ratio is 1.
constexpr std::uint32_t kSize = 64;
constexpr VTL::ResultCode kFailure = VTL::GENERIC_FAILURE;
// The pipeline keeps separate states for each of these formats and refuses a draw into another
// one.
const DXGI_FORMAT kTargetFormats[] = {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R10G10B10A2_UNORM,
                                      DXGI_FORMAT_R16G16B16A16_FLOAT};
// x, y, width and height as shares of the whole, so this selects all of a texture or target.
const NormalizedRect kWhole{0.0f, 0.0f, 1.0f, 1.0f};
// Its three channels differ from each other and from the colours drawn, so a background pixel
// cannot pass for a drawn one.
const Color kBackground(20, 40, 60);

// Red takes the lowest byte, which is the memory order of R8G8B8A8 on a little-endian machine:
// Texel(255, 0, 0) is 0xFF0000FF. Alpha is widened before the shift, since 255 shifted by 24 does
// not fit a signed 32-bit int.
constexpr std::uint32_t Texel(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255)
{
    return r | (g << 8) | (b << 16) | (static_cast<std::uint32_t>(a) << 24);
}

Rgba Expected(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return {r / 255.0f, g / 255.0f, b / 255.0f, 1.0f};
}

Rgba Expected(const Color& colour)
{
    return Expected(colour.red, colour.green, colour.blue);
}

// The label used in failure messages. Whatever is not one of the two named formats is called 16
// bit, so a further target format needs a case of its own.
std::string FormatName(DXGI_FORMAT format)
{
    switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
        return "8 bit";
    case DXGI_FORMAT_R10G10B10A2_UNORM:
        return "10 bit";
    default:
        return "16 bit";
    }
}

// A read-back picture of one target.
struct Picture {
    // The bytes are kept as read back; At decodes one pixel by the format, so a picture must carry
    // the format and width of its own target.
    std::vector<std::uint8_t> bytes;
    DXGI_FORMAT format;
    std::uint32_t width;

    Rgba At(std::uint32_t x, std::uint32_t y) const { return PixelAt(bytes, format, width, x, y); }
};

::testing::AssertionResult ColourNear(const Picture& picture, std::uint32_t x, std::uint32_t y, const Rgba& expected,
                                      float tolerance)
{
    // Compares red, green and blue and leaves alpha out. The first channel outside the tolerance
    // ends the comparison, and the message shows the whole pixel.
    const Rgba seen = picture.At(x, y);
    for (int channel = 0; channel < 3; ++channel) {
        if (std::fabs(seen[channel] - expected[channel]) > tolerance)
            return ::testing::AssertionFailure()
                   << "pixel (" << x << ", " << y << ") in " << FormatName(picture.format) << " is {" << seen[0]
                   << ", " << seen[1] << ", " << seen[2] << "}, expected {" << expected[0] << ", " << expected[1]
                   << ", " << expected[2] << "} within " << tolerance;
    }
    return ::testing::AssertionSuccess();
}

// Tests here draw on a real device and judge the pixels. A frame runs from BeginFrame through the
// draws to Finish, which ends and executes it and reads the target back.
class GraphicsPipelineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Init needs the shared context and fails without one, as a test further down shows, so
        // the context is made sure of first.
        ASSERT_TRUE(EnsureDirectXContext());
        device = VTLTest::TestDevice();
        direct = VTL::DirectXCommandQueue::Create(device, D3D12_COMMAND_LIST_TYPE_DIRECT);
        copy = VTL::DirectXCommandQueue::Create(device, D3D12_COMMAND_LIST_TYPE_COPY);
        compute = VTL::DirectXCommandQueue::Create(device, D3D12_COMMAND_LIST_TYPE_COMPUTE);
        ASSERT_TRUE(direct && copy && compute);
        pipeline = MakePipeline(device);
        ASSERT_EQ(pipeline->Init(), 0);
        // The textured tests read texels: a platform that cannot draw them fails here, loudly.
        const std::string problem = TexturedDrawProblem(*direct);
        // An empty text means that the trial draw worked.
        ASSERT_TRUE(problem.empty()) << problem;
    }

    void TearDown() override
    {
        pipeline.reset();
        // SetUp may have stopped at an assertion before the queues were made, so each one is
        // checked before the wait.
        for (const auto& queue : {direct, copy, compute})
            if (queue)
                queue->WaitForIdle();
    }

    // The queues stay those of the fixture even when the pipeline is given another device object,
    // which a test uses to watch what Init asks of its device.
    std::unique_ptr<DirectXGraphicsPipeline> MakePipeline(const ComPtr<ID3D12Device>& on, std::uint32_t width = kSize,
                                                          std::uint32_t height = kSize)
    {
        return std::make_unique<DirectXGraphicsPipeline>(on, direct, copy, compute, width, height);
    }

    std::shared_ptr<VTL::DirectXTexture> MakeTarget(DXGI_FORMAT format, std::uint32_t width = kSize,
                                                    std::uint32_t height = kSize)
    {
        // The target starts in the common state because BeginFrame's barrier goes from there to
        // the render-target state. EndFrame takes it back, and the read-back relies on that.
        const D3D12_RESOURCE_DESC description =
            VTLTest::Texture2DDesc(width, height, format, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
        return VTL::CreateDirectXTexture(device, &description, D3D12_RESOURCE_STATE_COMMON, nullptr, L"Target");
    }

    // A texture of 32-bit texels, row by row, left in the pixel-shader-resource state.
    std::shared_ptr<VTL::DirectXTexture> MakeTexture(std::uint32_t width, std::uint32_t height,
                                                     const std::vector<std::uint32_t>& texels,
                                                     DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM)
    {
        // The texture is created as a copy destination so that the upload can write to it without
        // a barrier first.
        const D3D12_RESOURCE_DESC description = VTLTest::Texture2DDesc(width, height, format);
        std::shared_ptr<VTL::DirectXTexture> texture = VTL::CreateDirectXTexture(
            device, &description, D3D12_RESOURCE_STATE_COPY_DEST, nullptr, L"Test Texture");
        if (!texture)
            return nullptr;
        D3D12_SUBRESOURCE_DATA data{};
        data.pData = texels.data();
        // Four bytes for each texel and no padding between rows: a 2 x 2 texture has rows of 8
        // bytes and a slice of 16. The texel list must therefore hold width times height entries.
        data.RowPitch = static_cast<LONG_PTR>(width) * 4;
        data.SlicePitch = data.RowPitch * height;
        std::shared_ptr<VTL::DirectXCommandList> list = direct->GetCommandList();
        std::uint64_t value = 0;
        // The steps run from left to right and the first failure skips the rest, giving a null
        // texture that the tests assert on. Waiting for the fence at the end means that the
        // texture is complete when a test starts to draw with it.
        if (!list || list->UploadTexture(texture, 0, 1, &data) < 0 ||
            list->TransitionBarrier(texture, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE,
                                    D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES) < 0 ||
            direct->ExecuteCommandList(list, value) < 0 || direct->WaitForFenceValue(value) < 0)
            return nullptr;
        return texture;
    }

    // Ends the frame (which executes it) and reads the target back.
    Picture Finish(DirectXGraphicsPipeline& with, const std::shared_ptr<VTL::DirectXCommandList>& list,
                   const std::shared_ptr<VTL::DirectXTexture>& target)
    {
        // An EXPECT is used because an ASSERT cannot leave a function that returns a value. The
        // read-back is told the common state, so it has to come after EndFrame.
        EXPECT_EQ(with.EndFrame(list, target), 0);
        const D3D12_RESOURCE_DESC description = target->GetDesc();
        return Picture{VTLTest::ReadBackTexture(*direct, target->GetD3D12Resource().Get(),
                                                     D3D12_RESOURCE_STATE_COMMON),
                       description.Format, static_cast<std::uint32_t>(description.Width)};
    }

    // Fills in what most tests do not vary. The last argument of the call leaves the texture as a
    // copy destination, so a texture must be put back into the shader-resource state before it can
    // be drawn again.
    VTL::ResultCode Draw(const std::shared_ptr<VTL::DirectXCommandList>& list, DXGI_FORMAT format,
                         const std::shared_ptr<VTL::DirectXTexture>& texture, std::uint32_t filter, bool opaque,
                         const NormalizedRect& destination = kWhole, const NormalizedRect& source = kWhole,
                         bool invert = false, bool keepAspect = true,
                         qivmediatypes::PixelAspectRatio pixelAspect = qivmediatypes::kPixelAspectRatio_Square,
                         std::uint32_t mode = 0)
    {
        return pipeline->DrawTexture(list, format, texture, pixelAspect, source, destination, filter, mode, invert,
                                     opaque, keepAspect, D3D12_RESOURCE_STATE_COPY_DEST);
    }

    ComPtr<ID3D12Device> device;
    std::shared_ptr<VTL::DirectXCommandQueue> direct;
    std::shared_ptr<VTL::DirectXCommandQueue> copy;
    std::shared_ptr<VTL::DirectXCommandQueue> compute;
    std::unique_ptr<DirectXGraphicsPipeline> pipeline;
};

// Red, green / blue, white.
const std::vector<std::uint32_t> kQuadrants = {Texel(255, 0, 0), Texel(0, 255, 0), Texel(0, 0, 255),
                                               Texel(255, 255, 255)};

// The precondition of every textured test, on its own: descriptor tables bind, and root constants
// read by the pixel shader arrive intact beside them.
TEST_F(GraphicsPipelineTest, PlatformBindsDescriptorTables)
{
    EXPECT_EQ(TexturedDrawProblem(*direct), "");
}

TEST_F(GraphicsPipelineTest, SolidRectangleAndTexturedQuadInEachTargetFormat)
{
    const std::shared_ptr<VTL::DirectXTexture> texture = MakeTexture(2, 2, kQuadrants);
    ASSERT_TRUE(texture);
    for (DXGI_FORMAT format : kTargetFormats) {
        SCOPED_TRACE(FormatName(format));
        const std::shared_ptr<VTL::DirectXTexture> target = MakeTarget(format);
        ASSERT_TRUE(target);
        const std::shared_ptr<VTL::DirectXCommandList> list = direct->GetCommandList();
        ASSERT_TRUE(list);
        // The target index 0 picks the set of view slots that this frame's textured draws use.
        ASSERT_EQ(pipeline->BeginFrame(list, target, 0, kBackground), 0);
        // The rectangle is x, y, width and height in pixels: it covers columns and rows 8 to 23.
        // The probes at 23 and 24 check that its far edge is neither short nor long.
        ASSERT_EQ(pipeline->DrawSolidRectangle(list, format, {8, 8, 16, 16}, Color(255, 128, 0), 80.0f, 0), 0);
        // The bottom-right quarter: each texel covers 16 x 16 pixels.
        ASSERT_EQ(Draw(list, format, texture, 0, true, {0.5f, 0.5f, 0.5f, 0.5f}), 0);
        const Picture picture = Finish(*pipeline, list, target);
        // The texture goes back for the next format's frame.
        const std::shared_ptr<VTL::DirectXCommandList> restore = direct->GetCommandList();
        // Drawing left the texture as a copy destination. This list needs no wait of its own,
        // since the next frame goes to the same queue, which runs its lists in order.
        std::uint64_t value = 0;
        ASSERT_EQ(restore->TransitionBarrier(texture, D3D12_RESOURCE_STATE_COPY_DEST,
                                             D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE,
                                             D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES),
                  0);
        ASSERT_EQ(direct->ExecuteCommandList(restore, value), 0);

        const float tolerance = Tolerance(format);
        struct Probe {
            std::uint32_t x, y;
            Rgba colour;
        };
        // The quad starts at pixel 32 and its texels change at 48. The probe at (33, 47) is the
        // last row of the red texel, (48, 48) the first pixel of the white one, and (31, 40) lies
        // just left of the quad.
        const Probe probes[] = {
            {2, 2, Expected(kBackground)},      {60, 4, Expected(kBackground)},     {4, 60, Expected(kBackground)},
            {8, 8, Expected(255, 128, 0)},      {23, 23, Expected(255, 128, 0)},    {24, 24, Expected(kBackground)},
            {40, 40, Expected(255, 0, 0)},     {56, 40, Expected(0, 255, 0)},
            {40, 56, Expected(0, 0, 255)},     {56, 56, Expected(255, 255, 255)},
            {33, 47, Expected(255, 0, 0)},     {48, 48, Expected(255, 255, 255)},
            {31, 40, Expected(kBackground)},
        };
        for (const Probe& probe : probes)
            EXPECT_TRUE(ColourNear(picture, probe.x, probe.y, probe.colour, tolerance));
    }
}

TEST_F(GraphicsPipelineTest, FilteringBlendingAndPremultipliedModeInEachTargetFormat)
{
    // Two red texels over two green ones: the columns differ, the rows do not.
    const std::vector<std::uint32_t> columns = {Texel(255, 0, 0), Texel(0, 255, 0), Texel(255, 0, 0), Texel(0, 255, 0)};
    // White with alpha 128 shows blending: over blue, red and green become 0.502 while blue stays
    // at 1.
    const std::vector<std::uint32_t> halfAlpha = {Texel(255, 255, 255, 128)};
    // Red at alpha 128, premultiplied; and nothing at all.
    const std::vector<std::uint32_t> premultipliedRed = {Texel(128, 0, 0, 128)};
    const std::vector<std::uint32_t> transparent = {Texel(0, 0, 0, 0)};
    // 128 / 255 is about 0.502, the weight of the drawn colour. The background gets the remaining
    // 0.498.
    const float alpha = 128.0f / 255.0f;
    const Rgba blue = Expected(0, 0, 255);
    // Written out as source plus remaining background: blue is 0.502 from the white and 0.498 from
    // the background, together 1.
    const Rgba kHalfWhiteOverBlue = {alpha, alpha, alpha + (1.0f - alpha), 1.0f};
    const Rgba kHalfRedOverBlue = {alpha, 0.0f, 1.0f - alpha, 1.0f};
    // Pixel 31 samples at u = 31.5 / 64: 0.484 of the way from the left texel to the right one.
    const float rightShare = 31.5f / 64.0f * 2.0f - 0.5f;
    // The share above works out as 31.5 / 64 * 2 - 0.5 = 0.484. Pixel 32 gives 32.5 / 64 * 2 - 0.5
    // = 0.516, its mirror image, so the linear case expects the same two numbers with red and
    // green exchanged.
    struct Case {
        const char* name;
        const std::vector<std::uint32_t>* texels;
        std::uint32_t width;
        std::uint32_t filter;
        bool opaque;
        std::uint32_t mode;
        Rgba atColumn31;
        Rgba atColumn32;
        float extraTolerance;
    };
    // Premultiplied red of 128 at alpha 128 divides back to 255, so opaque drawing in mode 1 shows
    // full red and mode 0 shows 128. With alpha 0 there is nothing to divide by; the case expects
    // the blue background unchanged.
    const Case cases[] = {
        {"point", &columns, 2, 0, true, 0, Expected(255, 0, 0), Expected(0, 255, 0), 0.0f},
        {"linear", &columns, 2, 1, true, 0, {1.0f - rightShare, rightShare, 0.0f, 1.0f},
         {rightShare, 1.0f - rightShare, 0.0f, 1.0f}, 0.01f},
        // Straight alpha of 128 over the blue background.
        {"alpha", &halfAlpha, 1, 0, false, 0, kHalfWhiteOverBlue, kHalfWhiteOverBlue, 0.002f},
        {"opaque", &halfAlpha, 1, 0, true, 0, Expected(255, 255, 255), Expected(255, 255, 255), 0.0f},
        // Mode 1 turns premultiplied colour back into straight colour before blending.
        {"premultiplied, opaque", &premultipliedRed, 1, 0, true, 1, Expected(255, 0, 0), Expected(255, 0, 0), 0.0f},
        {"premultiplied, alpha", &premultipliedRed, 1, 0, false, 1, kHalfRedOverBlue, kHalfRedOverBlue, 0.002f},
        {"premultiplied, transparent", &transparent, 1, 0, false, 1, blue, blue, 0.0f},
        {"straight in mode 0, opaque", &premultipliedRed, 1, 0, true, 0, Expected(128, 0, 0), Expected(128, 0, 0),
         0.0f},
    };
    for (const Case& c : cases) {
        for (DXGI_FORMAT format : kTargetFormats) {
            SCOPED_TRACE(std::string(c.name) + ", " + FormatName(format));
            // The lists hold either four texels or one, so a width of 2 goes with two rows and a
            // width of 1 with one.
            const std::shared_ptr<VTL::DirectXTexture> texture = MakeTexture(c.width, c.width == 2 ? 2 : 1, *c.texels);
            const std::shared_ptr<VTL::DirectXTexture> target = MakeTarget(format);
            ASSERT_TRUE(texture && target);
            const std::shared_ptr<VTL::DirectXCommandList> list = direct->GetCommandList();
            // Blue shares no channel with the red and green texels, so what shines through can be
            // told from what was drawn.
            ASSERT_EQ(pipeline->BeginFrame(list, target, 1, Color(0, 0, 255)), 0);
            ASSERT_EQ(Draw(list, format, texture, c.filter, c.opaque, kWhole, kWhole, false, true,
                           qivmediatypes::kPixelAspectRatio_Square, c.mode),
                      0);
            const Picture picture = Finish(*pipeline, list, target);
            // Blending and filtering round in the hardware, so those cases allow a little more
            // than the format's own tolerance.
            const float tolerance = Tolerance(format) + c.extraTolerance;
            EXPECT_TRUE(ColourNear(picture, 31, 32, c.atColumn31, tolerance));
            EXPECT_TRUE(ColourNear(picture, 32, 32, c.atColumn32, tolerance));
        }
    }
}

// The reference ST 2084 encoding of a linear BT.709 colour, independent of the pipeline's code.
Rgba ReferencePQ(const Color& colour, double luminance)
{
    // The threshold itself belongs to the power branch, as in the pipeline's function tested
    // below.
    auto toLinear = [](double x) { return x >= 0.04045 ? std::pow((x + 0.055) / 1.055, 2.4) : x / 12.92; };
    const double r = toLinear(colour.red / 255.0), g = toLinear(colour.green / 255.0), b = toLinear(colour.blue / 255.0);
    // The three weights of each row add up to 1 within rounding, so white and greys stay neutral
    // in the wider colour space.
    const double bt2020[3] = {0.627402 * r + 0.329292 * g + 0.043306 * b, 0.069095 * r + 0.919544 * g + 0.011360 * b,
                              0.016394 * r + 0.088028 * g + 0.895578 * b};
    Rgba encoded{0, 0, 0, 1};
    for (int i = 0; i < 3; ++i) {
        // The curve is defined up to 10000 units of luminance. White at 10000 gives y = 1 and a
        // fraction of 19.6875 / 19.6875, so the code value is 1. White at 100 gives y of about
        // 0.48 and a code value of about 0.508.
        const double y = std::pow(bt2020[i] * luminance / 10000.0, 0.1593017578125);
        encoded[i] = static_cast<float>(std::pow((0.8359375 + 18.8515625 * y) / (1.0 + 18.6875 * y), 78.84375));
    }
    return encoded;
}

TEST_F(GraphicsPipelineTest, HdrSolidFillGivesThePQValueOfTheColourAtTheLuminance)
{
    struct Case {
        Color colour;
        float luminance;
        std::int32_t mode;
        Rgba expected;
    };
    // White at full luminance and at 100 have fixed numbers that do not depend on the helper
    // above; the two coloured cases then bring in the colour conversion, where the channels mix.
    const Case cases[] = {
        {Color(255, 255, 255), 10000.0f, 1, {1.0f, 1.0f, 1.0f}},
        {Color(255, 255, 255), 100.0f, 1, {0.5081f, 0.5081f, 0.5081f}},
        {Color(255, 128, 0), 80.0f, 1, ReferencePQ(Color(255, 128, 0), 80.0)},
        {Color(30, 200, 90), 203.0f, 1, ReferencePQ(Color(30, 200, 90), 203.0)},
        // Mode 0 leaves the colour as it is.
        {Color(255, 255, 255), 100.0f, 0, {1.0f, 1.0f, 1.0f}},
    };
    for (DXGI_FORMAT format : {DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R10G10B10A2_UNORM}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(FormatName(format) + ", luminance " + std::to_string(c.luminance));
            const std::shared_ptr<VTL::DirectXTexture> target = MakeTarget(format);
            const std::shared_ptr<VTL::DirectXCommandList> list = direct->GetCommandList();
            ASSERT_EQ(pipeline->BeginFrame(list, target, 2, Color(0, 0, 0)), 0);
            // The whole target is filled, so any pixel can serve as the probe.
            ASSERT_EQ(pipeline->DrawSolidRectangle(list, format, pipeline->GetTargetRect(), c.colour, c.luminance, c.mode),
                      0);
            const Picture picture = Finish(*pipeline, list, target);
            EXPECT_TRUE(ColourNear(picture, 10, 50, c.expected, Tolerance(format) + 0.0005f));
        }
    }
}

// These functions are static and compute on the CPU, so the test needs neither the fixture nor a
// device.
TEST(GraphicsPipelineColour, FunctionsFollowTheTransferCurves)
{
    using Color3 = DirectXGraphicsPipeline::Color3;
    // 0.04045 is on the power branch: ((0.04045 + 0.055) / 1.055) ^ 2.4, not 0.04045 / 12.92.
    const Color3 linear = DirectXGraphicsPipeline::SRGBToLinear({0.04045f, -0.5f, 0.5f}, 2.4f);
    EXPECT_NEAR(linear[0], std::pow((0.04045 + 0.055) / 1.055, 2.4), 1e-7);
    EXPECT_NEAR(linear[2], 0.214041, 1e-5);
    // Negative input is mirrored: -0.5 gives the negative of what 0.5 gives, instead of an
    // undefined power of a negative number.
    EXPECT_FLOAT_EQ(linear[1], -linear[2]);
    // 0.04 lies below the threshold and takes the straight part of the curve, 0.04 / 12.92, or
    // about 0.0031.
    EXPECT_NEAR(DirectXGraphicsPipeline::SRGBToLinear({0.04f, 0, 0}, 2.4f)[0], 0.04f / 12.92f, 1e-8);

    // The PQ curve mirrors negative light too, and all three channels are scaled by the one
    // luminance.
    const Color3 pq = DirectXGraphicsPipeline::LinearToPQ({1.0f, 1.0f, -1.0f}, 100.0f);
    EXPECT_NEAR(pq[0], 0.5081, 0.0005);
    EXPECT_FLOAT_EQ(pq[2], -pq[0]);
    EXPECT_NEAR(DirectXGraphicsPipeline::LinearToPQ({1.0f, 0.0f, 0.0f}, 10000.0f)[0], 1.0f, 1e-6);
    // Zero light sits at the curve's foot, c1 ^ m2.
    EXPECT_NEAR(DirectXGraphicsPipeline::LinearToPQ({1.0f, 0.0f, 0.0f}, 10000.0f)[1], std::pow(0.8359375, 78.84375),
                1e-9);
}

TEST_F(GraphicsPipelineTest, ResizeThenDrawAtTheNewSize)
{
    // The new size must be known before the frame begins, and the target below has to be made in
    // the same size, since the pipeline turns pixel rectangles into shares of it.
    ASSERT_EQ(pipeline->Resize(96, 48), 0);
    EXPECT_EQ(pipeline->GetTargetRect(), qivcore::geom::RectT<int>(0, 0, 96, 48));
    const std::shared_ptr<VTL::DirectXTexture> texture = MakeTexture(2, 2, kQuadrants);
    const std::shared_ptr<VTL::DirectXTexture> target = MakeTarget(DXGI_FORMAT_R8G8B8A8_UNORM, 96, 48);
    ASSERT_TRUE(texture && target);
    const std::shared_ptr<VTL::DirectXCommandList> list = direct->GetCommandList();
    ASSERT_EQ(pipeline->BeginFrame(list, target, 0, kBackground), 0);
    // The strip covers columns 72 to 95, the right-hand quarter of the 96. It would land elsewhere
    // if the old width of 64 were still used for the conversion.
    ASSERT_EQ(pipeline->DrawSolidRectangle(list, DXGI_FORMAT_R8G8B8A8_UNORM, {72, 0, 24, 48}, Color(255, 128, 0), 80.0f, 0),
              0);
    // The left half is 48 x 48: the square texture fills it.
    ASSERT_EQ(Draw(list, DXGI_FORMAT_R8G8B8A8_UNORM, texture, 0, true, {0.0f, 0.0f, 0.5f, 1.0f}), 0);
    const Picture picture = Finish(*pipeline, list, target);
    const float tolerance = Tolerance(DXGI_FORMAT_R8G8B8A8_UNORM);
    // The square of 48 pixels has texels of 24, so column 46 is still in the green one and (47,
    // 47) is the last pixel of the white one. Column 60 lies in the gap between the square and the
    // strip.
    EXPECT_TRUE(ColourNear(picture, 1, 1, Expected(255, 0, 0), tolerance));
    EXPECT_TRUE(ColourNear(picture, 46, 1, Expected(0, 255, 0), tolerance));
    EXPECT_TRUE(ColourNear(picture, 1, 46, Expected(0, 0, 255), tolerance));
    EXPECT_TRUE(ColourNear(picture, 47, 47, Expected(255, 255, 255), tolerance));
    EXPECT_TRUE(ColourNear(picture, 60, 24, Expected(kBackground), tolerance));
    EXPECT_TRUE(ColourNear(picture, 72, 0, Expected(255, 128, 0), tolerance));
    EXPECT_TRUE(ColourNear(picture, 95, 47, Expected(255, 128, 0), tolerance));

    // A zero width keeps a depth buffer (of width 1) and a zero-wide viewport.
    EXPECT_EQ(pipeline->Resize(0, 48), 0);
    // The pipeline accepts an empty size and reports it unchanged, without rounding the width up
    // to that of the depth buffer.
    EXPECT_EQ(pipeline->GetTargetRect(), qivcore::geom::RectT<int>(0, 0, 0, 48));
}

TEST_F(GraphicsPipelineTest, AspectFittingFollowsTheSourceAndKeepAspect)
{
    const std::uint32_t green = Texel(0, 255, 0);
    // Row 0 decides between letterboxing and filling; the centre must show the texture in both.
    struct Case {
        const char* name;
        std::uint32_t width, height;
        NormalizedRect source;
        bool keepAspect;
        qivmediatypes::PixelAspectRatio pixelAspect;
        bool letterboxed; // rows at the top show the background
    };
    // A picture of aspect 2 on the square target would be 32 rows high, leaving 16 free rows at
    // the top. At 5 % it is about 61 rows, still 1.5 free at the top; 0.5 % counts as equal and
    // fills the target. A pixel aspect of 1 to 2 turns 2 x 1 into a square. A partial source is
    // stretched to the destination without bars.
    const Case cases[] = {
        {"twice as wide", 2, 1, kWhole, true, {1, 1}, true},
        {"twice as wide, keepAspect false", 2, 1, kWhole, false, {1, 1}, false},
        {"twice as wide in square display pixels", 2, 1, kWhole, true, {1, 2}, false},
        {"partial source", 2, 2, {0.0f, 0.0f, 1.0f, 0.5f}, true, {1, 1}, false},
        {"5 % wider", 21, 20, kWhole, true, {1, 1}, true},
        {"0.5 % wider", 201, 200, kWhole, true, {1, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<VTL::DirectXTexture> texture =
            MakeTexture(c.width, c.height, std::vector<std::uint32_t>(c.width * c.height, green));
        const std::shared_ptr<VTL::DirectXTexture> target = MakeTarget(DXGI_FORMAT_R8G8B8A8_UNORM);
        ASSERT_TRUE(texture && target);
        const std::shared_ptr<VTL::DirectXCommandList> list = direct->GetCommandList();
        ASSERT_EQ(pipeline->BeginFrame(list, target, 0, kBackground), 0);
        ASSERT_EQ(Draw(list, DXGI_FORMAT_R8G8B8A8_UNORM, texture, 0, true, kWhole, c.source, false, c.keepAspect,
                       c.pixelAspect),
                  0);
        const Picture picture = Finish(*pipeline, list, target);
        const float tolerance = Tolerance(DXGI_FORMAT_R8G8B8A8_UNORM);
        EXPECT_TRUE(
            ColourNear(picture, 32, 0, c.letterboxed ? Expected(kBackground) : Expected(0, 255, 0), tolerance));
        EXPECT_TRUE(ColourNear(picture, 32, 32, Expected(0, 255, 0), tolerance));
    }
}

TEST_F(GraphicsPipelineTest, InvertFlipsThePictureAndItsSourceRectangle)
{
    // One texel per row: rows 0 to 3.
    const std::vector<std::uint32_t> rows = {Texel(255, 0, 0), Texel(0, 255, 0), Texel(0, 0, 255), Texel(255, 255, 0)};
    const Rgba rowColour[] = {Expected(255, 0, 0), Expected(0, 255, 0), Expected(0, 0, 255), Expected(255, 255, 0)};
    // The two rows are indices into rowColour: the texel row expected in the upper and in the
    // lower half of the target.
    struct Case {
        NormalizedRect source;
        bool invert;
        int topRow, bottomRow;
    };
    // A source height of 0.5 selects two of the four rows. From y = 0.25 the flipped start is 1 -
    // 0.25 - 0.5 = 0.25, so rows 1 and 2 stay selected and merely change places. From y = 0 the
    // flipped start is 0.5, which selects rows 2 and 3 and shows 3 on top.
    const Case cases[] = {
        {{0.0f, 0.25f, 1.0f, 0.5f}, false, 1, 2},
        {{0.0f, 0.25f, 1.0f, 0.5f}, true, 2, 1},
        {{0.0f, 0.0f, 1.0f, 0.5f}, false, 0, 1},
        // y becomes 1 - 0 - 0.5: the rows of the flipped picture's top half.
        {{0.0f, 0.0f, 1.0f, 0.5f}, true, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("source y " + std::to_string(c.source.y) + (c.invert ? ", inverted" : ""));
        const std::shared_ptr<VTL::DirectXTexture> texture = MakeTexture(1, 4, rows);
        const std::shared_ptr<VTL::DirectXTexture> target = MakeTarget(DXGI_FORMAT_R8G8B8A8_UNORM);
        ASSERT_TRUE(texture && target);
        const std::shared_ptr<VTL::DirectXCommandList> list = direct->GetCommandList();
        ASSERT_EQ(pipeline->BeginFrame(list, target, 0, kBackground), 0);
        ASSERT_EQ(Draw(list, DXGI_FORMAT_R8G8B8A8_UNORM, texture, 0, true, kWhole, c.source, c.invert), 0);
        const Picture picture = Finish(*pipeline, list, target);
        const float tolerance = Tolerance(DXGI_FORMAT_R8G8B8A8_UNORM);
        // Each selected row fills 32 pixels, so rows 8 and 56 of the target lie well inside the
        // upper and the lower one.
        EXPECT_TRUE(ColourNear(picture, 32, 8, rowColour[c.topRow], tolerance));
        EXPECT_TRUE(ColourNear(picture, 32, 56, rowColour[c.bottomRow], tolerance));
    }
}

// Ten bits for each colour and two for alpha, red lowest. Nothing is masked, so a colour above
// 1023 or an alpha above 3 would spill into its neighbour.
constexpr std::uint32_t Texel1010102(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a)
{
    return r | (g << 10) | (b << 20) | (a << 30);
}

TEST_F(GraphicsPipelineTest, UnsignedIntegerTextureIsReadTexelByTexel)
{
    // Each format's channels are scaled by their own maximum: 255, or 1023 and 3 for alpha.
    struct Case {
        DXGI_FORMAT format;
        std::vector<std::uint32_t> texels;
        Rgba expected[4];
        std::uint32_t mode;
    };
    // In the third case 341 / 1023 is one third, and alpha 1 of 3 is one third as well. Mode 1
    // divides one by the other, so the expected colour is 1. Its last texel is black at full alpha
    // and has to stay black.
    const Case cases[] = {
        {DXGI_FORMAT_R8G8B8A8_UINT,
         kQuadrants,
         {Expected(255, 0, 0), Expected(0, 255, 0), Expected(0, 0, 255), Expected(255, 255, 255)},
         0},
        {DXGI_FORMAT_R10G10B10A2_UINT,
         {Texel1010102(1023, 0, 0, 3), Texel1010102(0, 1023, 0, 3), Texel1010102(0, 0, 1023, 3),
          Texel1010102(512, 256, 1023, 3)},
         {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {512.0f / 1023.0f, 256.0f / 1023.0f, 1, 1}},
         0},
        // Alpha 1 of 3 in mode 1: a third of the colour is straight colour in full.
        {DXGI_FORMAT_R10G10B10A2_UINT,
         {Texel1010102(341, 0, 0, 1), Texel1010102(0, 341, 0, 1), Texel1010102(0, 0, 341, 1),
          Texel1010102(0, 0, 0, 3)},
         {{341.0f / 1023.0f * 3.0f, 0, 0, 1}, {0, 341.0f / 1023.0f * 3.0f, 0, 1}, {0, 0, 341.0f / 1023.0f * 3.0f, 1},
          {0, 0, 0, 1}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format == DXGI_FORMAT_R8G8B8A8_UINT ? "R8G8B8A8_UINT" : "R10G10B10A2_UINT") +
                     ", mode " + std::to_string(c.mode));
        const std::shared_ptr<VTL::DirectXTexture> texture = MakeTexture(2, 2, c.texels, c.format);
        // A 10-bit target can hold the 10-bit values, such as 512 / 1023, without rounding them to
        // 8 bits.
        const std::shared_ptr<VTL::DirectXTexture> target = MakeTarget(DXGI_FORMAT_R10G10B10A2_UNORM);
        ASSERT_TRUE(texture && target);
        const std::shared_ptr<VTL::DirectXCommandList> list = direct->GetCommandList();
        ASSERT_EQ(pipeline->BeginFrame(list, target, 0, kBackground), 0);
        // Filter 1 asks for linear sampling, which Direct3D does not offer for integer formats, so
        // the texels have to be read unfiltered. The probes sit at the middle of each texel's 32
        // pixels.
        ASSERT_EQ(Draw(list, DXGI_FORMAT_R10G10B10A2_UNORM, texture, 1, true, kWhole, kWhole, false, true,
                       qivmediatypes::kPixelAspectRatio_Square, c.mode),
                  0);
        const Picture picture = Finish(*pipeline, list, target);
        const float tolerance = Tolerance(DXGI_FORMAT_R10G10B10A2_UNORM);
        EXPECT_TRUE(ColourNear(picture, 16, 16, c.expected[0], tolerance));
        EXPECT_TRUE(ColourNear(picture, 48, 16, c.expected[1], tolerance));
        EXPECT_TRUE(ColourNear(picture, 16, 48, c.expected[2], tolerance));
        EXPECT_TRUE(ColourNear(picture, 48, 48, c.expected[3], tolerance));
    }
}

TEST_F(GraphicsPipelineTest, FrameLimitsAndRefusals)
{
    const std::shared_ptr<VTL::DirectXTexture> texture = MakeTexture(1, 1, {Texel(255, 0, 0)});
    const std::shared_ptr<VTL::DirectXTexture> target = MakeTarget(DXGI_FORMAT_R8G8B8A8_UNORM);
    ASSERT_TRUE(texture && target);
    const DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM;
    // Puts the texture back into the state a draw expects, within the same list. Without it the
    // next draw's barrier would start from a state the texture is not in.
    auto restore = [&](const std::shared_ptr<VTL::DirectXCommandList>& list) {
        return list->TransitionBarrier(texture, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE,
                                       D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES);
    };

    std::shared_ptr<VTL::DirectXCommandList> list = direct->GetCommandList();
    // A missing list or target is refused before anything is recorded, so the same list can begin
    // its frame right after.
    EXPECT_EQ(pipeline->BeginFrame(nullptr, target, 0, kBackground), kFailure);
    EXPECT_EQ(pipeline->BeginFrame(list, nullptr, 0, kBackground), kFailure);
    ASSERT_EQ(pipeline->BeginFrame(list, target, 0, kBackground), 0);
    // Ten views a frame; the eleventh draw is refused and records nothing.
    for (int i = 0; i < 10; ++i) {
        // Views are counted for the frame, not for the texture: drawing one texture ten times uses
        // up all ten.
        ASSERT_EQ(Draw(list, format, texture, 0, true), 0) << "draw " << i;
        ASSERT_EQ(restore(list), 0);
    }
    EXPECT_EQ(Draw(list, format, texture, 0, true), kFailure);
    // A format without pipeline states.
    EXPECT_EQ(Draw(list, DXGI_FORMAT_B8G8R8A8_UNORM, texture, 0, true), kFailure);
    // Solid fills use no view slot, so it is the format that gets this one refused, not the limit
    // reached above.
    EXPECT_EQ(pipeline->DrawSolidRectangle(list, DXGI_FORMAT_B8G8R8A8_UNORM, {0, 0, 8, 8}, kBackground, 80.0f, 0),
              kFailure);
    EXPECT_EQ(Draw(nullptr, format, texture, 0, true), kFailure);
    EXPECT_EQ(Draw(list, format, nullptr, 0, true), kFailure);
    // The picture itself is not looked at; ending the frame executes the list, which carries out
    // the barriers recorded for the texture.
    Finish(*pipeline, list, target);

    // A back-buffer index past the frames in flight has no view slots; solid fills still draw.
    list = direct->GetCommandList();
    // Thirty views at ten for each frame make three frames, and the count used as an index is the
    // first one past them. BeginFrame accepts it, and the lack of slots shows when a texture is to
    // be drawn.
    ASSERT_EQ(pipeline->BeginFrame(list, target, DirectXGraphicsPipeline::kMaxFramesInFlight, kBackground), 0);
    EXPECT_EQ(Draw(list, format, texture, 0, true), kFailure);
    EXPECT_EQ(pipeline->DrawSolidRectangle(list, format, {0, 0, 8, 8}, Color(255, 0, 0), 80.0f, 0), 0);
    const Picture picture = Finish(*pipeline, list, target);
    EXPECT_TRUE(ColourNear(picture, 4, 4, Expected(255, 0, 0), Tolerance(format)));
    EXPECT_TRUE(ColourNear(picture, 40, 40, Expected(kBackground), Tolerance(format)));
}

TEST_F(GraphicsPipelineTest, RootSignatures10WhenTheDeviceCannotSay11)
{
    // The device either answers the question for its highest root signature version or refuses it.
    // Init must succeed both ways and fall back to version 1.0 when it gets no answer.
    for (bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "query refused" : "query answered");
        const ComPtr<SharingDevice> sharing = MakeSharingDevice();
        sharing->refuseRootSignatureQuery = refuse;
        std::unique_ptr<DirectXGraphicsPipeline> onSharing = MakePipeline(ComPtr<ID3D12Device>(sharing.Get()));
        ASSERT_EQ(onSharing->Init(), 0);
        const D3D_ROOT_SIGNATURE_VERSION expected = refuse ? D3D_ROOT_SIGNATURE_VERSION_1_0 : D3D_ROOT_SIGNATURE_VERSION_1_1;
        // The vector holds the expected version twice because Init makes two root signatures, one
        // for textured draws and one for solid fills.
        EXPECT_EQ(sharing->rootSignatureVersions, std::vector<D3D_ROOT_SIGNATURE_VERSION>(2, expected));

        const std::shared_ptr<VTL::DirectXTexture> texture = MakeTexture(2, 2, kQuadrants);
        const std::shared_ptr<VTL::DirectXTexture> target = MakeTarget(DXGI_FORMAT_R16G16B16A16_FLOAT);
        const std::shared_ptr<VTL::DirectXCommandList> list = direct->GetCommandList();
        ASSERT_EQ(onSharing->BeginFrame(list, target, 0, kBackground), 0);
        ASSERT_EQ(onSharing->DrawSolidRectangle(list, DXGI_FORMAT_R16G16B16A16_FLOAT, {0, 0, 32, 32}, Color(255, 128, 0),
                                                80.0f, 0),
                  0);
        ASSERT_EQ(Draw(list, DXGI_FORMAT_R16G16B16A16_FLOAT, texture, 0, false, {0.5f, 0.5f, 0.5f, 0.5f}), 0);
        const Picture picture = Finish(*onSharing, list, target);
        const float tolerance = Tolerance(DXGI_FORMAT_R16G16B16A16_FLOAT);
        EXPECT_TRUE(ColourNear(picture, 16, 16, Expected(255, 128, 0), tolerance));
        EXPECT_TRUE(ColourNear(picture, 40, 56, Expected(0, 0, 255), tolerance));
        EXPECT_TRUE(ColourNear(picture, 48, 16, Expected(kBackground), tolerance));
    }
}

TEST_F(GraphicsPipelineTest, InitWithoutTheContextFailsWithoutTracing)
{
    VTLTest::TraceCapture traces;
    // The folder is changed before the context is released, so that a context made anew would look
    // for its shaders where there are none.
    VTL::DirectXContext::SetShaderFolderForTesting(L"NoShadersHere/");
    VTL::DirectXContext::ReleaseInstance();
    std::unique_ptr<DirectXGraphicsPipeline> without = MakePipeline(device);
    EXPECT_EQ(without->Init(), kFailure);
    // The context may trace its own trouble. What must not appear are the messages of the steps
    // inside the pipeline's Init, which has to give up before it reaches them.
    for (const std::string& text : traces.Texts()) {
        for (const char* pipelineMessage :
             {"CreateDescriptorHeap", "CreateSamplerGuarded", "CreatePipelineState", "RootSignature",
              "command list.", "vertex buffer.", "index buffer.", "depth texture buffer."})
            EXPECT_EQ(text.find(pipelineMessage), std::string::npos) << text;
    }
    // The context is shared by the tests of this process, so the folder setting is put back and
    // the context made again before the next test runs.
    VTL::DirectXContext::SetShaderFolderForTesting(L"");
    EXPECT_TRUE(EnsureDirectXContext());
}


// ---- What the draws record: root arguments, states and barriers ------------------------------------
// These show the choices that pixels do not: root arguments, views, states and barriers.

float AsFloat(std::uint32_t bits)
{
    // Root constants are recorded as plain 32-bit words. Copying the bytes reads one as a float
    // without breaking the language's aliasing rules, which a pointer cast would do.
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// A direct list of device that records what is given to it into recorder; it is never executed.
std::shared_ptr<VTL::DirectXCommandList> MakeRecordingList(const ComPtr<ID3D12Device>& device,
                                                           ComPtr<RecordingCommandList>& recorder)
{
    // The real list is made first and wrapped, so the recorder has something to pass its calls on
    // to. Any failing step gives null, and the callers check for it.
    ComPtr<ID3D12CommandAllocator> allocator;
    ComPtr<ID3D12GraphicsCommandList> base;
    ComPtr<ID3D12GraphicsCommandList2> list;
    if (FAILED(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(&allocator))) ||
        FAILED(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator.Get(), nullptr,
                                         IID_PPV_ARGS(&base))) ||
        FAILED(base.As(&list)))
        return nullptr;
    // Attach takes over the reference that new created. The ComPtr passed on below adds another,
    // so the recorder outlives the command list if the test still holds it.
    recorder.Attach(new RecordingCommandList(list));
    return std::make_shared<VTL::DirectXCommandList>(D3D12_COMMAND_LIST_TYPE_DIRECT,
                                                     ComPtr<ID3D12GraphicsCommandList2>(recorder.Get()), allocator,
                                                     device);
}

// Keeps the base fixture's pipeline and textures but draws into a recorded list. Nothing of such a
// list reaches the GPU, so a target or texture can serve several of them without being put back
// into its first state.
class GraphicsPipelineRecordingTest : public GraphicsPipelineTest {
protected:
    std::shared_ptr<VTL::DirectXCommandList> RecordingList() { return MakeRecordingList(device, recorder); }

    // nth counts only the entries for this parameter, starting at 0, because seen grows just when
    // the parameter matches. A missing entry throws, which fails the test. The reference points
    // into the recorder and ends with its next Clear.
    const RecordingCommandList::Constants& ConstantsOf(UINT parameter, std::size_t nth = 0) const
    {
        std::size_t seen = 0;
        for (const auto& c : recorder->constants)
            if (c.parameter == parameter && seen++ == nth)
                return c;
        throw std::runtime_error("no such constants");
    }

    ComPtr<RecordingCommandList> recorder;
};

TEST_F(GraphicsPipelineRecordingTest, TextureViewsAndSamplersAreBoundByTextureKindFilterAndFrame)
{
    const std::shared_ptr<VTL::DirectXTexture> normalised = MakeTexture(2, 2, kQuadrants);
    const std::shared_ptr<VTL::DirectXTexture> integer = MakeTexture(2, 2, kQuadrants, DXGI_FORMAT_R8G8B8A8_UINT);
    const std::shared_ptr<VTL::DirectXTexture> target = MakeTarget(DXGI_FORMAT_R8G8B8A8_UNORM);
    const std::shared_ptr<VTL::DirectXCommandList> list = RecordingList();
    ASSERT_TRUE(normalised && integer && target && list);
    // The distance between two descriptors depends on the device and the kind of heap, so the
    // expected handles are computed from it.
    const UINT64 viewStep = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    const UINT64 samplerStep = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
    const DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM;

    ASSERT_EQ(pipeline->BeginFrame(list, target, 0, kBackground), 0);
    // Texture 28 linear, then the integer texture 30 with point sampling. Both texture tables are
    // bound on every draw: the kind not drawn gets its null view, behind the frames' thirty views.
    ASSERT_EQ(Draw(list, format, normalised, 1, true), 0);
    ASSERT_EQ(Draw(list, format, integer, 0, true), 0);
    // Three tables for each of the two draws: the float texture, the integer texture and the
    // sampler, as parameters 2, 3 and 4.
    ASSERT_EQ(recorder->tables.size(), 6u);
    const UINT parameters[] = {2, 3, 4, 2, 3, 4};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(recorder->tables[i].parameter, parameters[i]) << "table " << i;
    // The first draw's own view opens the block, and all other expected handles are offsets from
    // it: 0 to 29 for the frames, 30 for the null float view and 31 for the null integer view.
    const UINT64 frame0View0 = recorder->tables[0].handle;
    const UINT64 nullFloat = frame0View0 + 30 * viewStep;
    const UINT64 nullInteger = frame0View0 + 31 * viewStep;
    EXPECT_EQ(recorder->tables[1].handle, nullInteger);
    EXPECT_EQ(recorder->tables[3].handle, nullFloat);
    EXPECT_EQ(recorder->tables[4].handle, frame0View0 + viewStep) << "the frame's second view";
    const UINT64 linear = recorder->tables[2].handle;
    EXPECT_EQ(recorder->tables[5].handle, linear + samplerStep) << "the point sampler follows the linear one";
    // The four words are the mode, the kind of texture and its width and height. Kind 0 is the
    // normalised texture, 1 the 8-bit integer one and, further down, 2 the 10-bit integer one.
    EXPECT_EQ(ConstantsOf(1, 0).values, (std::vector<std::uint32_t>{0, 0, 2, 2}));
    EXPECT_EQ(ConstantsOf(1, 1).values, (std::vector<std::uint32_t>{0, 1, 2, 2}));

    // Each back-buffer index has ten view slots of its own; any filter but 0 is linear.
    recorder->Clear();
    // Frame 2 starts at 2 * 10 = 20 views behind the first. The filter of 7 in the draw below must
    // give the linear sampler again.
    ASSERT_EQ(pipeline->BeginFrame(list, target, 2, kBackground), 0);
    ASSERT_EQ(pipeline->DrawTexture(list, format, integer, qivmediatypes::kPixelAspectRatio_Square, kWhole, kWhole, 7,
                                    5, false, true, true, D3D12_RESOURCE_STATE_COPY_DEST),
              0);
    ASSERT_EQ(recorder->tables.size(), 3u);
    EXPECT_EQ(recorder->tables[0].handle, nullFloat);
    EXPECT_EQ(recorder->tables[1].handle, frame0View0 + 20 * viewStep);
    EXPECT_EQ(recorder->tables[2].handle, linear);
    EXPECT_EQ(ConstantsOf(1).values, (std::vector<std::uint32_t>{5, 1, 2, 2})) << "the mode is handed on";
    // The texture goes from the shader-resource state to the state asked for.
    ASSERT_FALSE(recorder->barriers.empty());
    // The last barrier belongs to the texture, since it is recorded after the draw that read it.
    EXPECT_EQ(recorder->barriers.back().resource, integer->GetD3D12Resource().Get());
    EXPECT_EQ(recorder->barriers.back().before, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    EXPECT_EQ(recorder->barriers.back().after, D3D12_RESOURCE_STATE_COPY_DEST);
    EXPECT_EQ(recorder->draws, 1);

    // A 10-bit integer texture is read through the integer table too, with its own kind.
    const std::shared_ptr<VTL::DirectXTexture> integer10 = MakeTexture(2, 2, kQuadrants, DXGI_FORMAT_R10G10B10A2_UINT);
    ASSERT_TRUE(integer10);
    recorder->Clear();
    ASSERT_EQ(Draw(list, format, integer10, 0, true), 0);
    ASSERT_EQ(recorder->tables.size(), 3u);
    EXPECT_EQ(recorder->tables[0].handle, nullFloat);
    // Clear empties the recorder but starts no new frame, so this second draw of frame 2 takes
    // view 21.
    EXPECT_EQ(recorder->tables[1].handle, frame0View0 + 21 * viewStep);
    EXPECT_EQ(ConstantsOf(1).values, (std::vector<std::uint32_t>{0, 2, 2, 2}));
}

TEST_F(GraphicsPipelineRecordingTest, AspectAndRectangleConstantsOfTexturedDraws)
{
    const DXGI_FORMAT format = DXGI_FORMAT_R16G16B16A16_FLOAT;
    const std::shared_ptr<VTL::DirectXTexture> target = MakeTarget(format);
    // The first two floats expected are the aspect ratios of the destination and of the source.
    // The pipeline makes them equal when the picture is to be stretched, and lets them differ when
    // bars are wanted.
    struct Case {
        const char* name;
        std::uint32_t width, height; // of the texture; the 64 x 64 target has aspect 1
        NormalizedRect source, destination;
        bool keepAspect, invert;
        qivmediatypes::PixelAspectRatio pixelAspect;
        float destinationAspect, sourceAspect; // the two constants expected
        float sourceY;
    };
    // At 0.5 % the destination takes over the source's ratio, while at 5 % it keeps its own 1.
    // Pixels of 2 to 1 make a 20 x 20 picture 2 wide, and half the width of a square target has
    // ratio 0.5. Inverting y = 0 with height 0.5 gives 1 - 0 - 0.5 = 0.5.
    const Case cases[] = {
        {"0.5 % wider", 201, 200, kWhole, kWhole, true, false, {1, 1}, 201.0f / 200.0f, 201.0f / 200.0f, 0.0f},
        {"5 % wider", 21, 20, kWhole, kWhole, true, false, {1, 1}, 1.0f, 21.0f / 20.0f, 0.0f},
        {"5 % wider, keepAspect false", 21, 20, kWhole, kWhole, false, false, {1, 1}, 21.0f / 20.0f, 21.0f / 20.0f,
         0.0f},
        {"5 % wider, partial source", 21, 20, {0.0f, 0.0f, 0.5f, 0.5f}, kWhole, true, false, {1, 1}, 21.0f / 20.0f,
         21.0f / 20.0f, 0.0f},
        {"display pixels twice as wide", 20, 20, kWhole, {0.0f, 0.0f, 0.5f, 1.0f}, true, false, {2, 1}, 0.5f, 2.0f,
         0.0f},
        {"inverted", 20, 20, {0.0f, 0.25f, 1.0f, 0.5f}, kWhole, true, true, {1, 1}, 2.0f, 2.0f, 0.25f},
        {"inverted top half", 20, 20, {0.0f, 0.0f, 1.0f, 0.5f}, kWhole, true, true, {1, 1}, 2.0f, 2.0f, 0.5f},
    };
    // Indexed by the invert flag. A set drops repeated addresses, so its size tells how many
    // different buffers the cases used.
    std::set<D3D12_GPU_VIRTUAL_ADDRESS> vertexBuffers[2];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<VTL::DirectXTexture> texture =
            MakeTexture(c.width, c.height, std::vector<std::uint32_t>(c.width * c.height, Texel(0, 255, 0)));
        const std::shared_ptr<VTL::DirectXCommandList> list = RecordingList();
        ASSERT_TRUE(texture && list);
        ASSERT_EQ(pipeline->BeginFrame(list, target, 0, kBackground), 0);
        ASSERT_EQ(Draw(list, format, texture, 0, false, c.destination, c.source, c.invert, c.keepAspect, c.pixelAspect),
                  0);
        // Twelve words: two ratios, two unused zeros, then the source and the destination
        // rectangle with four words each. The shader reads them by position, so their order is
        // fixed.
        const std::vector<std::uint32_t>& v = ConstantsOf(0).values;
        ASSERT_EQ(v.size(), 12u);
        EXPECT_FLOAT_EQ(AsFloat(v[0]), c.destinationAspect);
        EXPECT_FLOAT_EQ(AsFloat(v[1]), c.sourceAspect);
        EXPECT_EQ(v[2], 0u);
        EXPECT_EQ(v[3], 0u);
        // sourceY stands in the second place instead of the case's own y, because inverting moves
        // the source rectangle. The other values pass through unchanged.
        const float expected[8] = {c.source.x,      c.sourceY,       c.source.width,      c.source.height,
                                   c.destination.x, c.destination.y, c.destination.width, c.destination.height};
        for (int i = 0; i < 8; ++i)
            EXPECT_FLOAT_EQ(AsFloat(v[4 + i]), expected[i]) << "constant " << 4 + i;
        ASSERT_EQ(recorder->vertexBuffers.size(), 1u);
        vertexBuffers[c.invert].insert(recorder->vertexBuffers[0]);
    }
    // One vertex buffer for upright pictures, another for inverted ones.
    ASSERT_EQ(vertexBuffers[0].size(), 1u);
    ASSERT_EQ(vertexBuffers[1].size(), 1u);
    EXPECT_NE(*vertexBuffers[0].begin(), *vertexBuffers[1].begin());
}

TEST_F(GraphicsPipelineRecordingTest, NineStatesByKindAndFormatAndSolidConstants)
{
    const std::shared_ptr<VTL::DirectXTexture> texture = MakeTexture(2, 2, kQuadrants);
    const std::shared_ptr<VTL::DirectXTexture> target = MakeTarget(DXGI_FORMAT_R8G8B8A8_UNORM);
    const std::shared_ptr<VTL::DirectXCommandList> list = RecordingList();
    ASSERT_TRUE(texture && target && list);
    ASSERT_EQ(pipeline->BeginFrame(list, target, 0, kBackground), 0);
    // The first barrier of a frame takes the target from the common to the render-target state.
    EXPECT_EQ(recorder->barriers.at(0).before, D3D12_RESOURCE_STATE_COMMON);
    EXPECT_EQ(recorder->barriers.at(0).after, D3D12_RESOURCE_STATE_RENDER_TARGET);
    // A set of state objects shows how many different ones were chosen: three formats, each with
    // blended, opaque and solid drawing, make nine.
    std::set<ID3D12PipelineState*> states;
    std::set<ID3D12RootSignature*> texturedSignatures;
    for (DXGI_FORMAT format : kTargetFormats) {
        for (bool opaque : {false, true}) {
            recorder->Clear();
            ASSERT_EQ(Draw(list, format, texture, 0, opaque), 0);
            ASSERT_EQ(recorder->pipelineStates.size(), 1u);
            states.insert(recorder->pipelineStates[0]);
            texturedSignatures.insert(recorder->rootSignatures.at(0));
            // One barrier for each draw, which moves the texture on. It is undone right below so
            // that the next draw starts from the state it expects.
            ASSERT_EQ(recorder->barriers.size(), 1u);
            ASSERT_EQ(list->TransitionBarrier(texture, D3D12_RESOURCE_STATE_COPY_DEST,
                                              D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE,
                                              D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES),
                      0);
        }
        recorder->Clear();
        // The rectangle in pixels is divided by the target's 64: 16, 8, 32 and 48 become 0.25,
        // 0.125, 0.5 and 0.75.
        ASSERT_EQ(pipeline->DrawSolidRectangle(list, format, {16, 8, 32, 48}, Color(255, 255, 255), 100.0f, 1), 0);
        ASSERT_EQ(recorder->pipelineStates.size(), 1u);
        states.insert(recorder->pipelineStates[0]);
        EXPECT_TRUE(recorder->tables.empty()) << "solid fills bind no table";
        // Solid fills use a root signature of their own, and the one for textured draws is shared
        // by all formats, as the size of 1 at the end shows.
        EXPECT_EQ(texturedSignatures.count(recorder->rootSignatures.at(0)), 0u);
        const std::vector<std::uint32_t>& rect = ConstantsOf(0).values;
        ASSERT_EQ(rect.size(), 4u);
        EXPECT_FLOAT_EQ(AsFloat(rect[0]), 0.25f);
        EXPECT_FLOAT_EQ(AsFloat(rect[1]), 0.125f);
        EXPECT_FLOAT_EQ(AsFloat(rect[2]), 0.5f);
        EXPECT_FLOAT_EQ(AsFloat(rect[3]), 0.75f);
        const std::vector<std::uint32_t>& colour = ConstantsOf(1).values;
        ASSERT_EQ(colour.size(), 4u);
        // White at luminance 100 in mode 1 arrives already encoded, so the conversion is done
        // before the constants are set and not in the shader. Alpha is not encoded.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(AsFloat(colour[i]), 0.5081f, 0.0005f);
        EXPECT_FLOAT_EQ(AsFloat(colour[3]), 1.0f);
    }
    EXPECT_EQ(states.size(), 9u);
    EXPECT_EQ(texturedSignatures.size(), 1u);
}

// ---- The device's shared view and sampler heaps ---------------------------------------------------

// Pipelines as a frame display makes them: on the context's own device and queues.
class SharedDescriptorHeapTest : public ::testing::Test {
protected:
    // Thirty frame views and the two null views fill one block of 32.
    static constexpr std::uint32_t kViewBlockSize = 32;
    // One linear and one point sampler, in this order.
    static constexpr std::uint32_t kSamplerBlockSize = 2;

    void SetUp() override
    {
        ASSERT_TRUE(EnsureDirectXContext());
        TakeContext();
    }

    void TearDown() override
    {
        // The pipelines go first, while the context they took their blocks from still exists.
        pipelines.clear();
        if (smallHeaps_) {
            // The next tests get a device with heaps of the usual size.
            target.reset();
            // Target and texture belong to the device with the small heaps, so they are let go
            // before its context is released. The block count is reset ahead of the release, so
            // the next context is made with it.
            texture.reset();
            VTL::DirectXContext::SetDescriptorBlockCountForTesting(0);
            VTL::DirectXContext::ReleaseInstance();
        }
    }

    // A new device whose shared heaps have count blocks each.
    void UseSmallHeaps(std::uint32_t count)
    {
        // The count has to be set before the context is made again, and the flag first of all, so
        // that TearDown restores the usual size even if a later step fails. Pipelines of the old
        // device must not outlive the change.
        smallHeaps_ = true;
        pipelines.clear();
        VTL::DirectXContext::SetDescriptorBlockCountForTesting(count);
        VTL::DirectXContext::ReleaseInstance();
        TakeContext();
    }

    // Called again after the context was replaced, this exchanges every device-bound member
    // together, because objects of two devices cannot be mixed in one list.
    void TakeContext()
    {
        context = VTL::DirectXContext::GetInstance(true);
        ASSERT_TRUE(context);
        device = context->GetD3D12Device();
        direct = context->GetCommandQueue(D3D12_COMMAND_LIST_TYPE_DIRECT);
        copy = context->GetCommandQueue(D3D12_COMMAND_LIST_TYPE_COPY);
        compute = context->GetCommandQueue(D3D12_COMMAND_LIST_TYPE_COMPUTE);
        const D3D12_RESOURCE_DESC targetDescription =
            VTLTest::Texture2DDesc(kSize, kSize, DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
        target = VTL::CreateDirectXTexture(device, &targetDescription, D3D12_RESOURCE_STATE_COMMON, nullptr, L"Target");
        const D3D12_RESOURCE_DESC textureDescription = VTLTest::Texture2DDesc(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM);
        // The texture gets no content: the frames drawn with it are recorded and never executed.
        // It starts in the state that a draw expects.
        texture = VTL::CreateDirectXTexture(device, &textureDescription, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE,
                                            nullptr, L"Test Texture");
        ASSERT_TRUE(device && direct && copy && compute && target && texture);
    }

    // Init's answer for a new pipeline on the context's device, which is kept.
    VTL::ResultCode AddPipeline()
    {
        // The pipeline is kept even when Init fails, so a caller that expects a failure has to
        // remove it from the list afterwards.
        pipelines.push_back(std::make_unique<DirectXGraphicsPipeline>(device, direct, copy, compute, kSize, kSize));
        return pipelines.back()->Init();
    }

    std::uint32_t FreeBlocks(D3D12_DESCRIPTOR_HEAP_TYPE type) const
    {
        // The heaps are made when a pipeline first needs them. Until then there is no block
        // object, and the usual full count is reported. With small heaps that number would not
        // fit, so ask only once a pipeline exists.
        const std::shared_ptr<VTL::DirectXDescriptorBlocks> blocks = context->GetDescriptorBlocksForTesting(type);
        return blocks ? blocks->GetFreeBlockCount() : VTL::DirectXContext::kDescriptorBlockCount;
    }

    // What one frame of a pipeline binds: its two heaps, the frame's first view and the linear
    // sampler.
    struct Bindings {
        ID3D12DescriptorHeap* viewHeap = nullptr;
        ID3D12DescriptorHeap* samplerHeap = nullptr;
        UINT64 firstView = 0;
        UINT64 linearSampler = 0;
    };
    // Records frame 0 with one linear draw of a normalised texture, so table 0 holds the frame's
    // first view and table 2 the linear sampler. As the list is never executed, target and texture
    // are ready for the next call.
    Bindings Bound(DirectXGraphicsPipeline& pipeline)
    {
        ComPtr<RecordingCommandList> recorder;
        const std::shared_ptr<VTL::DirectXCommandList> list = MakeRecordingList(device, recorder);
        Bindings bindings;
        // The list is checked before its use and the sizes before the entries are read. A failure
        // is added to the test and empty bindings are returned, since an ASSERT cannot leave a
        // function with a result.
        if (!list || pipeline.BeginFrame(list, target, 0, kBackground) < 0 ||
            pipeline.DrawTexture(list, DXGI_FORMAT_R8G8B8A8_UNORM, texture, qivmediatypes::kPixelAspectRatio_Square,
                                 kWhole, kWhole, 1, 0, false, true, true, D3D12_RESOURCE_STATE_COPY_DEST) < 0 ||
            recorder->descriptorHeaps.size() != 2 || recorder->tables.size() != 3) {
            ADD_FAILURE() << "the frame did not record";
            return bindings;
        }
        bindings.viewHeap = recorder->descriptorHeaps[0];
        bindings.samplerHeap = recorder->descriptorHeaps[1];
        bindings.firstView = recorder->tables[0].handle;
        bindings.linearSampler = recorder->tables[2].handle;
        return bindings;
    }

    qivcore::classref::InterfaceRef<VTL::DirectXContext> context;
    ComPtr<ID3D12Device> device;
    std::shared_ptr<VTL::DirectXCommandQueue> direct;
    std::shared_ptr<VTL::DirectXCommandQueue> copy;
    std::shared_ptr<VTL::DirectXCommandQueue> compute;
    std::shared_ptr<VTL::DirectXTexture> target;
    std::shared_ptr<VTL::DirectXTexture> texture;
    std::vector<std::unique_ptr<DirectXGraphicsPipeline>> pipelines;

private:
    // Tells TearDown whether the context was replaced by one with small heaps.
    bool smallHeaps_ = false;
};

TEST_F(SharedDescriptorHeapTest, PipelinesOfTheContextsDeviceEachTakeABlockOfTheSameTwoHeaps)
{
    constexpr std::uint32_t kPipelines = 8;
    // May be null when no pipeline has used this context yet, which is why the comparison further
    // down is made only if it is set.
    const std::shared_ptr<VTL::DirectXDescriptorBlocks> viewsBefore =
        context->GetDescriptorBlocksForTesting(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    // Counts are taken before and compared as differences, so the test does not depend on blocks
    // that are in use elsewhere.
    const std::uint32_t freeViews = FreeBlocks(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    const std::uint32_t freeSamplers = FreeBlocks(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
    for (std::uint32_t i = 0; i < kPipelines; ++i)
        ASSERT_EQ(AddPipeline(), 0) << "pipeline " << i;

    const std::shared_ptr<VTL::DirectXDescriptorBlocks> views =
        context->GetDescriptorBlocksForTesting(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    const std::shared_ptr<VTL::DirectXDescriptorBlocks> samplers =
        context->GetDescriptorBlocksForTesting(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
    ASSERT_TRUE(views && samplers);
    if (viewsBefore) {
        EXPECT_EQ(views, viewsBefore) << "the heap made for an earlier pipeline serves these too";
    }
    EXPECT_EQ(views->GetFreeBlockCount(), freeViews - kPipelines);
    EXPECT_EQ(samplers->GetFreeBlockCount(), freeSamplers - kPipelines);

    // Every frame binds the shared heaps; each pipeline's thirty frame views and two null views
    // lie in a block of their own, and so do its two samplers.
    const UINT64 viewStep = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    const UINT64 samplerStep = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
    // A handle minus the heap's start, divided by the step, is the descriptor's index. With blocks
    // of 32 the fourth block begins at index 96: the remainder of 0 shows that it starts a block,
    // and 96 / 32 = 3 names the block.
    const UINT64 viewStart = VTL::GetGPUHeapStart(views->GetHeap().Get()).ptr;
    const UINT64 samplerStart = VTL::GetGPUHeapStart(samplers->GetHeap().Get()).ptr;
    std::set<UINT64> viewBlocks;
    std::set<UINT64> samplerBlocks;
    for (const auto& pipeline : pipelines) {
        const Bindings bound = Bound(*pipeline);
        EXPECT_EQ(bound.viewHeap, views->GetHeap().Get());
        EXPECT_EQ(bound.samplerHeap, samplers->GetHeap().Get());
        const UINT64 view = (bound.firstView - viewStart) / viewStep;
        const UINT64 sampler = (bound.linearSampler - samplerStart) / samplerStep;
        EXPECT_EQ(view % kViewBlockSize, 0u);
        EXPECT_EQ(sampler % kSamplerBlockSize, 0u);
        viewBlocks.insert(view / kViewBlockSize);
        samplerBlocks.insert(sampler / kSamplerBlockSize);
    }
    // Eight pipelines must give eight different numbers; two in the same block would make the set
    // smaller and would overwrite each other's views.
    EXPECT_EQ(viewBlocks.size(), kPipelines);
    EXPECT_EQ(samplerBlocks.size(), kPipelines);

    // A pipeline on a device that the context does not own takes nothing from these heaps.
    const ComPtr<ID3D12Device> other = VTLTest::TestDevice();
    // The next part means something only if this is really a second device and not the context's
    // own.
    ASSERT_NE(other.Get(), device.Get());
    DirectXGraphicsPipeline foreign(other, VTL::DirectXCommandQueue::Create(other, D3D12_COMMAND_LIST_TYPE_DIRECT),
                                    VTL::DirectXCommandQueue::Create(other, D3D12_COMMAND_LIST_TYPE_COPY),
                                    VTL::DirectXCommandQueue::Create(other, D3D12_COMMAND_LIST_TYPE_COMPUTE), kSize,
                                    kSize);
    ASSERT_EQ(foreign.Init(), 0);
    // The foreign pipeline has passed Init, so it has its descriptors from elsewhere: handles of
    // one device's heap cannot serve another device.
    EXPECT_EQ(views->GetFreeBlockCount(), freeViews - kPipelines);
    EXPECT_EQ(samplers->GetFreeBlockCount(), freeSamplers - kPipelines);

    // Pipelines give their blocks back when they go; the heaps stay for the next ones.
    pipelines.clear();
    // A block returns when its pipeline is destroyed; there is no separate call to give it back.
    EXPECT_EQ(views->GetFreeBlockCount(), freeViews);
    EXPECT_EQ(samplers->GetFreeBlockCount(), freeSamplers);
    EXPECT_EQ(context->GetDescriptorBlocksForTesting(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV), views);
}

TEST_F(SharedDescriptorHeapTest, AFullHeapRefusesTheNextPipelineAndHandsAGivenBackBlockOutAgain)
{
    // Three blocks let the fourth pipeline meet a full heap without making a great number of them.
    UseSmallHeaps(3);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(AddPipeline(), 0) << "pipeline " << i;
    const std::shared_ptr<VTL::DirectXDescriptorBlocks> views =
        context->GetDescriptorBlocksForTesting(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    ASSERT_TRUE(views);
    EXPECT_EQ(views->GetBlockCount(), 3u);
    EXPECT_EQ(FreeBlocks(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER), 0u);
    // Remembers where the second pipeline's descriptors lie, to be compared after it has gone and
    // another has moved in.
    const Bindings second = Bound(*pipelines[1]);

    {
        VTLTest::TraceCapture traces;
        // A full heap is answered with the out-of-memory code and one trace. The capture is
        // confined to this block, so it sees this Init alone.
        EXPECT_EQ(AddPipeline(), VTL::GENERIC_OUT_OF_MEMORY);
        EXPECT_EQ(traces.CountStartingWith("[DirectX] Error: CreateDescriptorHeap failed: "), 1);
    }
    // AddPipeline has kept the failed pipeline, and it has to go before the list is used by
    // position. Removing it must not free a block, as it never got one.
    pipelines.pop_back();
    EXPECT_EQ(context->GetDescriptorBlocksForTesting(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV), views)
        << "no second heap was made";
    EXPECT_EQ(views->GetFreeBlockCount(), 0u);

    // Removes the second pipeline, from the middle of the heap. The block it frees is then the
    // only one left, so the next pipeline can get no other.
    pipelines.erase(pipelines.begin() + 1);
    EXPECT_EQ(views->GetFreeBlockCount(), 1u);
    ASSERT_EQ(AddPipeline(), 0);
    const Bindings reused = Bound(*pipelines.back());
    // The new pipeline gets the same heaps and the same places for views and samplers as the one
    // removed, so a block that was given back can be used in full again.
    EXPECT_EQ(reused.viewHeap, second.viewHeap);
    EXPECT_EQ(reused.firstView, second.firstView);
    EXPECT_EQ(reused.samplerHeap, second.samplerHeap);
    EXPECT_EQ(reused.linearSampler, second.linearSampler);
}

} // namespace
} // namespace VTLTest
