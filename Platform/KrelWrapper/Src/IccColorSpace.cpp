/*
 * Turns the bytes of an ICC profile into an RGB colour space with primaries, white point and tone
 * curve. ReadIccColorSpace drives the work: it checks the header, looks up each tag through a
 * Reader over the caller's bytes, undoes the chromatic adaptation and converts XYZ values to
 * chromaticities. Missing or malformed colourants or white point make the result empty, whereas an
 * unusable curve or description merely leaves that part unknown or blank. The tag readers do not
 * check the header themselves, so HasIccHeader must succeed before any of them runs.
 */
#include "IccColorSpace.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include <windows.h>

namespace KrelW {
namespace detail {
namespace {

using qivmediatypes::color::Chromaticity;
using qivmediatypes::color::ColorSpace;
using qivmediatypes::color::TransferFunction;

using Vector3 = std::array<double, 3>;
using Matrix3 = std::array<Vector3, 3>;

// The tag count follows directly after these bytes, and the tag table starts 4 bytes later, at
// 132.
constexpr std::size_t kHeaderSize = 128;

// Packs four characters in the order in which U32 reads them from the file, so "acsp" becomes
// 0x61637370. The array size of 5 counts the terminating NUL and rejects literals of another
// length at compile time. Going through uint8_t keeps a negative char from spreading its sign into
// the higher bytes.
constexpr std::uint32_t Signature(const char (&s)[5])
{
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

// Big-endian reads bounded by the profile's bytes.
class Reader {
public:
    // Keeps a reference, so the byte vector must outlive the Reader.
    explicit Reader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

    // Written as a subtraction so that a huge offset or length cannot wrap round: with 200 bytes,
    // offset 196 and length 8 compare 8 with 4 and fail.
    bool Has(std::size_t offset, std::size_t length) const
    {
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }
    // The read methods do no bounds check of their own; callers must have established the range
    // with Has or through FindTag.
    std::uint8_t U8(std::size_t offset) const { return bytes_[offset]; }
    std::uint16_t U16(std::size_t offset) const
    {
        return static_cast<std::uint16_t>((bytes_[offset] << 8) | bytes_[offset + 1]);
    }
    std::uint32_t U32(std::size_t offset) const
    {
        return (std::uint32_t(bytes_[offset]) << 24) | (std::uint32_t(bytes_[offset + 1]) << 16) |
               (std::uint32_t(bytes_[offset + 2]) << 8) | std::uint32_t(bytes_[offset + 3]);
    }
    // Signed 16.16 fixed point: 0x00018000 gives 1.5 and 0xFFFF8000 gives -0.5. The cast to
    // int32_t has to come before the division, or negative values would read as large positive
    // ones.
    double S15Fixed16(std::size_t offset) const { return static_cast<std::int32_t>(U32(offset)) / 65536.0; }

private:
    const std::vector<std::uint8_t>& bytes_;
};

struct Tag {
    std::size_t offset = 0;
    std::size_t size = 0;
};

// Finds a tag by a linear search of the table. A tag that is returned lies wholly inside the
// profile and has at least 8 bytes, so callers can read its type signature without another check.
std::optional<Tag> FindTag(const Reader& r, std::uint32_t signature)
{
    const std::uint32_t count = r.U32(kHeaderSize);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = kHeaderSize + 4 + std::size_t(i) * 12;
        // Also bounds the loop: a count larger than the file can hold stops at the first entry
        // that does not fit.
        if (!r.Has(entry, 12))
            return std::nullopt;
        if (r.U32(entry) != signature)
            continue;
        // The first entry with the signature decides; if its range is bad, no later duplicate is
        // tried.
        Tag tag{r.U32(entry + 4), r.U32(entry + 8)};
        if (tag.size < 8 || !r.Has(tag.offset, tag.size))
            return std::nullopt;
        return tag;
    }
    return std::nullopt;
}

std::optional<Vector3> ReadXYZ(const Reader& r, std::uint32_t signature)
{
    const auto tag = FindTag(r, signature);
    // 20 bytes are the 4-byte type, 4 reserved bytes and three 4-byte numbers.
    if (!tag || tag->size < 20 || r.U32(tag->offset) != Signature("XYZ "))
        return std::nullopt;
    return Vector3{r.S15Fixed16(tag->offset + 8), r.S15Fixed16(tag->offset + 12), r.S15Fixed16(tag->offset + 16)};
}

std::optional<Matrix3> ReadAdaptation(const Reader& r)
{
    const auto tag = FindTag(r, Signature("chad"));
    // 44 bytes are the 8-byte type header and nine 4-byte numbers, stored row by row.
    if (!tag || tag->size < 44 || r.U32(tag->offset) != Signature("sf32"))
        return std::nullopt;
    Matrix3 m{};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            m[row][col] = r.S15Fixed16(tag->offset + 8 + 4 * (3 * row + col));
    return m;
}

std::optional<Matrix3> Invert(const Matrix3& m)
{
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    // A determinant this close to zero would make the division below produce meaningless, huge
    // values.
    if (std::fabs(det) < 1e-12)
        return std::nullopt;
    Matrix3 inv{};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            // Cofactor of (col, row), so the result is the adjugate over the determinant.
            const int r0 = (col + 1) % 3, r1 = (col + 2) % 3, c0 = (row + 1) % 3, c1 = (row + 2) % 3;
            inv[row][col] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
        }
    }
    return inv;
}

Vector3 Multiply(const Matrix3& m, const Vector3& v)
{
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// Four decimals: the fixed-point tags carry about five, and equal spaces must compare equal.
double Round4(double v) { return std::round(v * 10000.0) / 10000.0; }

// Projects XYZ to x and y by dividing by the sum: (0.9642, 1.0, 0.8249) sums to 2.7891 and gives
// (0.3457, 0.3585).
std::optional<Chromaticity> ToChromaticity(const Vector3& xyz)
{
    const double sum = xyz[0] + xyz[1] + xyz[2];
    // The negated comparison also rejects NaN, which sum <= 0.0 would let through.
    if (!(sum > 0.0))
        return std::nullopt;
    return Chromaticity{Round4(xyz[0] / sum), Round4(xyz[1] / sum)};
}

// Encoded value to linear light, the same direction as the curves sampled from a profile.
double SRGBCurve(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

struct Curve {
    TransferFunction transfer = TransferFunction::Unknown;
    double gamma = 0.0;

    // Exact comparison of gamma works because PowerLaw rounds it, so channels with nearly the same
    // curve get the same number.
    bool operator==(const Curve& o) const { return transfer == o.transfer && gamma == o.gamma; }
};

Curve PowerLaw(double gamma)
{
    gamma = std::round(gamma * 100.0) / 100.0;
    if (gamma == 1.0)
        return {TransferFunction::Linear, 0.0};
    return {TransferFunction::Gamma, gamma};
}

// Names a sampled tone curve (input 0..1 to output 0..1) when it is one of the known shapes.
template <typename Sample>
Curve ClassifySamples(Sample sample)
{
    constexpr int kSteps = 64;
    constexpr double kTolerance = 0.005;
    // A pure power curve is fixed by its midpoint: 0.5 to the power g equals mid, so g = log(mid)
    // / log(0.5). A mid of about 0.2176 gives 2.2. A midpoint outside the open range 0 to 1 has no
    // usable exponent, and the power test is then skipped.
    const double mid = sample(0.5);
    const bool canFit = mid > 0.0 && mid < 1.0;
    const double fitted = canFit ? std::log(mid) / std::log(0.5) : 0.0;
    double srgbError = 0.0, powerError = 0.0;
    // Both ends are included, which makes 65 samples; the largest single error counts, not the
    // average.
    for (int i = 0; i <= kSteps; ++i) {
        const double x = double(i) / kSteps;
        const double y = sample(x);
        srgbError = std::max(srgbError, std::fabs(y - SRGBCurve(x)));
        if (canFit)
            powerError = std::max(powerError, std::fabs(y - std::pow(x, fitted)));
    }
    // sRGB is tried first because a curve lying between the two shapes can pass both tests. The
    // tolerance still separates sRGB from a plain 2.2 power: at 0.8 they give about 0.604 and
    // 0.612, which is 0.008 apart.
    if (srgbError <= kTolerance)
        return {TransferFunction::SRGB, 0.0};
    if (canFit && powerError <= kTolerance)
        return PowerLaw(fitted);
    return {};
}

// Handles the two curve types, a sampled table ("curv") and a formula ("para"). An empty result
// means that the tag could not be read, while a Curve with Unknown means that it was read but
// matches no known shape.
std::optional<Curve> ReadCurve(const Reader& r, std::uint32_t signature)
{
    const auto tag = FindTag(r, signature);
    if (!tag || tag->size < 12)
        return std::nullopt;
    const std::size_t at = tag->offset;
    const std::uint32_t type = r.U32(at);
    if (type == Signature("curv")) {
        const std::uint32_t n = r.U32(at + 8);
        if (!r.Has(at + 12, std::size_t(n) * 2))
            return std::nullopt;
        // A count of 0 stands for the identity curve, and a count of 1 for a single gamma in 8.8
        // fixed point instead of a table entry.
        if (n == 0)
            return Curve{TransferFunction::Linear, 0.0};
        if (n == 1)
            return PowerLaw(r.U16(at + 12) / 256.0);
        // Interpolates linearly between table entries. Capping i at n - 2 keeps i + 1 inside the
        // table: with n = 5 and x = 1, pos is 4, i is 3 and t is 1, which yields the last entry.
        // As n is at least 2 here, n - 2 cannot wrap.
        return ClassifySamples([&](double x) {
            const double pos = x * (n - 1);
            const std::uint32_t i = std::min<std::uint32_t>(static_cast<std::uint32_t>(pos), n - 2);
            const double t = pos - i;
            const double a = r.U16(at + 12 + 2 * i) / 65535.0, b = r.U16(at + 12 + 2 * (i + 1)) / 65535.0;
            return a + (b - a) * t;
        });
    }
    if (type == Signature("para")) {
        static constexpr int kParameterCount[] = {1, 3, 4, 5, 7};
        const std::uint16_t function = r.U16(at + 8);
        // The function number must be checked first, since it indexes kParameterCount.
        if (function > 4 || !r.Has(at + 12, 4u * kParameterCount[function]))
            return std::nullopt;
        // Parameters that the chosen function does not store keep these defaults.
        double p[7] = {0, 1, 0, 0, 0, 0, 0}; // g a b c d e f
        for (int i = 0; i < kParameterCount[function]; ++i)
            p[i] = r.S15Fixed16(at + 12 + 4 * i);
        if (function == 0)
            return PowerLaw(p[0]);
        const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5], f = p[6];
        // Even when the formula has the exact sRGB shape, it is recognised by its samples, so
        // tables and formulas give the same Curve.
        return ClassifySamples([&](double x) {
            switch (function) {
            case 1: return x >= -b / a ? std::pow(a * x + b, g) : 0.0;
            case 2: return x >= -b / a ? std::pow(a * x + b, g) + c : c;
            case 3: return x >= d ? std::pow(a * x + b, g) : c * x;
            default: return x >= d ? std::pow(a * x + b, g) + e : c * x + f;
            }
        });
    }
    return std::nullopt;
}

// Supports the older "desc" type with 8-bit text and the "mluc" type with UTF-16 records. Any
// problem gives an empty string, which does not stop the profile from being used.
std::string ReadDescription(const Reader& r)
{
    const auto tag = FindTag(r, Signature("desc"));
    if (!tag || tag->size < 12)
        return {};
    const std::size_t at = tag->offset;
    if (r.U32(at) == Signature("desc")) {
        const std::uint32_t n = r.U32(at + 8);
        if (n == 0 || !r.Has(at + 12, n))
            return {};
        std::string text;
        for (std::uint32_t i = 0; i < n; ++i) {
            const char ch = static_cast<char>(r.U8(at + 12 + i));
            // The stored count may include the terminating NUL, which must not end up in the name.
            if (ch == '\0')
                break;
            text += ch;
        }
        return text;
    }
    // The first record occupies bytes 16 to 27 of the tag, with its text length at 20 and offset
    // at 24, hence the minimum of 28.
    if (r.U32(at) == Signature("mluc") && tag->size >= 28) {
        // The first record: its UTF-16BE text lies at an offset from the tag's start.
        const std::uint32_t length = r.U32(at + 20), offset = r.U32(at + 24);
        // The text must fit both the profile's bytes and the tag itself; the sum is widened to
        // size_t so that it does not wrap at 32 bits.
        if (!r.Has(at + offset, length) || offset + std::size_t(length) > tag->size)
            return {};
        std::wstring wide;
        // The length is in bytes, so the index moves by 2, and an odd last byte is ignored.
        for (std::uint32_t i = 0; i + 1 < length; i += 2)
            wide += static_cast<wchar_t>(r.U16(at + offset + i));
        // The first call only measures the UTF-8 length and the second fills the string. Empty
        // text measures 0 and skips the second call.
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
        std::string text(n > 0 ? n : 0, '\0');
        if (n > 0)
            WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), &text[0], n, nullptr, nullptr);
        return text;
    }
    return {};
}

} // namespace

bool HasIccHeader(const std::vector<std::uint8_t>& icc)
{
    Reader r(icc);
    // The 4 extra bytes are the tag count, which FindTag reads without a check of its own.
    if (!r.Has(0, kHeaderSize + 4))
        return false;
    const std::uint32_t declared = r.U32(0);
    // Bytes after the declared size are tolerated, but a declared size beyond the available bytes
    // marks a truncated profile.
    return r.U32(36) == Signature("acsp") && declared >= kHeaderSize + 4 && declared <= icc.size();
}

std::optional<ColorSpace> ReadIccColorSpace(const std::vector<std::uint8_t>& icc)
{
    if (!HasIccHeader(icc))
        return std::nullopt;
    Reader r(icc);
    // Bytes 16 to 19 hold the profile's data colour space; others such as CMYK have no three
    // primaries to report.
    if (r.U32(16) != Signature("RGB "))
        return std::nullopt;
    auto red = ReadXYZ(r, Signature("rXYZ"));
    auto green = ReadXYZ(r, Signature("gXYZ"));
    auto blue = ReadXYZ(r, Signature("bXYZ"));
    auto white = ReadXYZ(r, Signature("wtpt"));
    if (!red || !green || !blue || !white)
        return std::nullopt;
    // Colourants (and in newer profiles the white point) are stored adapted to the connection
    // space's D50 white; the adaptation tag undoes that to give the device's own chromaticities.
    if (const auto chad = ReadAdaptation(r)) {
        // A matrix that is present but cannot be inverted fails the whole profile, whereas with no
        // readable matrix the stored values are used unchanged.
        const auto inverse = Invert(*chad);
        if (!inverse)
            return std::nullopt;
        red = Multiply(*inverse, *red);
        green = Multiply(*inverse, *green);
        blue = Multiply(*inverse, *blue);
        white = Multiply(*inverse, *white);
    }
    const auto r0 = ToChromaticity(*red), g0 = ToChromaticity(*green), b0 = ToChromaticity(*blue),
               w0 = ToChromaticity(*white);
    if (!r0 || !g0 || !b0 || !w0)
        return std::nullopt;

    // Stays Unknown with gamma 0 unless all three channels can be read and agree, as ColorSpace
    // takes a single transfer function. The primaries and white point are still reported in that
    // case.
    Curve curve;
    const auto rc = ReadCurve(r, Signature("rTRC")), gc = ReadCurve(r, Signature("gTRC")),
               bc = ReadCurve(r, Signature("bTRC"));
    if (rc && gc && bc && *rc == *gc && *rc == *bc)
        curve = *rc;
    return ColorSpace(ReadDescription(r), *r0, *g0, *b0, *w0, curve.transfer, curve.gamma);
}

} // namespace detail
} // namespace KrelW
