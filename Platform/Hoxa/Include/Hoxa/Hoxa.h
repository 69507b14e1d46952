#pragma once

// Facts about the host application.
namespace Hoxa {

// The host application's type code.
int GetApplicationType();
// True when the host runs without an interactive desktop.
bool GetIsHeadless();

} // namespace Hoxa
