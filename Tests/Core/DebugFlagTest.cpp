#include "DebugFlag.h"

#include "qivcore/TestControls.h"
#include "qivcore/debug.h"

#include <gtest/gtest.h>

namespace {

constexpr char kKey[] = "VTL.Test.Flag";

struct FlagCase {
    const char* text; // null: key absent
    bool defaultValue;
    bool expected;
};

TEST(GetDebugFlag, OnlyTheExactTextTrueIsTrue)
{
    const FlagCase cases[] = {
        {nullptr, false, false}, {nullptr, true, true},  {"true", false, true},  {"true", true, true},
        {"TRUE", true, false},   {"True", true, false},  {"1", true, false},     {" true", true, false},
        {"true ", true, false},  {"false", true, false}, {"", true, false},      {"yes", false, false},
    };
    auto& db = qivcore::debug::DebugDatabase::Instance();
    for (const auto& c : cases) {
        if (c.text)
            qivcore::testing::SetDebugEntry(kKey, c.text);
        else
            qivcore::testing::ClearDebugEntry(kKey);
        EXPECT_EQ(VTL::GetDebugFlag(db, kKey, c.defaultValue), c.expected)
            << "text=" << (c.text ? c.text : "(absent)") << " default=" << c.defaultValue;
    }
    qivcore::testing::ClearDebugEntry(kKey);
}

} // namespace
