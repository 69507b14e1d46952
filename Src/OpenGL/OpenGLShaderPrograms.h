#pragma once
#include "OpenGLShader.h"

#include "qivcore/geom.h"
#include "qivmediatypes/PixelFormat.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace MVN {
class IVideoFrame;
}

namespace VTL {

class OpenGLContext;

// The frame display's fragment programs, one per family of pixel formats, in build order.
enum class OpenGLProgramKind {
    ARGB,
    VUYA,
    ChromaFirst422, // UYVY
    LumaFirst422,   // YUYV
    Frame420,
    Field420,
};

using OpenGLProgramSet = std::map<OpenGLProgramKind, std::shared_ptr<OpenGLShader>>;

// Builds on the current context the programs that the capability mask allows: bit 0x2 the 4:4:4
// family, 0x4 the 4:2:2 family, 0x8 the 4:2:0 family.
OpenGLProgramSet BuildOpenGLPrograms(std::uint32_t options);

// The fragment-program texts of a program, in the order they are concatenated.
std::vector<std::string> GetOpenGLProgramSources(OpenGLProgramKind kind);

// The pixel formats that a program serves.
const std::vector<qivmediatypes::PixelFormat>& GetOpenGLProgramPixelFormats(OpenGLProgramKind kind);

// Orders pixel formats by their four-character tag (the low word), then by their property word,
// so that the formats of one tag sit together.
struct PixelFormatTagOrder {
    bool operator()(qivmediatypes::PixelFormat a, qivmediatypes::PixelFormat b) const
    {
        const std::uint32_t tagA = qivmediatypes::PixelFormatLowWord(a), tagB = qivmediatypes::PixelFormatLowWord(b);
        return tagA != tagB ? tagA < tagB
                            : qivmediatypes::PixelFormatHighWord(a) < qivmediatypes::PixelFormatHighWord(b);
    }
};

// The frame display's program map: the programs of BuildOpenGLPrograms entered under every pixel
// format each serves (BGRA and BGRX need none), in tag order.
using OpenGLProgramMap = std::map<qivmediatypes::PixelFormat, std::shared_ptr<OpenGLShader>, PixelFormatTagOrder>;
OpenGLProgramMap BuildOpenGLProgramMap(std::uint32_t options);

// What the uniforms of one frame depend on.
struct ShaderFrameFacts {
    qivmediatypes::PixelFormat format = 0;
    qivcore::geom::RectT<int> bounds;
    bool uses2020Primaries = false;
};

ShaderFrameFacts GetShaderFrameFacts(const MVN::IVideoFrame& frame);

// Sets the sampler units, texture geometry and YUV-to-RGB matrix of the program in use for one
// frame; uniforms the program lacks are skipped.
void SetShaderUniforms(const ShaderFrameFacts& frame, const OpenGLContext& context, const OpenGLShader& program);

// The rows of the YUV-to-RGB matrix and the bias added to (Y, U, V) before it.
struct YuvToRgbMatrix {
    float red[3];
    float green[3];
    float blue[3];
    float bias[3];
};

// The matrix for a YUV format's property word (BT.709 when bits 0x60 read 0x20, else BT.601;
// BT.2020 when the colour space uses its primaries; video range when bit 0x80 is set).
YuvToRgbMatrix GetYuvToRgbMatrix(std::uint32_t formatProperties, bool uses2020Primaries);

} // namespace VTL
