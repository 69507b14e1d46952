#pragma once
// The OpenCL C programs of the data path, and the pixel kinds their kernels read and write.

#include <string>

namespace KSM {

// How a kernel reads or writes one picture's pixels. The numbers are shared with the programs.
enum PixelKind : int {
    kKindBGRA8 = 0,
    kKindBGRX8 = 1,
    kKindARGB8 = 2,
    kKindXRGB8 = 3,
    kKindVUYA8 = 4,
    kKindVUYX8 = 5,
    kKindUYVY = 6,
    kKindYUYV = 7,
    kKind420Frame = 8,
    kKind420Field = 9,
    kKindHalf4 = 10,
    kKindHalf4X = 11,
    kKindFloat4 = 12,
    kKindFloat4X = 13,
};

// "PixelConversions": ConvertPixelsKernel and FillPixelsKernel.
std::string PixelConversionsSource();
// "PixelImageCopies": CopyPixelsToImageKernel (apart, so that a device without images still converts).
std::string PixelImageCopiesSource();
// "DisplayConversions": the conversions of four-channel float frames into display layouts.
std::string DisplayConversionsSource();

} // namespace KSM
