#include "DebugFlag.h"

#include "qivcore/TestControls.h"
#include "qivcore/debug.h"

#include <gtest/gtest.h>

namespace {

constexpr char kKey[] = "VTL.Test.Flag";

// The key's entry reads text; null leaves the key absent.
void SetEntry(const char* text)
{
    if (text)
        qivcore::testing::SetDebugEntry(kKey, text);
    else
        qivcore::testing::ClearDebugEntry(kKey);
}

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
        SetEntry(c.text);
        EXPECT_EQ(VTL::GetDebugFlag(db, kKey, c.defaultValue), c.expected)
            << "text=" << (c.text ? c.text : "(absent)") << " default=" << c.defaultValue;
    }
    qivcore::testing::ClearDebugEntry(kKey);
}

TEST(GetDebugInteger, DecimalTextWithTheDefaultForAnAbsentKey)
{
    const struct {
        const char* text; // null: key absent
        int expected;
    } cases[] = {{nullptr, 30000}, {"250", 250}, {"0", 0}, {"-7", -7}, {"12ms", 12}, {"0x20E", 0}, {"fast", 0}, {"", 0}};
    auto& db = qivcore::debug::DebugDatabase::Instance();
    for (const auto& c : cases) {
        SetEntry(c.text);
        EXPECT_EQ(VTL::GetDebugInteger(db, kKey, 30000), c.expected) << (c.text ? c.text : "(absent)");
    }
    qivcore::testing::ClearDebugEntry(kKey);
}

} // namespace
