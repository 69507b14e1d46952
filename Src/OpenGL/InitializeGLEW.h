#pragma once

namespace VTL {

// Starts GLEW on the calling thread with a throw-away legacy OpenGL context on a message-only
// window; a failure is traced, nothing is returned.
void InitializeGLEW();

} // namespace VTL
