/*
 * Runs three libraries through the same start and stop sequence and checks that each counts its
 * starts, and that all of them write to one lifecycle log in qivcore. A table of callables hides
 * the differences between their interfaces. Each test clears the log first and pairs its starts
 * and stops, because the libraries' state is shared by the whole process.
 */
#include "Pictrel/Pictrel.h"
#include "Pictrel/TestControls.h"
#include "Spherion/Spherion.h"
#include "Spherion/TestControls.h"
#include "TarselFoundation/Foundation.h"
#include "TarselFoundation/TestControls.h"

#include "qivcore/TestControls.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The two names must match the log entries exactly, as they are compared with what the library
// writes.
struct Library {
    const char* initializeName;
    const char* terminateName;
    std::function<bool()> initialize; // true when the library reports success
    std::function<void()> terminate;
    std::function<bool()> isInitialized;
};

const Library kLibraries[] = {
    {"Tarsel::Foundation::Initialize", "Tarsel::Foundation::Terminate", [] { return Tarsel::Foundation::Initialize(); },
     [] { Tarsel::Foundation::Terminate(); }, [] { return Tarsel::testing::IsFoundationInitialized(); }},
    {"PKR_Initialize", "PKR_Terminate", [] { return PKR_Initialize() == 0; }, [] { PKR_Terminate(); },
     [] { return Pictrel::testing::IsInitialized(); }},
    {"SPX::Initialize", "SPX::Terminate", [] { return SPX::Initialize(); }, [] { SPX::Terminate(); },
     [] { return SPX::testing::IsInitialized(); }},
};

TEST(FoundationLibraries, RunUntilTheLastStopAndLogEveryCall)
{
    for (const auto& lib : kLibraries) {
        SCOPED_TRACE(lib.initializeName);
        qivcore::testing::ClearLifecycleCalls();
        // A library left running by an earlier test would spoil the counts, so the test stops
        // here.
        ASSERT_FALSE(lib.isInitialized());
        EXPECT_TRUE(lib.initialize());
        EXPECT_TRUE(lib.initialize());
        lib.terminate();
        // Two starts and one stop leave one start open.
        EXPECT_TRUE(lib.isInitialized());
        lib.terminate();
        EXPECT_FALSE(lib.isInitialized());
        // An unmatched stop leaves the library stopped, and a new start runs it again.
        lib.terminate();
        EXPECT_FALSE(lib.isInitialized());
        EXPECT_TRUE(lib.initialize());
        EXPECT_TRUE(lib.isInitialized());
        lib.terminate();
        // All seven calls are logged, including the second start and the unmatched stop, which
        // change no running state.
        EXPECT_EQ(qivcore::testing::GetLifecycleCalls(),
                  (std::vector<std::string>{lib.initializeName, lib.initializeName, lib.terminateName,
                                            lib.terminateName, lib.terminateName, lib.initializeName,
                                            lib.terminateName}));
    }
}

TEST(FoundationLibraries, OneLogKeepsTheOrderAcrossLibraries)
{
    qivcore::testing::ClearLifecycleCalls();
    Tarsel::Foundation::Initialize();
    PKR_Initialize();
    SPX::Initialize();
    SPX::Terminate();
    PKR_Terminate();
    Tarsel::Foundation::Terminate();
    EXPECT_EQ(qivcore::testing::GetLifecycleCalls(),
              (std::vector<std::string>{"Tarsel::Foundation::Initialize", "PKR_Initialize", "SPX::Initialize",
                                        "SPX::Terminate", "PKR_Terminate", "Tarsel::Foundation::Terminate"}));
}

} // namespace
