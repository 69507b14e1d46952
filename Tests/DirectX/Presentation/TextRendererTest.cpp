// The overlay text renderer. Wine has no Direct3D 11-on-12 device, so the renderer's refusal is
// tested against the platform's own answer, and everything else runs against a Direct3D 11-on-12
// stand-in over Wine's Direct3D 11: Direct2D and DirectWrite draw for real into the wrapped
// Direct3D 11 texture, whose pixels are read back.
#include "DirectXTestSupport.h"
#include "StandInD3D11On12Device.h"

#include "DirectX/Device/DirectXErrors.h"
#include "DirectX/Presentation/TextRenderer.h"

#include "qivcore/TestControls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace VTLTest {
namespace {

using Microsoft::WRL::ComPtr;
using qivcore::geom::RectT;
using VTL::TextRenderer;

// Wine's DirectWrite knows no "Arial" and draws nothing in it; its font replacements put
// Liberation Sans (drawn to Arial's metrics) in its place. They are read when the process first
// lists the system fonts, so this runs before any renderer exists. Nothing to do elsewhere.
void ReplaceArialUnderWine()
{
    // Wine's ntdll exports wine_get_version and the one in Windows does not, so the registry write
    // below is confined to Wine.
    if (!GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
        return;
    const wchar_t replacement[] = L"Liberation Sans";
    // REG_SZ data is sized in bytes with its terminator, which sizeof of the array gives: 16 wide
    // characters, 32 bytes. A length in characters would cut the name short.
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\Fonts\\Replacements", L"Arial", REG_SZ, replacement,
                    sizeof replacement);
}

// The pixels of an R8G8B8A8 target. Text is drawn white and opaque over a black shadow on a
// transparent background.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    // Rows follow each other without padding, four bytes a pixel: in an image 640 wide, pixel (2,
    // 1) starts at byte (640 + 2) * 4 = 2568. Coordinates must lie inside the image, since nothing
    // is checked here.
    const std::uint8_t* At(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
    // The thresholds leave out antialiased edge pixels, whose grey or partial alpha fits neither
    // text nor shadow. Bounds built on them can therefore be a pixel off, which the tests allow
    // for.
    bool IsText(int x, int y) const
    {
        const std::uint8_t* p = At(x, y);
        return p[0] > 200 && p[1] > 200 && p[2] > 200 && p[3] > 200;
    }
    // The alpha test is what separates the shadow from the background, whose colour bytes are
    // black too.
    bool IsShadow(int x, int y) const
    {
        const std::uint8_t* p = At(x, y);
        return p[3] > 200 && p[0] < 60 && p[1] < 60 && p[2] < 60;
    }
    // Exactly zero in all four bytes, so even the faintest edge pixel counts as drawn and
    // DrawnBounds encloses both TextBounds and ShadowBounds.
    bool IsClear(int x, int y) const
    {
        const std::uint8_t* p = At(x, y);
        return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0;
    }

    // The smallest rectangle {left, top, right, bottom} (right and bottom inclusive) of the pixels
    // that pass; left > right when none does.
    template <typename Test>
    std::array<int, 4> Bounds(Test test) const
    {
        // Starts inside out, so the first pixel that passes sets all four sides. Pixels (5, 7) and
        // (9, 8) give {5, 7, 9, 8}; no pixel in a 640 x 360 image leaves {640, 360, -1, -1}.
        // Callers check left <= right before they trust a width.
        std::array<int, 4> bounds{width, height, -1, -1};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (test(x, y)) {
                    bounds[0] = std::min(bounds[0], x);
                    bounds[1] = std::min(bounds[1], y);
                    bounds[2] = std::max(bounds[2], x);
                    bounds[3] = std::max(bounds[3], y);
                }
        return bounds;
    }
    std::array<int, 4> TextBounds() const
    {
        return Bounds([this](int x, int y) { return IsText(x, y); });
    }
    std::array<int, 4> ShadowBounds() const
    {
        return Bounds([this](int x, int y) { return IsShadow(x, y); });
    }
    std::array<int, 4> DrawnBounds() const
    {
        return Bounds([this](int x, int y) { return !IsClear(x, y); });
    }
};

class TextRendererTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ReplaceArialUnderWine(); }

    void SetUp() override
    {
        d3d12Device = TestDevice();
        // Direct2D draws only on devices made with BGRA support.
        const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
        // A failed assertion here ends SetUp and skips the test body, but TearDown still runs,
        // which is why it checks for a missing device.
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                    &level, 1, D3D11_SDK_VERSION, &d3d11Device, nullptr, &d3d11Context),
                  S_OK);
        standIn = MakeStandIn(d3d11Device);
        // Must be set before a renderer is made, because Create already wraps its first target.
        standIn->wrapping = StandInD3D11On12Device::Wrapping::AsTexture;
    }

    // Wine kills a process at its exit when its Direct3D 11 device went with drawing still queued.
    void TearDown() override
    {
        if (!d3d11Device)
            return;
        // An event query is answered once the GPU has finished everything issued before its End,
        // so waiting for it drains the queued drawing.
        D3D11_QUERY_DESC description{D3D11_QUERY_EVENT, 0};
        ComPtr<ID3D11Query> done;
        ASSERT_EQ(d3d11Device->CreateQuery(&description, &done), S_OK);
        d3d11Context->End(done.Get());
        // GetData without flags also flushes the context, so the query is sure to be submitted.
        // S_FALSE means still pending; the loop gives up after 10000 sleeps of about a millisecond
        // or more, so a stuck device cannot hang the run.
        for (int waited = 0; d3d11Context->GetData(done.Get(), nullptr, 0, 0) == S_FALSE && waited < 10000; ++waited)
            Sleep(1);
    }

    qivcore::allocator::UniquePtr<TextRenderer> MakeRenderer(std::int32_t width = 640, std::int32_t height = 360)
    {
        return TextRenderer::Create(d3d12Device, ComPtr<ID3D11On12Device>(standIn.Get()), d3d11Context, width,
                                    height, false);
    }

    // What Direct2D drew into the wrapped texture.
    Image ReadTarget() const
    {
        ComPtr<ID3D11Texture2D> target;
        EXPECT_TRUE(standIn->lastWrapped && SUCCEEDED(standIn->lastWrapped.As(&target)));
        if (!target)
            return {};
        D3D11_TEXTURE2D_DESC description{};
        target->GetDesc(&description);
        // CopyResource needs the same size and format on both sides, so the target's own
        // description is reused and just its access changes. A staging texture may have no bind
        // flags, and it is the kind the CPU can map for reading.
        description.Usage = D3D11_USAGE_STAGING;
        description.BindFlags = 0;
        description.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        ComPtr<ID3D11Texture2D> staging;
        EXPECT_EQ(d3d11Device->CreateTexture2D(&description, nullptr, &staging), S_OK);
        d3d11Context->CopyResource(staging.Get(), target.Get());
        D3D11_MAPPED_SUBRESOURCE mapped{};
        // Mapping without the do-not-wait flag blocks until the copy above has finished, so no
        // separate wait is needed.
        EXPECT_EQ(d3d11Context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
        Image image;
        image.width = static_cast<int>(description.Width);
        image.height = static_cast<int>(description.Height);
        image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
        // The driver may pad rows, making RowPitch larger than width * 4, so a single copy of the
        // whole block could shear the image. Each row is taken from its padded place and packed
        // tightly, as Image::At expects.
        for (int y = 0; y < image.height; ++y)
            std::memcpy(&image.rgba[static_cast<std::size_t>(y) * image.width * 4],
                        static_cast<const std::uint8_t*>(mapped.pData) + static_cast<std::size_t>(y) * mapped.RowPitch,
                        static_cast<std::size_t>(image.width) * 4);
        d3d11Context->Unmap(staging.Get(), 0);
        return image;
    }

    ComPtr<ID3D12Device> d3d12Device;
    ComPtr<ID3D11Device> d3d11Device;
    ComPtr<ID3D11DeviceContext> d3d11Context;
    ComPtr<StandInD3D11On12Device> standIn;
};

TEST(TextRendererFontSizeTest, FitsTheLongestLineAcrossAndAtLeast21LinesDown)
{
    struct Case {
        const char* name;
        std::string text;
        RectT<int> rect;
        float fontSize;
    };
    // Each line ends in a line feed, and the last one opens no 31st line: 360 / (30 * 1.2) = 10,
    // where 31 lines would give about 9.7.
    std::string thirtyLines;
    for (int i = 0; i < 30; ++i)
        thirtyLines += "abc\n";
    // Rectangles are {left, top, width, height}. The expected sizes are the smaller of width /
    // (0.8 * bytes of the longest line) and height / (1.2 * lines), with at least 21 lines
    // counted. For the first case that is 640 / 32 = 20 against 480 / 25.2 = 19.05, so the height
    // decides. A width or height of zero or less gives 0, not a negative size.
    const Case cases[] = {
        {"one line of 40 bytes", std::string(40, 'x'), {0, 0, 640, 480}, 19.047619f},
        {"width decides", std::string(40, 'x'), {0, 0, 320, 480}, 10.0f},
        {"30 line feeds are 30 lines", thirtyLines, {0, 0, 1000, 360}, 10.0f},
        {"3 line feeds count as 21", "abc\nabc\nabc\nabc", {0, 0, 1000, 252}, 10.0f},
        {"a longest line in the middle", "ab\nabcdefgh\nabc", {0, 0, 64, 1000}, 10.0f},
        // The last line is measured too: measuring only "ab" would give 40 and overflow.
        {"a longest last line", "ab\ncdef", {0, 0, 64, 1000}, 20.0f},
        {"bytes, not characters", "\xC3\xBC\xC3\xBC", {0, 0, 32, 1000}, 10.0f},
        {"line feeds alone fit the height", "\n\n", {0, 0, 640, 252}, 10.0f},
        {"no width", "text", {0, 0, 0, 480}, 0.0f},
        {"no height", "text", {0, 0, 640, 0}, 0.0f},
        {"negative width", "text", {0, 0, -5, 480}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(TextRenderer::FitFontSize(c.text, c.rect), c.fontSize, 1e-4f);
    }
}

TEST_F(TextRendererTest, CreateRefusesWithoutItsDeviceObjects)
{
    const ComPtr<ID3D11On12Device> on12(standIn.Get());
    const ComPtr<StandInD3D11On12Device> withoutDXGI = MakeStandIn(d3d11Device);
    withoutDXGI->answersD3D11 = false;
    struct Case {
        const char* name;
        ComPtr<ID3D12Device> device;
        ComPtr<ID3D11On12Device> on12;
        ComPtr<ID3D11DeviceContext> context;
        std::vector<std::string> traces;
    };
    // A missing argument is refused silently; just the failed interface query leaves a trace. Each
    // case takes away one object and keeps the others valid, so a refusal can be pinned to that
    // object.
    const Case cases[] = {
        {"no Direct3D 12 device", nullptr, on12, d3d11Context, {}},
        {"no Direct3D 11-on-12 device", d3d12Device, nullptr, d3d11Context, {}},
        {"no Direct3D 11 context", d3d12Device, on12, nullptr, {}},
        {"no DXGI device behind the Direct3D 11-on-12 device", d3d12Device, ComPtr<ID3D11On12Device>(withoutDXGI.Get()),
         d3d11Context, {"[DirectX] Error: ID3D11On12Device -> IDXGIDevice QI Failed.\r\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TraceCapture traces;
        EXPECT_FALSE(TextRenderer::Create(c.device, c.on12, c.context, 640, 360, false));
        EXPECT_EQ(traces.Texts(), c.traces);
    }
    // No refusal may come after a target was already wrapped.
    EXPECT_EQ(standIn->wrappings + withoutDXGI->wrappings, 0);
}

TEST_F(TextRendererTest, TheRenderersDevicesComeFromThePlatformsDirect3D11On12)
{
    ComPtr<ID3D12CommandQueue> queue;
    // A zeroed description asks for a direct queue, the type with value 0, which is what Direct3D
    // 11-on-12 submits its work through.
    D3D12_COMMAND_QUEUE_DESC queueDescription{};
    ASSERT_EQ(d3d12Device->CreateCommandQueue(&queueDescription, IID_PPV_ARGS(&queue)), S_OK);
    IUnknown* queues[] = {queue.Get()};
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
    ComPtr<ID3D11On12Device> on12;
    // On failure on12 stays null, and Create is called with it all the same. The test thus holds
    // on both kinds of platform: a renderer exists exactly when the platform supplied the device.
    if (SUCCEEDED(D3D11On12CreateDevice(d3d12Device.Get(), D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0, queues, 1,
                                        0, &device, &context, nullptr)))
        device.As(&on12);
    const auto renderer = TextRenderer::Create(d3d12Device, on12, context, 640, 360, false);
    // Wine answers E_NOTIMPL: no renderer, and the frame display draws without text.
    EXPECT_EQ(static_cast<bool>(renderer), static_cast<bool>(on12));
    if (renderer)
        EXPECT_EQ(renderer->RenderText("Vistrel", {10, 10, 600, 300}), 0);
}

TEST_F(TextRendererTest, DrawsWhiteTextOverAShadowOffsetByATenthOfTheFontSize)
{
    const auto renderer = MakeRenderer();
    ASSERT_TRUE(renderer);
    // "Hi" in a rectangle 1008 high gets 1008 / 25.2 = 40: the shadow lies 4 pixels down and right.
    const RectT<int> rect{20, 30, 600, 1008};
    // Guards the numbers the rest of the test rests on: by width the size could be 600 / (2 * 0.8)
    // = 375, so the height decides. The rectangle reaches below the 360-pixel target, which does
    // no harm because the text starts at its top.
    ASSERT_NEAR(TextRenderer::FitFontSize("Hi", rect), 40.0f, 1e-4f);
    const TraceCapture traces;
    ASSERT_EQ(renderer->RenderText("Hi", rect), 0);
    EXPECT_TRUE(traces.Texts().empty());

    const Image image = ReadTarget();
    const std::array<int, 4> text = image.TextBounds();
    const std::array<int, 4> shadow = image.ShadowBounds();
    ASSERT_LE(text[0], text[2]) << "no text drawn";
    ASSERT_LE(shadow[0], shadow[2]) << "no shadow drawn";
    EXPECT_GE(text[0], rect.left);
    EXPECT_GE(text[1], rect.top);
    // A bold "Hi" at 40 is about 40 wide and 29 high (cap height).
    EXPECT_GT(text[2] - text[0], 25);
    EXPECT_GT(text[3] - text[1], 20);
    // Compared at the right and bottom, where the shadow sticks out from under the text; elsewhere
    // the white glyphs partly cover it.
    EXPECT_NEAR(shadow[2] - text[2], 4, 1);
    EXPECT_NEAR(shadow[3] - text[3], 4, 1);
    const std::array<int, 4> drawn = image.DrawnBounds();
    // Left and top edges belong to the text, right and bottom edges to the shadow, so nothing else
    // was drawn outside the two.
    EXPECT_NEAR(drawn[0], text[0], 1);
    EXPECT_NEAR(drawn[1], text[1], 1);
    EXPECT_NEAR(drawn[2], shadow[2], 1);
    EXPECT_NEAR(drawn[3], shadow[3], 1);

    // Drawn between one acquisition and one release, then left to be sampled.
    EXPECT_EQ(standIn->acquisitions, 1);
    EXPECT_EQ(standIn->acquired, 0);
    EXPECT_EQ(standIn->unmatchedReleases, 0);
    EXPECT_EQ(standIn->flagsGiven.BindFlags, static_cast<UINT>(D3D11_BIND_RENDER_TARGET));
    EXPECT_EQ(standIn->inState, D3D12_RESOURCE_STATE_RENDER_TARGET);
    EXPECT_EQ(standIn->outState, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
}

TEST_F(TextRendererTest, EachFrameStartsTransparentAndTheSameTextDrawsTheSame)
{
    const auto renderer = MakeRenderer();
    ASSERT_TRUE(renderer);
    const RectT<int> first{20, 20, 600, 504};
    ASSERT_EQ(renderer->RenderText("Frame 1", first), 0);
    const Image once = ReadTarget();
    ASSERT_EQ(renderer->RenderText("Frame 1", first), 0);
    // Comparing every byte also covers the clear between frames: drawn over the old frame,
    // half-transparent edge pixels would become more opaque and differ.
    EXPECT_EQ(ReadTarget().rgba, once.rgba);

    // The same text in a rectangle half as high: laid out again at half the size (20, then 10),
    // and nothing of the first drawing stays.
    ASSERT_EQ(renderer->RenderText("Frame 1", {320, 200, 300, 252}), 0);
    const Image moved = ReadTarget();
    const std::array<int, 4> before = once.DrawnBounds();
    ASSERT_LE(before[0], before[2]);
    // The two drawings lie well apart, the second starting at (320, 200), so any pixel left in the
    // old area comes from the first frame. ASSERT stops at the first such pixel instead of
    // reporting thousands.
    for (int y = before[1]; y <= before[3]; ++y)
        for (int x = before[0]; x <= before[2]; ++x)
            ASSERT_TRUE(moved.IsClear(x, y)) << x << ", " << y;
    const std::array<int, 4> large = once.TextBounds();
    const std::array<int, 4> small = moved.TextBounds();
    ASSERT_LE(small[0], small[2]);
    EXPECT_GE(small[0], 320);
    // Bounds are whole pixels with soft edges, so the ratio is not exact: for a text 70 wide, 2
    // pixels shift it by about 0.03.
    EXPECT_NEAR(static_cast<double>(small[2] - small[0]) / (large[2] - large[0]), 0.5, 0.1);
}

TEST_F(TextRendererTest, ALongestLastLineStaysInsideTheRectangle)
{
    const auto renderer = MakeRenderer();
    ASSERT_TRUE(renderer);
    // Measured by its first line alone, the text would get the font size of the height, 23.8,
    // and run about 600 pixels wide.
    const RectT<int> rect{20, 20, 400, 600};
    const std::string text = "Frame 1\nThe last line of this overlay is its longest line, by far.";
    // The last line has 58 bytes, so the width decides: 400 / (58 * 0.8) is about 8.6.
    const float fontSize = TextRenderer::FitFontSize(text, rect);
    ASSERT_EQ(renderer->RenderText(text, rect), 0);

    const std::array<int, 4> drawn = ReadTarget().DrawnBounds();
    ASSERT_LE(drawn[0], drawn[2]);
    // DirectWrite really measured the line: it spans most of the rectangle, but no further
    // (the shadow may reach its offset beyond).
    EXPECT_GT(drawn[2], rect.left + rect.width / 3);
    // At size 8.6 the shadow offset truncates to 0, and the extra 1 allows for an antialiased
    // edge: nothing may lie right of 421.
    EXPECT_LE(drawn[2], rect.Right() + static_cast<int>(fontSize / 10.0f) + 1);
}

TEST_F(TextRendererTest, TheTargetIsRebuiltForANewSizeAndItsTextLaidOutAgain)
{
    const auto renderer = MakeRenderer();
    ASSERT_TRUE(renderer);
    const std::shared_ptr<VTL::DirectXTexture> texture = renderer->GetTexture();
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->GetDesc().Width, 640u);
    EXPECT_EQ(texture->GetDesc().Height, 360u);
    EXPECT_EQ(texture->GetDesc().Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    // The renderer must wrap the very resource that GetTexture hands out; wrapping another would
    // leave the sampled texture without the text.
    EXPECT_EQ(standIn->wrappedFrom, static_cast<IUnknown*>(texture->GetD3D12Resource().Get()));

    // The same size changes nothing.
    EXPECT_EQ(renderer->CreateRenderTarget(640, 360), 0);
    EXPECT_EQ(renderer->GetTexture(), texture);
    EXPECT_EQ(standIn->wrappings, 1);

    // Font size 20 for this text; one line in 640, several in 200.
    const std::string text = "one two three four five six";
    const RectT<int> rect{0, 0, 640, 504};
    // The 27 bytes would allow 640 / 21.6 = 29.6 by width, so the height decides with 504 / 25.2 =
    // 20.
    ASSERT_NEAR(TextRenderer::FitFontSize(text, rect), 20.0f, 1e-4f);
    ASSERT_EQ(renderer->RenderText(text, rect), 0);
    const std::array<int, 4> wide = ReadTarget().TextBounds();
    ASSERT_LE(wide[0], wide[2]);
    EXPECT_LT(wide[3] - wide[1], 25);

    EXPECT_EQ(renderer->CreateRenderTarget(200, 360), 0);
    EXPECT_EQ(standIn->wrappings, 2);
    ASSERT_TRUE(renderer->GetTexture());
    // The local pointer keeps the old texture alive, so a new one cannot land at its address and
    // the comparison is meaningful.
    EXPECT_NE(renderer->GetTexture(), texture);
    EXPECT_EQ(renderer->GetTexture()->GetDesc().Width, 200u);
    // Text and rectangle are the same as before, so the font size stays 20 and only the narrower
    // target can make the line wrap. A layout kept from the 640-pixel target would still be a
    // single line.
    ASSERT_EQ(renderer->RenderText(text, rect), 0);
    const Image narrow = ReadTarget();
    EXPECT_EQ(narrow.width, 200);
    const std::array<int, 4> wrapped = narrow.TextBounds();
    ASSERT_LE(wrapped[0], wrapped[2]);
    // One line at size 20 stays under 25 pixels, so more than 30 means that at least a second line
    // was laid out.
    EXPECT_GT(wrapped[3] - wrapped[1], 30);
}

TEST_F(TextRendererTest, AFailedTargetReportsItsCodeAndIsBuiltAgainLater)
{
    const std::string wrapFailed = "[DirectX] Error: CreateWrappedResource for text rendering failed: ";
    struct Case {
        const char* name;
        StandInD3D11On12Device::Wrapping wrapping;
        HRESULT refusal;
        VTL::ResultCode code;
        std::string trace;
    };
    // Out of memory, device removed and device reset keep codes of their own, while other failures
    // become GENERIC_FAILURE. In the last case the wrapping itself succeeds, with a buffer, and
    // the failure comes from asking it for a surface.
    const Case cases[] = {
        {"refused", StandInD3D11On12Device::Wrapping::Refused, E_FAIL, VTL::GENERIC_FAILURE,
         wrapFailed + VTL::HResultErrorText(E_FAIL)},
        {"out of memory", StandInD3D11On12Device::Wrapping::Refused, E_OUTOFMEMORY, VTL::GENERIC_OUT_OF_MEMORY,
         wrapFailed + VTL::HResultErrorText(E_OUTOFMEMORY)},
        {"device removed", StandInD3D11On12Device::Wrapping::Refused, DXGI_ERROR_DEVICE_REMOVED,
         VTL::DIRECTX_D3D12_DEVICE_REMOVED, wrapFailed + VTL::HResultErrorText(DXGI_ERROR_DEVICE_REMOVED)},
        {"device reset", StandInD3D11On12Device::Wrapping::Refused, DXGI_ERROR_DEVICE_RESET,
         VTL::DIRECTX_D3D12_DEVICE_RESET, wrapFailed + VTL::HResultErrorText(DXGI_ERROR_DEVICE_RESET)},
        {"no DXGI surface", StandInD3D11On12Device::Wrapping::AsBuffer, S_OK, VTL::GENERIC_FAILURE,
         "[DirectX] Error: ID3D11Resource -> IDXGISurface QI Failed." + VTL::HResultErrorText(E_NOINTERFACE)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before MakeRenderer, because the first target is built while the renderer is
        // created.
        standIn->wrapping = c.wrapping;
        standIn->refusal = c.refusal;
        const TraceCapture traces;
        // The renderer exists although its first target failed.
        const auto renderer = MakeRenderer();
        ASSERT_TRUE(renderer);
        EXPECT_EQ(traces.Texts(), std::vector<std::string>{c.trace + "\r\n"});
        // The same size is tried again, not answered as ready.
        EXPECT_EQ(renderer->CreateRenderTarget(640, 360), c.code);
        EXPECT_EQ(renderer->RenderText("Vistrel", {10, 10, 600, 300}), VTL::GENERIC_FAILURE);
        // Counted by its text, since the retry above has added its own failure trace to the
        // capture.
        EXPECT_EQ(traces.Count("[DirectX] Error: failed to render text, invalid render target.\r\n"), 1);
        EXPECT_EQ(standIn->acquisitions, 0);

        // The same renderer recovers once wrapping works; it does not have to be made anew.
        standIn->wrapping = StandInD3D11On12Device::Wrapping::AsTexture;
        EXPECT_EQ(renderer->CreateRenderTarget(640, 360), 0);
        EXPECT_EQ(renderer->RenderText("Vistrel", {10, 10, 600, 300}), 0);
        const std::array<int, 4> text = ReadTarget().TextBounds();
        EXPECT_LE(text[0], text[2]);
        standIn->acquisitions = 0;
    }
}

TEST_F(TextRendererTest, EmptySizesAndRectanglesDrawNothing)
{
    const auto renderer = MakeRenderer();
    ASSERT_TRUE(renderer);
    {
        SCOPED_TRACE("a rectangle without width");
        const TraceCapture traces;
        // The rectangle is refused before the wrapped resource is acquired, although the target
        // itself is ready.
        EXPECT_EQ(renderer->RenderText("Vistrel", {10, 10, 0, 300}), VTL::GENERIC_FAILURE);
        EXPECT_EQ(traces.Texts(),
                  std::vector<std::string>{"[DirectX] Error: failed to render text, empty text rectangle.\r\n"});
        EXPECT_EQ(standIn->acquisitions, 0);
    }
    {
        SCOPED_TRACE("line feeds alone");
        EXPECT_EQ(renderer->RenderText("\n\n", {10, 10, 600, 300}), 0);
        const std::array<int, 4> drawn = ReadTarget().DrawnBounds();
        // Left greater than right is the empty result of Bounds, here 640 against -1. The call
        // still succeeds, because text without visible glyphs is not an error.
        EXPECT_GT(drawn[0], drawn[2]);
    }
    {
        SCOPED_TRACE("a target without width");
        const TraceCapture traces;
        // Comes last because it costs the renderer its working target: a failed rebuild drops the
        // old texture instead of keeping it, and drawing is then refused.
        EXPECT_EQ(renderer->CreateRenderTarget(0, 360), VTL::GENERIC_FAILURE);
        EXPECT_FALSE(renderer->GetTexture());
        EXPECT_EQ(renderer->RenderText("Vistrel", {10, 10, 600, 300}), VTL::GENERIC_FAILURE);
        EXPECT_EQ(traces.Texts(),
                  (std::vector<std::string>{
                      "[DirectX] Error: failed to create render target texture for text renderer.\r\n",
                      "[DirectX] Error: failed to render text, invalid render target.\r\n"}));
    }
}

TEST_F(TextRendererTest, DestructionReleasesWhatTheRendererHeld)
{
    // Taken before the renderer exists, so any difference at the end is a reference it failed to
    // give back.
    const ULONG deviceReferences = ReferenceCount(d3d12Device.Get());
    const ULONG standInReferences = ReferenceCount(standIn.Get());
    std::shared_ptr<VTL::DirectXTexture> texture;
    {
        auto renderer = MakeRenderer();
        ASSERT_TRUE(renderer);
        ASSERT_EQ(renderer->RenderText("Vistrel", {10, 10, 600, 300}), 0);
        texture = renderer->GetTexture();
    }
    // The texture outlives its renderer, and this local pointer is now its sole owner.
    EXPECT_EQ(texture.use_count(), 1);
    // The texture goes before the device is counted, since a Direct3D 12 resource can hold a
    // reference to its device.
    texture.reset();
    EXPECT_EQ(ReferenceCount(standIn.Get()), standInReferences);
    ASSERT_TRUE(standIn->lastWrapped);
    EXPECT_EQ(ReferenceCount(standIn->lastWrapped.Get()), 1u);
    EXPECT_EQ(ReferenceCount(d3d12Device.Get()), deviceReferences);
}

} // namespace
} // namespace VTLTest
