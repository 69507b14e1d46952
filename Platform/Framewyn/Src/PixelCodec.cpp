/*
 * Converts between a frame's stored pixel format and an Image of float RGBA. A table describes the
 * supported formats, and the entry Find returns steers both directions: DecodeImage and
 * EncodeImage walk the picture and branch on its kind. The Y'CbCr kinds share one struct for
 * matrix and range arithmetic, and ChromaRow gives both directions the same 4:2:0 row mapping.
 * Frames are reached through a PixelAccess that is already open; after encoding into a GPU frame
 * the caller still has to Commit.
 */
#include "PixelCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qivmediatypes/PixelFormat.h"

namespace FWY {
namespace {

using namespace qivmediatypes;

enum class Kind { RGB, YUV444, YUV422, YUV420 };
enum class Sample { U8, F16, F32 };

// One entry of the format table. The indices in order let formats that differ only in byte order
// share one code path; rec709 and fullRange matter to the Y'CbCr kinds only.
struct FormatInfo {
    PixelFormat format;
    Kind kind;
    Sample sample;
    // RGB: byte index of B, G, R, A within a pixel in samples (-1: no alpha, a padding X);
    // YUV444: index of V, U, Y, A; YUV422: index of the first luma, U and V in a pixel pair.
    int order[4];
    bool rec709;
    bool fullRange;
    bool fieldPicture; // 4:2:0 chroma rows alternate between the two fields
};

// The MPEG2 and MPEG4 variants get equal entries, so chroma siting has no effect on decoding or
// encoding. Planar formats leave order at zeros because their samples are addressed by plane.
constexpr FormatInfo kFormats[] = {
    {kPixelFormat_BGRA_4444_8u, Kind::RGB, Sample::U8, {0, 1, 2, 3}, false, true, false},
    {kPixelFormat_BGRX_4444_8u, Kind::RGB, Sample::U8, {0, 1, 2, -1}, false, true, false},
    {kPixelFormat_ARGB_4444_8u, Kind::RGB, Sample::U8, {3, 2, 1, 0}, false, true, false},
    {kPixelFormat_XRGB_4444_8u, Kind::RGB, Sample::U8, {3, 2, 1, -1}, false, true, false},
    {kPixelFormat_4444_16f, Kind::RGB, Sample::F16, {0, 1, 2, 3}, false, true, false},
    {kPixelFormat_4444_32f, Kind::RGB, Sample::F32, {0, 1, 2, 3}, false, true, false},
    {kPixelFormat_VUYA_4444_8u, Kind::YUV444, Sample::U8, {0, 1, 2, 3}, false, false, false},
    {kPixelFormat_VUYX_4444_8u, Kind::YUV444, Sample::U8, {0, 1, 2, -1}, false, false, false},
    {kPixelFormat_VUYA_4444_8u_709, Kind::YUV444, Sample::U8, {0, 1, 2, 3}, true, false, false},
    {kPixelFormat_VUYX_4444_8u_709, Kind::YUV444, Sample::U8, {0, 1, 2, -1}, true, false, false},
    {kPixelFormat_UYVY_422_8u, Kind::YUV422, Sample::U8, {1, 0, 2, 0}, false, false, false},
    {kPixelFormat_UYVY_422_8u_709, Kind::YUV422, Sample::U8, {1, 0, 2, 0}, true, false, false},
    {kPixelFormat_YUYV_422_8u, Kind::YUV422, Sample::U8, {0, 1, 3, 0}, false, false, false},
    {kPixelFormat_YUYV_422_8u_709, Kind::YUV422, Sample::U8, {0, 1, 3, 0}, true, false, false},
#define FWY_PLANAR(siting, picture, matrix, is709, isField)                                                   \
    {kPixelFormat_YUV_420_##siting##_##picture##_PICTURE_PLANAR_8u_##matrix, Kind::YUV420, Sample::U8, {}, is709, \
     false, isField},                                                                                          \
        {kPixelFormat_YUV_420_##siting##_##picture##_PICTURE_PLANAR_8u_##matrix##_FullRange, Kind::YUV420,        \
         Sample::U8, {}, is709, true, isField}
    FWY_PLANAR(MPEG2, FRAME, 601, false, false),
    FWY_PLANAR(MPEG2, FRAME, 709, true, false),
    FWY_PLANAR(MPEG2, FIELD, 601, false, true),
    FWY_PLANAR(MPEG2, FIELD, 709, true, true),
    FWY_PLANAR(MPEG4, FRAME, 601, false, false),
    FWY_PLANAR(MPEG4, FRAME, 709, true, false),
    FWY_PLANAR(MPEG4, FIELD, 601, false, true),
    FWY_PLANAR(MPEG4, FIELD, 709, true, true),
#undef FWY_PLANAR
};

const FormatInfo* Find(PixelFormat format)
{
    for (const FormatInfo& info : kFormats)
        if (info.format == format)
            return &info;
    return nullptr;
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
// Adding 0.5 before floor rounds to nearest: 0.5 gives 127.5 + 0.5 and is stored as 128. Clamping
// first keeps the result within a byte.
std::uint8_t ToByte(float v) { return static_cast<std::uint8_t>(std::floor(Clamp01(v) * 255.0f + 0.5f)); }

// Y'CbCr with the luma weights of the matrix; 8-bit studio or full range.
struct YCbCr {
    // Luma weights of red and blue; green gets what remains to 1, which is 0.7152 with the 709
    // pair.
    float kr, kb;
    bool full;

    explicit YCbCr(const FormatInfo& info)
        : kr(info.rec709 ? 0.2126f : 0.299f), kb(info.rec709 ? 0.0722f : 0.114f), full(info.fullRange)
    {
    }

    Pixel ToRGB(std::uint8_t y8, std::uint8_t u8, std::uint8_t v8, float alpha) const
    {
        // Studio range puts black at 16 and white at 235, so 235 gives 219 / 219 = 1.0. Chroma is
        // centred on 128 and spans 224 steps, or 255 in full range.
        const float y = full ? y8 / 255.0f : (y8 - 16.0f) / 219.0f;
        const float cb = (u8 - 128.0f) / (full ? 255.0f : 224.0f);
        const float cr = (v8 - 128.0f) / (full ? 255.0f : 224.0f);
        Pixel p;
        p.r = Clamp01(y + 2.0f * (1.0f - kr) * cr);
        p.b = Clamp01(y + 2.0f * (1.0f - kb) * cb);
        // Green is what remains of luma after red and blue. Those two are computed again without
        // the clamp, because clamped values would shift green whenever red or blue is out of
        // range.
        p.g = Clamp01((y - kr * (y + 2.0f * (1.0f - kr) * cr) - kb * (y + 2.0f * (1.0f - kb) * cb)) / (1.0f - kr - kb));
        p.a = alpha;
        return p;
    }
    float Luma(const Pixel& p) const { return kr * Clamp01(p.r) + (1.0f - kr - kb) * Clamp01(p.g) + kb * Clamp01(p.b); }
    // The divisor scales the difference to -0.5..0.5: pure blue has luma kb, so the result is (1 -
    // kb) / (2 * (1 - kb)) = 0.5.
    float Cb(const Pixel& p) const { return (Clamp01(p.b) - Luma(p)) / (2.0f * (1.0f - kb)); }
    float Cr(const Pixel& p) const { return (Clamp01(p.r) - Luma(p)) / (2.0f * (1.0f - kr)); }
    std::uint8_t QuantizeY(float y) const
    {
        // Pure red with the 0.299 weight gives 16 + 65.48 = 81.48 in studio range, stored as 81.
        // Luma works on clamped colours, so the result fits a byte.
        return static_cast<std::uint8_t>(std::floor((full ? y * 255.0f : 16.0f + y * 219.0f) + 0.5f));
    }
    std::uint8_t QuantizeC(float c) const
    {
        // In full range a chroma of 0.5 reaches 255.5, which would round to 256; the limit of 255
        // below keeps it within a byte.
        const float v = 128.0f + c * (full ? 255.0f : 224.0f);
        return static_cast<std::uint8_t>(std::floor(std::min(255.0f, std::max(0.0f, v)) + 0.5f));
    }
};

// The index counts samples, not bytes, and is scaled by the sample size. Float formats are
// returned as stored and may lie outside 0..1.
float ReadSample(const unsigned char* pixel, Sample sample, int index)
{
    switch (sample) {
        case Sample::U8: return pixel[index] / 255.0f;
        case Sample::F16: {
            _Float16 h;
            // Copying the bytes needs no alignment of the pixel pointer and respects the aliasing
            // rules.
            std::memcpy(&h, pixel + 2 * index, 2);
            return static_cast<float>(h);
        }
        case Sample::F32: {
            float f;
            std::memcpy(&f, pixel + 4 * index, 4);
            return f;
        }
    }
    return 0.0f;
}

// Only the 8-bit case clamps; the float formats can keep values below 0 and above 1.0.
void WriteSample(unsigned char* pixel, Sample sample, int index, float value)
{
    switch (sample) {
        case Sample::U8: pixel[index] = ToByte(value); break;
        case Sample::F16: {
            const _Float16 h = static_cast<_Float16>(value);
            std::memcpy(pixel + 2 * index, &h, 2);
            break;
        }
        case Sample::F32: std::memcpy(pixel + 4 * index, &value, 4); break;
    }
}

int SampleBytes(Sample sample) { return sample == Sample::U8 ? 1 : (sample == Sample::F16 ? 2 : 4); }

// The chroma-plane row that holds the chroma of picture row y.
int ChromaRow(const FormatInfo& info, int y, int chromaHeight)
{
    if (!info.fieldPicture)
        return std::min(y / 2, chromaHeight - 1);
    const int field = y & 1;
    // Each group of four picture rows uses two chroma rows, one per field: rows 4, 5, 6 and 7 map
    // to 2, 3, 2 and 3. Plain y / 2 would mix the fields.
    int row = (y >> 2) * 2 + field;
    // Stepping back by 2 stays in the same field: with 3 chroma rows, picture row 5 asks for row 3
    // and gets row 1. With a single chroma row, field 1 ends at -1, which the max below turns into
    // 0.
    while (row >= chromaHeight)
        row -= 2;
    return std::max(row, 0);
}

} // namespace

bool IsCodecFormat(PixelFormat format) { return Find(format) != nullptr; }

// False for RGB and unlisted formats, with description left as it was.
bool FindLumaChromaFormat(PixelFormat format, LumaChromaFormat& description)
{
    const FormatInfo* info = Find(format);
    if (!info || info->kind == Kind::RGB)
        return false;
    using Layout = LumaChromaFormat::Layout;
    switch (info->kind) {
        // The variants are told apart by their indices: a negative alpha index means VUYX, and U
        // at byte 0 means UYVY.
        case Kind::YUV444: description.layout = info->order[3] < 0 ? Layout::VUYX : Layout::VUYA; break;
        case Kind::YUV422: description.layout = info->order[1] == 0 ? Layout::UYVY : Layout::YUYV; break;
        default: description.layout = info->fieldPicture ? Layout::FieldPlanar420 : Layout::Planar420; break;
    }
    description.rec709 = info->rec709;
    description.fullRange = info->fullRange;
    return true;
}

// A GPU frame must have been opened with read, otherwise zeroed staging memory is decoded. For an
// unlisted format the image is left unchanged.
bool DecodeImage(const PixelAccess& access, Image& image)
{
    const FormatInfo* info = Find(access.Frame().GetPixelFormat());
    if (!info)
        return false;
    const int w = access.Frame().GetWidth();
    const int h = access.Frame().GetHeight();
    image = Image(w, h);
    const PlaneView& plane = access.Plane(0);
    const YCbCr yuv(*info);
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = plane.Row(y);
        for (int x = 0; x < w; ++x) {
            Pixel& p = image.At(x, y);
            switch (info->kind) {
                case Kind::RGB: {
                    const unsigned char* px = row + x * 4 * SampleBytes(info->sample);
                    p.b = ReadSample(px, info->sample, info->order[0]);
                    p.g = ReadSample(px, info->sample, info->order[1]);
                    p.r = ReadSample(px, info->sample, info->order[2]);
                    p.a = info->order[3] < 0 ? 1.0f : ReadSample(px, info->sample, info->order[3]);
                    break;
                }
                case Kind::YUV444: {
                    const unsigned char* px = row + x * 4;
                    p = yuv.ToRGB(px[info->order[2]], px[info->order[1]], px[info->order[0]],
                                  info->order[3] < 0 ? 1.0f : px[info->order[3]] / 255.0f);
                    break;
                }
                case Kind::YUV422: {
                    const unsigned char* pair = row + (x / 2) * 4;
                    // In YUYV, x = 3 uses the pair at byte 4: luma at 4 + 0 + 2 = 6, U at 5 and V
                    // at 7. Both pixels of a pair get the same chroma, without interpolation.
                    p = yuv.ToRGB(pair[info->order[0] + (x & 1) * 2], pair[info->order[1]], pair[info->order[2]], 1.0f);
                    break;
                }
                case Kind::YUV420: {
                    const PlaneView& u = access.Plane(1);
                    const PlaneView& v = access.Plane(2);
                    // The row depends on the field structure, while the column is plain x / 2
                    // because interlacing affects rows only.
                    const int cy = ChromaRow(*info, y, u.height);
                    p = yuv.ToRGB(row[x], u.Row(cy)[x / 2], v.Row(cy)[x / 2], 1.0f);
                    break;
                }
            }
        }
    }
    return true;
}

bool EncodeImage(const Image& image, PixelAccess& access)
{
    const FormatInfo* info = Find(access.Frame().GetPixelFormat());
    // Nothing is scaled here; a size mismatch fails before the first byte is written.
    if (!info || image.width != access.Frame().GetWidth() || image.height != access.Frame().GetHeight())
        return false;
    const int w = image.width;
    const int h = image.height;
    const PlaneView& plane = access.Plane(0);
    const YCbCr yuv(*info);
    for (int y = 0; y < h; ++y) {
        unsigned char* row = plane.Row(y);
        for (int x = 0; x < w; ++x) {
            const Pixel& p = image.At(x, y);
            switch (info->kind) {
                case Kind::RGB: {
                    unsigned char* px = row + x * 4 * SampleBytes(info->sample);
                    WriteSample(px, info->sample, info->order[0], p.b);
                    WriteSample(px, info->sample, info->order[1], p.g);
                    WriteSample(px, info->sample, info->order[2], p.r);
                    if (info->order[3] >= 0)
                        WriteSample(px, info->sample, info->order[3], p.a);
                    else
                        WriteSample(px, info->sample, 3, 1.0f);
                    break;
                }
                case Kind::YUV444: {
                    unsigned char* px = row + x * 4;
                    px[info->order[2]] = yuv.QuantizeY(yuv.Luma(p));
                    px[info->order[1]] = yuv.QuantizeC(yuv.Cb(p));
                    px[info->order[0]] = yuv.QuantizeC(yuv.Cr(p));
                    px[3] = info->order[3] < 0 ? 255 : ToByte(p.a);
                    break;
                }
                case Kind::YUV422: {
                    unsigned char* pair = row + (x / 2) * 4;
                    pair[info->order[0] + (x & 1) * 2] = yuv.QuantizeY(yuv.Luma(p));
                    // The even pixel has already written the chroma of this pair.
                    if (x & 1)
                        break;
                    // A pair's chroma is the mean of its two pixels (one at an odd right edge).
                    const Pixel& q = x + 1 < w ? image.At(x + 1, y) : p;
                    pair[info->order[1]] = yuv.QuantizeC((yuv.Cb(p) + yuv.Cb(q)) / 2.0f);
                    pair[info->order[2]] = yuv.QuantizeC((yuv.Cr(p) + yuv.Cr(q)) / 2.0f);
                    // At an odd width the last pair's second luma lies outside the picture;
                    // repeating the first leaves no stale byte there.
                    if (x + 1 >= w)
                        pair[info->order[0] + 2] = pair[info->order[0]];
                    break;
                }
                case Kind::YUV420: row[x] = yuv.QuantizeY(yuv.Luma(p)); break;
            }
        }
    }
    if (info->kind == Kind::YUV420) {
        // Each chroma sample is the mean of the picture pixels whose chroma row and column it is.
        const PlaneView& u = access.Plane(1);
        const PlaneView& v = access.Plane(2);
        // Sums are gathered in float and divided once at the end, so rounding happens only when
        // the byte is stored. Both chroma planes are taken to have the size of u.
        std::vector<float> cb(static_cast<std::size_t>(u.width) * u.height), cr(cb.size());
        std::vector<int> count(cb.size());
        for (int y = 0; y < h; ++y) {
            const int cy = ChromaRow(*info, y, u.height);
            for (int x = 0; x < w; ++x) {
                // In a frame picture rows 0 and 1 add to chroma row 0, in a field picture rows 0
                // and 2 when the plane has both fields. At an odd width the last column gets one
                // pixel per row, which count accounts for.
                const std::size_t i = static_cast<std::size_t>(cy) * u.width + x / 2;
                cb[i] += yuv.Cb(image.At(x, y));
                cr[i] += yuv.Cr(image.At(x, y));
                ++count[i];
            }
        }
        for (int cy = 0; cy < u.height; ++cy)
            for (int cx = 0; cx < u.width; ++cx) {
                const std::size_t i = static_cast<std::size_t>(cy) * u.width + cx;
                // A sample that no pixel fell on divides 0 by 1 and is stored as the neutral 128.
                const int n = std::max(count[i], 1);
                u.Row(cy)[cx] = yuv.QuantizeC(cb[i] / n);
                v.Row(cy)[cx] = yuv.QuantizeC(cr[i] / n);
            }
    }
    return true;
}

} // namespace FWY
