#include "PixelFormats.h"

#include <gtest/gtest.h>

namespace {

using qivmediatypes::MakePixelFormat;

const std::uint32_t kListed[][2] = {
    {0x00080116, 0x61444340}, {0x00080316, 0x78444340}, {0x00084316, 0x6C525040}, {0x0008011A, 0x41444340},
    {0x0008031A, 0x58444340}, {0x0008431A, 0x32525040}, {0x00080100, 0x61646340}, {0x00080104, 0x61644340},
    {0x0008531A, 0x58565540}, {0x00080006, 0x37515040}, {0x00080006, 0x50515040}, {0x00080006, 0x32515040},
    {0x00080002, 0x314C4840}, {0x00080006, 0x324C4840}, {0x00080987, 0x32367640}, {0x000809A7, 0x32377640},
    {0x00080187, 0x31367940}, {0x00080287, 0x33367940}, {0x00080387, 0x32367940}, {0x000801A7, 0x31377940},
    {0x000802A7, 0x33377940}, {0x000803A7, 0x32377940}, {0x00080181, 0x30347940}, {0x00080281, 0x32347940},
    {0x00080381, 0x31347940}, {0x000801A1, 0x30357940}, {0x000802A1, 0x32357940}, {0x000803A1, 0x31357940},
};

TEST(IsListedGpuPixelFormat, BothWordsMustMatch)
{
    for (const auto& f : kListed) {
        EXPECT_TRUE(VTL::IsListedGpuPixelFormat(MakePixelFormat(f[0], f[1]))) << std::hex << f[0] << " " << f[1];
        // The same tag with another property word is another format.
        EXPECT_FALSE(VTL::IsListedGpuPixelFormat(MakePixelFormat(f[0] ^ 0x00100000, f[1])))
            << std::hex << f[0] << " " << f[1];
        EXPECT_FALSE(VTL::IsListedGpuPixelFormat(MakePixelFormat(f[0], f[1] ^ 0x01000000)))
            << std::hex << f[0] << " " << f[1];
    }
    EXPECT_FALSE(VTL::IsListedGpuPixelFormat(0));
    // A listed word pair swapped between halves is not listed.
    EXPECT_FALSE(VTL::IsListedGpuPixelFormat(MakePixelFormat(0x61444340, 0x00080116)));
}

TEST(GetPixelFormatBytesPerPixel, FollowsTheFirstRuleThatApplies)
{
    const struct {
        std::uint32_t high;
        std::uint32_t low;
        int expected;
    } cases[] = {
        {0x0008011A, 0x41444340, 16}, // 32-bit float RGBA
        {0x00080116, 0x61444340, 8},  // 16-bit float RGBA
        {0x00080006, 0x37515040, 6},  // three 16-bit components
        {0x00080987, 0x32367640, 4},  // 4:2:2, 16-bit
        {0x00080002, 0x314C4840, 4},  // 10-bit: rule 4
        {0x0008531A, 0x58565540, 0},  // sub-sampling code 2
        {0x00080002, 0x00000000, 4},  // the low word plays no part
        {0x00480000, 0, 1},           // plane code 0x400000, 8-bit
        {0x0048000A, 0, 4},           // plane code 0x400000, 32-bit
        {0x00000100, 0, 0},           // not decodable
        {0x00280801, 0, 2},           // 4:2:2 with bit 0 and plane code 0x200000
        {0x00080B02, 0, 4},           // 4:2:2, 10-bit, layout 0x300
        {0x00080902, 0, 0},           // 4:2:2, 10-bit, another layout
        {0x00080000, 0, 3},           // 8-bit, three components
        {0x0008000C, 0, 0},           // depth code 6
    };
    for (const auto& c : cases)
        EXPECT_EQ(VTL::GetPixelFormatBytesPerPixel(MakePixelFormat(c.high, c.low)), c.expected) << std::hex << c.high;
}

} // namespace
