/*
 * Tests how shader support is decided, by swapping GLEW's function pointers for fakes. The first
 * test lets the real driver compile but makes a chosen compile call fault, then looks at the mask
 * and output that TestShaderSupport leaves. The second needs no driver answers at all: status and
 * log queries read g_answers, which is set for each table row before IsShaderProgramUsable runs.
 * The fakes are plain functions called through C pointers, so their state lives in globals that
 * must be set before each call.
 */
#include "GravnikOpenGLTests.h"
#include "GravnikTestSupport.h"
#include "InitializeGLEW.h"
#include "OpenGLContext.h"
#include "WindowUtils.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace VTL {
namespace {

using testing::Contains;

// Puts a GLEW entry point back when the test ends.
template <typename Pointer>
class EntryPointFake {
public:
    // Holds a reference to the pointer itself, so the entry must outlive the fake. The old value
    // is saved before it is overwritten; copying is forbidden because two owners would restore it
    // twice.
    EntryPointFake(Pointer& entry, Pointer fake) : entry_(entry), saved_(entry) { entry_ = fake; }
    ~EntryPointFake() { entry_ = saved_; }
    EntryPointFake(const EntryPointFake&) = delete;
    EntryPointFake& operator=(const EntryPointFake&) = delete;
    Pointer Saved() const { return saved_; }

private:
    Pointer& entry_;
    Pointer saved_;
};

PFNGLCOMPILESHADERPROC g_realCompile = nullptr;
int g_compileCalls = 0;
int g_faultingCall = 0;

void APIENTRY CompileThatFaults(GLuint shader)
{
    // Calls count from 1, so a faulting call of 0 never matches and every shader reaches the real
    // driver. With 2, the first call compiles and the second writes through null; volatile keeps
    // that write from being dropped.
    if (++g_compileCalls == g_faultingCall)
        *static_cast<volatile int*>(nullptr) = 1;
    g_realCompile(shader);
}

TEST(GravnikShaderTest, ADriverFaultWhileCompilingClearsThatFamilyOnly)
{
    InitializeWindowUtils();
    InitializeGLEW();
    OpenGLContext context(nullptr, 0, nullptr, 0xE);
    ASSERT_TRUE(context.IsValid());
    context.MakeCurrent();

    struct Case {
        int faultingCall; // 1: 4:4:4, 2: 4:2:2, 3: 4:2:0
        std::uint32_t answer;
    };
    // Families are tried in the order of the calls. A fault in the second leaves 0xA, which is 0xE
    // without 0x4; one in the third leaves 0x6, which is 0xE without 0x8. Case 0 is the control
    // run and keeps the whole mask.
    for (const Case c : {Case{1, 0x1}, Case{2, 0xA}, Case{3, 0x6}, Case{0, 0xE}}) {
        SCOPED_TRACE(c.faultingCall);
        // Made anew in each pass and undone at its end. If it stayed in place, the next Saved()
        // would return CompileThatFaults and the forwarding call would recurse without end.
        EntryPointFake<PFNGLCOMPILESHADERPROC> fake(__glewCompileShader, &CompileThatFaults);
        g_realCompile = fake.Saved();
        g_compileCalls = 0;
        g_faultingCall = c.faultingCall;
        std::ostringstream out;
        std::uint32_t mask = 0xE;

        TestShaderSupport(out, mask);

        EXPECT_EQ(mask, c.answer);
        EXPECT_EQ(out.str(), c.faultingCall ? "Caught structured exception!" : "");
    }
    // The last pass raises no fault, so the record read here was left by an earlier one.
    EXPECT_TRUE(Contains(qivcore::testing::GetLastSehFilterCall().functionName, "CompileShader"));
}

// What the fakes of the status queries answer.
struct DriverAnswers {
    GLint compiled;
    GLint linked;
    const char* shaderLog;
    const char* programLog;
};
DriverAnswers g_answers;

// Every query but the compile status is answered as the log length, which in OpenGL counts the
// terminator: an empty log gives 1, "0:3: syntax error" gives 18.
void APIENTRY FakeShaderiv(GLuint, GLenum name, GLint* value)
{
    *value = name == GL_COMPILE_STATUS ? g_answers.compiled : static_cast<GLint>(std::strlen(g_answers.shaderLog) + 1);
}
void APIENTRY FakeProgramiv(GLuint, GLenum name, GLint* value)
{
    *value = name == GL_LINK_STATUS ? g_answers.linked : static_cast<GLint>(std::strlen(g_answers.programLog) + 1);
}
// Copies at most size - 1 characters and ends the text itself; the length reported leaves the
// terminator out. For "error: no main" a size of 15 holds all 14 characters. Needs a size of at
// least 1 and a non-null length.
void CopyLog(const char* log, GLsizei size, GLsizei* length, GLchar* text)
{
    const GLsizei n = std::min<GLsizei>(static_cast<GLsizei>(std::strlen(log)), size - 1);
    std::memcpy(text, log, static_cast<std::size_t>(n));
    text[n] = '\0';
    *length = n;
}
void APIENTRY FakeShaderLog(GLuint, GLsizei size, GLsizei* length, GLchar* text)
{
    CopyLog(g_answers.shaderLog, size, length, text);
}
void APIENTRY FakeProgramLog(GLuint, GLsizei size, GLsizei* length, GLchar* text)
{
    CopyLog(g_answers.programLog, size, length, text);
}

TEST(GravnikShaderTest, AProgramIsUsableOnlyWhenBuiltLinkedAndInHardware)
{
    EntryPointFake<PFNGLGETSHADERIVPROC> shaderiv(__glewGetShaderiv, &FakeShaderiv);
    EntryPointFake<PFNGLGETPROGRAMIVPROC> programiv(__glewGetProgramiv, &FakeProgramiv);
    EntryPointFake<PFNGLGETSHADERINFOLOGPROC> shaderLog(__glewGetShaderInfoLog, &FakeShaderLog);
    EntryPointFake<PFNGLGETPROGRAMINFOLOGPROC> programLog(__glewGetProgramInfoLog, &FakeProgramLog);

    struct Case {
        const char* name;
        bool built;
        DriverAnswers answers;
        bool usable;
        const char* log;
    };
    // Each refused row fails for one reason. "not built" has perfect driver answers, so only the
    // built flag can refuse it, and "software" links but is refused for its program log. An empty
    // program log does not count against a program. A failed compile hands back the shader log,
    // the other built rows the program log.
    const Case cases[] = {
        {"not built", false, {1, 1, "", ""}, false, ""},
        {"hardware", true, {1, 1, "", "Fragment shader will run in hardware."}, true,
         "Fragment shader will run in hardware."},
        {"software", true, {1, 1, "", "Fragment shader will run in software."}, false,
         "Fragment shader will run in software."},
        {"no program log", true, {1, 1, "", ""}, true, ""},
        {"link failed", true, {1, 0, "", "error: no main"}, false, "error: no main"},
        {"compile failed", true, {0, 1, "0:3: syntax error", ""}, false, "0:3: syntax error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_answers = c.answers;
        ShaderProgramState state;
        state.built = c.built;
        std::string log;
        EXPECT_EQ(IsShaderProgramUsable(state, &log), c.usable);
        EXPECT_EQ(log, c.log);
        // The log pointer is optional and must not affect the answer.
        EXPECT_EQ(IsShaderProgramUsable(state), c.usable) << "without a log string";
    }
}

} // namespace
} // namespace VTL
