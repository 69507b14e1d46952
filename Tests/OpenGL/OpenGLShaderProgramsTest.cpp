/*
 * Checks the video shader programs from two sides: which programs and pixel formats an options
 * mask yields, and what those programs draw. For the drawing check, a synthetic frame carries
 * random planes plus a function that works out its colours on the CPU. The planes go to texture
 * units in order, a quad is drawn with the program of the frame's kind, and the pixels read back
 * are compared with that function. The last test reads uniforms back for given property words. The
 * tests run on the context that the fixture makes current.
 */
#include "OpenGLTestSupport.h"

#include "OpenGL/OpenGLShaderPrograms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace VTL {
namespace {

using testing::Rgb;
using testing::WindowContext;
using Bytes = std::vector<std::uint8_t>;

// Property words of the synthetic frames (the bits the drawing paths read).
constexpr std::uint32_t kYuv = 0x1;
constexpr std::uint32_t kBt709 = 0x20;
constexpr std::uint32_t kVideoRange = 0x80;
constexpr std::uint32_t kPacked422 = 0x80000 | 0x800;
// 10 << 15 is 0x50000 and 9 << 15 is 0x48000, so the field word is the smaller one, in line with
// the field-before-frame order that the map test expects.
constexpr std::uint32_t kPlanarFrame = (10u << 15) | 0x1800;
constexpr std::uint32_t kPlanarField = (9u << 15) | 0x1800;

qivmediatypes::PixelFormat Format(std::uint32_t properties)
{
    return qivmediatypes::MakePixelFormat(properties, 0x20202020);
}

// The conversion as written down for the standards: rows (k, 0, rV), (k, gU, gV), (k, bU, 0) on
// (Y + luma bias, U - 0.5, V - 0.5).
Rgb Reference(int y, int u, int v, bool bt709, bool videoRange)
{
    struct W {
        double rV, gU, gV, bU;
    };
    // Indexed [bt709][videoRange], with false as 0. The video-range weights already include the
    // chroma stretch, about 8/7 of the full-range ones (1.5686485 * 8/7 = 1.7927411), so k must
    // multiply Y only.
    const W table[2][2] = {{{1.3965235, -0.34279296, -0.71134764, 1.7650781}, {1.5960274, -0.39176172, -0.81296873, 2.0172305}},
                           {{1.5686485, -0.18659253, -0.46629566, 1.8483516}, {1.7927411, -0.21324861, -0.53290933, 2.1124017}}};
    const W& w = table[bt709][videoRange];
    // 255/219 stretches luma 16..235 to the full scale. For y 235 and u = v = 128 in BT.709 video
    // range, Y is 0.92157 - 0.0625 = 0.85907, k * Y is 1.0003, and all three channels come out as
    // 255.
    const double k = videoRange ? 1.1643835 : 1.0;
    const double Y = y / 255.0 + (videoRange ? -0.0625 : 0.0);
    const double U = u / 255.0 - 0.5;
    const double V = v / 255.0 - 0.5;
    const auto c = [](double x) { return static_cast<int>(std::lround(std::clamp(x, 0.0, 1.0) * 255.0)); };
    return {c(k * Y + w.rV * V), c(k * Y + w.gU * U + w.gV * V), c(k * Y + w.bU * U)};
}

// Uploads one plane to the texture unit that is active at the call and leaves it bound there, so
// the caller picks the unit first. The caller also deletes the returned texture.
GLuint Texture(GLenum format, int width, int height, const Bytes& bytes)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const GLenum internal = format == GL_BGRA ? GL_RGBA8 : format == GL_LUMINANCE ? GL_LUMINANCE8 : GL_LUMINANCE8_ALPHA8;
    glTexImage2D(GL_TEXTURE_2D, 0, internal, width, height, 0, format, GL_UNSIGNED_BYTE, bytes.data());
    // Nearest sampling returns stored texels unblended, and the default minifying filter would
    // need mipmaps, which are not uploaded here. Clamping stops samples past an edge from wrapping
    // to the opposite side.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

struct Plane {
    GLenum format;
    int width, height;
    Bytes bytes;
};

// A synthetic frame: its planes in texture-unit order and the colour expected at (x, row from the top).
struct Frame {
    std::string name;
    OpenGLProgramKind kind;
    qivmediatypes::PixelFormat format;
    int width, height;
    std::vector<Plane> planes;
    // Owns copies of the planes it reads: the builders below capture by value, and their local
    // vectors are gone by the time it runs.
    std::function<Rgb(int x, int row)> expected;
};

// low and high are both inclusive. A fixed seed repeats the same bytes on each run, and the planes
// of one frame use different seeds so that swapped planes show up as wrong colours.
Bytes RandomBytes(std::size_t n, int low, int high, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(low, high);
    Bytes bytes(n);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(value(random));
    return bytes;
}

// Memory order is A, R, G, B but the upload is labelled GL_BGRA, so a sampler sees A as blue, R as
// green, G as red and B as alpha. The program has to undo that. The expected colour reads bytes 1
// to 3 directly, and alpha is left out of the check.
Frame ArgbFrame()
{
    const int w = 8, h = 4;
    Bytes argb = RandomBytes(w * h * 4, 0, 255, 1);
    return {"ARGB", OpenGLProgramKind::ARGB, qivmediatypes::kPixelFormat_ARGB_4444_8u, w, h, {{GL_BGRA, w, h, argb}}, [=](int x, int row) {
                const std::size_t i = (static_cast<std::size_t>(row) * w + x) * 4;
                return Rgb{argb[i + 1], argb[i + 2], argb[i + 3]};
            }};
}

Frame VuyaFrame()
{
    const int w = 8, h = 4;
    Bytes vuya = RandomBytes(w * h * 4, 16, 235, 2);
    return {"VUYA BT.709 video range", OpenGLProgramKind::VUYA, qivmediatypes::kPixelFormat_VUYA_4444_8u_709, w, h,
            {{GL_BGRA, w, h, vuya}}, [=](int x, int row) {
                // The bytes lie V, U, Y, A, hence the descending offsets for Reference's y, u, v
                // order.
                const std::size_t i = (static_cast<std::size_t>(row) * w + x) * 4;
                return Reference(vuya[i + 2], vuya[i + 1], vuya[i], true, true);
            }};
}

// Packed 4:2:2: odd pixels take the mean of their pair's chroma and the next pair's (the last
// pair's own at the right edge).
Frame Packed422Frame(qivmediatypes::PixelFormat format, bool chromaFirst, int w, int h)
{
    // Each pixel is one two-byte texel: its luma plus one chroma byte, U in even columns and V in
    // odd ones. w must be even, since pairs are counted as w / 2.
    Bytes packed = RandomBytes(w * h * 2, 16, 235, chromaFirst ? 3 : 4);
    const int chroma = chromaFirst ? 0 : 1;
    const int luma = 1 - chroma;
    const bool bt709 = (qivmediatypes::PixelFormatHighWord(format) & kBt709) != 0;
    const bool video = (qivmediatypes::PixelFormatHighWord(format) & kVideoRange) != 0;
    return {std::string(chromaFirst ? "UYVY" : "YUYV") + " " + std::to_string(w) + " wide",
            chromaFirst ? OpenGLProgramKind::ChromaFirst422 : OpenGLProgramKind::LumaFirst422,
            format,
            w,
            h,
            {{GL_LUMINANCE_ALPHA, w, h, packed}},
            [=](int x, int row) {
                const auto at = [&](int column, int channel) {
                    return static_cast<double>(packed[(static_cast<std::size_t>(row) * w + column) * 2 + channel]);
                };
                const int pair = x / 2;
                // With w 8, x 3 is in pair 1 and blends it with pair 2: U from columns 2 and 4, V
                // from columns 3 and 5. At x 7 the next pair is held at 3, so the mean is the
                // pair's own chroma.
                const int next = std::min(pair + 1, w / 2 - 1);
                double u = at(2 * pair, chroma), v = at(2 * pair + 1, chroma);
                if (x % 2 == 1) {
                    u = (u + at(2 * next, chroma)) / 2.0;
                    v = (v + at(2 * next + 1, chroma)) / 2.0;
                }
                return Reference(static_cast<int>(at(x, luma)), static_cast<int>(std::lround(u)),
                                 static_cast<int>(std::lround(v)), bt709, video);
            }};
}

Frame Planar420Frame()
{
    const int w = 8, h = 4;
    Bytes y = RandomBytes(w * h, 0, 255, 5), u = RandomBytes(w * h / 4, 0, 255, 6), v = RandomBytes(w * h / 4, 0, 255, 7);
    return {"4:2:0 frame BT.601 full range", OpenGLProgramKind::Frame420,
            qivmediatypes::kPixelFormat_YUV_420_MPEG2_FRAME_PICTURE_PLANAR_8u_601_FullRange, w, h,
            {{GL_LUMINANCE, w, h, y}, {GL_LUMINANCE, w / 2, h / 2, u}, {GL_LUMINANCE, w / 2, h / 2, v}},
            [=](int x, int row) {
                // One chroma sample covers 2 x 2 pixels without blending: x 5 in row 3 reads index
                // 1 * 4 + 2 = 6 of both U and V.
                const std::size_t c = static_cast<std::size_t>(row / 2) * (w / 2) + x / 2;
                return Reference(y[static_cast<std::size_t>(row) * w + x], u[c], v[c], false, false);
            }};
}

// Field picture: odd rows are the second field's lines and take its own chroma planes.
Frame Planar420Field()
{
    const int w = 8, h = 8;
    Bytes y = RandomBytes(w * h, 16, 235, 8);
    // Each field has 4 of the 8 rows and its chroma halves that again, so each of the four chroma
    // planes is 4 x 2, or w * h / 8 bytes.
    Bytes u1 = RandomBytes(w * h / 8, 16, 240, 9), v1 = RandomBytes(w * h / 8, 16, 240, 10);
    Bytes u2 = RandomBytes(w * h / 8, 16, 240, 11), v2 = RandomBytes(w * h / 8, 16, 240, 12);
    return {"4:2:0 field BT.709 video range", OpenGLProgramKind::Field420,
            qivmediatypes::kPixelFormat_YUV_420_MPEG4_FIELD_PICTURE_PLANAR_8u_709, w, h,
            {{GL_LUMINANCE, w, h, y},
             {GL_LUMINANCE, w / 2, h / 4, u1},
             {GL_LUMINANCE, w / 2, h / 4, v1},
             {GL_LUMINANCE, w / 2, h / 4, u2},
             {GL_LUMINANCE, w / 2, h / 4, v2}},
            [=](int x, int row) {
                // row / 2 is the line within its field and halving again gives the chroma row,
                // hence row / 4. Row 5 at x 3 has c = 1 * 4 + 1 = 5 and, being odd, reads u2 and
                // v2.
                const std::size_t c = static_cast<std::size_t>(row / 4) * (w / 2) + x / 2;
                const bool second = row % 2 == 1;
                return Reference(y[static_cast<std::size_t>(row) * w + x], second ? u2[c] : u1[c],
                                 second ? v2[c] : v1[c], true, true);
            }};
}

class OpenGLPrograms : public ::testing::Test {
protected:
    // GoogleTest builds the fixture anew for each test, so each one gets its own window and
    // current context. 64 x 64 holds the frames drawn below, at most 10 wide and 8 high.
    WindowContext gl{64, 64};
};

TEST_F(OpenGLPrograms, TheMaskChoosesTheFamilies)
{
    using K = OpenGLProgramKind;
    struct Row {
        std::uint32_t options;
        std::vector<K> kinds;
    };
    const Row rows[] = {{0x1, {}},
                        {0x2, {K::ARGB, K::VUYA}},
                        {0x4 | 0x8, {K::ChromaFirst422, K::LumaFirst422, K::Frame420, K::Field420}},
                        {0xE, {K::ARGB, K::VUYA, K::ChromaFirst422, K::LumaFirst422, K::Frame420, K::Field420}}};
    for (const Row& row : rows) {
        const OpenGLProgramSet programs = BuildOpenGLPrograms(row.options);
        std::vector<K> kinds;
        for (const auto& [kind, program] : programs) {
            kinds.push_back(kind);
            ASSERT_NE(program, nullptr);
            EXPECT_NE(program->GetProgram(), 0u);
            GLint linked = 0;
            glGetProgramiv(program->GetProgram(), GL_LINK_STATUS, &linked);
            EXPECT_EQ(linked, GL_TRUE) << static_cast<int>(kind);
        }
        // Compares sequence as well as content, so the set must also iterate in the order listed.
        EXPECT_EQ(kinds, row.kinds) << row.options;
    }
}

TEST_F(OpenGLPrograms, TheMapHoldsEachFormatOnceUnderItsFamilysProgram)
{
    EXPECT_TRUE(BuildOpenGLProgramMap(0x1).empty());
    const OpenGLProgramMap map = BuildOpenGLProgramMap(0xE);
    // ARGB and XRGB, four VUYA/VUYX, four UYVY/YUYV, sixteen 4:2:0.
    EXPECT_EQ(map.size(), 26u);
    // Raw addresses collapse formats that share a program: the 26 entries must reduce to 6
    // programs.
    std::set<const OpenGLShader*> programs;
    for (const auto& [format, program] : map)
        programs.insert(program.get());
    EXPECT_EQ(programs.size(), 6u);
    using namespace qivmediatypes;
    EXPECT_EQ(map.count(kPixelFormat_BGRA_4444_8u), 0u);
    EXPECT_EQ(map.count(kPixelFormat_BGRX_4444_8u), 0u);
    // Formats of one family share their program; the families do not.
    EXPECT_EQ(map.at(kPixelFormat_VUYA_4444_8u), map.at(kPixelFormat_VUYX_4444_8u_709));
    EXPECT_NE(map.at(kPixelFormat_UYVY_422_8u), map.at(kPixelFormat_YUYV_422_8u));
    EXPECT_EQ(map.at(kPixelFormat_YUV_420_MPEG2_FRAME_PICTURE_PLANAR_8u_601),
              map.at(kPixelFormat_YUV_420_MPEG4_FRAME_PICTURE_PLANAR_8u_709_FullRange));
    EXPECT_NE(map.at(kPixelFormat_YUV_420_MPEG2_FRAME_PICTURE_PLANAR_8u_601),
              map.at(kPixelFormat_YUV_420_MPEG2_FIELD_PICTURE_PLANAR_8u_601));
    const OpenGLProgramMap only422 = BuildOpenGLProgramMap(0x4);
    EXPECT_EQ(only422.size(), 4u);
    EXPECT_EQ(only422.count(kPixelFormat_YUYV_422_8u_709), 1u);
}

// As a little-endian word, the tag's last character weighs most: VUYA ('A') comes before ARGB
// ('B'), while ARGB and XRGB agree until their first character decides. Within one picture type,
// BT.709 adds 0x20 and video range 0x80, so the four variants sort as 0, 0x20, 0x80, 0xA0.
TEST_F(OpenGLPrograms, TheMapIsOrderedByTheFormatsTagThenByItsPropertyWord)
{
    using namespace qivmediatypes;
    // Tags in memory order: "I420" < "VUYA" < "ARGB" < "XRGB" < "YUYV" < "VUYX" < "UYVY" as
    // little-endian words; within a tag the property word decides (field before frame, full
    // range before video range).
    const std::vector<PixelFormat> expected = {
        kPixelFormat_YUV_420_MPEG2_FIELD_PICTURE_PLANAR_8u_601_FullRange,
        kPixelFormat_YUV_420_MPEG2_FIELD_PICTURE_PLANAR_8u_709_FullRange,
        kPixelFormat_YUV_420_MPEG2_FIELD_PICTURE_PLANAR_8u_601,
        kPixelFormat_YUV_420_MPEG2_FIELD_PICTURE_PLANAR_8u_709,
        kPixelFormat_YUV_420_MPEG2_FRAME_PICTURE_PLANAR_8u_601_FullRange,
        kPixelFormat_YUV_420_MPEG2_FRAME_PICTURE_PLANAR_8u_709_FullRange,
        kPixelFormat_YUV_420_MPEG2_FRAME_PICTURE_PLANAR_8u_601,
        kPixelFormat_YUV_420_MPEG2_FRAME_PICTURE_PLANAR_8u_709,
        kPixelFormat_YUV_420_MPEG4_FIELD_PICTURE_PLANAR_8u_601_FullRange,
        kPixelFormat_YUV_420_MPEG4_FIELD_PICTURE_PLANAR_8u_709_FullRange,
        kPixelFormat_YUV_420_MPEG4_FIELD_PICTURE_PLANAR_8u_601,
        kPixelFormat_YUV_420_MPEG4_FIELD_PICTURE_PLANAR_8u_709,
        kPixelFormat_YUV_420_MPEG4_FRAME_PICTURE_PLANAR_8u_601_FullRange,
        kPixelFormat_YUV_420_MPEG4_FRAME_PICTURE_PLANAR_8u_709_FullRange,
        kPixelFormat_YUV_420_MPEG4_FRAME_PICTURE_PLANAR_8u_601,
        kPixelFormat_YUV_420_MPEG4_FRAME_PICTURE_PLANAR_8u_709,
        kPixelFormat_VUYA_4444_8u,
        kPixelFormat_VUYA_4444_8u_709,
        kPixelFormat_ARGB_4444_8u,
        kPixelFormat_XRGB_4444_8u,
        kPixelFormat_YUYV_422_8u,
        kPixelFormat_YUYV_422_8u_709,
        kPixelFormat_VUYX_4444_8u,
        kPixelFormat_VUYX_4444_8u_709,
        kPixelFormat_UYVY_422_8u,
        kPixelFormat_UYVY_422_8u_709,
    };
    std::vector<PixelFormat> keys;
    for (const auto& entry : BuildOpenGLProgramMap(0xE))
        keys.push_back(entry.first);
    EXPECT_EQ(keys, expected);
}

TEST_F(OpenGLPrograms, EachProgramTurnsItsFrameIntoTheReferenceColours)
{
    // Built once and shared by the frames. The UYVY program first draws 8 pixels wide in BT.601
    // and then 6 wide in BT.709, so uniforms left over from the earlier frame would give wrong
    // colours.
    const OpenGLProgramSet programs = BuildOpenGLPrograms(0xE);
    const Frame frames[] = {ArgbFrame(),
                            VuyaFrame(),
                            Packed422Frame(qivmediatypes::kPixelFormat_UYVY_422_8u, true, 8, 4),
                            Packed422Frame(qivmediatypes::kPixelFormat_UYVY_422_8u_709, true, 6, 3),
                            Packed422Frame(qivmediatypes::kPixelFormat_YUYV_422_8u_709, false, 8, 2),
                            Packed422Frame(qivmediatypes::kPixelFormat_YUYV_422_8u, false, 10, 2),
                            Planar420Frame(),
                            Planar420Field()};
    for (const Frame& frame : frames) {
        SCOPED_TRACE(frame.name);
        testing::ClearToBlack(frame.width, frame.height);
        std::vector<GLuint> textures;
        for (std::size_t unit = 0; unit < frame.planes.size(); ++unit) {
            // The plane index becomes the texture unit, so the order of planes in a frame must
            // match the unit numbers that SetShaderUniforms gives the samplers.
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
            const Plane& p = frame.planes[unit];
            textures.push_back(Texture(p.format, p.width, p.height, p.bytes));
        }
        glActiveTexture(GL_TEXTURE0);
        const OpenGLShader& program = *programs.at(frame.kind);
        glUseProgram(program.GetProgram());
        SetShaderUniforms({frame.format, {0, 0, frame.width, frame.height}, false}, gl.context, program);
        // As the frame display draws a programmed layer: texture coordinates flipped vertically.
        const float w = static_cast<float>(frame.width), h = static_cast<float>(frame.height);
        // t is 0 at the bottom edge and 1 at the top, and uploaded row 0 lies at t 0. The check
        // below wants row 0 at the top, so a frame matches only if the program itself turns t
        // over.
        glBegin(GL_QUADS);
        glTexCoord2f(0, 1);
        glVertex2f(0, h);
        glTexCoord2f(0, 0);
        glVertex2f(0, 0);
        glTexCoord2f(1, 0);
        glVertex2f(w, 0);
        glTexCoord2f(1, 1);
        glVertex2f(w, h);
        glEnd();
        glUseProgram(0);
        const Bytes pixels = testing::ReadPixels(0, 0, frame.width, frame.height);
        glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());

        int mismatches = 0;
        for (int row = 0; row < frame.height; ++row)
            for (int x = 0; x < frame.width; ++x) {
                const Rgb got = testing::PixelAt(pixels, frame.width, x, frame.height - 1 - row);
                const Rgb want = frame.expected(x, row);
                // The GPU and the double arithmetic of Reference round differently, so two steps
                // per channel are allowed.
                if (std::abs(got.r - want.r) > 2 || std::abs(got.g - want.g) > 2 || std::abs(got.b - want.b) > 2) {
                    if (++mismatches <= 4)
                        ADD_FAILURE() << "pixel " << x << "," << row << ": got " << got.r << " " << got.g << " "
                                      << got.b << ", want " << want.r << " " << want.g << " " << want.b;
                }
            }
        EXPECT_EQ(mismatches, 0);
    }
}

// A program with every uniform active, to read back what was set.
const char kAllUniforms[] = R"(
uniform sampler2D videoTexture, uTexture, vTexture, uAltFieldTexture, vAltFieldTexture;
uniform vec2 inverseTextureStep, normalizedSize, inverseNormalizedSize, textureStep;
uniform vec3 stdR, stdG, stdB, stdBias;
void main()
{
    vec4 s = texture2D(videoTexture, vec2(0.0)) + texture2D(uTexture, vec2(0.0)) + texture2D(vTexture, vec2(0.0)) +
             texture2D(uAltFieldTexture, vec2(0.0)) + texture2D(vAltFieldTexture, vec2(0.0));
    gl_FragColor = s + vec4(inverseTextureStep + normalizedSize + inverseNormalizedSize + textureStep, 0.0, 0.0) +
                   vec4(stdR + stdG + stdB + stdBias, 0.0);
}
)";

TEST_F(OpenGLPrograms, UniformsFollowTheFormatsPropertyWord)
{
    using V = std::vector<float>;
    // units follows the order of the sampler names used in the loop below. Where they are set,
    // inverseTextureStep holds the size in pixels and textureStep its reciprocal.
    struct Row {
        const char* name;
        std::uint32_t properties;
        bool uses2020;
        int units[5];
        V inverseTextureStep, normalizedSize, textureStep, stdR, stdG, stdB, stdBias;
    };
    const V zero2 = {0, 0}, zero3 = {0, 0, 0};
    // The second row has the BT.709 bit but also uses2020, and the 2020 weights win (1.4746
    // instead of 1.5686485). Of the two RGB rows, property word 0 still gets 1920 x 1080 in
    // inverseTextureStep, while 0x80000 | 0x100 leaves even that at zero.
    const Row rows[] = {
        {"BT.709 video-range 4:2:0 frame", kYuv | kPlanarFrame | kBt709 | kVideoRange, false, {0, 1, 2, 0, 0}, zero2,
         zero2, zero2, V{1.1643835f, 0, 1.7927411f}, V{1.1643835f, -0.21324861f, -0.53290933f},
         V{1.1643835f, 2.1124017f, 0}, V{-0.0625f, -0.5f, -0.5f}},
        {"4:2:0 field, BT.2020 primaries over the 709 bits", kYuv | kPlanarField | kBt709, true, {0, 1, 2, 3, 4},
         V{1920, 1080}, zero2, zero2, V{1, 0, 1.4746f}, V{1, -0.16455314f, -0.57135314f}, V{1, 1.8814f, 0},
         V{0, -0.5f, -0.5f}},
        {"packed 4:2:2 BT.601 full range", kYuv | kPacked422, false, {0, 0, 0, 0, 0}, V{1920, 1080}, V{1, 1},
         V{1.0f / 1920, 1.0f / 1080}, V{1, 0, 1.3965235f}, V{1, -0.34279296f, -0.71134764f}, V{1, 1.7650781f, 0},
         V{0, -0.5f, -0.5f}},
        {"RGB", 0, false, {0, 0, 0, 0, 0}, V{1920, 1080}, zero2, zero2, zero3, zero3, zero3, zero3},
        {"RGB of the flag pattern", 0x80000 | 0x100, false, {0, 0, 0, 0, 0}, zero2, zero2, zero2, zero3, zero3,
         zero3, zero3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new program for each row, because linking sets uniforms to 0: nothing carries over
        // from the previous row, and a 0 read back can also mean that the uniform was left alone.
        OpenGLShader program;
        program.CreateFromSource(kAllUniforms);
        const GLuint p = program.GetProgram();
        glUseProgram(p);
        SetShaderUniforms({Format(row.properties), {0, 0, 1920, 1080}, row.uses2020}, gl.context, program);
        const char* units[] = {"videoTexture", "uTexture", "vTexture", "uAltFieldTexture", "vAltFieldTexture"};
        for (int i = 0; i < 5; ++i) {
            // A failed query writes nothing, so -100 would remain and match no expected unit.
            GLint v = -100;
            glGetUniformiv(p, glGetUniformLocation(p, units[i]), &v);
            EXPECT_EQ(v, row.units[i]) << units[i];
        }
        const auto read = [&](const char* name, int n) {
            V v(4, -100.0f);
            glGetUniformfv(p, glGetUniformLocation(p, name), v.data());
            v.resize(n);
            return v;
        };
        // These comparisons are exact, so the literals in rows must round to the very floats that
        // are set.
        EXPECT_EQ(read("inverseTextureStep", 2), row.inverseTextureStep);
        EXPECT_EQ(read("normalizedSize", 2), row.normalizedSize);
        // Checked against normalizedSize because the inverse of 1, 1 is itself and the other rows
        // expect 0 in both.
        EXPECT_EQ(read("inverseNormalizedSize", 2), row.normalizedSize);
        EXPECT_EQ(read("textureStep", 2), row.textureStep);
        EXPECT_EQ(read("stdR", 3), row.stdR);
        EXPECT_EQ(read("stdG", 3), row.stdG);
        EXPECT_EQ(read("stdB", 3), row.stdB);
        EXPECT_EQ(read("stdBias", 3), row.stdBias);
        glUseProgram(0);
    }
}

} // namespace
} // namespace VTL
