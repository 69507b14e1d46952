#pragma once

// Immersive (VR) video. Counted: each Initialize needs one Terminate.
namespace SPX {

bool Initialize();
void Terminate();

} // namespace SPX
