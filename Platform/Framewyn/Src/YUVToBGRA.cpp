#include "YUVToBGRA.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

#include "PixelCodec.h"
#include "libyuv/convert_argb.h"
#include "libyuv/planar_functions.h"

namespace FWY {
namespace {

using qivcore::geom::RectT;
using qivmediatypes::PixelFormat;
using Layout = LumaChromaFormat::Layout;

// Rows per call on the packed routes, whose samples are split into planes first: a strip's
// planes stay in the cache between the two steps.
constexpr int kStripRows = 16;

// A picture of more pixels than one band is split into bands converted side by side; a few,
// since each band's thread costs its start.
constexpr long long kBandPixels = 512 * 1024;
constexpr int kMaxBands = 4;

// libyuv's "ARGB" is B, G, R, A in memory: the drawing formats' byte order.
bool IsDrawingFormat(PixelFormat format)
{
    return format == qivmediatypes::kPixelFormat_BGRA_4444_8u || format == qivmediatypes::kPixelFormat_BGRX_4444_8u;
}

const libyuv::YuvConstants* MatrixOf(const LumaChromaFormat& format)
{
    if (format.rec709)
        return format.fullRange ? &libyuv::kYuvF709Constants : &libyuv::kYuvH709Constants;
    return format.fullRange ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
}

int Pitch(const PlaneView& plane) { return static_cast<int>(plane.pitch); }

// Where the converted rows go: the first one, and the bytes from one to the next.
struct Destination {
    unsigned char* first;
    int step;
};

// The rows of a 4:2:0 picture that take their chroma from one set of chroma rows: the whole of a
// frame picture, or one field of a field picture. Its row k is luma row lumaRow + k * step and
// takes chroma row chromaRow + (k / 2) * step; the last of its chromaRows stands in for those
// past the end (a field picture of an odd chroma height has one fewer for its second field).
struct Planar420Run {
    const PlaneView* y;
    const PlaneView* u;
    const PlaneView* v;
    int lumaRow;
    int chromaRow;
    int step;
    int chromaRows;
};

// Run rows [first, end), picture columns [left, left + width).
void ConvertPlanar420(const Planar420Run& run, int first, int end, int left, int width, Destination to,
                      const libyuv::YuvConstants* matrix)
{
    const int lumaStep = Pitch(*run.y) * run.step;
    const int uStep = Pitch(*run.u) * run.step;
    const int vStep = Pitch(*run.v) * run.step;
    // An odd left column shares its chroma sample with the column before it, so it goes alone.
    const int single = left & 1;
    for (int part = single ? 0 : 1; part < 2; ++part) {
        const int x = part == 0 ? left : left + single;
        const int w = part == 0 ? 1 : width - single;
        if (w <= 0)
            continue;
        auto luma = [&](int k) { return run.y->Row(run.lumaRow + k * run.step) + x; };
        auto chroma = [&](const PlaneView& plane, int k) {
            return plane.Row(run.chromaRow + std::min(k / 2, run.chromaRows - 1) * run.step) + x / 2;
        };
        unsigned char* out = to.first + (x - left) * 4;
        auto rows = [&](int k) { return out + (k - first) * to.step; };
        // With a chroma step of 0, the 4:2:2 converter gives every row the same chroma row.
        auto oneChromaRow = [&](int from, int count) {
            libyuv::I422ToARGBMatrix(luma(from), lumaStep, chroma(*run.u, from), 0, chroma(*run.v, from), 0, rows(from),
                                     to.step, matrix, w, count);
        };
        int k = first;
        if ((k & 1) && k < end) {
            // The second row of a chroma pair.
            oneChromaRow(k, 1);
            ++k;
        }
        const int paired = std::min(end, run.chromaRows * 2);
        if (k < paired) {
            libyuv::I420ToARGBMatrix(luma(k), lumaStep, chroma(*run.u, k), uStep, chroma(*run.v, k), vStep, rows(k),
                                     to.step, matrix, w, paired - k);
            k = paired;
        }
        if (k < end)
            oneChromaRow(k, end - k);
    }
}

// Picture rows [first, end) of a UYVY or YUYV frame, columns [left, left + width).
void ConvertPacked422(const PlaneView& plane, const LumaChromaFormat& format, int first, int end, int left, int width,
                      Destination to)
{
    const bool uyvy = format.layout == Layout::UYVY;
    unsigned char* const source = plane.Row(first) + (left / 2) * 4;
    // libyuv's packed converters know BT.601 video range only; whole pairs only.
    if (!format.rec709 && !format.fullRange && !(left & 1)) {
        if (uyvy)
            libyuv::UYVYToARGB(source, Pitch(plane), to.first, to.step, width, end - first);
        else
            libyuv::YUY2ToARGB(source, Pitch(plane), to.first, to.step, width, end - first);
        return;
    }
    const libyuv::YuvConstants* matrix = MatrixOf(format);
    const int pairs = (left + width - 1) / 2 - left / 2 + 1;
    std::vector<unsigned char> scratch(static_cast<std::size_t>(kStripRows) * pairs * 4);
    unsigned char* const y = scratch.data();
    unsigned char* const u = y + kStripRows * pairs * 2;
    unsigned char* const v = u + kStripRows * pairs;
    const int single = left & 1;
    for (int row = first; row < end; row += kStripRows) {
        const int rows = std::min(kStripRows, end - row);
        const unsigned char* strip = source + (row - first) * plane.pitch;
        unsigned char* out = to.first + (row - first) * to.step;
        if (uyvy)
            libyuv::UYVYToI422(strip, Pitch(plane), y, pairs * 2, u, pairs, v, pairs, pairs * 2, rows);
        else
            libyuv::YUY2ToI422(strip, Pitch(plane), y, pairs * 2, u, pairs, v, pairs, pairs * 2, rows);
        // An odd left column is the second pixel of its pair.
        if (single)
            libyuv::I422ToARGBMatrix(y + 1, pairs * 2, u, pairs, v, pairs, out, to.step, matrix, 1, rows);
        if (width > single)
            libyuv::I422ToARGBMatrix(y + 2 * single, pairs * 2, u + single, pairs, v + single, pairs, out + 4 * single,
                                     to.step, matrix, width - single, rows);
    }
}

// Picture rows [first, end) of a VUYA or VUYX frame, columns [left, left + width).
void ConvertPacked444(const PlaneView& plane, const LumaChromaFormat& format, bool keepAlpha, int first, int end,
                      int left, int width, Destination to)
{
    const libyuv::YuvConstants* matrix = MatrixOf(format);
    std::vector<unsigned char> scratch(static_cast<std::size_t>(kStripRows) * width * 4);
    unsigned char* const y = scratch.data();
    unsigned char* const u = y + kStripRows * width;
    unsigned char* const v = u + kStripRows * width;
    unsigned char* const a = v + kStripRows * width;
    for (int row = first; row < end; row += kStripRows) {
        const int rows = std::min(kStripRows, end - row);
        unsigned char* out = to.first + (row - first) * to.step;
        // V, U, Y, A are the bytes libyuv calls B, G, R, A.
        libyuv::SplitARGBPlane(plane.Row(row) + left * 4, Pitch(plane), y, width, u, width, v, width,
                               keepAlpha ? a : nullptr, width, width, rows);
        libyuv::I444ToARGBMatrix(y, width, u, width, v, width, out, to.step, matrix, width, rows);
        if (keepAlpha)
            libyuv::ARGBCopyYToAlpha(a, width, out, to.step, width, rows);
    }
}

void ConvertRows(const PixelAccess& from, const LumaChromaFormat& format, const RectT<int>& fromRect,
                 const PixelAccess& to, const RectT<int>& toRect)
{
    const PlaneView& out = to.Plane(0);
    const int top = fromRect.top;
    const int end = fromRect.top + fromRect.height;
    const int left = fromRect.left;
    const int width = fromRect.width;
    auto target = [&](int row) { return out.Row(toRect.top + row - top) + toRect.left * 4; };
    switch (format.layout) {
        case Layout::Planar420: {
            const Planar420Run run{&from.Plane(0), &from.Plane(1), &from.Plane(2), 0, 0, 1, from.Plane(1).height};
            ConvertPlanar420(run, top, end, left, width, {target(top), Pitch(out)}, MatrixOf(format));
            break;
        }
        case Layout::FieldPlanar420:
            // Each field is a 4:2:0 picture of its own in every other luma and chroma row.
            for (int field = 0; field < 2; ++field) {
                const int firstRow = (top & 1) == field ? top : top + 1;
                if (firstRow >= end)
                    continue;
                const int chromaRows = (from.Plane(1).height - field + 1) / 2;
                // A field without chroma rows of its own (a picture of two rows) takes the first one.
                const Planar420Run run{&from.Plane(0), &from.Plane(1),         &from.Plane(2), field,
                                       chromaRows > 0 ? field : 0, 2, std::max(chromaRows, 1)};
                const int k = firstRow / 2;
                ConvertPlanar420(run, k, k + (end - firstRow + 1) / 2, left, width, {target(firstRow), 2 * Pitch(out)},
                                 MatrixOf(format));
            }
            break;
        case Layout::UYVY:
        case Layout::YUYV: ConvertPacked422(from.Plane(0), format, top, end, left, width, {target(top), Pitch(out)}); break;
        case Layout::VUYA:
        case Layout::VUYX:
            ConvertPacked444(from.Plane(0), format,
                             format.layout == Layout::VUYA &&
                                 to.Frame().GetPixelFormat() == qivmediatypes::kPixelFormat_BGRA_4444_8u,
                             top, end, left, width, {target(top), Pitch(out)});
            break;
    }
}

} // namespace

bool IsYUVToBGRAConversion(PixelFormat from, PixelFormat to)
{
    LumaChromaFormat format;
    return IsDrawingFormat(to) && FindLumaChromaFormat(from, format);
}

void ConvertYUVToBGRA(const PixelAccess& from, const RectT<int>& fromRect, const PixelAccess& to,
                      const RectT<int>& toRect)
{
    LumaChromaFormat format;
    if (!FindLumaChromaFormat(from.Frame().GetPixelFormat(), format))
        return;
    // Large pictures go in bands of rows, one per thread. Bands begin four rows apart: from an
    // even top, each begins at a chroma pair of either field.
    const long long pixels = static_cast<long long>(fromRect.width) * fromRect.height;
    const int hardware = static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
    const int bands = static_cast<int>(std::min<long long>({kMaxBands, hardware, pixels / kBandPixels + 1}));
    const int bandRows = std::max((fromRect.height / bands + 3) / 4 * 4, 4);
    std::vector<std::thread> threads;
    int row = bandRows;
    auto band = [&](int first, int rows) {
        ConvertRows(from, format, {fromRect.left, fromRect.top + first, fromRect.width, rows}, to,
                    {toRect.left, toRect.top + first, toRect.width, rows});
    };
    for (; bands > 1 && row < fromRect.height; row += bandRows) {
        const int rows = std::min(bandRows, fromRect.height - row);
        try {
            threads.emplace_back(band, row, rows);
        } catch (const std::exception&) {
            band(row, rows); // no thread to be had: the caller's thread does it
        }
    }
    band(0, std::min(bandRows, fromRect.height));
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace FWY
