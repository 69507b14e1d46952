/*
 * Runs the built probe program as a process of its own and compares what it leaves in shared
 * memory with its exit code. A case makes a freshly named mapping, or leaves it out, hands the
 * name over on the command line and reads the record back once the process has ended, so the
 * mapping has to stay open across the run.
 */
#include "GravnikTestSupport.h"

#include "GravnikRunData.h"

#include "qivcore/memorymappedfile.h"
#include "qivcore/runprocess.h"

#include <string>

namespace {

using namespace GravnikTesting;

// The probe tool on its own: it checks the record it is pointed at, says that it started, runs
// the test body and exits with the mask the record holds.
TEST(GravnikToolTest, TheToolAnswersThroughTheRecordAndItsExitCode)
{
    struct Case {
        const char* name;
        bool record;
        std::uint64_t version;
        std::int32_t status;
        std::uint32_t phase;
        bool answers;
    } cases[] = {
        {"sound record", true, 5, VTL::kGravnikComplete, VTL::kGravnikPhaseFinished, true},
        {"another version", true, 4, VTL::kGravnikVersionMismatch, VTL::kGravnikPhaseNotStarted, false},
        {"no record", false, 5, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = VTL::MakeSharedMemoryName();
        std::shared_ptr<qivcore::MemoryMappedFile> mapping;
        VTL::GravnikRunData* record = nullptr;
        if (c.record) {
            mapping = qivcore::MemoryMappedFile::Open(name, VTL::kGravnikRunDataSize,
                                                      qivcore::MemoryMappedFile::kCreateNew |
                                                          qivcore::MemoryMappedFile::kReadWrite);
            ASSERT_TRUE(mapping);
            record = static_cast<VTL::GravnikRunData*>(mapping->GetAddress());
            // The header is written whole and only its version is then replaced, so the version
            // alone sets the second case apart from the first.
            VTL::WriteGravnikRunHeader(*record);
            record->version = c.version;
        }
        std::wstring out, err;
        std::int32_t exitCode = -1;
        // The mask 14 is 0x0E, the bits the check below allows: 0x0E & ~0x0E is 0, while a stray
        // 0x20 would remain.
        const long ran = qivcore::utility::RunProcessSynchronously(
            BinDir() + L"Gravnik.exe", {L"-T", L"14", L"-H", std::wstring(name.begin(), name.end())}, out, err,
            exitCode, 30000);
        ASSERT_EQ(ran, 0);
        // Without a record only the exit code and the error text can be checked.
        if (record) {
            EXPECT_EQ(record->LoadStatus(), c.status);
            EXPECT_EQ(record->LoadPhase(), c.phase);
        }
        if (c.answers) {
            EXPECT_NE(exitCode, 0);
            EXPECT_EQ(static_cast<std::uint32_t>(exitCode), record->LoadResult());
            EXPECT_EQ(record->LoadResult() & ~0x0Eu, 0u) << "only what was asked for";
        } else {
            EXPECT_EQ(exitCode, 0);
            EXPECT_FALSE(err.empty());
        }
    }
}

} // namespace
