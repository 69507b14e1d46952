/*
 * Probes OpenGL by making a context for each monitor, writing what the driver answers to the
 * stream and taking bits out of the caller's mask for what fails. One mask runs through all
 * monitors, so a shader family lost on one is not tried again on the next. Program builds and the
 * driver's text queries go through a guard that a fault leaves by longjmp. Guarded code therefore
 * only fills plain values declared outside it, and strings are sized between guarded calls.
 */
#include "GravnikOpenGLTests.h"

#include "GravnikDriverVersion.h"
#include "GravnikFaultGuard.h"
#include "GravnikHost/Gravnik.h"
#include "InitializeGLEW.h"
#include "OpenGLContext.h"
#include "OpenGLShaderPrograms.h"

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

// Monitor indices start at 0, so -1 matches none of them and switches the simulated failure off.
constexpr int kNoMonitor = -1;
std::atomic<int> g_failingContextMonitor{kNoMonitor};

// Flushes with every line, so that the text written so far survives if a later driver call takes
// the process down.
std::ostream& EndLine(std::ostream& out)
{
    return out << "\n" << std::flush;
}

// glGetString may answer null, for instance with no current context, and streaming a null char
// pointer is undefined. The substitute text keeps the report and the usage log printable.
const char* GLText(const GLubyte* answer)
{
    const auto* text = reinterpret_cast<const char*>(answer);
    return text ? text : "Unknown";
}

// Swaps the shader bits for the plain OpenGL bit, which is set even if the caller had not asked
// for it. Bits outside the shader group stay as they were.
void FallBackToNoShaders(std::uint32_t& mask)
{
    mask = (mask & ~kGravnikShaderTests) | kGravnikOpenGLWithoutShaders;
}

bool HasShaderSupport()
{
    const GLubyte* versionText = nullptr;
    const GLubyte* extensionsText = nullptr;
    GuardProbeCall(__LINE__, [&] {
        versionText = glGetString(GL_VERSION);
        extensionsText = glGetString(GL_EXTENSIONS);
    });
    const auto* version = reinterpret_cast<const char*>(versionText);
    const auto* extensions = reinterpret_cast<const char*>(extensionsText);
    // atof reads just the leading number: "2.1.0 Name" gives 2.1 and passes, while "1.5.0" gives
    // 1.5 and does not. A null answer for either text counts as no support.
    return version && std::atof(version) > 1.5 && extensions && std::strstr(extensions, "GL_ARB_shader_objects") &&
           std::strstr(extensions, "GL_ARB_shading_language_100");
}

// Builds into state; no object with a destructor lives here, as a fault leaves by longjmp.
void BuildShaderProgram(ShaderProgramState& state, const char* const* sources, GLsizei count)
{
    // GLEW leaves an entry point null when the driver does not offer it, so it is tested before
    // the call. Returning early leaves built false.
    if (!glCreateProgram)
        return;
    // Each name goes into the state as soon as it exists, so that the state's destructor can
    // delete it even if a later call faults.
    state.program = glCreateProgram();
    if (!glCreateShader)
        return;
    state.shader = glCreateShader(GL_FRAGMENT_SHADER);
    // The null length array tells OpenGL that every source string ends with a null character.
    glShaderSource(state.shader, count, sources, nullptr);
    glCompileShader(state.shader);
    glAttachShader(state.program, state.shader);
    glLinkProgram(state.program);
    // Says that all the calls were made, not that they succeeded; compile and link results are
    // read separately.
    state.built = true;
}

// What the driver says of one build, in plain values that a guarded call can fill.
struct ShaderProgramStatus {
    bool built = false;
    GLint compiled = 0;
    GLint linked = 0;
    // Counts the terminating null, so a length of 0 or 1 means there is no text.
    GLint programLogLength = 0;
};

void ReadShaderProgramStatus(const ShaderProgramState& state, ShaderProgramStatus& status)
{
    status.built = state.built;
    if (!state.built)
        return;
    glGetShaderiv(state.shader, GL_COMPILE_STATUS, &status.compiled);
    // After a failed compile the link status is not asked for; linked stays 0, which already reads
    // as failure.
    if (status.compiled != 0)
        glGetProgramiv(state.program, GL_LINK_STATUS, &status.linked);
    glGetProgramiv(state.program, GL_INFO_LOG_LENGTH, &status.programLogLength);
}

// The info log of a shader or program into text, which the caller has made length bytes long.
void ReadInfoLog(GLuint name, bool program, GLint length, GLsizei& written, char* text)
{
    if (program)
        glGetProgramInfoLog(name, length, &written, text);
    else
        glGetShaderInfoLog(name, length, &written, text);
}

// Cuts the buffer to the characters the driver reports, dropping the terminator. For a buffer of
// 10, a count of 9 leaves 9 characters, -1 leaves none and 50 leaves all 10. The result is the
// same string, not a copy.
std::string& KeepWritten(std::string& text, GLsizei written)
{
    text.resize(static_cast<std::size_t>(std::clamp<GLsizei>(written, 0, static_cast<GLsizei>(text.size()))));
    return text;
}

// Compiled and linked, and not left to run in software by the program log.
bool IsUsable(const ShaderProgramStatus& status, const std::string& programLog)
{
    // A driver that would emulate the program on the CPU cannot keep up with video.
    return status.built && status.compiled != 0 && status.linked != 0 &&
           programLog.find("run in software") == std::string::npos;
}

// Works in two guarded steps because the log buffer needs the length found by the first, and it
// has to be allocated outside the guard.
bool CompileShader(std::ostream& out, const std::vector<std::string>& sources)
{
    // Borrows the characters of sources, which must stay unchanged until the build is done.
    std::vector<const char*> texts;
    for (const std::string& source : sources)
        texts.push_back(source.c_str());
    // Everything with a destructor lives out here: a fault leaves the guarded calls by longjmp.
    ShaderProgramState state;
    ShaderProgramStatus status;
    std::string programLog;
    GLsizei written = 0;
    std::uint32_t exceptionCode = 0;
    const GuardSite site{"Src/GravnikMain", __LINE__, __PRETTY_FUNCTION__};
    bool returned = GuardedCall(site, exceptionCode, [&] {
        BuildShaderProgram(state, texts.data(), static_cast<GLsizei>(texts.size()));
        ReadShaderProgramStatus(state, status);
    });
    if (returned && status.built && status.programLogLength >= 2) {
        programLog.assign(static_cast<std::size_t>(status.programLogLength), '\0');
        returned = GuardedCall(site, exceptionCode, [&] {
            ReadInfoLog(state.program, true, status.programLogLength, written, &programLog[0]);
        });
        KeepWritten(programLog, written);
    }
    // A fault is written to the report, whereas an ordinary compile or link failure just answers
    // false.
    if (!returned) {
        out << "Caught structured exception!" << std::flush;
        return false;
    }
    return IsUsable(status, programLog);
}

// Runs once per loop pass, before the context is known to be valid, so "Unknown" values can be
// logged too. Without a logger or group nothing is recorded.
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

// OpenGL resolves names in the current context, so the context that built the program must still
// be current here. A zero name was never created and is skipped.
ShaderProgramState::~ShaderProgramState()
{
    if (shader != 0 && glDeleteShader)
        glDeleteShader(shader);
    if (program != 0 && glDeleteProgram)
        glDeleteProgram(program);
}

// Gives the same verdict as CompileShader for a program that the caller has built, but without a
// guard of its own. The caller's log string is left alone when the driver has no text.
bool IsShaderProgramUsable(const ShaderProgramState& state, std::string* log)
{
    ShaderProgramStatus status;
    ReadShaderProgramStatus(state, status);
    if (!status.built)
        return false;
    const auto readLog = [](GLuint name, GLint length, bool program) {
        std::string text(static_cast<std::size_t>(length), '\0');
        GLsizei written = 0;
        ReadInfoLog(name, program, length, written, &text[0]);
        // The lambda's deduced return type drops the reference, so the caller gets a copy rather
        // than a reference to the local text.
        return KeepWritten(text, written);
    };
    if (status.compiled == 0 && log) {
        GLint length = 0;
        glGetShaderiv(state.shader, GL_INFO_LOG_LENGTH, &length);
        if (length >= 2)
            *log = readLog(state.shader, length, false);
    }
    if (status.programLogLength < 2)
        return IsUsable(status, std::string());
    const std::string programLog = readLog(state.program, status.programLogLength, true);
    // Replaces a shader log stored above, so the program log wins when both exist.
    if (log)
        *log = programLog;
    return IsUsable(status, programLog);
}

void TestShaderSupport(std::ostream& out, std::uint32_t& mask)
{
    if (!HasShaderSupport()) {
        FallBackToNoShaders(mask);
        return;
    }
    // A failure here drops to the path without shaders, while a failure of 4:2:2 or 4:2:0 below
    // clears just its own bit.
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
    // With the DirectX display bit still set, no context is made at all; the mask leaves with
    // plain OpenGL in place of the shader bits.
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
    // Runs at least once: with a count of 0, index 0 still tries a context, and the size lines are
    // skipped because 0 < 0 is false.
    for (int i = 0; i < std::max(monitors, 1); ++i) {
        // The context is an owner out here; only its plain driver calls are guarded.
        OpenGLContext context(nullptr, i, nullptr, mask);
        const GLubyte* texts[4] = {};
        GuardProbeCall(__LINE__, [&] {
            if (context.IsValid())
                context.MakeCurrent();
            texts[0] = glGetString(GL_VENDOR);
            texts[1] = glGetString(GL_RENDERER);
            texts[2] = glGetString(GL_VERSION);
            texts[3] = glGetString(GL_SHADING_LANGUAGE_VERSION);
        });
        const char* vendor = GLText(texts[0]);
        const char* renderer = GLText(texts[1]);
        const char* version = GLText(texts[2]);
        const char* glsl = GLText(texts[3]);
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
        // Needs this monitor's context to be current, and passes the narrowed mask on to the next
        // pass.
        TestShaderSupport(out, mask);
        EndLine(out << "   Shaders 444: " << ((mask & kGravnikShader444) ? 1 : 0));
        EndLine(out << "   Shaders 422: " << ((mask & kGravnikShader422) ? 1 : 0));
        EndLine(out << "   Shaders 420: " << ((mask & kGravnikShader420) ? 1 : 0));
    }
    // Clears every bit, not just the OpenGL ones, and returns before the closing time line is
    // written.
    if (!anyContext) {
        mask = 0;
        return;
    }
    timer.Stop();
    // Nanoseconds to milliseconds: 2,500,000 becomes 2.5.
    EndLine(out << "Finished OpenGL test in " << static_cast<double>(timer.ElapsedNanoseconds()) / 1e6 << " ms");
    EndLine(out);
}

void SetOpenGLContextFailureForTesting(std::optional<int> monitor)
{
    g_failingContextMonitor.store(monitor ? *monitor : kNoMonitor);
}

} // namespace VTL
