#pragma once
#include "qivmediatypes/PixelFormat.h"

#include <cstdint>

namespace VTL {

// How a GPU frame is converted into the layout of a GL texture of that format and type.
enum class OpenGLDisplayConversionKind {
    None,          // no conversion for the pair
    Generic,       // the compute library's pixel-format conversion into destinationFormat
    BGR10uX2u,     // packed 10-bit kernel
    RGBX_4444_32f, // float RGBX kernel (destinationFormat says 16- or 32-bit floats)
    RGBX_4444_8u,  // 8-bit RGBX kernel
};

struct OpenGLDisplayConversion {
    OpenGLDisplayConversionKind kind = OpenGLDisplayConversionKind::None;
    qivmediatypes::PixelFormat destinationFormat = 0;
};

OpenGLDisplayConversion ChooseOpenGLDisplayConversion(std::uint32_t format, std::uint32_t type);

} // namespace VTL
