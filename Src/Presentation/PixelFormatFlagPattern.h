#pragma once
#include "qivmediatypes/PixelFormat.h"

namespace VTL {

// Interleaved formats with a fourth channel (alpha or unused): host frames in these formats are
// stored bottom-up, which decides vertical flipping and the row a single field starts on.
bool MatchesPixelFormatFlagPattern(qivmediatypes::PixelFormat format);
bool DiffersFromPixelFormatFlagPattern(qivmediatypes::PixelFormat format);

} // namespace VTL
