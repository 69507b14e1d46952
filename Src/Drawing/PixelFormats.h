#pragma once
#include "qivmediatypes/PixelFormat.h"

namespace VTL {

// Bytes one pixel of the format's first plane takes; 0 when unknown.
int GetPixelFormatBytesPerPixel(qivmediatypes::PixelFormat format);

// The formats that the GPU drawing paths treat specially (both words must match).
bool IsListedGpuPixelFormat(qivmediatypes::PixelFormat format);

// The two float RGBA frame formats of the transparency grid.
constexpr qivmediatypes::PixelFormat kRGBAHalfFloatFormat = qivmediatypes::MakePixelFormat(0x00080116, 0x61444340);
constexpr qivmediatypes::PixelFormat kRGBAFloatFormat = qivmediatypes::MakePixelFormat(0x0008011A, 0x41444340);

} // namespace VTL
