/*
 * Compiles and links one GLSL fragment program from a list of texts and deletes both names at the
 * end, testing the GLEW entry points for creation and deletion before using them.
 */
#include "OpenGLShader.h"

#include <GL/glew.h>

namespace VTL {

OpenGLShader::~OpenGLShader()
{
    if (shader_ != 0 && glDeleteShader)
        glDeleteShader(shader_);
    if (program_ != 0 && glDeleteProgram)
        glDeleteProgram(program_);
}

void OpenGLShader::CreateFromSources(const std::vector<std::string>& sources)
{
    program_ = 0;
    shader_ = 0;
    if (!glCreateProgram)
        return;
    program_ = glCreateProgram();
    if (!glCreateShader)
        return;
    shader_ = glCreateShader(GL_FRAGMENT_SHADER);
    std::vector<const GLchar*> texts;
    texts.reserve(sources.size());
    for (const std::string& source : sources)
        texts.push_back(source.c_str());
    // Null lengths mean zero-terminated texts. OpenGL copies them, so the pointers need to last
    // just for this call.
    glShaderSource(shader_, static_cast<GLsizei>(texts.size()), texts.data(), nullptr);
    glCompileShader(shader_);
    glAttachShader(program_, shader_);
    glLinkProgram(program_);
}

} // namespace VTL
