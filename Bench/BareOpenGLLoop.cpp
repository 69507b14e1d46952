/*
 * Uploads the planes of a host frame through a mapped pixel buffer and draws them with OpenGL. The
 * constructor sets nearly all GL state once: program, texture units, unpack buffer, vertex array
 * and viewport stay bound, and DrawFrame relies on that. Texture i stays on unit i and its data
 * starts at offsets[i] in the buffer. Every GL call needs this loop's context current on the
 * calling thread.
 */
#include "BareOpenGLLoop.h"

#include <GL/glew.h>
#include <GL/wglew.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace VTLBench {
namespace {

// The vertex index gives the corners, so no vertex attributes are needed. Index 1, for example,
// gives corner (1,0) and position (1,1), the top right. The first row in memory has texture
// coordinate 0 and is drawn at the top.
const char kVertexShader[] = R"(#version 130
out vec2 texcoord;
void main()
{
    vec2 corner = vec2(gl_VertexID & 1, gl_VertexID >> 1);
    gl_Position = vec4(corner.x * 2.0 - 1.0, 1.0 - corner.y * 2.0, 0.0, 1.0);
    texcoord = corner;
})";

const char kPackedFragmentShader[] = R"(#version 130
uniform sampler2D picture;
in vec2 texcoord;
out vec4 color;
void main() { color = texture(picture, texcoord); })";

// BT.709, video range.
const char kPlanarFragmentShader[] = R"(#version 130
uniform sampler2D lumaPlane;
uniform sampler2D cbPlane;
uniform sampler2D crPlane;
in vec2 texcoord;
out vec4 color;
void main()
{
    float y = (texture(lumaPlane, texcoord).r - 16.0 / 255.0) * (255.0 / 219.0);
    float cb = (texture(cbPlane, texcoord).r - 128.0 / 255.0) * (255.0 / 224.0);
    float cr = (texture(crPlane, texcoord).r - 128.0 / 255.0) * (255.0 / 224.0);
    color = clamp(vec4(y + 1.5748 * cr, y - 0.1873 * cb - 0.4681 * cr, y + 1.8556 * cb, 1.0), 0.0, 1.0);
})";

void Fail(const std::string& what) { throw std::runtime_error("bare OpenGL loop: " + what); }

// Returns a compiled shader, or throws with the driver's log, cut to 1023 characters.
GLuint CompileShader(GLenum type, const char* source)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        Fail(std::string("shader compilation: ") + log);
    }
    return shader;
}

// Must be a power of two, because the rounding below uses it as a bit mask.
constexpr std::size_t kPlaneAlignment = 64;

} // namespace

struct BareOpenGLLoop::Resources {
    const HostFrame* frame = nullptr;
    // Kept because ReleaseDC needs the window as well as the device context.
    HWND window = nullptr;
    HDC dc = nullptr;
    HGLRC context = nullptr;
    GLuint program = 0;
    GLuint vertexArray = 0;
    GLuint pixelBuffer = 0;
    std::uint8_t* mapped = nullptr;
    std::size_t uploadBytes = 0;
    std::vector<GLuint> textures;
    // Byte offset of plane i in the pixel buffer, parallel to textures.
    std::vector<std::size_t> offsets;
    GLenum format = GL_BGRA;

    // Rows stay at the host frame's pitch, so the texture copy reads them with one row length.
    void CopyPlanes(std::uint8_t* base) const
    {
        // Copies pitch * height bytes per plane, row padding included, so the source must be
        // readable up to the end of its last padded row. The base needs room for uploadBytes.
        const auto& planes = frame->Planes();
        for (std::size_t i = 0; i < planes.size(); ++i)
            std::memcpy(base + offsets[i], planes[i].data, static_cast<std::size_t>(planes[i].pitch) * planes[i].height);
    }
};

BareOpenGLLoop::BareOpenGLLoop(HWND window, const HostFrame& frame) : r_(new Resources)
{
    Resources& r = *r_;
    r.frame = &frame;
    r.window = window;
    r.dc = GetDC(window);
    PIXELFORMATDESCRIPTOR descriptor = {sizeof descriptor, 1};
    descriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    descriptor.iPixelType = PFD_TYPE_RGBA;
    descriptor.cColorBits = 32;
    descriptor.cAlphaBits = 8;
    descriptor.iLayerType = PFD_MAIN_PLANE;
    const int pixelFormat = ChoosePixelFormat(r.dc, &descriptor);
    // Windows lets a window's pixel format be set only once, so the window must not already have a
    // different one.
    if (pixelFormat == 0 || !SetPixelFormat(r.dc, pixelFormat, &descriptor))
        Fail("no pixel format");
    r.context = wglCreateContext(r.dc);
    if (!r.context || !wglMakeCurrent(r.dc, r.context))
        Fail("no context");
    glewExperimental = GL_TRUE;
    // GLEW loads its entry points from the current context, so this has to follow wglMakeCurrent,
    // and every newer GL call has to follow this.
    if (glewInit() != GLEW_OK)
        Fail("GLEW did not start");
    if (!GLEW_ARB_buffer_storage)
        Fail("no persistent buffer mapping");
    if (WGLEW_EXT_swap_control)
        wglSwapIntervalEXT(0);

    const GLuint vertex = CompileShader(GL_VERTEX_SHADER, kVertexShader);
    const bool planar = frame.IsPlanar420();
    const GLuint fragment = CompileShader(GL_FRAGMENT_SHADER, planar ? kPlanarFragmentShader : kPackedFragmentShader);
    r.program = glCreateProgram();
    glAttachShader(r.program, vertex);
    glAttachShader(r.program, fragment);
    glLinkProgram(r.program);
    GLint linked = 0;
    glGetProgramiv(r.program, GL_LINK_STATUS, &linked);
    if (!linked)
        Fail("program did not link");
    // The shaders are still attached, so this only marks them; they go away together with the
    // program.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    // Must come before the glUniform1i calls below, which write to the program in use. It stays in
    // use for DrawFrame.
    glUseProgram(r.program);

    const auto& planes = frame.Planes();
    r.format = planar ? GL_RED : GL_BGRA;
    // The packed shader has one sampler, so only the first entry depends on the format; the other
    // two are reached only with planar frames.
    const char* samplers[] = {planar ? "lumaPlane" : "picture", "cbPlane", "crPlane"};
    for (std::size_t i = 0; i < planes.size(); ++i) {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        // Each texture keeps its own unit, so DrawFrame only selects the unit and does not bind
        // again.
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
        glBindTexture(GL_TEXTURE_2D, texture);
        // Only level 0 exists. The default minification filter expects mipmaps and would leave the
        // texture incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        const int width = planar ? planes[i].rowBytes : frame.Width();
        // Unsized internal formats: Mesa then copies the rows as they are instead of swizzling.
        glTexImage2D(GL_TEXTURE_2D, 0, planar ? GL_RED : GL_RGBA, width, planes[i].height, 0, r.format,
                     GL_UNSIGNED_BYTE, nullptr);
        glUniform1i(glGetUniformLocation(r.program, samplers[i]), static_cast<GLint>(i));
        r.textures.push_back(texture);
        r.offsets.push_back(r.uploadBytes);
        // Rounds each plane up to 64 bytes: a pitch of 100 with 3 rows takes 300 bytes and
        // advances the offset by 320.
        r.uploadBytes += (static_cast<std::size_t>(planes[i].pitch) * planes[i].height + kPlaneAlignment - 1) &
                         ~(kPlaneAlignment - 1);
    }

    glGenBuffers(1, &r.pixelBuffer);
    // Bound only after the glTexImage2D calls: with an unpack buffer bound, their null pointer
    // would mean offset 0 in it instead of no data.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, r.pixelBuffer);
    // Used for both the storage and the mapping. Persistent allows the GPU to read while the
    // buffer is mapped, and coherent makes CPU writes visible without an explicit flush.
    const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    glBufferStorage(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(r.uploadBytes), nullptr, flags);
    r.mapped = static_cast<std::uint8_t*>(
        glMapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0, static_cast<GLsizeiptr>(r.uploadBytes), flags));
    if (!r.mapped)
        Fail("pixel buffer not mapped");

    glGenVertexArrays(1, &r.vertexArray);
    glBindVertexArray(r.vertexArray);
    glViewport(0, 0, frame.Width(), frame.Height());
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    // GL keeps an error until it is read, so one check here covers the calls before it.
    if (glGetError() != GL_NO_ERROR)
        Fail("set-up raised an error");
}

// The GL objects can be deleted only with their context current. The context is then released from
// the thread and deleted before its device context is given back.
BareOpenGLLoop::~BareOpenGLLoop()
{
    Resources& r = *r_;
    if (r.context && wglMakeCurrent(r.dc, r.context)) {
        if (r.mapped) {
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, r.pixelBuffer);
            glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
        }
        glDeleteBuffers(1, &r.pixelBuffer);
        glDeleteTextures(static_cast<GLsizei>(r.textures.size()), r.textures.data());
        glDeleteVertexArrays(1, &r.vertexArray);
        glDeleteProgram(r.program);
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(r.context);
    }
    if (r.dc)
        ReleaseDC(r.window, r.dc);
}

void BareOpenGLLoop::CopyHostFrame() { r_->CopyPlanes(r_->mapped); }

std::size_t BareOpenGLLoop::UploadBytes() const { return r_->uploadBytes; }

void BareOpenGLLoop::CopyHostFrameTo(void* dest) const { r_->CopyPlanes(static_cast<std::uint8_t*>(dest)); }

// Copies into the pixel buffer, starts the texture uploads from it, draws, swaps and waits.
void BareOpenGLLoop::DrawFrame()
{
    Resources& r = *r_;
    // Each loop has its own context; the library's lives on its own thread.
    if (wglGetCurrentContext() != r.context)
        wglMakeCurrent(r.dc, r.context);
    r.CopyPlanes(r.mapped);
    const auto& planes = r.frame->Planes();
    const int bytesPerPixel = r.frame->IsPlanar420() ? 1 : 4;
    for (std::size_t i = 0; i < planes.size(); ++i) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
        // The row length is counted in pixels, not bytes: a BGRA pitch of 7680 gives 1920. The
        // pitch must therefore be a multiple of the pixel size.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, planes[i].pitch / bytesPerPixel);
        // With the unpack buffer bound, the last argument is a byte offset into it and not an
        // address.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, planes[i].rowBytes / bytesPerPixel, planes[i].height, r.format,
                        GL_UNSIGNED_BYTE, reinterpret_cast<const void*>(r.offsets[i]));
    }
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    SwapBuffers(r.dc);
    // Blocks until the GPU has finished, so the next copy does not overwrite pixels that an upload
    // is still reading.
    glFinish();
}

} // namespace VTLBench
