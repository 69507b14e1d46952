/*
 * Builds a Direct2D and DirectWrite drawing chain on top of a Direct3D 12 texture and renders
 * shadowed text into it. Create makes the objects that do not depend on size, CreateRenderTarget
 * those that do, and RenderText needs a complete target before it draws. The wrapped resource is
 * the link between the two APIs: each drawing acquires it, draws, releases it and flushes, in that
 * order. Losing the target zeroes the stored size, which is what makes the next CreateRenderTarget
 * build again.
 */
#include "DirectX/Presentation/TextRenderer.h"

#include "DirectX/Device/DirectXErrors.h"
#include "DirectX/Device/DirectXTrace.h"

#include "qivcore/string.h"

#include <directx/d3dx12.h>

#include <algorithm>

namespace VTL {

using Microsoft::WRL::ComPtr;

namespace {

// A later Direct2D factory version, asked for by its identifier (MinGW declares no interface
// past ID2D1Factory1). Each version extends the one before it, so the answer is used through
// ID2D1Factory1, whose device and device context offer all that is drawn here.
constexpr GUID kDirect2DFactoryId = {0x0869759F, 0x4F00, 0x413F, {0xB0, 0x3E, 0x2B, 0xDA, 0x45, 0x40, 0x4D, 0x0F}};

constexpr DXGI_FORMAT kTargetFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
constexpr wchar_t kFontFamily[] = L"Arial";
// Only the size the text format is created with; CreateTextLayout overrides it for the whole text
// with the fitted size.
constexpr float kFormatFontSize = 20.0f;
constexpr float kEmPerByte = 0.8f;
constexpr float kEmPerLine = 1.2f;
constexpr std::size_t kMinimumLineMeasure = 21;

// Null on failure, after tracing it; Create then gives up, since text and shadow each need their
// brush.
ComPtr<ID2D1SolidColorBrush> MakeBrush(ID2D1DeviceContext* context, const D2D1_COLOR_F& colour)
{
    ComPtr<ID2D1SolidColorBrush> brush;
    const HRESULT hr = context->CreateSolidColorBrush(&colour, nullptr, brush.GetAddressOf());
    if (FAILED(hr)) {
        VTL_DX_TRACE(6, "[DirectX] Error: CreateSolidColorBrush failed: " << HResultErrorText(hr));
        return nullptr;
    }
    return brush;
}

} // namespace

// Each object is made from the one before it and held in a local reference, so an early return
// frees whatever exists so far and no half-built renderer gets out.
qivcore::allocator::UniquePtr<TextRenderer> TextRenderer::Create(const ComPtr<ID3D12Device>& device,
                                                                 const ComPtr<ID3D11On12Device>& on12Device,
                                                                 const ComPtr<ID3D11DeviceContext>& d3d11Context,
                                                                 std::int32_t width, std::int32_t height,
                                                                 bool debugLayer)
{
    if (!device || !on12Device || !d3d11Context)
        return nullptr;

    // Direct2D devices are created from a DXGI device, so the 11-on-12 device is asked for that
    // interface.
    ComPtr<IDXGIDevice> dxgiDevice;
    if (FAILED(on12Device.As(&dxgiDevice))) {
        VTL_DX_TRACE(6, "[DirectX] Error: ID3D11On12Device -> IDXGIDevice QI Failed.");
        return nullptr;
    }

    D2D1_FACTORY_OPTIONS options{};
    options.debugLevel = debugLayer ? D2D1_DEBUG_LEVEL_INFORMATION : D2D1_DEBUG_LEVEL_NONE;
    ComPtr<ID2D1Factory1> d2dFactory;
    // A single-threaded factory does no locking of its own, so its objects rely on being used from
    // one thread at a time.
    HRESULT hr = D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, kDirect2DFactoryId, &options,
                                   reinterpret_cast<void**>(d2dFactory.GetAddressOf()));
    if (FAILED(hr)) {
        VTL_DX_TRACE(6, "[DirectX] Error: D2D1CreateFactory failed: " << HResultErrorText(hr));
        return nullptr;
    }

    ComPtr<ID2D1Device> d2dDevice;
    hr = d2dFactory->CreateDevice(dxgiDevice.Get(), d2dDevice.GetAddressOf());
    if (FAILED(hr)) {
        VTL_DX_TRACE(6, "[DirectX] Error: create d2d device failed: " << HResultErrorText(hr));
        return nullptr;
    }

    ComPtr<ID2D1DeviceContext> d2dContext;
    hr = d2dDevice->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, d2dContext.GetAddressOf());
    if (FAILED(hr)) {
        VTL_DX_TRACE(6, "[DirectX] Error: create d2d device context failed: " << HResultErrorText(hr));
        return nullptr;
    }
    // ClearType needs an opaque background to blend its colour fringes against; this target is
    // transparent and is laid over the frame later, so greyscale smoothing is used.
    d2dContext->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);

    ComPtr<ID2D1SolidColorBrush> textBrush = MakeBrush(d2dContext.Get(), D2D1::ColorF(1.0f, 1.0f, 1.0f, 1.0f));
    if (!textBrush)
        return nullptr;
    ComPtr<ID2D1SolidColorBrush> shadowBrush = MakeBrush(d2dContext.Get(), D2D1::ColorF(0.0f, 0.0f, 0.0f, 1.0f));
    if (!shadowBrush)
        return nullptr;

    ComPtr<IDWriteFactory> dwriteFactory;
    hr = DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                             reinterpret_cast<IUnknown**>(dwriteFactory.GetAddressOf()));
    if (FAILED(hr)) {
        VTL_DX_TRACE(6, "[DirectX] Error: DWriteCreateFactory failed: " << HResultErrorText(hr));
        return nullptr;
    }

    auto renderer = qivcore::allocator::MakeUnique<TextRenderer>(
        ConstructionKey{}, device, on12Device, d3d11Context, std::move(d2dFactory), std::move(d2dDevice),
        std::move(d2dContext), std::move(textBrush), std::move(shadowBrush), std::move(dwriteFactory));
    // A renderer without a target is still useful: the next size change builds it again.
    renderer->CreateRenderTarget(width, height);
    return renderer;
}

// Takes over finished objects only. Texture, wrapped resource, target bitmap and text format stay
// empty until CreateRenderTarget, and the layout until the first RenderText.
TextRenderer::TextRenderer(ConstructionKey, ComPtr<ID3D12Device> device, ComPtr<ID3D11On12Device> on12Device,
                           ComPtr<ID3D11DeviceContext> d3d11Context, ComPtr<ID2D1Factory1> d2dFactory,
                           ComPtr<ID2D1Device> d2dDevice, ComPtr<ID2D1DeviceContext> d2dContext,
                           ComPtr<ID2D1SolidColorBrush> textBrush, ComPtr<ID2D1SolidColorBrush> shadowBrush,
                           ComPtr<IDWriteFactory> dwriteFactory)
    : device_(std::move(device)), on12Device_(std::move(on12Device)), d3d11Context_(std::move(d3d11Context)),
      d2dFactory_(std::move(d2dFactory)), d2dDevice_(std::move(d2dDevice)), d2dContext_(std::move(d2dContext)),
      textBrush_(std::move(textBrush)), shadowBrush_(std::move(shadowBrush)),
      dwriteFactory_(std::move(dwriteFactory))
{
}

// The 11 context drops its bindings and submits queued work while everything it refers to still
// exists. After that, dependent objects go before the ones they were made from: target and
// brushes, then Direct2D context, device and factory, and the 12 device last.
TextRenderer::~TextRenderer()
{
    d3d11Context_->ClearState();
    d3d11Context_->Flush();
    ReleaseRenderTarget();
    layoutText_.clear();
    texture_.reset();
    textLayout_.Reset();
    textFormat_.Reset();
    dwriteFactory_.Reset();
    textBrush_.Reset();
    shadowBrush_.Reset();
    d2dContext_.Reset();
    d2dDevice_.Reset();
    d2dFactory_.Reset();
    d3d11Context_.Reset();
    on12Device_.Reset();
    device_.Reset();
}

// Leaves texture_ and the text objects alone. The null wrapped resource is what RenderText tests,
// and the zero size can never match a buildable one in CreateRenderTarget.
void TextRenderer::ReleaseRenderTarget()
{
    wrappedResource_.Reset();
    targetBitmap_.Reset();
    // The context holds its own reference to the target bitmap; without this call the bitmap and
    // the surface under it would stay alive.
    d2dContext_->SetTarget(nullptr);
    width_ = 0;
    height_ = 0;
}

ResultCode TextRenderer::CreateRenderTarget(std::int32_t width, std::int32_t height)
{
    // The size is stored only once the target is complete, so a target whose building failed is
    // built again rather than reported as ready.
    if (texture_ && wrappedResource_ && width == width_ && height == height_)
        return 0;

    // Unbinds and submits whatever still uses the old target before its references are dropped.
    d3d11Context_->ClearState();
    d3d11Context_->Flush();
    ReleaseRenderTarget();
    // Text and rectangle stay; without a layout the next RenderText makes one for the new size.
    textLayout_.Reset();

    // Dropped before the new texture is made, so this object does not hold two at once; a caller
    // that kept the pointer from GetTexture still keeps the old one alive.
    texture_.reset();
    // A zero or negative size makes no texture and ends in the failure below.
    if (width > 0 && height > 0) {
        const CD3DX12_RESOURCE_DESC description =
            CD3DX12_RESOURCE_DESC::Tex2D(kTargetFormat, static_cast<UINT64>(width), static_cast<UINT>(height), 1, 1, 1,
                                         0, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
        // Matches the transparent black that RenderText clears to, which lets the driver use its
        // fast clear.
        const float transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        const CD3DX12_CLEAR_VALUE clearValue(kTargetFormat, transparent);
        texture_ = CreateDirectXTexture(device_, &description, D3D12_RESOURCE_STATE_RENDER_TARGET, &clearValue,
                                        L"TextRenderer Texture");
    }
    if (!texture_) {
        VTL_DX_TRACE(5, "[DirectX] Error: failed to create render target texture for text renderer.");
        return GENERIC_FAILURE;
    }

    // Direct2D draws while the texture is a render target; RenderText leaves it ready to sample.
    D3D11_RESOURCE_FLAGS flags{};
    flags.BindFlags = D3D11_BIND_RENDER_TARGET;
    // The first state must be the one the texture was created in above, so change the two
    // together. The second is the state that releasing the wrapped resource leaves behind.
    HRESULT hr = on12Device_->CreateWrappedResource(texture_->GetD3D12Resource().Get(), &flags,
                                                    D3D12_RESOURCE_STATE_RENDER_TARGET,
                                                    D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE,
                                                    IID_PPV_ARGS(wrappedResource_.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) {
        VTL_DX_TRACE(5, "[DirectX] Error: CreateWrappedResource for text rendering failed: " << HResultErrorText(hr));
        // texture_ remains set here, but without a wrapped resource the early return at the top
        // cannot take this for a finished target.
        ReleaseRenderTarget();
        return HResultToResultCode(hr);
    }

    ComPtr<IDXGISurface> surface;
    hr = wrappedResource_.As(&surface);
    if (FAILED(hr)) {
        VTL_DX_TRACE(5, "[DirectX] Error: ID3D11Resource -> IDXGISurface QI Failed." << HResultErrorText(hr));
        ReleaseRenderTarget();
        return HResultToResultCode(hr);
    }

    // At 96 DPI one Direct2D unit is one pixel, so rectangles and layout sizes need no conversion.
    // The unknown format means the surface's own is taken, and CANNOT_DRAW is required because the
    // surface is bound as a render target only.
    const D2D1_BITMAP_PROPERTIES1 properties =
        D2D1::BitmapProperties1(D2D1_BITMAP_OPTIONS_TARGET | D2D1_BITMAP_OPTIONS_CANNOT_DRAW,
                                D2D1::PixelFormat(DXGI_FORMAT_UNKNOWN, D2D1_ALPHA_MODE_PREMULTIPLIED), 96.0f, 96.0f);
    hr = d2dContext_->CreateBitmapFromDxgiSurface(surface.Get(), &properties, targetBitmap_.ReleaseAndGetAddressOf());
    if (FAILED(hr)) {
        VTL_DX_TRACE(5, "[DirectX] Error: CreateBitmapFromDxgiSurface failed: " << HResultErrorText(hr));
        ReleaseRenderTarget();
        return HResultToResultCode(hr);
    }
    d2dContext_->SetTarget(targetBitmap_.Get());

    hr = dwriteFactory_->CreateTextFormat(kFontFamily, nullptr, DWRITE_FONT_WEIGHT_BOLD, DWRITE_FONT_STYLE_NORMAL,
                                          DWRITE_FONT_STRETCH_NORMAL, kFormatFontSize, L"en-us",
                                          textFormat_.ReleaseAndGetAddressOf());
    // Holds the name of the first call that failed. Later steps are skipped once it is set, so hr
    // still belongs to that call when it is traced and returned.
    const char* failedCall = FAILED(hr) ? "CreateTextFormat" : nullptr;
    if (!failedCall) {
        hr = textFormat_->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_LEADING);
        failedCall = FAILED(hr) ? "SetTextAlignment" : nullptr;
    }
    if (!failedCall) {
        hr = textFormat_->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_NEAR);
        failedCall = FAILED(hr) ? "SetParagraphAlignment" : nullptr;
    }
    if (failedCall) {
        VTL_DX_TRACE(5, "[DirectX] Error: " << failedCall << " failed: " << HResultErrorText(hr));
        ReleaseRenderTarget();
        return HResultToResultCode(hr);
    }

    width_ = width;
    height_ = height;
    return 0;
}

// Takes the smaller of a width fit and a height fit. For "FPS: 60\nframe 1234" in 800 x 504 the
// longest line has 10 bytes: 800 / (10 * 0.8) = 100 by width, 504 / (21 * 1.2) = 20 by height, so
// the result is 20.
float TextRenderer::FitFontSize(const std::string& text, const qivcore::geom::RectT<int>& rect)
{
    std::size_t widthMeasure = 0;
    std::size_t lineFeeds = 0;
    std::size_t lineStart = 0;
    for (;;) {
        const std::size_t lineEnd = text.find('\n', lineStart);
        // The last line counts too: when it is the longest it would otherwise overflow the width.
        widthMeasure = std::max(widthMeasure, (lineEnd == std::string::npos ? text.size() : lineEnd) - lineStart);
        if (lineEnd == std::string::npos)
            break;
        ++lineFeeds;
        // After a trailing line feed this equals the text's size; the next search finds nothing
        // and adds an empty line.
        lineStart = lineEnd + 1;
    }
    // The minimum keeps short text from growing huge: at height 504, 2 line feeds give size 20
    // just as 21 do, while 42 give 10.
    const std::size_t lineMeasure = std::max(lineFeeds, kMinimumLineMeasure);

    if (rect.width <= 0 || rect.height <= 0)
        return 0.0f;
    const float byHeight = static_cast<float>(rect.height) / (static_cast<float>(lineMeasure) * kEmPerLine);
    // Text of line feeds alone has no width to fit.
    if (widthMeasure == 0)
        return byHeight;
    // Counting bytes makes characters that take several UTF-8 bytes count more than once, which
    // gives a smaller font.
    const float byWidth = static_cast<float>(rect.width) / (static_cast<float>(widthMeasure) * kEmPerByte);
    return std::min(byWidth, byHeight);
}

ResultCode TextRenderer::CreateTextLayout(const std::string& text, const qivcore::geom::RectT<int>& rect,
                                          float& fontSize)
{
    // Worked out before the reuse test because RenderText needs the size for its shadow even when
    // the layout is kept.
    fontSize = FitFontSize(text, rect);
    // Written as a negation so that NaN is refused too.
    if (!(fontSize > 0.0f)) {
        VTL_DX_TRACE(6, "[DirectX] Error: failed to render text, empty text rectangle.");
        return GENERIC_FAILURE;
    }
    // The font size follows from text and rectangle alone, so equal inputs mean the kept layout
    // already has the right one. A changed target size is covered by CreateRenderTarget dropping
    // the layout.
    if (textLayout_ && text == layoutText_ && rect == layoutRect_)
        return 0;

    // DirectWrite counts in UTF-16 units, so the lengths below come from the converted string and
    // not from the UTF-8 one.
    const std::wstring wideText = qivcore::string::StdToUTF16String(text);
    ComPtr<IDWriteTextLayout> layout;
    // The layout box is the whole target; the rectangle takes effect through the font size and, in
    // RenderText, the drawing origin.
    HRESULT hr = dwriteFactory_->CreateTextLayout(wideText.c_str(), static_cast<UINT32>(wideText.size()),
                                                  textFormat_.Get(), static_cast<float>(width_),
                                                  static_cast<float>(height_), layout.GetAddressOf());
    if (FAILED(hr)) {
        VTL_DX_TRACE(6, "[DirectX] Error: CreateTextLayout failed: " << HResultErrorText(hr));
        return HResultToResultCode(hr);
    }
    hr = layout->SetFontSize(fontSize, DWRITE_TEXT_RANGE{0, static_cast<UINT32>(wideText.size())});
    if (FAILED(hr)) {
        VTL_DX_TRACE(6, "[DirectX] Error: SetFontSize failed: " << HResultErrorText(hr));
        return HResultToResultCode(hr);
    }

    // Layout and its key are replaced together and only on success, so after a failure the old
    // layout still matches the old text and rectangle.
    textLayout_ = std::move(layout);
    layoutText_ = text;
    layoutRect_ = rect;
    return 0;
}

ResultCode TextRenderer::RenderText(const std::string& text, const qivcore::geom::RectT<int>& rect)
{
    if (!wrappedResource_ || !texture_) {
        VTL_DX_TRACE(6, "[DirectX] Error: failed to render text, invalid render target.");
        ReleaseRenderTarget();
        return GENERIC_FAILURE;
    }

    float fontSize = 0.0f;
    // Done before the resource is acquired, so this early return never leaves it acquired.
    if (const ResultCode result = CreateTextLayout(text, rect, fontSize); result < 0)
        return result;

    ID3D11Resource* const wrapped = wrappedResource_.Get();
    // Gives the texture to the 11 side for drawing; it must be paired with the release below.
    on12Device_->AcquireWrappedResources(&wrapped, 1);

    d2dContext_->BeginDraw();
    // A null colour clears to transparent black, which removes the previous text and leaves the
    // frame visible around the new one.
    d2dContext_->Clear(nullptr);
    // A tenth of the font size, so size 20 shifts the shadow 2 pixels right and down. The shadow
    // is drawn first so that the white text covers it.
    const float shadowOffset = fontSize / 10.0f;
    const float left = static_cast<float>(rect.left);
    const float top = static_cast<float>(rect.top);
    d2dContext_->DrawTextLayout(D2D1::Point2F(left + shadowOffset, top + shadowOffset), textLayout_.Get(),
                                shadowBrush_.Get(), D2D1_DRAW_TEXT_OPTIONS_CLIP);
    d2dContext_->DrawTextLayout(D2D1::Point2F(left, top), textLayout_.Get(), textBrush_.Get(),
                                D2D1_DRAW_TEXT_OPTIONS_CLIP);
    // Traced but not acted on: a failed draw loses only this frame's text.
    if (const HRESULT hr = d2dContext_->EndDraw(); FAILED(hr))
        VTL_DX_TRACE(6, "[DirectX] Error: EndDraw failed: " << HResultErrorText(hr));

    // Comes after EndDraw, which hands over Direct2D's batched drawing; releasing then moves the
    // texture to its sampling state.
    on12Device_->ReleaseWrappedResources(&wrapped, 1);
    // The 11 context queues its commands; without the flush, the text might not reach the 12 queue
    // before the caller's work that samples the texture.
    d3d11Context_->Flush();
    return 0;
}

} // namespace VTL
