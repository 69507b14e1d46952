/*
 * Transforms decoded float images in memory, between the decoding and encoding done by the pixel
 * codec. Colour conversion takes each pixel through linear light and one combined 3x3 matrix.
 * Resample does all the scaling; ResampleFields splits a picture into its two fields, scales each
 * with it and weaves the rows together again. No step caps colours at 1.0, so brighter values pass
 * on to the encoder.
 */
#include "ImageOps.h"

#include <algorithm>
#include <cmath>

namespace FWY {
namespace {

using qivmediatypes::color::Chromaticity;
using qivmediatypes::color::ColorSpace;
using qivmediatypes::color::TransferFunction;

struct Matrix {
    double m[3][3];
};

Matrix Multiply(const Matrix& a, const Matrix& b)
{
    Matrix r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// Adjugate divided by the determinant. The determinant must not be zero, which for primaries means
// that the three points do not lie on one line.
Matrix Invert(const Matrix& a)
{
    const auto& m = a.m;
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Matrix r{};
    r.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    r.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r.m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    r.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    r.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return r;
}

// Linear RGB of the colour space to CIE XYZ.
Matrix RGBToXYZ(const ColorSpace& cs)
{
    const Chromaticity p[3] = {cs.GetRed(), cs.GetGreen(), cs.GetBlue()};
    Matrix primaries{};
    for (int c = 0; c < 3; ++c) {
        // Each column is the XYZ of one primary with Y set to 1, so its y must not be zero.
        primaries.m[0][c] = p[c].x / p[c].y;
        primaries.m[1][c] = 1.0;
        primaries.m[2][c] = (1.0 - p[c].x - p[c].y) / p[c].y;
    }
    const Chromaticity w = cs.GetWhite();
    const double white[3] = {w.x / w.y, 1.0, (1.0 - w.x - w.y) / w.y};
    const Matrix inverse = Invert(primaries);
    Matrix r = primaries;
    for (int c = 0; c < 3; ++c) {
        // s is the luminance share of this primary, chosen so that RGB (1, 1, 1) lands on the
        // white point with Y = 1.
        const double s = inverse.m[c][0] * white[0] + inverse.m[c][1] * white[1] + inverse.m[c][2] * white[2];
        for (int row = 0; row < 3; ++row)
            r.m[row][c] = primaries.m[row][c] * s;
    }
    return r;
}

// Signal to linear light, 1.0 being the reference white (100 cd/m2 for PQ).
double ToLinear(double v, const ColorSpace& cs)
{
    switch (cs.GetTransferFunction()) {
        case TransferFunction::Gamma: return v <= 0 ? 0 : std::pow(v, cs.GetGamma());
        case TransferFunction::SRGB: return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        case TransferFunction::PQ: {
            // PQ reaches 10000 cd/m2, hence the factor 100 below: a signal of 1.0 gives 1 inside
            // the power and 100.0 as the result.
            const double p = std::pow(std::max(v, 0.0), 1.0 / 78.84375);
            return 100.0 * std::pow(std::max(p - 0.8359375, 0.0) / (18.8515625 - 18.6875 * p), 1.0 / 0.1593017578125);
        }
        case TransferFunction::HLG: {
            const double a = 0.17883277, b = 0.28466892, c = 0.55991073;
            // The branches meet at 0.5, where both give 1/12, the point at which FromLinear
            // switches back.
            return v <= 0.5 ? v * v / 3.0 : (std::exp((v - c) / a) + b) / 12.0;
        }
        default: return v;
    }
}

// Inverse of ToLinear, branch for branch. The matrix can produce negative light for colours
// outside the target gamut: gamma, PQ and HLG floor it at 0, while sRGB keeps it on its linear
// segment.
double FromLinear(double v, const ColorSpace& cs)
{
    switch (cs.GetTransferFunction()) {
        case TransferFunction::Gamma: return v <= 0 ? 0 : std::pow(v, 1.0 / cs.GetGamma());
        case TransferFunction::SRGB: return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
        case TransferFunction::PQ: {
            const double y = std::pow(std::max(v / 100.0, 0.0), 0.1593017578125);
            return std::pow((0.8359375 + 18.8515625 * y) / (1.0 + 18.6875 * y), 78.84375);
        }
        case TransferFunction::HLG: {
            const double a = 0.17883277, b = 0.28466892, c = 0.55991073;
            v = std::max(v, 0.0);
            return v <= 1.0 / 12.0 ? std::sqrt(3.0 * v) : a * std::log(12.0 * v - b) + c;
        }
        default: return v;
    }
}

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

Pixel Mix(const Pixel& p, const Pixel& q, float t)
{
    return {Lerp(p.r, q.r, t), Lerp(p.g, q.g, t), Lerp(p.b, q.b, t), Lerp(p.a, q.a, t)};
}

} // namespace

bool NeedsColorConversion(const ColorSpace& from, const ColorSpace& to)
{
    return from.IsKnown() && to.IsKnown() && from != to;
}

void ConvertColorSpace(Image& image, const ColorSpace& from, const ColorSpace& to)
{
    if (!NeedsColorConversion(from, to))
        return;
    // Read from the right: linear RGB of from to XYZ, then XYZ to linear RGB of to. It is the same
    // for all pixels, so it is built once.
    const Matrix m = Multiply(Invert(RGBToXYZ(to)), RGBToXYZ(from));
    for (Pixel& p : image.pixels) {
        const double in[3] = {ToLinear(p.r, from), ToLinear(p.g, from), ToLinear(p.b, from)};
        double out[3];
        for (int row = 0; row < 3; ++row)
            out[row] = FromLinear(m.m[row][0] * in[0] + m.m[row][1] * in[1] + m.m[row][2] * in[2], to);
        p.r = static_cast<float>(out[0]);
        p.g = static_cast<float>(out[1]);
        p.b = static_cast<float>(out[2]);
    }
}

Image Resample(const Image& image, const qivcore::geom::RectT<int>& rect, int width, int height)
{
    Image out(width, height);
    if (rect.width <= 0 || rect.height <= 0)
        return out;
    const double sx = double(rect.width) / width;
    const double sy = double(rect.height) / height;
    const int lastX = rect.left + rect.width - 1;
    const int lastY = rect.top + rect.height - 1;
    for (int y = 0; y < height; ++y) {
        // The half-pixel shifts align pixel centres. Shrinking 4 rows to 2 gives sy = 2, so row 0
        // samples at 0.5, halfway between rows 0 and 1. With equal sizes the position is a whole
        // number and ty is 0. The clamp keeps edge rows inside rect.
        const double fy = std::clamp(rect.top + (y + 0.5) * sy - 0.5, double(rect.top), double(lastY));
        const int y0 = static_cast<int>(fy);
        const int y1 = std::min(y0 + 1, lastY);
        const float ty = static_cast<float>(fy - y0);
        for (int x = 0; x < width; ++x) {
            const double fx = std::clamp(rect.left + (x + 0.5) * sx - 0.5, double(rect.left), double(lastX));
            const int x0 = static_cast<int>(fx);
            const int x1 = std::min(x0 + 1, lastX);
            const float tx = static_cast<float>(fx - x0);
            // Two neighbours per axis are read, so reducing by more than 2:1 skips source pixels.
            out.At(x, y) = Mix(Mix(image.At(x0, y0), image.At(x1, y0), tx), Mix(image.At(x0, y1), image.At(x1, y1), tx),
                               ty);
        }
    }
    return out;
}

Image ExtractField(const Image& image, int field)
{
    // Five rows give 3 for field 0 and 2 for field 1. A one-row image has no field 1; the result
    // still gets one row, which the clamp below fills from row 0.
    const int rows = (image.height - field + 1) / 2;
    Image out(image.width, std::max(rows, 1));
    for (int y = 0; y < out.height; ++y) {
        const int from = std::min(2 * y + field, image.height - 1);
        std::copy_n(&image.At(0, from), image.width, &out.At(0, y));
    }
    return out;
}

void Deinterlace(Image& image, int keptField)
{
    // Rows of the other field are written and kept rows are read, so this works in place. With 4
    // rows and keptField 0, row 1 becomes the mean of rows 0 and 2, and row 3, with nothing below,
    // copies row 2.
    for (int y = 1 - keptField; y < image.height; y += 2) {
        const int above = y - 1;
        const int below = y + 1 < image.height ? y + 1 : -1;
        for (int x = 0; x < image.width; ++x) {
            if (above >= 0 && below >= 0)
                image.At(x, y) = Mix(image.At(x, above), image.At(x, below), 0.5f);
            else
                image.At(x, y) = image.At(x, above >= 0 ? above : below);
        }
    }
}

Image ResampleFields(const Image& image, int width, int height)
{
    Image out(width, height);
    // A one-row result has only field 0. The field heights keep 2 * y + field inside out: height 5
    // takes 3 rows and 2.
    for (int field = 0; field < 2 && field < height; ++field) {
        const Image source = ExtractField(image, field);
        const Image scaled = Resample(source, {0, 0, source.width, source.height}, width, (height - field + 1) / 2);
        for (int y = 0; y < scaled.height; ++y)
            std::copy_n(&scaled.At(0, y), width, &out.At(0, 2 * y + field));
    }
    return out;
}

void CompositeOver(const Image& top, Image& base, int x, int y, float opacity)
{
    // The overlap in base coordinates. With x = -3, a top 10 wide and a wider base, left is 0 and
    // right is 7, so columns 3 to 9 of top are drawn. Without overlap the loops are empty.
    const int left = std::max(x, 0), right = std::min(x + top.width, base.width);
    const int upper = std::max(y, 0), lower = std::min(y + top.height, base.height);
    for (int by = upper; by < lower; ++by)
        for (int bx = left; bx < right; ++bx) {
            const Pixel& t = top.At(bx - x, by - y);
            Pixel& b = base.At(bx, by);
            // Colours are not premultiplied. Alpha 0.5 at opacity 0.5 gives a = 0.25, and a base
            // alpha of 0.5 becomes 0.25 + 0.5 * 0.75 = 0.625.
            const float a = t.a * opacity;
            b.r = t.r * a + b.r * (1 - a);
            b.g = t.g * a + b.g * (1 - a);
            b.b = t.b * a + b.b * (1 - a);
            b.a = a + b.a * (1 - a);
        }
}

} // namespace FWY
