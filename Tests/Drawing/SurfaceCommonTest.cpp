/*
 * Exercises two jobs SurfaceCommon does for a surface: holding boolean display features, and
 * converting host frames into the colour space of the monitor that shows the surface. A small
 * subclass counts the change notifications. The conversion tests steer the outcome through global
 * controls for the application type and for failures of frame creation and copying, which TearDown
 * resets. A conversion yields either a new frame or the very frame passed in, so the tests compare
 * pointers to tell the two apart. Tests that need a monitor, a colour profile or a working OpenCL
 * device skip themselves without one.
 */
#include "DrawingTestSupport.h"

#include "MonitorTable.h"
#include "PixelFormats.h"
#include "SurfaceCommon.h"
#include "Vistrel/MonitorsAndWindows.h"

#include "Framewyn/FrameManipulators.h"
#include "Framewyn/Framewyn.h"
#include "Framewyn/TestControls.h"
#include "Hoxa/TestControls.h"
#include "Kestrum/TestControls.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace VTLTest {
namespace {

using VTL::DisplayFeature;

// Counting the notifications lets a test tell a refresh that found a new profile from one that
// found nothing new.
class TestSurfaceCommon : public VTL::SurfaceCommon {
public:
    void OnMonitorColorSpaceChanged() override { ++changes; }
    int changes = 0;
};

const DisplayFeature kHDR = DisplayFeature::HighDynamicRange;
// The fixture does not put this feature in the map, so it is refused; its name in the warning is
// empty.
const DisplayFeature kFeature1 = DisplayFeature(1);

bool ReadBool(const VTL::SurfaceCommon& common, DisplayFeature feature, bool* value)
{
    boost::any out;
    // On false, value keeps what the caller put there, so callers assert the result before they
    // look at value. The cast below throws boost::bad_any_cast if the held value is not a bool.
    if (!common.GetDisplayFeature(feature, out))
        return false;
    *value = boost::any_cast<bool>(out);
    return true;
}

class SurfaceCommonFeaturesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qivcore::testing::ClearTraces();
        qivcore::testing::SetTraceLevel("Vistrel", 6);
        // The map given here decides which features can be set afterwards.
        common_.InitDisplayFeatures({{kHDR, boost::any(true)}});
    }
    void TearDown() override { qivcore::testing::ResetTraceLevels(); }

    TestSurfaceCommon common_;
};

TEST_F(SurfaceCommonFeaturesTest, SetAcceptsOnlyBoolsForFeaturesItHolds)
{
    bool value = false;
    EXPECT_TRUE(common_.SetDisplayFeature(kHDR, boost::any(false)));
    ASSERT_TRUE(ReadBool(common_, kHDR, &value));
    EXPECT_FALSE(value);

    // An int is refused although 1 would convert to bool, and the stored false stays.
    EXPECT_FALSE(common_.SetDisplayFeature(kHDR, boost::any(1)));
    ASSERT_TRUE(ReadBool(common_, kHDR, &value));
    EXPECT_FALSE(value);
    // This must come before the next call, which writes that very warning. A wrong type for a held
    // feature is a different failure from a feature that is not held.
    EXPECT_FALSE(HasTraceContaining("Vistrel", "not configurable"));

    EXPECT_FALSE(common_.SetDisplayFeature(kFeature1, boost::any(true)));
    EXPECT_TRUE(HasTraceContaining("Vistrel", "Warning: display feature '' is not configurable."));
    // The 42 shows that a failed read leaves the output argument alone.
    boost::any untouched(42);
    EXPECT_FALSE(common_.GetDisplayFeature(kFeature1, untouched));
    EXPECT_EQ(boost::any_cast<int>(untouched), 42);
}

TEST_F(SurfaceCommonFeaturesTest, InitKeepsValuesAlreadyHeldAndAnEmptyMapRefusesEverything)
{
    common_.SetDisplayFeature(kHDR, boost::any(false));
    // A second init must not overwrite a held value: the true given here loses to the false set
    // just before.
    common_.InitDisplayFeatures({{kHDR, boost::any(true)}});
    bool value = true;
    ASSERT_TRUE(ReadBool(common_, kHDR, &value));
    EXPECT_FALSE(value);

    // No features were given to this object, so even HDR is refused and cannot be read.
    TestSurfaceCommon openGL;
    EXPECT_FALSE(openGL.SetDisplayFeature(kHDR, boost::any(true)));
    EXPECT_TRUE(HasTraceContaining("Vistrel", "Warning: display feature 'High Dynamic Range' is not configurable."));
    boost::any out;
    EXPECT_FALSE(openGL.GetDisplayFeature(kHDR, out));
}

// Conversion into the colour space of the monitor that shows the surface (monitor 0 here).
class SurfaceCommonConversionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<VTL::MonitorRecord> monitors;
        VTL::EnumerateMonitors(monitors);
        // Skipping here keeps the test body from running, but TearDown still runs, with surface_
        // still null, so TearDown must not use it.
        if (monitors.empty() || !VTL::GetMonitorID(0))
            GTEST_SKIP() << "no monitor";
        SurfaceSetup setup;
        setup.monitorIndex = 0;
        surface_ = MakeSurface(setup);
        qivcore::testing::ClearTraces();
        qivcore::testing::SetTraceLevel("Vistrel", 6);
    }
    void TearDown() override
    {
        // These controls are global: a type or failure left set would change the conversions of
        // later tests.
        Hoxa::testing::ResetApplicationInfo();
        FWY::testing::SetFrameCopyFails(false);
        FWY::testing::SetFrameCreationFails(false);
        qivcore::testing::ResetTraceLevels();
    }

    InterfaceRef<MVN::IVideoFrame> HostFrame()
    {
        InterfaceRef<MVN::IVideoFrame> frame;
        // Result codes of zero or more mean success.
        EXPECT_GE(FWY::CreateVideoFrame(VTL::kRGBAFloatFormat, 8, 4, qivmediatypes::kPixelAspectRatio_Square,
                                        qivmediatypes::color::ColorSpace(), true, false, frame),
                  0);
        return frame;
    }
    InterfaceRef<MVN::IVideoFrame> Convert(const InterfaceRef<MVN::IVideoFrame>& frame, bool flag = true)
    {
        return common_.ConvertFrameToDisplayColorSpace(SurfaceRef(surface_), frame, flag, 3,
                                                       qivmediatypes::color::ColorManagementSettings(), nullptr);
    }
    // What monitor 0's profile gives, as another surface would see it.
    static qivmediatypes::color::ColorSpace MonitorColorSpace()
    {
        // Starts from empty pointers, independent of the state common_ holds. Without a profile
        // the result is a default colour space; tests that need a real one check IsKnown and skip.
        std::shared_ptr<KrelProfile*> profile;
        std::shared_ptr<qivmediatypes::color::ColorSpace> colorSpace;
        VTL::CreateOrUpdateMonitorColorSpaceByID(VTL::GetMonitorID(0), profile, colorSpace, nullptr);
        return colorSpace ? *colorSpace : qivmediatypes::color::ColorSpace();
    }

    std::shared_ptr<RecordingSurface> surface_;
    TestSurfaceCommon common_;
};

TEST_F(SurfaceCommonConversionTest, OtherHostsOrAClearFlagGetTheVeryFrameWithoutTouchingTheMonitor)
{
    const InterfaceRef<MVN::IVideoFrame> frame = HostFrame();
    struct Case {
        int applicationType;
        bool flag;
    };
    // Types 3 and 0 get the frame back with the flag set. Types 5 and 8 do convert in the next
    // test, so here the clear flag alone stops them.
    for (const Case c : {Case{3, true}, Case{0, true}, Case{5, false}, Case{8, false}}) {
        SCOPED_TRACE(c.applicationType);
        Hoxa::testing::SetApplicationType(c.applicationType);
        EXPECT_EQ(Convert(frame, c.flag).get(), frame.get());
    }
    // No query means the early return comes before the surface is even asked for its monitor.
    EXPECT_EQ(surface_->monitorIndexQueries.load(), 0);
    EXPECT_EQ(common_.changes, 0);
}

TEST_F(SurfaceCommonConversionTest, HostFrameBecomesACopyInTheMonitorColorSpace)
{
    const qivmediatypes::color::ColorSpace monitor = MonitorColorSpace();
    if (!monitor.IsKnown())
        GTEST_SKIP() << "the monitor has no colour profile";
    // Both types share common_, so only the first pass can find the profile new.
    for (int type : {5, 8}) {
        SCOPED_TRACE(type);
        Hoxa::testing::SetApplicationType(type);
        const InterfaceRef<MVN::IVideoFrame> frame = HostFrame();
        const InterfaceRef<MVN::IVideoFrame> converted = Convert(frame);
        ASSERT_TRUE(converted);
        EXPECT_NE(converted.get(), frame.get());
        EXPECT_EQ(converted->GetColorSpace(), monitor);
        EXPECT_EQ(converted->GetPixelFormat(), frame->GetPixelFormat());
        EXPECT_EQ(converted->GetWidth(), 8);
        EXPECT_EQ(converted->GetHeight(), 4);
    }
    // The first refresh found the profile new; the next one within a second was throttled.
    EXPECT_EQ(common_.changes, 1);
    // The total of 2 below also shows that this refresh adds no change; the release after it is
    // what makes the next one count.
    ASSERT_TRUE(common_.UpdateMonitorColorSpace(SurfaceRef(surface_)));
    common_.ReleaseColorState();
    ASSERT_TRUE(common_.UpdateMonitorColorSpace(SurfaceRef(surface_)));
    EXPECT_EQ(common_.changes, 2) << "after the colour state is released the profile counts as new again";
}

TEST_F(SurfaceCommonConversionTest, AFailedCreationOrCopyGivesBackTheFrame)
{
    Hoxa::testing::SetApplicationType(5);
    const InterfaceRef<MVN::IVideoFrame> frame = HostFrame();
    FWY::testing::SetFrameCopyFails(true);
    // At this point the new frame could be created but not filled, so handing it on would show a
    // picture that was never copied. The original has to come back.
    EXPECT_EQ(Convert(frame).get(), frame.get());
    // Cleared before the creation failure is switched on, so the copy failure cannot satisfy the
    // second check.
    FWY::testing::SetFrameCopyFails(false);
    FWY::testing::SetFrameCreationFails(true);
    EXPECT_EQ(Convert(frame).get(), frame.get());
}

TEST_F(SurfaceCommonConversionTest, AGpuFrameThatDoesNotNameItsDeviceIsRefusedWithACode)
{
    if (!MonitorColorSpace().IsKnown())
        GTEST_SKIP() << "the monitor has no colour profile";
    Hoxa::testing::SetApplicationType(5);
    const InterfaceRef<MVN::IVideoFrame> frame(
        qivcore::allocator::MakeShared<TestGPUFrame>(8, 4, VTL::kRGBAFloatFormat, nullptr, false));
    InterfaceRef<MVN::IVideoFrame> result;
    // The refusal stays a logged code: the missing device does not become an exception, and the
    // caller gets its frame back unconverted.
    EXPECT_NO_THROW(result = Convert(frame));
    EXPECT_EQ(result.get(), frame.get());
    EXPECT_TRUE(HasTraceContaining("Vistrel", "VALIDATION_FAILED"));
}

TEST_F(SurfaceCommonConversionTest, TheGpuCopyHoldsTheDeviceAndAnExceptionCannotLeaveItLocked)
{
    if (!MonitorColorSpace().IsKnown())
        GTEST_SKIP() << "the monitor has no colour profile";
    Hoxa::testing::SetApplicationType(8);
    const auto device = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
    auto gpuFrame = qivcore::allocator::MakeShared<TestGPUFrame>(8, 4, VTL::kRGBAFloatFormat, device, true);
    std::string labelWhileHeld;
    // Runs when the conversion asks the frame for its pixel format. It records which label holds
    // the device at that moment, then throws out of the middle of the conversion.
    gpuFrame->onPixelFormat = [&] {
        labelWhileHeld = KSM::testing::GetExclusiveAccessLabel(*device);
        throw std::runtime_error("frame went away");
    };
    EXPECT_THROW(Convert(InterfaceRef<MVN::IVideoFrame>(gpuFrame)), std::runtime_error);
    // The label proves that the device was held when the exception started. Without this check,
    // the depth of 0 below could just mean that it was never locked.
    EXPECT_EQ(labelWhileHeld, "VTL::SurfaceCommon::ConvertFrameToDisplayColorSpace");
    EXPECT_EQ(KSM::testing::GetExclusiveAccessDepth(*device), 0);
}

TEST_F(SurfaceCommonConversionTest, GpuFrameBecomesACopyOnItsOwnDevice)
{
    const qivmediatypes::color::ColorSpace monitor = MonitorColorSpace();
    const auto device = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
    if (!monitor.IsKnown() || !device || !device->IsInitialized())
        GTEST_SKIP() << "no monitor profile or no OpenCL device";
    Hoxa::testing::SetApplicationType(5);
    InterfaceRef<MVN::IVideoFrame> frame;
    // The origin differs from 0, 0, so a copy that dropped it would fail the check below.
    ASSERT_GE(FWY::CreateGPUVideoFrame(device, VTL::kRGBAFloatFormat, 8, 4, qivmediatypes::kPixelAspectRatio_Square,
                                       MVN::kFieldType_Progressive, {2, 3}, qivmediatypes::color::ColorSpace(), 0, 0,
                                       0, nullptr, InterfaceRef<MVN::IVideoFrame>(), true, frame),
              0);
    const InterfaceRef<MVN::IVideoFrame> converted = Convert(frame);
    ASSERT_TRUE(converted);
    EXPECT_NE(converted.get(), frame.get());
    EXPECT_EQ(converted->GetColorSpace(), monitor);
    EXPECT_EQ(converted->GetOrigin(), qivcore::geom::PointT<int>(2, 3));
    EXPECT_EQ(InterfaceRef<FWY::ICompletionEventVideoFrame>(converted)->GetDevice(), device);
    // The device must be released on the normal path as well as after an exception.
    EXPECT_EQ(KSM::testing::GetExclusiveAccessDepth(*device), 0);
}

} // namespace
} // namespace VTLTest
