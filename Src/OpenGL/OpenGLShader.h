#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace VTL {

// One GLSL fragment program. Compile and link status are not queried: a program that failed to
// build draws nothing useful. Names are 0 when GLEW does not provide the entry points. The
// context the program was built on must be current when the last reference goes.
class OpenGLShader {
public:
    OpenGLShader() = default;
    ~OpenGLShader();
    OpenGLShader(const OpenGLShader&) = delete;
    OpenGLShader& operator=(const OpenGLShader&) = delete;

    // The texts are concatenated in order into one fragment shader.
    void CreateFromSources(const std::vector<std::string>& sources);
    void CreateFromSource(const std::string& source) { CreateFromSources({source}); }

    std::uint32_t GetProgram() const { return program_; }
    std::uint32_t GetShader() const { return shader_; }

private:
    std::uint32_t program_ = 0;
    std::uint32_t shader_ = 0;
};

} // namespace VTL
