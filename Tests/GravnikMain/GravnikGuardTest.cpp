#include "GravnikMain.h"
#include "Vistrel/Gravnik.h"
#include "GravnikTestSupport.h"

#include "Hoxa/TestControls.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <sstream>

namespace VTL {
namespace {

using testing::Contains;

// A report stream that faults once it has been given the trigger text.
class FaultingReport : public std::stringbuf {
public:
    explicit FaultingReport(std::string trigger) : trigger_(std::move(trigger)) {}

protected:
    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        const std::streamsize written = std::stringbuf::xsputn(text, count);
        if (str().find(trigger_) != std::string::npos) {
            trigger_ = "\x01never";
            *static_cast<volatile int*>(nullptr) = 1;
        }
        return written;
    }

private:
    std::string trigger_;
};

TEST(GravnikGuardTest, AFaultInAPhaseEndsTheBodyWithZeroAndThePhaseReached)
{
    Hoxa::testing::SetIsHeadless(true);
    qivcore::testing::ResetSehFilterCalls();
    FaultingReport buffer("--- DirectX Info ---");
    std::ostream out(&buffer);
    const auto record = MakeInProcessRunData();

    EXPECT_EQ(GravnikMain(out, 0x2E, record.get()), 0u);

    EXPECT_TRUE(Contains(buffer.str(), "--- DirectX Info ---Caught structured exception!")) << buffer.str();
    EXPECT_EQ(record->phase, 2u) << "TestDXDisplay";
    EXPECT_EQ(record->result, 0u);
    const auto call = qivcore::testing::GetLastSehFilterCall();
    EXPECT_EQ(call.code, 0xC0000005u);
    EXPECT_TRUE(call.handle);
    EXPECT_EQ(call.sourcePath, "Src/GravnikMain");
    EXPECT_EQ(call.functionName, "VTL::GravnikMain");
}

TEST(GravnikGuardTest, ARecordThatCannotBeWrittenIsCaughtToo)
{
    void* pages = VirtualAlloc(nullptr, sizeof(GravnikRunData), MEM_COMMIT | MEM_RESERVE, PAGE_READONLY);
    ASSERT_NE(pages, nullptr);
    std::ostringstream out;

    EXPECT_EQ(GravnikMain(out, 0x2E, static_cast<GravnikRunData*>(pages)), 0u);

    EXPECT_EQ(out.str(), "Caught structured exception!");
    VirtualFree(pages, 0, MEM_RELEASE);
}

} // namespace
} // namespace VTL
