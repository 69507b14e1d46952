#pragma once
// Luma-chroma pictures into BGRA and BGRX through libyuv's row converters: the float codec's
// result within a step or two, at a small part of its cost. Chroma is taken as the float codec
// takes it (the nearest sample of the pixel's own field).
#include "PixelAccess.h"
#include "qivcore/geom.h"
#include "qivmediatypes/PixelFormat.h"

namespace FWY {

// Whether ConvertYUVToBGRA converts from into to.
bool IsYUVToBGRAConversion(qivmediatypes::PixelFormat from, qivmediatypes::PixelFormat to);

// The fromRect pixels of an opened frame into the toRect pixels of an opened frame, both
// rectangles of one size and inside their frames, with no colour-space change; the formats are a
// pair IsYUVToBGRAConversion accepts. The rest of the destination is not touched.
void ConvertYUVToBGRA(const PixelAccess& from, const qivcore::geom::RectT<int>& fromRect, const PixelAccess& to,
                      const qivcore::geom::RectT<int>& toRect);

} // namespace FWY
