// The first call of a delay-loaded function runs the binding code; its floating-point
// arguments must arrive intact all the same.
#include "Tallyon/Tallyon.h"
#include "Tallyon/TestControls.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

TEST(DelayLoad, FirstCallKeepsItsFloatingPointArguments)
{
    ASSERT_EQ(GetModuleHandleW(L"Tallyon.dll"), nullptr) << "bound before the first call";
    Tallyon::LogSurface("DirectX", qivcore::geom::RectT<int>(1, 2, 3, 4), 1.5f);
    ASSERT_NE(GetModuleHandleW(L"Tallyon.dll"), nullptr);
    Tallyon::LogTimeInBucket(2.25);
    const auto calls = Tallyon::testing::GetAnalyticsCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(std::get<double>(calls[0].values.back()), 1.5);
    EXPECT_EQ(std::get<double>(calls[1].values.back()), 2.25);
}

} // namespace
