#pragma once
#include "DirectX/Commands/DirectXTexture.h"

#include "Vistrel/ResultCodes.h"
#include "qivcore/allocator.h"
#include "qivcore/geom.h"

#include <d2d1_1.h>
#include <d3d11_1.h>
#include <d3d11on12.h>
#include <dwrite.h>
#include <wrl/client.h>

#include <cstdint>
#include <memory>
#include <string>

namespace VTL {

// Draws the frame display's debug text, white over a black drop shadow, with Direct2D and
// DirectWrite into a transparent texture as large as the back buffers; the frame display then
// draws that texture over the frame. Direct2D reaches the Direct3D 12 texture through the
// Direct3D 11-on-12 device. Display thread only.
class TextRenderer {
    struct ConstructionKey {};

public:
    // None when a device object is missing or a Direct2D or DirectWrite object cannot be made.
    // The render target is built at once; a renderer whose target failed still exists and builds
    // it again at the next CreateRenderTarget.
    static qivcore::allocator::UniquePtr<TextRenderer> Create(
        const Microsoft::WRL::ComPtr<ID3D12Device>& device,
        const Microsoft::WRL::ComPtr<ID3D11On12Device>& on12Device,
        const Microsoft::WRL::ComPtr<ID3D11DeviceContext>& d3d11Context, std::int32_t width, std::int32_t height,
        bool debugLayer);

    // Only Create makes renderers.
    TextRenderer(ConstructionKey, Microsoft::WRL::ComPtr<ID3D12Device> device,
                 Microsoft::WRL::ComPtr<ID3D11On12Device> on12Device,
                 Microsoft::WRL::ComPtr<ID3D11DeviceContext> d3d11Context,
                 Microsoft::WRL::ComPtr<ID2D1Factory1> d2dFactory, Microsoft::WRL::ComPtr<ID2D1Device> d2dDevice,
                 Microsoft::WRL::ComPtr<ID2D1DeviceContext> d2dContext,
                 Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> textBrush,
                 Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> shadowBrush,
                 Microsoft::WRL::ComPtr<IDWriteFactory> dwriteFactory);
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;
    ~TextRenderer();

    // (Re)builds texture, wrapped resource, Direct2D target and text format for the size; 0 at
    // once when a complete target of that size exists. A failure leaves no target.
    ResultCode CreateRenderTarget(std::int32_t width, std::int32_t height);

    // Draws text (UTF-8, lines split at "\n") in rect {left, top, width, height} of the target,
    // with a font size that fits it. Afterwards the texture is in the pixel-shader-resource
    // state; the caller returns it to the render-target state after sampling it.
    ResultCode RenderText(const std::string& text, const qivcore::geom::RectT<int>& rect);

    // Empty when none was made.
    std::shared_ptr<DirectXTexture> GetTexture() const { return texture_; }

    // The font size that fits text into rect: its longest line (in bytes) at 0.8 em a byte across
    // the width, and at least 21 lines of 1.2 em down the height. 0 when the rectangle holds no
    // text.
    static float FitFontSize(const std::string& text, const qivcore::geom::RectT<int>& rect);

private:
    // The layout of text in rect, reused while both stay the same.
    ResultCode CreateTextLayout(const std::string& text, const qivcore::geom::RectT<int>& rect, float& fontSize);
    void ReleaseRenderTarget();

    Microsoft::WRL::ComPtr<ID3D12Device> device_;
    Microsoft::WRL::ComPtr<ID3D11On12Device> on12Device_;
    Microsoft::WRL::ComPtr<ID3D11DeviceContext> d3d11Context_;
    Microsoft::WRL::ComPtr<ID2D1Factory1> d2dFactory_;
    Microsoft::WRL::ComPtr<ID2D1Device> d2dDevice_;
    Microsoft::WRL::ComPtr<ID2D1DeviceContext> d2dContext_;
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> textBrush_;
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> shadowBrush_;
    Microsoft::WRL::ComPtr<IDWriteFactory> dwriteFactory_;
    Microsoft::WRL::ComPtr<IDWriteTextFormat> textFormat_;
    Microsoft::WRL::ComPtr<IDWriteTextLayout> textLayout_;
    std::shared_ptr<DirectXTexture> texture_;
    Microsoft::WRL::ComPtr<ID3D11Resource> wrappedResource_;
    Microsoft::WRL::ComPtr<ID2D1Bitmap1> targetBitmap_;
    // 0 x 0 unless the target is complete.
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    qivcore::geom::RectT<int> layoutRect_;
    std::string layoutText_;
};

} // namespace VTL
