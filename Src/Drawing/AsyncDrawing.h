#pragma once

namespace VTL {

// Drops every frame, clear and reblit still waiting, with their surface and VR context references. Shut-down
// calls it while the display thread and the frame libraries still run, so that the references do
// not outlive them.
void ReleasePendingFrames();

} // namespace VTL
