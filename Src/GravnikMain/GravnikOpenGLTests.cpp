#include "GravnikOpenGLTests.h"

#include "GravnikDriverVersion.h"
#include "GravnikHost/Gravnik.h"
#include "InitializeGLEW.h"
#include "OpenGLContext.h"
#include "OpenGLShaderPrograms.h"
#include "DirectX/Commands/DirectXGuard.h"

#include "Vistrel/MonitorsAndWindows.h"
#include "qivcore/config.h"
#include "qivcore/utility.h"

#include <GL/glew.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace VTL {
namespace {

constexpr int kNoMonitor = -1;
std::atomic<int> g_failingContextMonitor{kNoMonitor};

std::ostream& EndLine(std::ostream& out)
{
    return out << "\n" << std::flush;
}

const char* GLText(GLenum name)
{
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text ? text : "Unknown";
}

void FallBackToNoShaders(std::uint32_t& mask)
{
    mask = (mask & ~kGravnikShaderTests) | kGravnikOpenGLWithoutShaders;
}

bool HasShaderSupport()
{
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return version && std::atof(version) > 1.5 && extensions && std::strstr(extensions, "GL_ARB_shader_objects") &&
           std::strstr(extensions, "GL_ARB_shading_language_100");
}

// Builds into state; no object with a destructor lives here, as a fault leaves by longjmp.
void BuildShaderProgram(ShaderProgramState& state, const char* const* sources, GLsizei count)
{
    if (!glCreateProgram)
        return;
    state.program = glCreateProgram();
    if (!glCreateShader)
        return;
    state.shader = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(state.shader, count, sources, nullptr);
    glCompileShader(state.shader);
    glAttachShader(state.program, state.shader);
    glLinkProgram(state.program);
    state.built = true;
}

bool CompileShader(std::ostream& out, const std::vector<std::string>& sources)
{
    std::vector<const char*> texts;
    for (const std::string& source : sources)
        texts.push_back(source.c_str());
    ShaderProgramState state;
    bool usable = false;
    std::uint32_t exceptionCode = 0;
    const bool returned =
        GuardedCall(GuardSite{"Src/GravnikMain", __LINE__, __PRETTY_FUNCTION__}, exceptionCode, [&] {
            BuildShaderProgram(state, texts.data(), static_cast<GLsizei>(texts.size()));
            usable = IsShaderProgramUsable(state);
        });
    if (!returned) {
        out << "Caught structured exception!" << std::flush;
        return false;
    }
    return usable;
}

void LogDriverUsage(const char* vendor, const char* renderer, const char* version, const char* glsl)
{
    const auto logger = qivcore::config::UsageLogger::Get();
    if (!logger)
        return;
    const auto group = logger->CreateGroup("GPUInfo", "CardDriverInfo");
    if (!group)
        return;
    group->AddValue("Vendor", vendor);
    group->AddValue("Renderer", renderer);
    group->AddValue("OpenGL Version", version);
    group->AddValue("GLSL Version", glsl);
}

} // namespace

ShaderProgramState::~ShaderProgramState()
{
    if (shader != 0 && glDeleteShader)
        glDeleteShader(shader);
    if (program != 0 && glDeleteProgram)
        glDeleteProgram(program);
}

bool IsShaderProgramUsable(const ShaderProgramState& state, std::string* log)
{
    if (!state.built)
        return false;
    const auto readLog = [](GLuint name, GLint length, bool program) {
        std::string text(static_cast<std::size_t>(length), '\0');
        GLsizei written = 0;
        if (program)
            glGetProgramInfoLog(name, length, &written, &text[0]);
        else
            glGetShaderInfoLog(name, length, &written, &text[0]);
        text.resize(static_cast<std::size_t>(std::clamp<GLsizei>(written, 0, length)));
        return text;
    };

    GLint compiled = 0;
    glGetShaderiv(state.shader, GL_COMPILE_STATUS, &compiled);
    bool usable = false;
    if (compiled == 0) {
        GLint length = 0;
        if (log) {
            glGetShaderiv(state.shader, GL_INFO_LOG_LENGTH, &length);
            if (length >= 2)
                *log = readLog(state.shader, length, false);
        }
    } else {
        GLint linked = 0;
        glGetProgramiv(state.program, GL_LINK_STATUS, &linked);
        usable = linked != 0;
    }
    GLint length = 0;
    glGetProgramiv(state.program, GL_INFO_LOG_LENGTH, &length);
    if (length < 2)
        return usable;
    const std::string programLog = readLog(state.program, length, true);
    // A driver that would emulate the program on the CPU cannot keep up with video.
    if (programLog.find("run in software") != std::string::npos)
        usable = false;
    if (log)
        *log = programLog;
    return usable;
}

void TestShaderSupport(std::ostream& out, std::uint32_t& mask)
{
    if (!HasShaderSupport()) {
        FallBackToNoShaders(mask);
        return;
    }
    if ((mask & kGravnikShader444) && !CompileShader(out, GetOpenGLProgramSources(OpenGLProgramKind::VUYA)))
        FallBackToNoShaders(mask);
    if ((mask & kGravnikShader422) && !CompileShader(out, GetOpenGLProgramSources(OpenGLProgramKind::LumaFirst422)))
        mask &= ~kGravnikShader422;
    if ((mask & kGravnikShader420) && !CompileShader(out, GetOpenGLProgramSources(OpenGLProgramKind::Frame420)))
        mask &= ~kGravnikShader420;
}

void TestOpenGLDisplay(std::ostream& out, std::uint32_t& mask)
{
    EndLine(out << "--- OpenGL Info ---");
    if (mask & kGravnikDirectXDisplay) {
        FallBackToNoShaders(mask);
        EndLine(out << "   OpenGL Test skipped: directx graphics tests already passed.");
        EndLine(out);
        return;
    }

    qivcore::utility::Timer timer;
    timer.Start();
    InitializeGLEW();
    const int monitors = MonitorCount();
    bool anyContext = false;
    for (int i = 0; i < std::max(monitors, 1); ++i) {
        OpenGLContext context(nullptr, i, nullptr, mask);
        if (context.IsValid())
            context.MakeCurrent();
        const char* vendor = GLText(GL_VENDOR);
        const char* renderer = GLText(GL_RENDERER);
        const char* version = GLText(GL_VERSION);
        const char* glsl = GLText(GL_SHADING_LANGUAGE_VERSION);
        EndLine(out << "Vendor: " << vendor);
        EndLine(out << "Renderer: " << renderer);
        EndLine(out << "OpenGL Version: " << version << QueryDriverVersion());
        EndLine(out << "GLSL Version: " << glsl);
        EndLine(out << "Monitors: " << monitors);
        LogDriverUsage(vendor, renderer, version, glsl);

        out << "Monitor " << i << " properties -";
        EndLine(out);
        if (i < monitors) {
            const qivcore::geom::RectT<int> size = GetMonitorSize(i);
            EndLine(out << "   Size: (" << size.left << ", " << size.top << ", " << size.width << ", " << size.height
                        << ")");
        }
        // A monitor without a context says nothing about the others; only when none of them
        // gets one can OpenGL not display at all.
        if (!context.IsValid() || g_failingContextMonitor.load() == i) {
            EndLine(out << "   Unable to create context");
            continue;
        }
        anyContext = true;
        EndLine(out << "   Max texture size: " << context.GetMaxTextureSize());
        EndLine(out << "   Supports non-power of two: " << (context.SupportsNonPowerOfTwo() ? 1 : 0));
        TestShaderSupport(out, mask);
        EndLine(out << "   Shaders 444: " << ((mask & kGravnikShader444) ? 1 : 0));
        EndLine(out << "   Shaders 422: " << ((mask & kGravnikShader422) ? 1 : 0));
        EndLine(out << "   Shaders 420: " << ((mask & kGravnikShader420) ? 1 : 0));
    }
    if (!anyContext) {
        mask = 0;
        return;
    }
    timer.Stop();
    EndLine(out << "Finished OpenGL test in " << static_cast<double>(timer.ElapsedNanoseconds()) / 1e6 << " ms");
    EndLine(out);
}

void SetOpenGLContextFailureForTesting(std::optional<int> monitor)
{
    g_failingContextMonitor.store(monitor ? *monitor : kNoMonitor);
}

} // namespace VTL
