/*
 * Holds the GLSL sources that turn video frames into RGB, builds the programs an option mask asks
 * for and maps pixel formats to them. For drawing, GetShaderFrameFacts reduces a frame to its
 * format, bounds and colour primaries, and SetShaderUniforms turns these into sampler units, size
 * factors and a colour matrix. The uniform names are the link between the two halves: a name
 * changed in a source must change in SetShaderUniforms too, or its value is silently skipped.
 * Building and setting uniforms both need a current context.
 */
#include "OpenGLShaderPrograms.h"

#include "OpenGLContext.h"

#include "Mervane/ColorSpaceUtils.h"
#include "Mervane/VideoFrame.h"

#include <GL/glew.h>

namespace VTL {
namespace {

// Every program flips the vertical coordinate: the frame display draws programs' quads with
// flipped texture coordinates, and frames are uploaded top row first.
const char kARGBSource[] = R"(/*ARGB to BGRA*/
uniform sampler2D videoTexture;
void main()
{
    vec4 texel = texture2D(videoTexture, vec2(gl_TexCoord[0].s, 1.0 - gl_TexCoord[0].t));
    gl_FragColor = vec4(texel.g, texel.r, texel.a, texel.b);
}
)";

// Takes red, green and blue of the texel as Y, U and V. Bytes in the order V, U, Y, A arrive like
// that when uploaded as GL_BGRA, the texture format that OpenGLContext reports.
const char kVUYASource[] = R"(/*VUYA to BGRA*/
uniform sampler2D videoTexture;
uniform vec3 stdR;
uniform vec3 stdG;
uniform vec3 stdB;
uniform vec3 stdBias;
void main()
{
    vec4 texel = texture2D(videoTexture, vec2(gl_TexCoord[0].s, 1.0 - gl_TexCoord[0].t));
    vec3 yuv = texel.rgb + stdBias;
    gl_FragColor = vec4(dot(stdR, yuv), dot(stdG, yuv), dot(stdB, yuv), texel.a);
}
)";

// A selector returns chroma in x and luma in y, whichever of the two the texel holds first. The
// shared 4:2:2 body calls it and so works for both byte orders.
const char kChromaFirstSelector[] = R"(/*4:2:2 chroma first*/
vec2 ChromaLuma(vec4 texel) { return texel.ra; }
)";

const char kLumaFirstSelector[] = R"(/*4:2:2 luma first*/
vec2 ChromaLuma(vec4 texel) { return texel.ar; }
)";

// Two texels per chroma pair; odd pixels take the mean of their pair's chroma and the next one's.
const char k422Body[] = R"(
uniform sampler2D videoTexture;
uniform vec2 normalizedSize;
uniform vec2 inverseNormalizedSize;
uniform vec2 textureStep;
uniform vec2 inverseTextureStep;
uniform vec3 stdR;
uniform vec3 stdG;
uniform vec3 stdB;
uniform vec3 stdBias;
vec2 SampleTexel(float x, float y)
{
    return ChromaLuma(texture2D(videoTexture, vec2(x, y) * textureStep * normalizedSize));
}
void main()
{
    vec2 p = vec2(gl_TexCoord[0].s, 1.0 - gl_TexCoord[0].t) * normalizedSize * inverseTextureStep *
             inverseNormalizedSize;
    float w = inverseTextureStep.x;
    float m = (p.x - 0.5) * 0.5;
    float left = floor(m) * 2.0 + 0.5;
    float uvBlend = fract(m);
    float yBlend = fract(2.0 * uvBlend);
    vec2 t0 = SampleTexel(min(left, w - 1.5), p.y);
    vec2 t1 = SampleTexel(min(left + 1.0, w - 0.5), p.y);
    vec2 t2 = SampleTexel(min(left + 2.0, w - 1.5), p.y);
    vec2 t3 = SampleTexel(min(left + 3.0, w - 0.5), p.y);
    float y = uvBlend < 0.5 ? mix(t0.y, t1.y, yBlend) : mix(t1.y, t2.y, yBlend);
    vec3 yuv = vec3(y, mix(t0.x, t2.x, uvBlend), mix(t1.x, t3.x, uvBlend)) + stdBias;
    gl_FragColor = vec4(dot(stdR, yuv), dot(stdG, yuv), dot(stdB, yuv), 1.0);
}
)";

// The three planes are sampled at one normalized coordinate, so chroma planes smaller than the
// luma plane need no size factors.
const char kFrame420Source[] = R"(/*4:2:0 frame*/
uniform sampler2D videoTexture;
uniform sampler2D uTexture;
uniform sampler2D vTexture;
uniform vec3 stdR;
uniform vec3 stdG;
uniform vec3 stdB;
uniform vec3 stdBias;
void main()
{
    vec2 c = vec2(gl_TexCoord[0].s, 1.0 - gl_TexCoord[0].t);
    vec3 yuv = vec3(texture2D(videoTexture, c).r, texture2D(uTexture, c).r, texture2D(vTexture, c).r) + stdBias;
    gl_FragColor = vec4(dot(stdR, yuv), dot(stdG, yuv), dot(stdB, yuv), 1.0);
}
)";

// Odd rows belong to the second field and take its chroma planes.
const char kField420Source[] = R"(/*4:2:0 field*/
uniform sampler2D videoTexture;
uniform sampler2D uTexture;
uniform sampler2D vTexture;
uniform sampler2D uAltFieldTexture;
uniform sampler2D vAltFieldTexture;
uniform vec2 inverseTextureStep;
uniform vec3 stdR;
uniform vec3 stdG;
uniform vec3 stdB;
uniform vec3 stdBias;
void main()
{
    vec2 c = vec2(gl_TexCoord[0].s, 1.0 - gl_TexCoord[0].t);
    float secondField = floor(fract(c.y * inverseTextureStep.y * 0.5) * 2.0);
    float u = secondField != 0.0 ? texture2D(uAltFieldTexture, c).r : texture2D(uTexture, c).r;
    float v = secondField != 0.0 ? texture2D(vAltFieldTexture, c).r : texture2D(vTexture, c).r;
    vec3 yuv = vec3(texture2D(videoTexture, c).r, u, v) + stdBias;
    gl_FragColor = vec4(dot(stdR, yuv), dot(stdG, yuv), dot(stdB, yuv), 1.0);
}
)";

std::shared_ptr<OpenGLShader> Build(std::vector<std::string> sources)
{
    auto shader = std::make_shared<OpenGLShader>();
    shader->CreateFromSources(sources);
    return shader;
}

// Weights of V on red, U on green, V on green and U on blue.
struct Weights {
    float rV, gU, gV, bU;
};

// The first index is the colour standard and the second the range, as chosen in GetYuvToRgbMatrix.
// Swapping rows or columns here would shift colours without any error.
constexpr Weights kWeights[3][2] = {
    // video range, full range
    {{1.5960274f, -0.39176172f, -0.81296873f, 2.0172305f}, {1.3965235f, -0.34279296f, -0.71134764f, 1.7650781f}},
    {{1.7927411f, -0.21324861f, -0.53290933f, 2.1124017f}, {1.5686485f, -0.18659253f, -0.46629566f, 1.8483516f}},
    {{1.6786741f, -0.1873261f, -0.6504243f, 2.1417723f}, {1.4746f, -0.16455314f, -0.57135314f, 1.8814f}},
};

// (F & 0x180000) = 0x80000, no bit of 0x1800, some bit of 0x700.
bool MatchesFlagPattern(std::uint32_t f)
{
    // SetShaderUniforms sends no size uniforms for a format that matches.
    return (f & 0x180000) == 0x80000 && (f & 0x1800) == 0 && (f & 0x700) != 0;
}

// Looks names up in program_, but the glUniform calls write to the program in use, so that same
// program must be bound before Set is called. A name that the program lacks, or that the GLSL
// compiler dropped as unused, gives -1 and is skipped; this lets SetShaderUniforms offer values
// without knowing which program it has.
class Uniforms {
public:
    explicit Uniforms(GLuint program) : program_(program) {}
    void Set(const char* name, GLint value) const
    {
        if (const GLint at = Find(name); at != -1 && glUniform1i)
            glUniform1i(at, value);
    }
    void Set(const char* name, float x, float y) const
    {
        if (const GLint at = Find(name); at != -1 && glUniform2f)
            glUniform2f(at, x, y);
    }
    void Set(const char* name, const float (&v)[3]) const
    {
        if (const GLint at = Find(name); at != -1 && glUniform3f)
            glUniform3f(at, v[0], v[1], v[2]);
    }

private:
    GLint Find(const char* name) const { return glGetUniformLocation ? glGetUniformLocation(program_, name) : -1; }
    GLuint program_;
};

} // namespace

std::vector<std::string> GetOpenGLProgramSources(OpenGLProgramKind kind)
{
    switch (kind) {
    case OpenGLProgramKind::ARGB: return {kARGBSource};
    case OpenGLProgramKind::VUYA: return {kVUYASource};
    // The selector must precede the body, which calls ChromaLuma. In the body, the pixel centred
    // at 3.5 gives m = 1.5, left = 2.5 and uvBlend = 0.5: luma comes from texel 3.5, U is the mean
    // of texels 2.5 and 4.5, and V the mean of 3.5 and 5.5. At a width of 720 the limits are 718.5
    // and 719.5, so at the right edge U is still read from a U texel and V from a V texel.
    case OpenGLProgramKind::ChromaFirst422: return {kChromaFirstSelector, k422Body};
    case OpenGLProgramKind::LumaFirst422: return {kLumaFirstSelector, k422Body};
    case OpenGLProgramKind::Frame420: return {kFrame420Source};
    case OpenGLProgramKind::Field420: return {kField420Source};
    }
    // Reached by a value outside the enumeration.
    return {};
}

// Each bit adds its pair of programs independently of the others: 0x6 builds four programs, and a
// mask without 0x2, 0x4 and 0x8 gives an empty set.
OpenGLProgramSet BuildOpenGLPrograms(std::uint32_t options)
{
    OpenGLProgramSet programs;
    const auto add = [&programs](OpenGLProgramKind kind) { programs[kind] = Build(GetOpenGLProgramSources(kind)); };
    if (options & 0x2) {
        add(OpenGLProgramKind::ARGB);
        add(OpenGLProgramKind::VUYA);
    }
    if (options & 0x4) {
        add(OpenGLProgramKind::ChromaFirst422);
        add(OpenGLProgramKind::LumaFirst422);
    }
    if (options & 0x8) {
        add(OpenGLProgramKind::Frame420);
        add(OpenGLProgramKind::Field420);
    }
    return programs;
}

// The table is built on the first call and lives until the process ends, so the returned reference
// stays valid. A kind without an entry makes at() throw std::out_of_range.
const std::vector<qivmediatypes::PixelFormat>& GetOpenGLProgramPixelFormats(OpenGLProgramKind kind)
{
    using namespace qivmediatypes;
    static const std::map<OpenGLProgramKind, std::vector<PixelFormat>> formats = {
        {OpenGLProgramKind::ARGB, {kPixelFormat_ARGB_4444_8u, kPixelFormat_XRGB_4444_8u}},
        {OpenGLProgramKind::VUYA,
         {kPixelFormat_VUYA_4444_8u, kPixelFormat_VUYX_4444_8u, kPixelFormat_VUYA_4444_8u_709,
          kPixelFormat_VUYX_4444_8u_709}},
        {OpenGLProgramKind::ChromaFirst422, {kPixelFormat_UYVY_422_8u, kPixelFormat_UYVY_422_8u_709}},
        {OpenGLProgramKind::LumaFirst422, {kPixelFormat_YUYV_422_8u, kPixelFormat_YUYV_422_8u_709}},
        {OpenGLProgramKind::Frame420,
         {kPixelFormat_YUV_420_MPEG2_FRAME_PICTURE_PLANAR_8u_601, kPixelFormat_YUV_420_MPEG2_FRAME_PICTURE_PLANAR_8u_601_FullRange,
          kPixelFormat_YUV_420_MPEG2_FRAME_PICTURE_PLANAR_8u_709, kPixelFormat_YUV_420_MPEG2_FRAME_PICTURE_PLANAR_8u_709_FullRange,
          kPixelFormat_YUV_420_MPEG4_FRAME_PICTURE_PLANAR_8u_601, kPixelFormat_YUV_420_MPEG4_FRAME_PICTURE_PLANAR_8u_601_FullRange,
          kPixelFormat_YUV_420_MPEG4_FRAME_PICTURE_PLANAR_8u_709, kPixelFormat_YUV_420_MPEG4_FRAME_PICTURE_PLANAR_8u_709_FullRange}},
        {OpenGLProgramKind::Field420,
         {kPixelFormat_YUV_420_MPEG2_FIELD_PICTURE_PLANAR_8u_601, kPixelFormat_YUV_420_MPEG2_FIELD_PICTURE_PLANAR_8u_601_FullRange,
          kPixelFormat_YUV_420_MPEG2_FIELD_PICTURE_PLANAR_8u_709, kPixelFormat_YUV_420_MPEG2_FIELD_PICTURE_PLANAR_8u_709_FullRange,
          kPixelFormat_YUV_420_MPEG4_FIELD_PICTURE_PLANAR_8u_601, kPixelFormat_YUV_420_MPEG4_FIELD_PICTURE_PLANAR_8u_601_FullRange,
          kPixelFormat_YUV_420_MPEG4_FIELD_PICTURE_PLANAR_8u_709, kPixelFormat_YUV_420_MPEG4_FIELD_PICTURE_PLANAR_8u_709_FullRange}},
    };
    return formats.at(kind);
}

OpenGLProgramMap BuildOpenGLProgramMap(std::uint32_t options)
{
    OpenGLProgramMap map;
    // The formats of one kind share one program through its shared pointer: a mask of 0x2 gives
    // six entries but two programs. No format is listed under two kinds, so the order of the loop
    // does not matter.
    for (const auto& [kind, program] : BuildOpenGLPrograms(options))
        for (const qivmediatypes::PixelFormat format : GetOpenGLProgramPixelFormats(kind))
            map.emplace(format, program);
    return map;
}

ShaderFrameFacts GetShaderFrameFacts(const MVN::IVideoFrame& frame)
{
    return {frame.GetPixelFormat(), frame.GetRect(),
            MVN::ColorSpaceUtils::IsUsing2020ColorPrimaries(frame.GetColorSpace())};
}

YuvToRgbMatrix GetYuvToRgbMatrix(std::uint32_t f, bool uses2020Primaries)
{
    // 2020 primaries override the standard given in the format bits; without them, just the
    // pattern 0x20 under mask 0x60 selects the second row.
    const int standard = uses2020Primaries ? 2 : (f & 0x60) == 0x20 ? 1 : 0;
    const bool videoRange = (f & 0x80) != 0;
    const Weights& w = kWeights[standard][videoRange ? 0 : 1];
    const float k = videoRange ? 1.1643835f : 1.0f;
    // The bias is added to (Y, U, V) before each row is multiplied in. In video range a texel of
    // (0.0625, 0.5, 0.5) becomes zero in all three channels; in full range (1, 0.5, 0.5) becomes
    // white. Red has no U term and blue no V term.
    return {{k, 0.0f, w.rV}, {k, w.gU, w.gV}, {k, w.bU, 0.0f}, {videoRange ? -0.0625f : 0.0f, -0.5f, -0.5f}};
}

void SetShaderUniforms(const ShaderFrameFacts& frame, const OpenGLContext& context, const OpenGLShader& program)
{
    const std::uint32_t f = qivmediatypes::PixelFormatHighWord(frame.format);
    // Bits 15 to 18 of the high word. Of the values 9 to 14 accepted for three planes, the odd
    // ones mean separate chroma planes for each field.
    const std::uint32_t field = (f >> 15) & 15;
    const bool threePlane = (f & 1) != 0 && field >= 9 && field <= 14 && (f & 0x1800) == 0x1800;
    const bool fieldPicture = field == 9 || field == 11 || field == 13;
    const Uniforms uniforms(program.GetProgram());

    // Samplers take texture unit numbers, not texture names, so the planes must be bound to units
    // 0 to 4 in this order.
    uniforms.Set("videoTexture", 0);
    if (threePlane) {
        uniforms.Set("uTexture", 1);
        uniforms.Set("vTexture", 2);
        if (fieldPicture) {
            uniforms.Set("uAltFieldTexture", 3);
            uniforms.Set("vAltFieldTexture", 4);
        }
    }
    if (!MatchesFlagPattern(f) && (!threePlane || fieldPicture)) {
        const float w = static_cast<float>(frame.bounds.width);
        const float h = static_cast<float>(frame.bounds.height);
        // Despite its name this is the frame size in pixels. The field program uses the height to
        // find the row: the centre of row 3 gives 3.5 * 0.5 = 1.75, whose fraction doubled is 1.5,
        // so the second field; row 2 gives 0.5, so the first.
        uniforms.Set("inverseTextureStep", w, h);
        if ((f & 0x180000) == 0x80000 && (f & 0x1800) == 0x800) {
            qivcore::geom::RectT<int> texture;
            context.RoundRectToPowerOfTwo(texture, frame.bounds);
            // The share of the texture that the frame fills. A 720 by 480 frame in a 1024 by 512
            // texture gives 0.703125 and 0.9375, and the shader's textureStep * normalizedSize
            // then becomes 1/1024 and 1/512, one texel. Where the context takes any size, both
            // shares are 1.
            const float nx = w / static_cast<float>(texture.width);
            const float ny = h / static_cast<float>(texture.height);
            uniforms.Set("normalizedSize", nx, ny);
            uniforms.Set("inverseNormalizedSize", 1.0f / nx, 1.0f / ny);
            uniforms.Set("textureStep", 1.0f / w, 1.0f / h);
        }
    }
    // Formats without this bit get no colour matrix.
    if (f & 1) {
        const YuvToRgbMatrix m = GetYuvToRgbMatrix(f, frame.uses2020Primaries);
        uniforms.Set("stdR", m.red);
        uniforms.Set("stdG", m.green);
        uniforms.Set("stdB", m.blue);
        uniforms.Set("stdBias", m.bias);
    }
}

} // namespace VTL
