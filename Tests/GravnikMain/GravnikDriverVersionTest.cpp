/*
 * Checks the shortening of driver versions against a fixed table, and the shape of the version
 * read from the running machine.
 */
#include "GravnikDriverVersion.h"

#include <gtest/gtest.h>

namespace VTL {
namespace {

TEST(GravnikDriverVersionTest, OnlyTheNvidiaFormIsShortened)
{
    struct Case {
        const char* version;
        const char* vendor;
        const char* shown;
    };
    // The shortened form joins the last digit of the third part to the fourth: 15 and 3161 give
    // 53161, shown as 531.61.
    for (const Case& c : {Case{"31.0.15.3161", "NVIDIA", "531.61"},
                          Case{"30.0.14.7141", "NVIDIA Corporation", "471.41"},
                          Case{"27.21.14.5671", "NVIDIA", "27.21.14.5671"},
                          Case{"31.0.101.45", "Intel Corporation", "31.0.101.45"},
                          Case{"30.0.13.1234", "Advanced Micro Devices, Inc.", "30.0.13.1234"},
                          Case{"", "NVIDIA", ""}})
        EXPECT_EQ(FormatDriverVersion(c.version, c.vendor), c.shown) << c.version << " " << c.vendor;
}

TEST(GravnikDriverVersionTest, WmiOfThisMachineNamesTheDriver)
{
    const std::string version = QueryDriverVersion();
    // Fatal, because version[0] below needs a text that is not empty.
    ASSERT_GT(version.size(), 1u);
    EXPECT_EQ(version[0], ' ');
    EXPECT_NE(version.find('.'), std::string::npos) << version;
}

} // namespace
} // namespace VTL
