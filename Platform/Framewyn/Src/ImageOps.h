#pragma once
// Work on decoded images: colour-space conversion, resampling, fields and compositing.
#include "PixelCodec.h"
#include "qivcore/geom.h"
#include "qivmediatypes/ColorSpace.h"

namespace FWY {

// Whether pixels encoded in from must be transformed to be encoded in to: both known and
// different.
bool NeedsColorConversion(const qivmediatypes::color::ColorSpace& from, const qivmediatypes::color::ColorSpace& to);
// Decodes the transfer function of from, maps the primaries and white through CIE XYZ and
// encodes with the transfer function of to. Alpha is kept.
void ConvertColorSpace(Image& image, const qivmediatypes::color::ColorSpace& from,
                       const qivmediatypes::color::ColorSpace& to);

// The part rect of the image (pixel coordinates, inside the image) scaled to width x height,
// sampled bilinearly at pixel centres; an exact copy when the sizes are equal.
Image Resample(const Image& image, const qivcore::geom::RectT<int>& rect, int width, int height);

// The rows of one field (0: rows 0, 2, 4...; 1: rows 1, 3, ...) as an image of their own.
Image ExtractField(const Image& image, int field);
// Replaces the rows of the other field by the mean of the kept rows above and below.
void Deinterlace(Image& image, int keptField);
// Resizes each field on its own so that rows of one field never mix with the other's.
Image ResampleFields(const Image& image, int width, int height);

// Draws top over base with its pixel (0, 0) at base pixel (x, y): result colour
// top * a + base * (1 - a) with a = top alpha * opacity, alpha a + base alpha * (1 - a).
void CompositeOver(const Image& top, Image& base, int x, int y, float opacity);

} // namespace FWY
