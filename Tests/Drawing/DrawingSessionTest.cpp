/*
 * Runs VTL::DrawingSession against a recording surface and checks the order of operations it
 * leaves there, along with the analytics calls it makes. The fixture holds one surface and one
 * analytics flag per test, and resets the debug entry, the analytics log and the surface
 * dependencies, which would otherwise carry over between tests. Sessions live in inner scopes
 * because part of the behaviour happens in the destructor, so expectations about the end step
 * stand after the closing brace.
 */
#include "DrawingTestSupport.h"

#include "SurfaceDependencies.h"
#include "Vistrel/DrawingSession.h"

#include "Tallyon/Tallyon.h"
#include "Tallyon/TestControls.h"
#include "qivcore/nullptrexception.h"

#include <gtest/gtest.h>

namespace VTLTest {
namespace {

class DrawingSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qivcore::testing::ClearDebugEntry("VTL.ForceDrawingSessionSync");
        Tallyon::testing::ClearAnalyticsCalls();
        VTL::SurfaceDependencies dependencies;
        // Reads the flag at each call, so a test may set analytics_ after SetUp. The lambda holds
        // a pointer to this fixture, which is why TearDown has to reset the dependencies before
        // the fixture is gone.
        dependencies.isAnalyticsAvailable = [this] { return analytics_.load(); };
        VTL::SetSurfaceDependenciesForTesting(dependencies);
    }
    void TearDown() override
    {
        // A leftover "true" would add WaitForGPU entries to the lists that later tests compare.
        qivcore::testing::ClearDebugEntry("VTL.ForceDrawingSessionSync");
        VTL::ResetSurfaceDependenciesForTesting();
    }

    std::vector<std::string> Operations() const
    {
        std::vector<std::string> out;
        // Calls() returns a copy, which the loop keeps alive until it ends.
        for (const SurfaceCall& call : surface_->Calls())
            out.push_back(call.operation);
        return out;
    }

    // Two tests spell out this order in their expected lists, so a reordering here has to be
    // repeated there.
    void DrawOneOfEach(VTL::DrawingSession& session)
    {
        session.DrawVideoFrame(MakeFrame(16, 16), true, VTL::kUnityView, VTL::FieldDisplay(0), 2, VTL::kUnityView,
                               kBlack, nullptr, qivmediatypes::color::ColorManagementSettings());
        session.DrawFilledRectangle(kGrey, Rect(1, 2, 3, 4));
        session.DrawDebugText("text", Rect(0, 0, 10, 10));
    }

    std::atomic<bool> analytics_{false};
    std::shared_ptr<RecordingSurface> surface_ = MakeSurface();
};

TEST_F(DrawingSessionTest, BeginsOnConstructionAndEndsOnDestructionWithNothingElse)
{
    {
        VTL::DrawingSession session(SurfaceRef(surface_));
        EXPECT_EQ(Operations(), std::vector<std::string>({"BeginDrawing"}));
        EXPECT_EQ(session.GetSurface(), SurfaceRef(surface_));
    }
    EXPECT_EQ(Operations(), std::vector<std::string>({"BeginDrawing", "EndDrawing"}));
}

TEST_F(DrawingSessionTest, ForwardsEachDrawingCallInOrder)
{
    {
        VTL::DrawingSession session(SurfaceRef(surface_));
        DrawOneOfEach(session);
    }
    EXPECT_EQ(Operations(), std::vector<std::string>(
                                {"BeginDrawing", "DrawVideoFrame", "DrawFilledRectangle", "DrawDebugText", "EndDrawing"}));
    // The comparison covers colour and rectangle, so this also proves that the arguments arrive
    // unchanged.
    EXPECT_EQ(Fills(*surface_)[0], Fill(kGrey, Rect(1, 2, 3, 4)));
}

TEST_F(DrawingSessionTest, ForcedSyncWaitsForTheGpuBeforeBeginningAndAfterEnding)
{
    // Has to come before the session is constructed, since the first wait is decided at that
    // point.
    qivcore::testing::SetDebugEntry("VTL.ForceDrawingSessionSync", "true");
    analytics_ = true;
    {
        VTL::DrawingSession session(SurfaceRef(surface_));
        DrawOneOfEach(session);
    }
    EXPECT_EQ(Operations(), std::vector<std::string>({"WaitForGPU", "BeginDrawing", "DrawVideoFrame",
                                                      "DrawFilledRectangle", "DrawDebugText", "EndDrawing",
                                                      "WaitForGPU"}));
    // Two GPU waits still give a single report, because the time belongs to the whole session.
    EXPECT_EQ(Tallyon::testing::GetAnalyticsCalls("LogTimeInBucket").size(), 1u);
    EXPECT_EQ(Tallyon::testing::GetAnalyticsCalls("LogSessionValue").size(), 1u);
}

TEST_F(DrawingSessionTest, OnlyTheExactTextTrueForcesSync)
{
    for (const char* text : {"TRUE", "True", "1", "yes", " true", ""}) {
        SCOPED_TRACE(text);
        // The surface is shared by all rounds; without this the second text would see four
        // operations instead of two.
        surface_->Clear();
        qivcore::testing::SetDebugEntry("VTL.ForceDrawingSessionSync", text);
        { VTL::DrawingSession session(SurfaceRef(surface_)); }
        EXPECT_EQ(Operations(), std::vector<std::string>({"BeginDrawing", "EndDrawing"}));
    }
}

// The switch is read afresh at the end: switching it on mid-session adds only the final wait.
TEST_F(DrawingSessionTest, SwitchIsReadAtBeginAndAtEnd)
{
    {
        VTL::DrawingSession session(SurfaceRef(surface_));
        qivcore::testing::SetDebugEntry("VTL.ForceDrawingSessionSync", "true");
    }
    EXPECT_EQ(Operations(), std::vector<std::string>({"BeginDrawing", "EndDrawing", "WaitForGPU"}));
}

TEST_F(DrawingSessionTest, ReportsOneTimeOfEqualValuesPerSessionWhenAnalyticsIsAvailable)
{
    analytics_ = true;
    for (int i = 0; i < 3; ++i) {
        VTL::DrawingSession session(SurfaceRef(surface_));
        // Gives the session a measurable length. The lower bound below is 1.0 rather than 2.0
        // because Sleep can return slightly early.
        Sleep(2);
    }
    const auto buckets = Tallyon::testing::GetAnalyticsCalls("LogTimeInBucket");
    const auto values = Tallyon::testing::GetAnalyticsCalls("LogSessionValue");
    // Asserts rather than expects, since the loop below indexes three entries in both lists.
    ASSERT_EQ(buckets.size(), 3u);
    ASSERT_EQ(values.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const double milliseconds = std::get<double>(buckets[i].values.at(0));
        // The bounds also catch a wrong unit: 2 ms given in seconds would be 0.002 and fail here,
        // and in nanoseconds 2000000 would fail the next line.
        EXPECT_GE(milliseconds, 1.0);
        EXPECT_LT(milliseconds, 10000.0);
        EXPECT_EQ(std::get<std::int64_t>(values[i].values.at(0)),
                  static_cast<std::int64_t>(Tallyon::SessionLogKey::DrawingSessionTime));
        // Exact equality of doubles is intended: both calls must carry the same measurement, not
        // two separate readings of a clock.
        EXPECT_EQ(std::get<double>(values[i].values.at(1)), milliseconds);
    }
}

TEST_F(DrawingSessionTest, ReportsNothingWhenAnalyticsIsUnavailable)
{
    { VTL::DrawingSession session(SurfaceRef(surface_)); }
    EXPECT_TRUE(Tallyon::testing::GetAnalyticsCalls().empty());
}

TEST_F(DrawingSessionTest, EmptySurfaceNeverThrowsFromBeginOrEndButDrawingCallsDo)
{
    // Turned on so that the empty log at the end is due to the failed end step and not to
    // unavailable analytics.
    analytics_ = true;
    EXPECT_NO_THROW({
        VTL::DrawingSession session{InterfaceRef<VTL::ISurface>()};
        EXPECT_THROW(session.DrawFilledRectangle(kBlack, Rect()), qivcore::NullPtrException);
        EXPECT_THROW(session.DrawDebugText("x", Rect()), qivcore::NullPtrException);
    });
    // The end step failed before the timer stopped: no time is reported.
    EXPECT_TRUE(Tallyon::testing::GetAnalyticsCalls().empty());
}

} // namespace
} // namespace VTLTest
