/*
 * Pins down the record through which a launch is reported, byte by byte, and the rules that decide
 * whether its content and an answer are accepted. The expected sizes, offsets, statuses and phases
 * are written out as numbers, so a change to any value checked here shows up even if the library
 * still agrees with itself. No child process is involved.
 */
#include "GravnikRunData.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(GravnikRunDataTest, NamesOfStatusesAndPhases)
{
    // Values in a gap, such as -3, and just past either end, 3 and -16, have no name of their own.
    const std::pair<std::int32_t, const char*> statuses[] = {
        {-15, "VersionMismatch"}, {-12, "InvalidResult"}, {-10, "Failure"}, {-8, "HostSharedMemoryError"},
        {-7, "SharedMemoryError"}, {-5, "Crash"}, {-4, "LaunchTimeout"}, {-2, "ExecTimeout"},
        {0, "NotStarted"}, {1, "Started"}, {2, "Complete"}, {-3, "Unknown"}, {3, "Unknown"}, {-16, "Unknown"}};
    for (const auto& s : statuses)
        EXPECT_EQ(VTL::GravnikStatusName(s.first), s.second) << s.first;
    const char* const phases[] = {"NotStarted",         "KSMInitialize",      "TestDXDisplay", "TestGLDisplay",
                                  "TestGPUComputation", "TestGPUPerformance", "KSMTerminate",  "Finished",
                                  "Unknown"};
    for (std::uint32_t p = 0; p < 9; ++p)
        EXPECT_EQ(VTL::GravnikPhaseName(p), phases[p]) << p;
    EXPECT_EQ(VTL::GravnikPhaseName(0xFFFFFFFFu), "Unknown");
}

TEST(GravnikRunDataTest, TheHeaderIsWrittenAtItsOffsetsAndTheRestIsLeftAlone)
{
    auto bytes = std::make_unique<unsigned char[]>(VTL::kGravnikRunDataSize);
    // A fill that is not zero, so that a byte the header leaves alone can be told from one it sets
    // to 0.
    std::fill(bytes.get(), bytes.get() + VTL::kGravnikRunDataSize, 0xAB);
    auto* record = reinterpret_cast<VTL::GravnikRunData*>(bytes.get());
    VTL::WriteGravnikRunHeader(*record);
    auto u64 = [&](std::size_t at) { std::uint64_t v; memcpy(&v, bytes.get() + at, 8); return v; };
    auto u32 = [&](std::size_t at) { std::uint32_t v; memcpy(&v, bytes.get() + at, 4); return v; };
    EXPECT_EQ(u64(0), 627944u);
    EXPECT_EQ(u64(8), 5u);
    EXPECT_EQ(u32(16), 0u);
    EXPECT_EQ(u32(20), 0u);
    EXPECT_EQ(u32(24), 0u);
    // Bytes 28 to 35 are skipped although 36 is written; beyond that, the first byte, 40, and the
    // last, 627943, are sampled.
    EXPECT_EQ(u32(28), 0xABABABABu);
    EXPECT_EQ(u32(32), 0xABABABABu);
    EXPECT_EQ(u32(36), 0u);
    EXPECT_EQ(bytes[40], 0xAB);
    EXPECT_EQ(bytes[627943], 0xAB);
    // Depends on both the start of the array and the size of an element, so a change to either is
    // likely to move it.
    EXPECT_EQ(reinterpret_cast<unsigned char*>(&record->devices[15]) - bytes.get(), 588700);
    EXPECT_TRUE(VTL::IsGravnikRunRecordSound(*record));
}

TEST(GravnikRunDataTest, ARecordIsTrustedOnlyWithItsSizeVersionAndKnownValues)
{
    auto record = std::make_unique<VTL::GravnikRunData>();
    // The spoilt values lie just past what is accepted: -15 and phase 7 pass, -16, 3 and phase 8
    // do not. A sound record may therefore still report a failure.
    struct Case {
        const char* name;
        void (*spoil)(VTL::GravnikRunData&);
        bool sound;
    } cases[] = {
        {"as written", [](VTL::GravnikRunData&) {}, true},
        {"started", [](VTL::GravnikRunData& r) { r.StoreStatus(1); }, true},
        {"version mismatch", [](VTL::GravnikRunData& r) { r.StoreStatus(-15); }, true},
        {"finished", [](VTL::GravnikRunData& r) { r.StorePhase(7); }, true},
        {"size", [](VTL::GravnikRunData& r) { r.size = 40; }, false},
        {"version", [](VTL::GravnikRunData& r) { r.version = 4; }, false},
        {"status above", [](VTL::GravnikRunData& r) { r.StoreStatus(3); }, false},
        {"status below", [](VTL::GravnikRunData& r) { r.StoreStatus(-16); }, false},
        {"phase", [](VTL::GravnikRunData& r) { r.StorePhase(8); }, false},
    };
    for (const Case& c : cases) {
        // Rewriting the header undoes the previous row's change, so each row spoils a sound
        // record.
        VTL::WriteGravnikRunHeader(*record);
        c.spoil(*record);
        EXPECT_EQ(VTL::IsGravnikRunRecordSound(*record), c.sound) << c.name;
    }
}

TEST(GravnikRunDataTest, TheAnswerRule)
{
    // Bit 0x1 excludes 0x2, 0x4 and 0x8, so 0x3 fails while 0x201 and 0x211 pass. 0x33F fails for
    // that reason too, as 0x33E passes; 0x340 and 0x400 fail for bits outside the known ones.
    const std::pair<std::uint32_t, bool> cases[] = {{0, true},      {0x1, true},    {0x3, false}, {0x5, false},
                                                    {0x9, false},   {0x0E, true},   {0x33E, true}, {0x33F, false},
                                                    {0x340, false}, {0x201, true},  {0x211, true}, {0x400, false}};
    for (const auto& c : cases)
        EXPECT_EQ(VTL::IsValidGravnikAnswer(c.first), c.second) << std::hex << c.first;
}

} // namespace
