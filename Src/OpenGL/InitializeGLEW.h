#pragma once

namespace VTL {

// Loads GLEW's entry points (process-wide) on a throw-away context of a message-only window;
// a failure of glewInit is traced. Leaves no window or context behind and none current; may be
// called again later in the same process.
void InitializeGLEW();

} // namespace VTL
