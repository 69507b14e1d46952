/*
 * Runs callables that fault, return or throw through GuardedCall and checks what the caller gets
 * back and what the structured exception filter was told. A fault makes the call return false with
 * the exception code stored and the guard's site reported; a normal return gives true; a C++
 * exception passes through to the caller. The filter's record is kept outside the tests, so the
 * fixture resets it before each one.
 */
#include "DirectX/Commands/DirectXGuard.h"

#include "qivcore/TestControls.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <stdexcept>
#include <thread>

namespace VTL {
namespace {

void WriteThroughNull()
{
    // The volatile qualifiers keep the compiler from seeing the null value and from dropping the
    // write, so the fault really happens at run time.
    volatile int* volatile target = nullptr;
    *target = 1;
}

class DirectXGuardTest : public ::testing::Test {
protected:
    void SetUp() override { qivcore::testing::ResetSehFilterCalls(); }
};

struct RaisedCase {
    const char* name;
    // A plain function pointer; the lambdas in the table convert to it because they capture
    // nothing.
    void (*raise)();
    std::uint32_t code;
};

TEST_F(DirectXGuardTest, StructuredExceptionsComeBackAsTheirCodeWithTheSiteReported)
{
    const RaisedCase cases[] = {
        {"access violation", &WriteThroughNull, 0xC0000005u},
        {"raised error code", [] { RaiseException(0xE0424242u, 0, 0, nullptr); }, 0xE0424242u},
        {"raised non-continuable", [] { RaiseException(0xC000001Du, EXCEPTION_NONCONTINUABLE, 0, nullptr); },
         0xC000001Du},
    };
    for (const RaisedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture resets only once per test, so each case needs its own reset for a call count
        // of 1.
        qivcore::testing::ResetSehFilterCalls();
        // Kept in a variable because its line number is compared with the reported one below.
        const GuardSite site = VTL_GUARD_SITE("VTL::GuardTest::RaiseGuarded");
        std::uint32_t code = 0;
        EXPECT_FALSE(GuardedCall(site, code, [&] { c.raise(); }));
        EXPECT_EQ(code, c.code);

        const qivcore::testing::SehFilterCall call = qivcore::testing::GetLastSehFilterCall();
        EXPECT_EQ(call.callCount, 1u);
        EXPECT_EQ(call.code, c.code);
        EXPECT_TRUE(call.handle);
        EXPECT_EQ(call.sourcePath, __FILE__);
        EXPECT_EQ(call.sourceLine, site.line);
        EXPECT_EQ(call.functionName, "VTL::GuardTest::RaiseGuarded");
    }
}

TEST_F(DirectXGuardTest, CallThatReturnsIsReportedAsRecordedAndFilterIsNotAsked)
{
    int calls = 0;
    // The marker 7 shows that a call without a fault leaves the code untouched.
    std::uint32_t code = 7;
    EXPECT_TRUE(GuardedCall(VTL_GUARD_SITE("VTL::GuardTest::PlainGuarded"), code, [&] { ++calls; }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(qivcore::testing::GetLastSehFilterCall().callCount, 0u);
}

TEST_F(DirectXGuardTest, ThreadCarriesOnAfterAFaultOnAnyThread)
{
    auto body = [] {
        for (int round = 0; round < 3; ++round) {
            std::uint32_t code = 0;
            if (GuardedCall(VTL_GUARD_SITE("VTL::GuardTest::ThreadGuarded"), code, &WriteThroughNull) ||
                code != 0xC0000005u)
                return false;
            // A normal call after the fault has to work on the same thread, three rounds in a row.
            int ran = 0;
            if (!GuardedCall(VTL_GUARD_SITE("VTL::GuardTest::ThreadGuarded"), code, [&] { ran = 1; }) || ran != 1)
                return false;
        }
        // C++ exceptions outside any guard are untouched.
        try {
            throw std::runtime_error("plain");
        } catch (const std::runtime_error&) {
            return true;
        }
        return false;
    };
    // Each thread writes its own element, and both are read only after the joins, so no lock is
    // needed.
    bool onOther[2] = {false, false};
    std::thread first([&] { onOther[0] = body(); });
    std::thread second([&] { onOther[1] = body(); });
    first.join();
    second.join();
    EXPECT_TRUE(onOther[0]);
    EXPECT_TRUE(onOther[1]);
    EXPECT_TRUE(body());
}

TEST_F(DirectXGuardTest, InnerGuardHandlesItsOwnFaultAndOuterGuardCompletes)
{
    std::uint32_t outerCode = 0;
    std::uint32_t innerCode = 0;
    // Starts as true so that the false expected later must have been written by the inner call.
    bool innerRecorded = true;
    const bool outerRecorded = GuardedCall(VTL_GUARD_SITE("VTL::GuardTest::OuterGuarded"), outerCode, [&] {
        innerRecorded = GuardedCall(VTL_GUARD_SITE("VTL::GuardTest::InnerGuarded"), innerCode, &WriteThroughNull);
    });
    EXPECT_TRUE(outerRecorded);
    EXPECT_FALSE(innerRecorded);
    EXPECT_EQ(innerCode, 0xC0000005u);
    EXPECT_EQ(qivcore::testing::GetLastSehFilterCall().functionName, "VTL::GuardTest::InnerGuarded");

    // After the inner fault the outer guard is the active one again.
    EXPECT_FALSE(GuardedCall(VTL_GUARD_SITE("VTL::GuardTest::OuterGuarded"), outerCode, &WriteThroughNull));
    EXPECT_EQ(qivcore::testing::GetLastSehFilterCall().functionName, "VTL::GuardTest::OuterGuarded");
}

TEST_F(DirectXGuardTest, CppExceptionPassesThroughTheGuardAndEndsIt)
{
    std::uint32_t code = 0;
    EXPECT_THROW(GuardedCall(VTL_GUARD_SITE("VTL::GuardTest::ThrowGuarded"), code,
                             [] { throw std::logic_error("through"); }),
                 std::logic_error);
    // With Microsoft's compiler a C++ throw travels as a structured exception too, so the guard
    // has to tell it apart and leave the filter alone.
    EXPECT_EQ(qivcore::testing::GetLastSehFilterCall().callCount, 0u);

    // The guard left behind no record: the next fault reports the next site.
    EXPECT_FALSE(GuardedCall(VTL_GUARD_SITE("VTL::GuardTest::AfterThrowGuarded"), code, &WriteThroughNull));
    EXPECT_EQ(qivcore::testing::GetLastSehFilterCall().functionName, "VTL::GuardTest::AfterThrowGuarded");
}

} // namespace
} // namespace VTL
