#pragma once
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace VTL {

// Tests OpenGL display on every monitor and the shader families of the OpenGL frame display:
// bit 0x1 and bits 0x2, 0x4 and 0x8 of the mask; 0 when no monitor gets a context.
void TestOpenGLDisplay(std::ostream& out, std::uint32_t& mask);

// Builds the 4:4:4, 4:2:2 and 4:2:0 programs that the mask still holds on the current context; a
// failed family leaves the mask.
void TestShaderSupport(std::ostream& out, std::uint32_t& mask);

// One program build: the names are deleted, shader first, when the state ends.
struct ShaderProgramState {
    std::uint32_t program = 0;
    std::uint32_t shader = 0;
    bool built = false;

    ShaderProgramState() = default;
    ~ShaderProgramState();
    ShaderProgramState(const ShaderProgramState&) = delete;
    ShaderProgramState& operator=(const ShaderProgramState&) = delete;
};

// Compiled, linked and not left to run in software; the shader's or program's log goes to log
// when one is given.
bool IsShaderProgramUsable(const ShaderProgramState& state, std::string* log = nullptr);

// Tests make the context of one monitor count as not made (empty: none).
void SetOpenGLContextFailureForTesting(std::optional<int> monitor);

} // namespace VTL
