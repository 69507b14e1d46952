/*
 * Creates contexts on real windows and checks which colour depth they settle on. In the first test
 * a window gets a 10-10-10-2 pixel format, confirmed by ColorBits and by reading back a colour
 * that 8 bits cannot hold. The second walks through cases where 10 bits may not be tried, by debug
 * entry, options or a missing window, and expects 8-bit uploads.
 */
#include "OpenGLTestSupport.h"

#include "OpenGL/OpenGLOverlays.h"

#include "qivcore/TestControls.h"

#include <GL/wglew.h>
#include <gtest/gtest.h>

#include <cmath>

// Run on an X screen of depth 30 (run-depth30.sh).

namespace VTL {
namespace {

using testing::StartOpenGL;
using testing::TestWindow;

std::vector<int> ColorBits(HDC dc)
{
    const int format = GetPixelFormat(dc);
    std::vector<int> bits;
    for (int attribute : {WGL_RED_BITS_ARB, WGL_GREEN_BITS_ARB, WGL_BLUE_BITS_ARB, WGL_ALPHA_BITS_ARB}) {
        // A query that fails leaves -1, which cannot be mistaken for a depth.
        int value = -1;
        wglGetPixelFormatAttribivARB(dc, format, 0, 1, &attribute, &value);
        bits.push_back(value);
    }
    return bits;
}

TEST(OpenGLContextTenBitScreen, AWindowGetsThe10BitFormatAndDrawsIn10Bits)
{
    StartOpenGL();
    TestWindow window(64, 64);
    OpenGLContext context(window.Get(), 0, nullptr, 0xE);
    ASSERT_TRUE(context.IsValid());
    EXPECT_EQ(context.GetTextureType(), 0x8036u);
    EXPECT_EQ(ColorBits(context.GetDeviceContext()), (std::vector<int>{10, 10, 10, 2}));

    // 3/1023 survives only in a 10-bit buffer: 8 bits would give 4.01/1023.
    DrawOpenGLFilledRectangle({0, 0, 64, 64}, {0, 0, 0}, {0, 0, 0, 0});
    glClearColor(3.0f / 1023.0f, 0.5f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    float pixel[4] = {};
    // The pixel is read before SwapBuffers, because a swap leaves the back buffer's contents
    // undefined.
    glReadBuffer(GL_BACK);
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_FLOAT, pixel);
    EXPECT_NEAR(pixel[0] * 1023.0f, 3.0f, 0.01f);
    EXPECT_NEAR(pixel[2], 1.0f, 1e-6f);
    EXPECT_TRUE(context.SwapBuffers());
}

TEST(OpenGLContextTenBitScreen, TheLegacyChoiceServesTheCasesThatMayNotTry10Bits)
{
    StartOpenGL();
    for (const testing::NoTenBitCase& row : testing::kNoTenBitCases) {
        SCOPED_TRACE(row.name);
        // Set before the context is created, since the choice is made during construction.
        qivcore::testing::SetDebugEntry("VTL.Disable10BitSupport", row.disabled ? "true" : "false");
        TestWindow window(16, 16);
        OpenGLContext context(row.ownWindow ? nullptr : window.Get(), 0, nullptr, row.options);
        ASSERT_TRUE(context.IsValid());
        // Uploads stay 8-bit, whatever depth the legacy choice gives the window.
        EXPECT_EQ(context.GetTextureType(), 0x1401u);
    }
    qivcore::testing::ClearDebugEntry("VTL.Disable10BitSupport");
}

} // namespace
} // namespace VTL
