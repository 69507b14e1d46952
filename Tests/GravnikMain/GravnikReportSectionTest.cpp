/*
 * Checks how the probe log becomes a section of the compatibility report. Most tests register the
 * section, append lines to the log and compare the written report with an exact text, so each
 * needs to start with an empty log. One holds the probe lock on a second thread to see that the
 * report waits, and the last takes the registry away.
 */
#include "GravnikHost/Gravnik.h"
#include "GravnikLog.h"
#include "GravnikReportSection.h"

#include "qivsystemcompatibilityreport/TestControls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace VTL {
namespace {

using qivsystemcompatibilityreport::ILogSectionRegistry;
namespace report = qivsystemcompatibilityreport::testing;

TEST(GravnikReportSectionTest, AnEmptyProbeLogIsTheTitleAlone)
{
    RegisterGravnikReportSection();
    EXPECT_EQ(report::GetLogSectionFlags(), std::vector<std::uint32_t>{0x1100});
    EXPECT_EQ(report::WriteReport(), L"Gravnik Log:\n");
}

TEST(GravnikReportSectionTest, TheSectionShowsTheWholeProbeLogWhenTheReportIsWritten)
{
    RegisterGravnikReportSection();
    AppendGravnikLog("Gravnik launching with test mask 46\n");
    AppendGravnikLog("Gravnik result: 46\n\n");
    EXPECT_EQ(report::WriteReport(), L"Gravnik Log:\nGravnik launching with test mask 46\nGravnik result: 46\n\n");
}

TEST(GravnikReportSectionTest, AReportWrittenDuringAProbeRunWaitsForItsWholeLog)
{
    RegisterGravnikReportSection();
    std::atomic<bool> running{false};
    std::atomic<bool> release{false};
    std::thread probe([&] {
        // The lock spans both appends, so this thread must be able to append while it holds it.
        ProbeLock lock("probe run");
        AppendGravnikLog("first launch\n");
        // Set only once the lock is held and the first line is in, so the writer cannot get ahead
        // of the probe.
        running = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        AppendGravnikLog("second launch\n");
    });
    while (!running)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::atomic<bool> written{false};
    std::wstring report;
    std::thread writer([&] {
        report = report::WriteReport();
        written = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // A report that did not wait would have had 200 ms to finish and set the flag.
    EXPECT_FALSE(written) << "the report waits while the probe runs";
    // Must come before the joins: the probe loops until it sees this, and the writer waits for the
    // probe.
    release = true;
    probe.join();
    writer.join();
    EXPECT_EQ(report, L"Gravnik Log:\nfirst launch\nsecond launch\n");
}

TEST(GravnikReportSectionTest, WithoutTheReportRegistryNothingIsRegistered)
{
    qivcore::classref::ClassFactory::UnregisterClassCreator(ILogSectionRegistry::kInterfaceID);
    RegisterGravnikReportSection();
    EXPECT_TRUE(report::GetLogSectionFlags().empty());

    // An object of that class that lacks the interface registers nothing either.
    struct Stranger : qivcore::classref::Unknown {
        // Answers null for every interface, so the class can be created but the registry interface
        // cannot be had from it.
        void* QueryInterface(const qivcore::classref::ClassID&) override { return nullptr; }
    };
    qivcore::classref::ClassFactory::RegisterClassCreator(ILogSectionRegistry::kInterfaceID, [] {
        return qivcore::classref::InterfaceRef<qivcore::classref::UnknownBase>(
            qivcore::classref::MakeShared<Stranger>());
    });
    RegisterGravnikReportSection();
    EXPECT_TRUE(report::GetLogSectionFlags().empty());
}

} // namespace
} // namespace VTL
