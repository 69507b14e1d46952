#pragma once
#include "qivmediatypes/ColorSpace.h"

#include <memory>

// A colour profile of the colour engine. Clients hold profiles as std::shared_ptr<KrelProfile*>:
// the holder owns the profile, and the pointer it holds may be null (no profile).
struct KrelProfile;

namespace KrelW {

// The colour profile that Windows associates with a monitor (its ICM profile). monitorId points
// to the monitor's narrow, NUL-terminated GDI device name (such as "\\.\DISPLAY1"). Empty when the
// identifier is null, the monitor is unknown or its profile cannot be read as an ICC profile.
std::shared_ptr<KrelProfile*> CreateMonitorKrelProfileN(void* monitorId);

// True when both hold the same profile (byte for byte), or both hold none.
bool KrelProfilesMatch(const std::shared_ptr<KrelProfile*>& a, const std::shared_ptr<KrelProfile*>& b);

// The RGB colour space a profile describes; empty when it holds no profile or the profile is not
// an RGB matrix profile.
std::shared_ptr<qivmediatypes::color::ColorSpace> KrelProfileToColorSpace(const std::shared_ptr<KrelProfile*>& profile);

} // namespace KrelW
