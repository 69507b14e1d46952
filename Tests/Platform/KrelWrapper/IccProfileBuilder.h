#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Writes small ICC profiles for tests: a header and the tags added, in order.
class IccProfileBuilder {
public:
    explicit IccProfileBuilder(const char* colorSpace = "RGB ", std::uint32_t version = 0x02100000);

    // A colourant or white point tag given by its chromaticity (luminance Y).
    IccProfileBuilder& Xyz(const char* signature, double x, double y, double luminance = 1.0);
    IccProfileBuilder& XyzValues(const char* signature, const std::array<double, 3>& xyz);
    IccProfileBuilder& CurveIdentity(const char* signature);
    IccProfileBuilder& CurveGamma(const char* signature, double gamma);
    IccProfileBuilder& CurveTable(const char* signature, const std::vector<std::uint16_t>& table);
    IccProfileBuilder& Parametric(const char* signature, std::uint16_t function, const std::vector<double>& params);
    IccProfileBuilder& TextDescription(const std::string& text);
    IccProfileBuilder& LocalizedDescription(const std::u16string& text);
    IccProfileBuilder& Adaptation(const std::array<std::array<double, 3>, 3>& matrix);
    // The same three curves on rTRC, gTRC and bTRC.
    IccProfileBuilder& CurvesGamma(double gamma);

    // Raw tag bytes (starting with the type signature).
    IccProfileBuilder& Raw(const char* signature, std::vector<std::uint8_t> data);
    // A tag entry that points at offset/size as given, whatever lies there.
    IccProfileBuilder& BrokenEntry(const char* signature, std::uint32_t offset, std::uint32_t size);

    std::vector<std::uint8_t> Build() const;

private:
    struct Tag {
        std::uint32_t signature;
        std::vector<std::uint8_t> data;
        bool broken = false;
        std::uint32_t offset = 0, size = 0;
    };
    std::uint32_t colorSpace_;
    std::uint32_t version_;
    std::vector<Tag> tags_;
};

// The primaries and white points the tests use.
struct Primaries {
    double rx, ry, gx, gy, bx, by, wx, wy;
};
constexpr Primaries kSRGB{0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};
constexpr Primaries kDisplayP3{0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.3127, 0.3290};

// Colourant and white tags of a matrix profile with these primaries.
IccProfileBuilder& AddPrimaries(IccProfileBuilder& builder, const Primaries& p);
