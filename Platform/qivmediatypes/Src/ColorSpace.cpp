#include "qivmediatypes/ColorSpace.h"

#include <cstddef>
#include <utility>

namespace qivmediatypes {
namespace color {

ColorSpace::ColorSpace(std::string name, Chromaticity red, Chromaticity green, Chromaticity blue, Chromaticity white,
                       TransferFunction transfer, double gamma)
    : known_(true), name_(std::move(name)), red_(red), green_(green), blue_(blue), white_(white), transfer_(transfer),
      gamma_(transfer == TransferFunction::Gamma ? gamma : 0.0)
{
}

namespace {

// Two FNV-1a streams with different offsets give the 128 bits of the identity.
class IdentityHash {
public:
    void Add(const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            low_ = (low_ ^ bytes[i]) * kPrime;
            high_ = (high_ ^ bytes[i]) * kPrime;
        }
    }
    void Add(double value)
    {
        if (value == 0.0)
            value = 0.0; // -0.0 compares equal to 0.0 and must hash alike
        Add(&value, sizeof value);
    }

    qivcore::utility::Guid Result() const
    {
        qivcore::utility::Guid guid;
        guid.data1 = static_cast<std::uint32_t>(high_ >> 32);
        guid.data2 = static_cast<std::uint16_t>(high_ >> 16);
        // Name-based layout (version 5, RFC 4122 variant): never the null Guid.
        guid.data3 = static_cast<std::uint16_t>((high_ & 0x0FFF) | 0x5000);
        for (int i = 0; i < 8; ++i)
            guid.data4[i] = static_cast<std::uint8_t>(low_ >> (56 - 8 * i));
        guid.data4[0] = static_cast<std::uint8_t>((guid.data4[0] & 0x3F) | 0x80);
        return guid;
    }

private:
    static constexpr std::uint64_t kPrime = 0x100000001B3ull;
    std::uint64_t low_ = 0xCBF29CE484222325ull;
    std::uint64_t high_ = 0x84222325CBF29CE4ull;
};

} // namespace

qivcore::utility::Guid ColorSpace::ToGuid() const
{
    if (!known_)
        return {};
    IdentityHash hash;
    for (const Chromaticity& c : {red_, green_, blue_, white_}) {
        hash.Add(c.x);
        hash.Add(c.y);
    }
    const int transfer = static_cast<int>(transfer_);
    hash.Add(&transfer, sizeof transfer);
    hash.Add(gamma_);
    return hash.Result();
}

bool operator==(const ColorSpace& a, const ColorSpace& b)
{
    if (a.known_ != b.known_)
        return false;
    if (!a.known_)
        return true;
    return a.red_ == b.red_ && a.green_ == b.green_ && a.blue_ == b.blue_ && a.white_ == b.white_ &&
           a.transfer_ == b.transfer_ && a.gamma_ == b.gamma_;
}

} // namespace color
} // namespace qivmediatypes
