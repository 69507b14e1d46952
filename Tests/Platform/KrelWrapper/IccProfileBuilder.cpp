/*
 * Assembles ICC profile bytes in memory, with numbers stored big-endian. The calls that add a tag
 * write its type header and payload into a byte vector and pass it to Raw, which appends it to
 * tags_; BrokenEntry appends an entry without data instead. Build then writes the header, the tag
 * table and the padded tag data in the order of the calls. Signatures, duplicates and completeness
 * are not checked, so bad profiles can be built as well as good ones.
 */
#include "IccProfileBuilder.h"

#include <cmath>

namespace {

// Packs four characters big-endian, so "XYZ " gives 0x58595A20. Shorter names must be padded with
// spaces, and the uint8_t casts keep characters above 127 from sign-extending into the other
// bytes.
std::uint32_t Sig(const char* s)
{
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(v >> shift));
}
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}
// Signed 16.16 fixed point, rounded to nearest: 1.0 becomes 0x00010000 and -0.5 becomes
// 0xFFFF8000. Values must lie from -32768 to just below 32768.
void PutFixed(std::vector<std::uint8_t>& out, double v)
{
    Put32(out, std::uint32_t(std::int32_t(std::lround(v * 65536.0))));
}
std::vector<std::uint8_t> TypeHeader(const char* type)
{
    std::vector<std::uint8_t> out;
    Put32(out, Sig(type));
    Put32(out, 0);
    return out;
}

} // namespace

IccProfileBuilder::IccProfileBuilder(const char* colorSpace, std::uint32_t version)
    : colorSpace_(Sig(colorSpace)), version_(version)
{
}

// The division requires a nonzero y. White at 0.3127, 0.3290 with luminance 1 gives about 0.9505,
// 1, 1.0891.
IccProfileBuilder& IccProfileBuilder::Xyz(const char* signature, double x, double y, double luminance)
{
    return XyzValues(signature, {x / y * luminance, luminance, (1.0 - x - y) / y * luminance});
}

IccProfileBuilder& IccProfileBuilder::XyzValues(const char* signature, const std::array<double, 3>& xyz)
{
    auto data = TypeHeader("XYZ ");
    for (double v : xyz)
        PutFixed(data, v);
    return Raw(signature, std::move(data));
}

// A curve with a count of zero means identity in ICC.
IccProfileBuilder& IccProfileBuilder::CurveIdentity(const char* signature) { return CurveTable(signature, {}); }

IccProfileBuilder& IccProfileBuilder::CurveGamma(const char* signature, double gamma)
{
    auto data = TypeHeader("curv");
    Put32(data, 1);
    // Unsigned 8.8 fixed point: 2.2 * 256 = 563.2 is stored as 563, which reads back as
    // 2.19921875.
    Put16(data, std::uint16_t(std::lround(gamma * 256.0)));
    return Raw(signature, std::move(data));
}

// A count of one marks a gamma value, so a sampled curve needs at least two entries.
IccProfileBuilder& IccProfileBuilder::CurveTable(const char* signature, const std::vector<std::uint16_t>& table)
{
    auto data = TypeHeader("curv");
    Put32(data, std::uint32_t(table.size()));
    for (auto v : table)
        Put16(data, v);
    return Raw(signature, std::move(data));
}

// The function number decides how many parameters a reader expects, one for 0 and five for 3;
// params is written as given.
IccProfileBuilder& IccProfileBuilder::Parametric(const char* signature, std::uint16_t function,
                                                 const std::vector<double>& params)
{
    auto data = TypeHeader("para");
    Put16(data, function);
    Put16(data, 0);
    for (double p : params)
        PutFixed(data, p);
    return Raw(signature, std::move(data));
}

IccProfileBuilder& IccProfileBuilder::TextDescription(const std::string& text)
{
    auto data = TypeHeader("desc");
    Put32(data, std::uint32_t(text.size() + 1));
    data.insert(data.end(), text.begin(), text.end());
    data.push_back(0);
    data.insert(data.end(), 4 + 4 + 2 + 1 + 67, 0); // empty Unicode and ScriptCode parts
    return Raw("desc", std::move(data));
}

IccProfileBuilder& IccProfileBuilder::LocalizedDescription(const std::u16string& text)
{
    auto data = TypeHeader("mluc");
    Put32(data, 1);
    Put32(data, 12);
    Put16(data, ('e' << 8) | 'n');
    Put16(data, ('U' << 8) | 'S');
    Put32(data, std::uint32_t(text.size() * 2));
    // Offset of the text from the start of the tag: 8 header bytes, 8 for the record count and
    // size, 12 for the one record.
    Put32(data, 28);
    for (char16_t c : text)
        Put16(data, std::uint16_t(c));
    return Raw("desc", std::move(data));
}

IccProfileBuilder& IccProfileBuilder::Adaptation(const std::array<std::array<double, 3>, 3>& matrix)
{
    auto data = TypeHeader("sf32");
    for (const auto& row : matrix)
        for (double v : row)
            PutFixed(data, v);
    return Raw("chad", std::move(data));
}

IccProfileBuilder& IccProfileBuilder::CurvesGamma(double gamma)
{
    return CurveGamma("rTRC", gamma).CurveGamma("gTRC", gamma).CurveGamma("bTRC", gamma);
}

IccProfileBuilder& IccProfileBuilder::Raw(const char* signature, std::vector<std::uint8_t> data)
{
    tags_.push_back({Sig(signature), std::move(data)});
    return *this;
}

IccProfileBuilder& IccProfileBuilder::BrokenEntry(const char* signature, std::uint32_t offset, std::uint32_t size)
{
    Tag tag{Sig(signature), {}};
    tag.broken = true;
    tag.offset = offset;
    tag.size = size;
    tags_.push_back(std::move(tag));
    return *this;
}

std::vector<std::uint8_t> IccProfileBuilder::Build() const
{
    std::vector<std::uint8_t> table;
    Put32(table, std::uint32_t(tags_.size()));
    std::vector<std::uint8_t> body;
    // Seven tags put the data at 128 + 4 + 84 = 216. The start is a multiple of 4 for any number
    // of tags, so padding body alone aligns each tag in the file.
    const std::size_t bodyStart = 128 + 4 + 12 * tags_.size();
    for (const auto& tag : tags_) {
        Put32(table, tag.signature);
        if (tag.broken) {
            Put32(table, tag.offset);
            Put32(table, tag.size);
            continue;
        }
        Put32(table, std::uint32_t(bodyStart + body.size()));
        // The size before padding: a gamma curve records 14 bytes but takes up 16.
        Put32(table, std::uint32_t(tag.data.size()));
        body.insert(body.end(), tag.data.begin(), tag.data.end());
        while (body.size() % 4)
            body.push_back(0);
    }
    std::vector<std::uint8_t> out;
    Put32(out, std::uint32_t(bodyStart + body.size()));
    Put32(out, 0);
    Put32(out, version_);
    Put32(out, Sig("mntr"));
    Put32(out, colorSpace_);
    Put32(out, Sig("XYZ "));
    // The six words so far fill 24 bytes; zeros up to offset 36 put "acsp" where ICC readers look
    // for it.
    out.resize(36, 0);
    Put32(out, Sig("acsp"));
    out.resize(128, 0);
    out.insert(out.end(), table.begin(), table.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The three luminances add up to 1, but the chromaticities read back do not depend on them. No
// curves are added; callers chain those on the returned builder.
IccProfileBuilder& AddPrimaries(IccProfileBuilder& builder, const Primaries& p)
{
    return builder.Xyz("rXYZ", p.rx, p.ry, 0.2).Xyz("gXYZ", p.gx, p.gy, 0.7).Xyz("bXYZ", p.bx, p.by, 0.1)
        .Xyz("wtpt", p.wx, p.wy);
}
