/*
 * Counts initialisations, translates media-types pixel formats into the renderer's own, and lays
 * out and deinterlaces pictures. PKR_Deinterlace treats a picture as planes, each with a top row,
 * a pitch and a used row length, and DeinterlacePlane rebuilds the rows of the field that is not
 * kept. A packed picture is one plane with the caller's pitch; a planar one gets its planes and
 * pitches from PKR_GetPlanarBuffers. The mutex guards only the count, as the pixel functions
 * change no shared state.
 */
#include "Pictrel/Pictrel.h"
#include "Pictrel/TestControls.h"

#include "qivcore/TestControls.h"
#include "qivmediatypes/PixelFormat.h"

#include <cstring>
#include <mutex>

namespace {

std::mutex g_mutex;
int g_initializeCount = 0;

constexpr int kPlaneRowAlignment = 64;
constexpr int kFailed = -1;

// Rounds a non-negative value up to a multiple of alignment: 100 with 64 gives 163 / 64 * 64 =
// 128, and 128 stays 128.
int AlignUp(int value, int alignment) { return (value + alignment - 1) / alignment * alignment; }

bool IsPlanar(PKR_PixelFormat format)
{
    return format == PKR_PixelFormat_YUV420_Planar_8u || format == PKR_PixelFormat_YUV420_FieldPlanar_8u;
}

// Bytes of one packed pixel and of one of its samples; 0 for a format that is not packed.
int PixelBytes(PKR_PixelFormat format)
{
    switch (format) {
        // Two bytes is an average: a pair of 4:2:2 pixels shares its chroma within four bytes.
        case PKR_PixelFormat_UYVY_8u:
        case PKR_PixelFormat_YUYV_8u: return 2;
        case PKR_PixelFormat_BGRA_16f: return 8;
        case PKR_PixelFormat_BGRA_32f: return 16;
        case PKR_PixelFormat_Invalid:
        case PKR_PixelFormat_YUV420_Planar_8u:
        case PKR_PixelFormat_YUV420_FieldPlanar_8u: return 0;
        // Four samples of 8 bits. A format added to the enum also lands here unless it gets its
        // own case.
        default: return 4;
    }
}

template <typename T>
void MeanSamples(const unsigned char* a, const unsigned char* b, unsigned char* out, int bytes)
{
    for (int i = 0; i + int(sizeof(T)) <= bytes; i += int(sizeof(T))) {
        T x, y;
        // memcpy puts no alignment demand on the rows. Both samples are read before the result is
        // written, which is what lets out be one of the inputs.
        std::memcpy(&x, a + i, sizeof(T));
        std::memcpy(&y, b + i, sizeof(T));
        // The sum is formed in float, so two large half-floats do not overflow: 60000 + 60000
        // exceeds the half-float maximum of 65504, but the mean fits.
        const T m = static_cast<T>((static_cast<float>(x) + static_cast<float>(y)) * 0.5f);
        std::memcpy(out + i, &m, sizeof(T));
    }
}

// The mean of two rows, sample by sample, into out (which may be either row).
void MeanRow(const unsigned char* a, const unsigned char* b, unsigned char* out, int bytes, PKR_PixelFormat format)
{
    // Floating-point samples must be averaged as numbers, not byte by byte. In the 8-bit formats
    // each byte is a sample and halves round up: 10 and 13 give 24 / 2 = 12.
    if (format == PKR_PixelFormat_BGRA_32f)
        MeanSamples<float>(a, b, out, bytes);
    else if (format == PKR_PixelFormat_BGRA_16f)
        MeanSamples<_Float16>(a, b, out, bytes);
    else
        for (int i = 0; i < bytes; ++i)
            out[i] = static_cast<unsigned char>((a[i] + b[i] + 1) / 2);
}

// One plane of rows of rowBytes bytes (the used part of each row) and the given pitch.
void DeinterlacePlane(unsigned char* top, std::ptrdiff_t pitch, int usedBytes, int rows, int keptField,
                      PKR_PixelFormat format)
{
    // Starts at the first row of the field that is not kept: row 1 when keptField is 0, row 0 when
    // it is 1. The rows next to it belong to the kept field and are not written, so working in
    // place never averages rebuilt rows. With four rows and keptField 0, row 1 becomes the mean of
    // rows 0 and 2, and row 3 copies row 2.
    for (int y = 1 - keptField; y < rows; y += 2) {
        unsigned char* row = top + y * pitch;
        const bool hasAbove = y > 0, hasBelow = y + 1 < rows;
        // A single row with keptField 1 has no neighbour on either side and stays as it is.
        if (hasAbove && hasBelow)
            MeanRow(row - pitch, row + pitch, row, usedBytes, format);
        else if (hasAbove || hasBelow)
            std::memcpy(row, hasAbove ? row - pitch : row + pitch, static_cast<std::size_t>(usedBytes));
    }
}

} // namespace

extern "C" int PKR_Initialize(void)
{
    qivcore::testing::RecordLifecycleCall("PKR_Initialize");
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_initializeCount;
    return 0;
}

extern "C" void PKR_Terminate(void)
{
    qivcore::testing::RecordLifecycleCall("PKR_Terminate");
    std::lock_guard<std::mutex> lock(g_mutex);
    // A surplus call is ignored, so the next PKR_Initialize still brings the count to 1.
    if (g_initializeCount > 0)
        --g_initializeCount;
}

extern "C" PKR_PixelFormat PKR_QIVPixelFormatToPKRPixelFormat(uint64_t pixelFormat)
{
    using namespace qivmediatypes;
    struct Entry {
        PixelFormat from;
        PKR_PixelFormat to;
    };
// Expands to the four table entries of one siting and picture type: 601 and 709, each with and
// without full range.
#define PKR_PLANAR(siting, picture, to)                                                                      \
    {kPixelFormat_YUV_420_##siting##_##picture##_PICTURE_PLANAR_8u_601, to},                                   \
        {kPixelFormat_YUV_420_##siting##_##picture##_PICTURE_PLANAR_8u_601_FullRange, to},                     \
        {kPixelFormat_YUV_420_##siting##_##picture##_PICTURE_PLANAR_8u_709, to},                               \
    {                                                                                                          \
        kPixelFormat_YUV_420_##siting##_##picture##_PICTURE_PLANAR_8u_709_FullRange, to                        \
    }
    static const Entry kTable[] = {
        {kPixelFormat_BGRA_4444_8u, PKR_PixelFormat_BGRA_8u},
        {kPixelFormat_BGRX_4444_8u, PKR_PixelFormat_BGRX_8u},
        {kPixelFormat_ARGB_4444_8u, PKR_PixelFormat_ARGB_8u},
        {kPixelFormat_XRGB_4444_8u, PKR_PixelFormat_XRGB_8u},
        {kPixelFormat_VUYA_4444_8u, PKR_PixelFormat_VUYA_8u},
        {kPixelFormat_VUYA_4444_8u_709, PKR_PixelFormat_VUYA_8u},
        {kPixelFormat_VUYX_4444_8u, PKR_PixelFormat_VUYX_8u},
        {kPixelFormat_VUYX_4444_8u_709, PKR_PixelFormat_VUYX_8u},
        {kPixelFormat_UYVY_422_8u, PKR_PixelFormat_UYVY_8u},
        {kPixelFormat_UYVY_422_8u_709, PKR_PixelFormat_UYVY_8u},
        {kPixelFormat_YUYV_422_8u, PKR_PixelFormat_YUYV_8u},
        {kPixelFormat_YUYV_422_8u_709, PKR_PixelFormat_YUYV_8u},
        {kPixelFormat_4444_16f, PKR_PixelFormat_BGRA_16f},
        {kPixelFormat_4444_32f, PKR_PixelFormat_BGRA_32f},
        PKR_PLANAR(MPEG2, FRAME, PKR_PixelFormat_YUV420_Planar_8u),
        PKR_PLANAR(MPEG4, FRAME, PKR_PixelFormat_YUV420_Planar_8u),
        PKR_PLANAR(MPEG2, FIELD, PKR_PixelFormat_YUV420_FieldPlanar_8u),
        PKR_PLANAR(MPEG4, FIELD, PKR_PixelFormat_YUV420_FieldPlanar_8u),
    };
#undef PKR_PLANAR
    for (const Entry& entry : kTable)
        if (entry.from == pixelFormat)
            return entry.to;
    return PKR_PixelFormat_Invalid;
}

extern "C" int PKR_GetPlanarBuffers(void* data, PKR_PixelFormat format, int width, int height, void* planes[3],
                                    int32_t rowBytes[3])
{
    if (!data || !planes || !rowBytes || !IsPlanar(format) || width <= 0 || height <= 0)
        return kFailed;
    // Odd sizes round up, so the last column and row keep their chroma. A 100 x 50 picture gets
    // pitches of 128 and 64 and 25 chroma rows, with planes at offsets 0, 6400 and 8000; data must
    // hold 9600 bytes.
    const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
    rowBytes[0] = AlignUp(width, kPlaneRowAlignment);
    rowBytes[1] = rowBytes[2] = AlignUp(chromaWidth, kPlaneRowAlignment);
    auto* base = static_cast<unsigned char*>(data);
    planes[0] = base;
    planes[1] = base + static_cast<std::size_t>(rowBytes[0]) * height;
    planes[2] = static_cast<unsigned char*>(planes[1]) + static_cast<std::size_t>(rowBytes[1]) * chromaHeight;
    return 0;
}

extern "C" int PKR_Deinterlace(void* data, int32_t rowBytes, PKR_PixelFormat format, int width, int height,
                               PKR_DeinterlaceField field, int)
{
    if (!data || width <= 0 || height <= 0 ||
        (field != PKR_DeinterlaceField_Upper && field != PKR_DeinterlaceField_Lower))
        return kFailed;
    const int kept = field == PKR_DeinterlaceField_Upper ? 0 : 1;
    if (IsPlanar(format)) {
        void* planes[3];
        int32_t pitches[3];
        // The planes use the pitches computed here; the rowBytes argument matters only for packed
        // pictures.
        if (PKR_GetPlanarBuffers(data, format, width, height, planes, pitches) < 0)
            return kFailed;
        DeinterlacePlane(static_cast<unsigned char*>(planes[0]), pitches[0], width, height, kept, format);
        if (format == PKR_PixelFormat_YUV420_FieldPlanar_8u) {
            const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
            // Chroma rows are numbered within their own plane, so the same kept value picks chroma
            // rows 0, 2, 4 or 1, 3, 5.
            DeinterlacePlane(static_cast<unsigned char*>(planes[1]), pitches[1], chromaWidth, chromaHeight, kept, format);
            DeinterlacePlane(static_cast<unsigned char*>(planes[2]), pitches[2], chromaWidth, chromaHeight, kept, format);
        }
        return 0;
    }
    const int bytes = PixelBytes(format);
    // 4:2:2 rows are stored in whole four-byte pairs, so a width of 5 uses 12 bytes, not 10.
    const int used = format == PKR_PixelFormat_UYVY_8u || format == PKR_PixelFormat_YUYV_8u ? (width + 1) / 2 * 4
                                                                                            : width * bytes;
    // The sign of the pitch only tells the row direction, so its magnitude is compared. A pitch
    // shorter than the used bytes would make rows overlap.
    if (bytes == 0 || (rowBytes >= 0 ? rowBytes : -rowBytes) < used)
        return kFailed;
    DeinterlacePlane(static_cast<unsigned char*>(data), rowBytes, used, height, kept, format);
    return 0;
}

namespace Pictrel {
namespace testing {

bool IsInitialized()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // After two PKR_Initialize calls and one PKR_Terminate this is still true.
    return g_initializeCount > 0;
}

} // namespace testing
} // namespace Pictrel
