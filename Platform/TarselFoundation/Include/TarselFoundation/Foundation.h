#pragma once

// The source libraries' foundation: started before, and stopped after, everything built on it.
namespace Tarsel {
namespace Foundation {

// Counted: each Initialize needs one Terminate; the foundation runs while the count is above 0.
bool Initialize();
void Terminate();

} // namespace Foundation
} // namespace Tarsel
