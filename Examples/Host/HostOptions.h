#pragma once
// The example host's command line.
#include <string>

namespace VTLExample {

struct HostOptions {
    bool openGL = false;          // --opengl: draw through OpenGL instead of DirectX
    double seconds = 4.0;         // --seconds N: how long the pattern runs
    std::wstring screenshotFolder; // --screenshots DIR: where the PNG screenshots go (none when empty)
};

// False with a one-line message in error when the arguments are not understood.
bool ParseHostOptions(int argc, wchar_t** argv, HostOptions& options, std::string& error);

} // namespace VTLExample
