#pragma once
#include "KrelWrapper/KrelWrapper.h"

#include <cstdint>
#include <string>
#include <vector>

// Controls of the colour-engine wrapper that only tests use.
namespace KrelW {
namespace testing {

// A profile made from the bytes of an ICC file, as a monitor's profile would be; empty when the
// bytes are not an ICC profile.
std::shared_ptr<KrelProfile*> CreateKrelProfileFromICC(const std::vector<std::uint8_t>& bytes);

// Makes CreateMonitorKrelProfileN read these bytes instead of the ICM profile of the monitor with
// this GDI device name (e.g. "\\.\DISPLAY1"); the other monitors are untouched.
void SetMonitorProfileOverride(const std::string& deviceName, const std::vector<std::uint8_t>& bytes);
// With true, CreateMonitorKrelProfileN answers empty for every monitor.
void SetMonitorProfileFailure(bool fail);
// Drops the overrides and the failure switch, and zeroes the call count.
void ResetMonitorProfiles();
// CreateMonitorKrelProfileN calls since the last reset.
unsigned GetCreateMonitorProfileCallCount();

} // namespace testing
} // namespace KrelW
