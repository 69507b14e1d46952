// Display settings made through the core library's class factory, as both frame displays read them.
#include <gtest/gtest.h>

#include "Mervane/DisplaySettings.h"
#include "Mervane/TestControls.h"

namespace {

using MVN::IDisplaySettings;
using qivcore::classref::ClassFactory;
using qivcore::classref::InterfaceRef;

// What a reader does: make an instance and ask it for the interface of the same identifier.
InterfaceRef<IDisplaySettings> MakeSettings()
{
    InterfaceRef<IDisplaySettings> settings;
    if (ClassFactory::CreateInstanceRef(IDisplaySettings::kInterfaceID, settings) < 0)
        return {};
    return settings;
}

class MervaneDisplaySettings : public ::testing::Test {
protected:
    void TearDown() override { MVN::testing::UnregisterDisplaySettings(); }
};

TEST_F(MervaneDisplaySettings, NoneCanBeMadeUntilAHostRegistersThem)
{
    EXPECT_FALSE(MakeSettings());
    MVN::testing::RegisterDisplaySettings({});
    const auto settings = MakeSettings();
    ASSERT_TRUE(settings);
    // Unchanged registration values are the readers' defaults.
    EXPECT_FALSE(settings->GetPrefer10BitOutput());
    EXPECT_TRUE(settings->GetAllowHDROutput());
    EXPECT_EQ(settings->GetUpScaleSmoothing(), 0u);
    EXPECT_EQ(settings->GetDownScaleSmoothing(), 1u);
    EXPECT_EQ(settings->GetSwapChainScaling(), 0);
    EXPECT_EQ(settings->GetBackgroundColor(), (Tarsel::ParamColor<unsigned char>{0, 0, 0}));
    MVN::testing::UnregisterDisplaySettings();
    EXPECT_FALSE(MakeSettings());
}

TEST_F(MervaneDisplaySettings, EachInstanceAnswersTheValuesRegisteredWhenItWasMade)
{
    MVN::testing::DisplaySettingsValues values;
    values.prefer10BitOutput = true;
    values.allowHDROutput = false;
    values.upScaleSmoothing = 2;
    values.downScaleSmoothing = 3;
    values.swapChainScaling = 7; // out of range: the reader decides what to do with it
    values.backgroundColor = {12, 34, 56};
    MVN::testing::RegisterDisplaySettings(values);
    const unsigned madeBefore = MVN::testing::GetDisplaySettingsInstancesMade();
    const auto first = MakeSettings();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->GetPrefer10BitOutput());
    EXPECT_FALSE(first->GetAllowHDROutput());
    EXPECT_EQ(first->GetUpScaleSmoothing(), 2u);
    EXPECT_EQ(first->GetDownScaleSmoothing(), 3u);
    EXPECT_EQ(first->GetSwapChainScaling(), 7);
    EXPECT_EQ(first->GetBackgroundColor(), (Tarsel::ParamColor<unsigned char>{12, 34, 56}));

    // The user changes a setting: a new instance sees it, the one already made keeps its values.
    values.upScaleSmoothing = 5;
    MVN::testing::RegisterDisplaySettings(values);
    const auto second = MakeSettings();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->GetUpScaleSmoothing(), 5u);
    EXPECT_EQ(first->GetUpScaleSmoothing(), 2u);
    EXPECT_NE(first, second);
    EXPECT_EQ(MVN::testing::GetDisplaySettingsInstancesMade(), madeBefore + 2);
}

} // namespace
