/*
 * Draws a checkerboard across the frame rectangle as a single quad, shaded by a fragment program
 * that is compiled anew on each call. The pattern is computed from window pixel coordinates, not
 * from the quad, so the offset uniforms are what tie it to the frame's top-left corner. The
 * program has to be in use before its uniforms are set, since glUniform calls act on the current
 * program. A scope guard takes it out of use once the quad is drawn.
 */
#include "OpenGLTransparencyGrid.h"

#include "OpenGL/OpenGLOverlays.h"
#include "OpenGL/OpenGLShader.h"

#include <GL/glew.h>

namespace VTL {
namespace {

const char kCheckerboardSource[] = R"(/*Checkerboard*/
uniform vec2 inOffset;
uniform vec2 inScale;
uniform vec4 inForeColor;
uniform vec4 inBackColor;
void main()
{
    vec2 block = floor((gl_FragCoord.xy + inOffset) * inScale);
    gl_FragColor = mod(block.x, 2.0) == mod(block.y, 2.0) ? inForeColor : inBackColor;
}
)";

// a mod m in [0, m).
float PositiveModulo(int a, int m)
{
    // The remainder takes the sign of a, so -10 % 16 gives -10, which is raised to 6.
    const int r = a % m;
    return static_cast<float>(r < 0 ? r + m : r);
}

// Leaves no program in use however the drawing ends.
class ProgramInUse {
public:
    explicit ProgramInUse(GLuint program)
    {
        if (glUseProgram)
            glUseProgram(program);
    }
    ~ProgramInUse()
    {
        if (glUseProgram)
            glUseProgram(0);
    }
    ProgramInUse(const ProgramInUse&) = delete;
    ProgramInUse& operator=(const ProgramInUse&) = delete;
};

void SetColor(GLuint program, const char* name, const Tarsel::ParamColor<unsigned char>& color)
{
    // A location of -1 means the program has no active uniform of that name. The caller has
    // already checked that glGetUniformLocation is loaded.
    const GLint at = glGetUniformLocation(program, name);
    if (at != -1 && glUniform4f)
        glUniform4f(at, color.red / 255.0f, color.green / 255.0f, color.blue / 255.0f, 1.0f);
}

} // namespace

void DrawOpenGLTransparencyGrid(const qivcore::geom::RectT<int>& view, const qivcore::geom::RectT<int>& frame,
                                int cellWidth, int cellHeight, const Tarsel::ParamColor<unsigned char>& foreground,
                                const Tarsel::ParamColor<unsigned char>& background)
{
    // A zero cell size would divide by zero in the offsets and scales below.
    if (cellWidth < 1 || cellHeight < 1)
        return;
    SetOpenGLViewProjection(view);
    glShadeModel(GL_FLAT);
    OpenGLShader checkerboard;
    checkerboard.CreateFromSource(kCheckerboardSource);
    const GLuint program = checkerboard.GetProgram();
    // Declared after checkerboard and therefore destroyed first: the program leaves use before its
    // shader object goes away.
    const ProgramInUse inUse(program);
    if (program != 0 && glGetUniformLocation) {
        // The offsets wrap at two cells, the period of the pattern, so the colours keep their
        // parity. With 8-pixel cells, a view 100 high and a frame at left 10, top 20, they are 6
        // and 8. The corner pixel at (10.5, 79.5) then falls in block (2, 10), both even, which
        // selects the foreground.
        if (const GLint at = glGetUniformLocation(program, "inOffset"); at != -1 && glUniform2f)
            glUniform2f(at, PositiveModulo(-frame.left, 2 * cellWidth),
                        PositiveModulo(cellHeight - view.height + frame.top, 2 * cellHeight));
        if (const GLint at = glGetUniformLocation(program, "inScale"); at != -1 && glUniform2f)
            glUniform2f(at, 1.0f / static_cast<float>(cellWidth), 1.0f / static_cast<float>(cellHeight));
        SetColor(program, "inForeColor", foreground);
        SetColor(program, "inBackColor", background);
    }
    const float left = static_cast<float>(frame.left);
    const float right = static_cast<float>(frame.left + frame.width);
    // GL counts y upward while the frame counts it downward: top 20 in a view 100 high is drawn at
    // y 80.
    const float topEdge = static_cast<float>(view.height - frame.top);
    const float bottom = static_cast<float>(view.height - frame.top - frame.height);
    glBegin(GL_QUADS);
    glVertex2f(left, bottom);
    glVertex2f(left, topEdge);
    glVertex2f(right, topEdge);
    glVertex2f(right, bottom);
    glEnd();
}

} // namespace VTL
