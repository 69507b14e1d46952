/*
 * Tests how OpenGL is started, how a context is made on a given or a self-made window, and the
 * rules that turn driver answers into texture limits. StartOpenGL comes first in the context tests
 * because it loads the entry points that the contexts and the tests call; the fixture for 10-bit
 * formats then swaps two of those pointers for fakes. A context becomes current when it is made
 * and gives up that state when it is destroyed, so tests put it in an inner block and look at the
 * window and the current context afterwards.
 */
#include "OpenGLTestSupport.h"

#include "OpenGL/InitializeGLEW.h"

#include "Vistrel/MonitorsAndWindows.h"
#include "qivcore/TestControls.h"

#include <GL/wglew.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace VTL {
namespace {

using testing::StartOpenGL;
using testing::TestWindow;
using testing::WindowContext;

// Message-only windows of the class in this process (other test processes run beside it).
int CountOwnMessageWindows(const wchar_t* className)
{
    // FindWindowExW continues after the handle it is given, so passing the last window found walks
    // through the matches until it returns null. Adding the comparison counts 1 for a window of
    // this process and 0 for others.
    int count = 0;
    for (HWND w = FindWindowExW(HWND_MESSAGE, nullptr, className, nullptr); w;
         w = FindWindowExW(HWND_MESSAGE, w, className, nullptr)) {
        DWORD process = 0;
        GetWindowThreadProcessId(w, &process);
        count += process == GetCurrentProcessId();
    }
    return count;
}

TEST(InitializeGLEW, LeavesNothingBehindAndLoadsTheEntryPointsEachTime)
{
    StartOpenGL();
    // The second run meets whatever the first left in the process, such as a window or a current
    // context, and has to end in the same state.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        InitializeGLEW();
        EXPECT_EQ(wglGetCurrentContext(), nullptr);
        EXPECT_EQ(wglGetCurrentDC(), nullptr);
        EXPECT_EQ(CountOwnMessageWindows(L"VTL::OffscreenOpenGLWindow"), 0);
        EXPECT_NE(glCreateProgram, nullptr);
        EXPECT_NE(wglChoosePixelFormatARB, nullptr);
        EXPECT_NE(wglSwapIntervalEXT, nullptr);
    }
}

// Each test runs in a process of its own: this one takes the class name first, with a window
// procedure that refuses every window, so the start-up finds no window and no context.
LRESULT CALLBACK RefuseCreation(HWND window, UINT message, WPARAM w, LPARAM l)
{
    // Answering FALSE to WM_NCCREATE makes CreateWindowExW fail and return null.
    return message == WM_NCCREATE ? FALSE : DefWindowProcW(window, message, w, l);
}

// The class must be registered before InitializeGLEW runs, so that its window is made from this
// class and refused. With no context current, glewInit finds no version string and returns its
// code 1. The start-up has to trace that once and return normally.
TEST(InitializeGLEW, AFailedStartTracesGlewsCodeAndText)
{
    WNDCLASSW refusing = {};
    refusing.style = CS_OWNDC;
    refusing.lpfnWndProc = RefuseCreation;
    refusing.lpszClassName = L"VTL::OffscreenOpenGLWindow";
    ASSERT_NE(RegisterClassW(&refusing), 0);
    qivcore::testing::SetTraceLevel("VTL.InitializeGLEW", 5);
    qivcore::testing::ClearTraces();
    InitializeGLEW();
    std::vector<std::string> texts;
    for (const auto& trace : qivcore::testing::GetTraces())
        if (trace.category == "VTL.InitializeGLEW" && trace.level == 5)
            texts.push_back(trace.text);
    // Comparing the whole list also catches a second trace at this level.
    EXPECT_EQ(texts, std::vector<std::string>{"glewInit Failure: 1\nMissing GL version\r\n"});
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    qivcore::testing::ResetTraceLevels();
}

// Covers the usual case, a context on a window the caller owns. The inner block destroys the
// context before the last two checks, which show that the window survives and that nothing stays
// current.
TEST(OpenGLContext, OnAHostWindowIsCurrentAndKeepsTheWindow)
{
    StartOpenGL();
    TestWindow window(64, 64);
    {
        OpenGLContext context(window.Get(), 0, nullptr, 0xE);
        ASSERT_TRUE(context.IsValid());
        EXPECT_EQ(wglGetCurrentContext(), context.GetRenderingContext());
        EXPECT_EQ(context.GetWindow(), window.Get());
        EXPECT_EQ(context.GetTextureFormat(), 0x80E1u);
        // The test screen is 24-bit: no window format of 10 bits per channel.
        EXPECT_EQ(context.GetTextureType(), 0x1401u);
        EXPECT_TRUE(context.SupportsNonPowerOfTwo());
        GLint maxSize = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
        // With non-power-of-two support the driver's limit is passed on as it is; without it the
        // limit would be cut to a power of two.
        EXPECT_EQ(context.GetMaxTextureSize(), static_cast<std::uint32_t>(maxSize));
        EXPECT_EQ(context.GetOptions(), 0xEu);
        EXPECT_EQ(wglGetSwapIntervalEXT(), 1) << "composition is off under Wine";
        EXPECT_TRUE(context.MakeCurrent());
        EXPECT_TRUE(context.SwapBuffers());
        // Without non-power-of-two support this rectangle would become 4,0,4,1, so getting it back
        // unchanged shows that the context applies its own support flag.
        const qivcore::geom::RectT<int> rect{3, 0, 5, 1};
        qivcore::geom::RectT<int> out;
        EXPECT_EQ(context.RoundRectToPowerOfTwo(out, rect), rect);
    }
    EXPECT_TRUE(IsWindow(window.Get()));
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
}

TEST(OpenGLContext, MonitorIndexIsLimitedTo32)
{
    StartOpenGL();
    TestWindow window(16, 16);
    // Just the upper end is limited: 40 becomes 32, while -1 is stored as given.
    const int rows[][2] = {{40, 32}, {32, 32}, {1, 1}, {-1, -1}};
    for (const auto& [given, stored] : rows) {
        OpenGLContext context(window.Get(), given, nullptr, 0xE);
        EXPECT_EQ(context.GetMonitorIndex(), stored) << given;
    }
}

TEST(OpenGLContext, WithoutAWindowOpensAndLaterDestroysAHiddenWindowOnTheMonitor)
{
    StartOpenGL();
    for (int monitor = 0; monitor < 2; ++monitor) {
        SCOPED_TRACE(monitor);
        const qivcore::geom::RectT<int> bounds = GetMonitorSize(monitor);
        // Declared outside the block so that the handle can still be checked after the context is
        // gone.
        HWND window = nullptr;
        {
            OpenGLContext context(nullptr, monitor, nullptr, 0xE);
            ASSERT_TRUE(context.IsValid());
            window = context.GetWindow();
            ASSERT_TRUE(IsWindow(window));
            EXPECT_FALSE(IsWindowVisible(window));
            RECT r = {};
            GetWindowRect(window, &r);
            EXPECT_EQ(r.left, bounds.left);
            EXPECT_EQ(r.top, bounds.top);
            wchar_t title[16] = {};
            GetWindowTextW(window, title, 16);
            EXPECT_STREQ(title, L"Monitor");
            EXPECT_NE(glCreateProgram, nullptr);
        }
        EXPECT_FALSE(IsWindow(window));
    }
}

// The texture is made in the second context and looked up in the first, so the test passes if the
// two share one set of objects.
TEST(OpenGLContext, ShareContextSeesTheObjectsOfTheFirst)
{
    WindowContext first(64, 64);
    ASSERT_TRUE(first.context.IsValid());
    TestWindow secondWindow(64, 64);
    OpenGLContext second(secondWindow.Get(), 0, first.context.GetRenderingContext(), 0xE);
    ASSERT_TRUE(second.IsValid());
    EXPECT_EQ(wglGetCurrentContext(), second.GetRenderingContext());
    // Made through the 4.1 compatibility request: fixed-function calls still work.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    // Reads the number at the start of the version string; atof stops at the first character that
    // does not belong to it.
    EXPECT_GE(atof(version), 4.1);
    glBegin(GL_QUADS);
    glEnd();

    GLuint texture = 0;
    glGenTextures(1, &texture);
    // glGenTextures merely reserves a name. The first bind creates the object, and without it
    // glIsTexture would answer false in either context.
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Completes the commands of this context before the other one looks at their result.
    glFinish();
    ASSERT_TRUE(first.context.MakeCurrent());
    EXPECT_TRUE(glIsTexture(texture));
    glDeleteTextures(1, &texture);
}

TEST(OpenGLContext, AWindowWhosePixelFormatCannotBeSetGivesAnInvalidContext)
{
    StartOpenGL();
    TestWindow window(16, 16);
    HDC dc = GetDC(window.Get());
    // A window takes one pixel format for life: give it one the context will not choose.
    PIXELFORMATDESCRIPTOR pfd = {};
    const int count = DescribePixelFormat(dc, 1, sizeof pfd, &pfd);
    int other = 0;
    // Pixel formats are numbered from 1, and DescribePixelFormat returns the highest number. The
    // loop stops at the first match before describing another format, so pfd still describes
    // `other` when SetPixelFormat receives it.
    for (int format = 1; format <= count && other == 0; ++format) {
        DescribePixelFormat(dc, format, sizeof pfd, &pfd);
        if ((pfd.dwFlags & PFD_SUPPORT_OPENGL) && !(pfd.dwFlags & PFD_DOUBLEBUFFER))
            other = format;
    }
    ReleaseDC(window.Get(), dc);
    if (other == 0)
        GTEST_SKIP() << "the driver offers no single-buffered format";
    dc = GetDC(window.Get());
    ASSERT_TRUE(SetPixelFormat(dc, other, &pfd));
    ReleaseDC(window.Get(), dc);

    // Clears any current context first, so the null check at the end speaks for the failed context
    // alone.
    wglMakeCurrent(nullptr, nullptr);
    OpenGLContext context(window.Get(), 0, nullptr, 0xE);
    EXPECT_FALSE(context.IsValid());
    EXPECT_EQ(context.GetRenderingContext(), nullptr);
    // Harmless: making it current leaves no context current.
    context.MakeCurrent();
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    // Has to return without a crash although there is no rendering context; its result is left
    // open.
    context.SwapBuffers();
}

// The 10-bit attempt through injected WGL entry points; what the driver answers is replaced.
struct TenBitFake {
    // Static because WGL entry points are plain functions with no user argument: the test sets
    // format and bits here, and the fakes record what they were asked.
    static inline std::vector<int> attributes;
    static inline int chooseCalls = 0;
    static inline int attributeCalls = 0;
    static inline int format = 0;
    static inline int bits[4] = {};

    // The request is a list of name and value pairs ended by a zero name. The pairs are stored
    // without that end mark, replacing those of the call before.
    static BOOL WINAPI Choose(HDC, const int* list, const FLOAT* floats, UINT maxFormats, int* formats, UINT* count)
    {
        ++chooseCalls;
        attributes.clear();
        for (const int* a = list; *a != 0; a += 2)
            attributes.insert(attributes.end(), {a[0], a[1]});
        if (floats != nullptr || maxFormats != 1)
            return FALSE;
        *formats = format;
        *count = 1;
        return TRUE;
    }
    // Answers for the format that Choose handed out, on layer 0 and one attribute per call; other
    // requests fail.
    static BOOL WINAPI Attribute(HDC, int pixelFormat, int layer, UINT n, const int* which, int* values)
    {
        ++attributeCalls;
        if (pixelFormat != format || layer != 0 || n != 1)
            return FALSE;
        switch (*which) {
        case WGL_RED_BITS_ARB: *values = bits[0]; return TRUE;
        case WGL_GREEN_BITS_ARB: *values = bits[1]; return TRUE;
        case WGL_BLUE_BITS_ARB: *values = bits[2]; return TRUE;
        case WGL_ALPHA_BITS_ARB: *values = bits[3]; return TRUE;
        default: return FALSE;
        }
    }
};

class OpenGLContextTenBit : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before the swap: it loads the real pointers, which would otherwise be saved
        // too early and could overwrite the fakes.
        StartOpenGL();
        savedChoose_ = wglChoosePixelFormatARB;
        savedAttribute_ = wglGetPixelFormatAttribivARB;
        wglChoosePixelFormatARB = &TenBitFake::Choose;
        wglGetPixelFormatAttribivARB = &TenBitFake::Attribute;
        TenBitFake::chooseCalls = TenBitFake::attributeCalls = 0;
        TenBitFake::attributes.clear();
    }
    void TearDown() override
    {
        wglChoosePixelFormatARB = savedChoose_;
        wglGetPixelFormatAttribivARB = savedAttribute_;
        qivcore::testing::ClearDebugEntry("VTL.Disable10BitSupport");
    }

    // A real double-buffered format of the window, so that setting it succeeds.
    static int RealFormat(HWND window)
    {
        HDC dc = GetDC(window);
        // Asks for a double-buffered RGBA format with 24 colour bits; ChoosePixelFormat returns
        // the number of the nearest one the window offers.
        PIXELFORMATDESCRIPTOR pfd = {sizeof pfd, 1, PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER,
                                     PFD_TYPE_RGBA, 24};
        const int format = ChoosePixelFormat(dc, &pfd);
        ReleaseDC(window, dc);
        return format;
    }

private:
    PFNWGLCHOOSEPIXELFORMATARBPROC savedChoose_ = nullptr;
    PFNWGLGETPIXELFORMATATTRIBIVARBPROC savedAttribute_ = nullptr;
};

// The decision rests on the bits reported for the chosen format, not on the request having
// succeeded. A format with 10-bit colours but no alpha is turned down like an 8-bit one, and the
// context still becomes valid with the ordinary texture type.
TEST_F(OpenGLContextTenBit, OnlyExactly10_10_10_2IsTaken)
{
    struct Row {
        int bits[4];
        std::uint32_t type;
    };
    const Row rows[] = {{{10, 10, 10, 2}, 0x8036}, {{10, 10, 10, 0}, 0x1401}, {{8, 8, 8, 8}, 0x1401}};
    for (const Row& row : rows) {
        // Labels the row by its bits: 1002, 1000 and 808.
        SCOPED_TRACE(row.bits[3] + 100 * row.bits[0]);
        // A new window for each row, since a window's pixel format can be set once.
        TestWindow window(16, 16);
        TenBitFake::format = RealFormat(window.Get());
        std::copy(std::begin(row.bits), std::end(row.bits), TenBitFake::bits);
        OpenGLContext context(window.Get(), 0, nullptr, 0xE);
        EXPECT_TRUE(context.IsValid());
        EXPECT_EQ(context.GetTextureType(), row.type);
        // The exact request, in order: seven pairs.
        const std::vector<int> expected = {0x2001, 1, 0x2003, 0x2027, 0x2015, 10, 0x2017, 10,
                                           0x2019, 10, 0x201B, 2,      0x2011, 1};
        EXPECT_EQ(TenBitFake::attributes, expected);
    }
}

TEST_F(OpenGLContextTenBit, IsNotTriedWithoutShadersWhenDisabledOrForAMonitorWindow)
{
    for (const testing::NoTenBitCase& row : testing::kNoTenBitCases) {
        SCOPED_TRACE(row.name);
        qivcore::testing::SetDebugEntry("VTL.Disable10BitSupport", row.disabled ? "true" : "false");
        TestWindow window(16, 16);
        TenBitFake::format = RealFormat(window.Get());
        // Sets up the very format that would be accepted, 10, 10, 10 and 2, so a zero call count
        // means that the attempt was skipped and not that it failed.
        std::fill(std::begin(TenBitFake::bits), std::end(TenBitFake::bits), 10);
        TenBitFake::bits[3] = 2;
        TenBitFake::chooseCalls = 0;
        OpenGLContext context(row.ownWindow ? nullptr : window.Get(), 0, nullptr, row.options);
        EXPECT_TRUE(context.IsValid());
        EXPECT_EQ(TenBitFake::chooseCalls, 0);
        EXPECT_EQ(context.GetTextureType(), 0x1401u);
    }
}

TEST(OpenGLTextureRules, NonPowerOfTwoSupportFromTheDriverStrings)
{
    struct Row {
        const char* extensions;
        const char* vendor;
        const char* version;
        bool supported;
    };
    const Row rows[] = {
        {"GL_EXT_foo GL_ARB_texture_non_power_of_two", "NVIDIA Corporation", "1.5", true},
        {"GL_EXT_foo", "Mesa", "2.0", false},
        {"GL_EXT_foo", "Mesa", "2.1.2", true},
        {nullptr, "Mesa", "3.0 Mesa 25.0", true},
        {"GL_EXT_foo", "NVIDIA Corporation", "4.6", false},
        {"gl_arb_texture_non_power_of_two", "Mesa", "1.4", false},
        {"GL_EXT_foo", "Mesa", nullptr, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(DecideNonPowerOfTwoSupport(row.extensions, row.vendor, row.version), row.supported)
            << (row.version ? row.version : "no version");
}

TEST(OpenGLTextureRules, MaxTextureSizeAndRectanglesWithoutNonPowerOfTwoSupport)
{
    // Columns are the driver's size, then the result without and with support. Without it the size
    // goes down to a power of two, 3000 to 2048, and zero stays zero.
    const std::uint32_t sizes[][3] = {{16384, 16384, 16384}, {3000, 2048, 3000}, {0, 0, 0}, {1, 1, 1}};
    for (const auto& [size, without, with] : sizes) {
        EXPECT_EQ(LimitMaxTextureSize(size, false), without) << size;
        EXPECT_EQ(LimitMaxTextureSize(size, true), with) << size;
    }
    using Rect = qivcore::geom::RectT<int>;
    // The edges are rounded up, and the size is their difference. For 5,9,3,8 the left edge 5 and
    // the right edge 8 both become 8, leaving width 0; top 9 becomes 16 and bottom 17 becomes 32,
    // leaving height 16.
    const Rect rects[][2] = {{{0, 0, 1920, 1080}, {0, 0, 2048, 2048}},
                             {{3, 0, 5, 1}, {4, 0, 4, 1}},
                             {{0, 0, 0, 0}, {0, 0, 0, 0}},
                             {{5, 9, 3, 8}, {8, 16, 0, 16}}};
    for (const auto& [in, out] : rects) {
        EXPECT_EQ(RoundRectToPowerOfTwo(in, false), out);
        EXPECT_EQ(RoundRectToPowerOfTwo(in, true), in);
    }
}

} // namespace
} // namespace VTL
