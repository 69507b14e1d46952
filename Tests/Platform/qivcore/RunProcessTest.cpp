#include "qivcore/runprocess.h"

#include "PeakMemoryGrowth.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace utility = qivcore::utility;

namespace {

std::wstring ChildPath()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring full(path);
    return full.substr(0, full.find_last_of(L"\\/") + 1) + L"QivcoreTestChild.exe";
}

struct ChildRun {
    long result = 0;
    std::wstring out;
    std::wstring err;
    std::int32_t exitCode = 1234;
};

ChildRun RunChild(const std::vector<std::wstring>& arguments, std::uint32_t timeoutMs = 30000,
             const std::wstring& path = ChildPath())
{
    ChildRun run;
    run.result = utility::RunProcessSynchronously(path, arguments, run.out, run.err, run.exitCode, timeoutMs);
    return run;
}

// The echo child's report: "[<text>]\n" per argument.
std::vector<std::wstring> ParseEcho(const std::wstring& out)
{
    std::vector<std::wstring> args;
    std::size_t at = 0;
    while (at < out.size() && out[at] == L'[') {
        const std::size_t end = out.find(L"]\n", at);
        if (end == std::wstring::npos)
            break;
        args.push_back(out.substr(at + 1, end - at - 1));
        at = end + 2;
    }
    return args;
}

std::wstring TruncationNote(std::uint64_t bytes)
{
    return L"\n[... " + std::to_wstring(bytes) + L" bytes truncated ...]\n";
}

} // namespace

TEST(QivRunProcess, ChildReceivesEachArgumentWhole)
{
    const std::vector<std::wstring> arguments = {
        L"plain",
        L"two words",
        L"",
        L"say \"hi\"",
        L"\"",
        L"trailing\\",
        L"C:\\Program Files\\",
        L"back\\\\slashes\\in\\the\\middle",
        L"\\\"",
        L"a\\\\\"b",
        L"\\\\",
        L" leading and trailing ",
        L"tab\there",
        L"-A",
        L"\"My App\"",
        L"Gr\u00FC\u00DFe \u65E5\u672C",
    };
    std::vector<std::wstring> echo = {L"echo"};
    echo.insert(echo.end(), arguments.begin(), arguments.end());
    const ChildRun run = RunChild(echo);
    ASSERT_EQ(run.result, 0) << std::hex << run.result;
    EXPECT_EQ(run.exitCode, 0);
    const std::vector<std::wstring> received = ParseEcho(run.out);
    ASSERT_EQ(received.size(), arguments.size()) << run.out;
    for (std::size_t i = 0; i < arguments.size(); ++i)
        EXPECT_EQ(received[i], arguments[i]) << "argument " << i;
}

TEST(QivRunProcess, CapturesBothStreamsAndTheExitCode)
{
    struct Case {
        const wchar_t* code;
        std::int32_t exitCode;
        const wchar_t* out;
        const wchar_t* err;
    };
    const Case cases[] = {
        {L"0", 0, L"nothing went wrong", L""},
        {L"0x22E", 0x22E, L"Gravnik report\r\nline two", L"a warning"},
        {L"-5", -5, L"", L"crashed \u00E9"},
    };
    for (const Case& c : cases) {
        const ChildRun run = RunChild({L"exit", c.code, c.out, c.err});
        EXPECT_EQ(run.result, 0) << c.code;
        EXPECT_EQ(run.exitCode, c.exitCode) << c.code;
        EXPECT_EQ(run.out, c.out) << c.code;
        EXPECT_EQ(run.err, c.err) << c.code;
    }
}

TEST(QivRunProcess, ReadsMoreThanAPipeHoldsOnBothStreams)
{
    // A child that fills its error pipe while the parent waits on its output would stall.
    const ChildRun run = RunChild({L"flood", L"400000"});
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, std::wstring(400000, L'o'));
    EXPECT_EQ(run.err, std::wstring(400000, L'e'));
}

TEST(QivRunProcess, KeepsTheHeadAndTheTailOfAStreamBeyondItsLimit)
{
    constexpr std::size_t kLimit = utility::kRunProcessStreamLimitBytes;
    constexpr std::size_t kHalf = kLimit / 2;
    struct Case {
        std::size_t bytes;
        std::uint64_t truncated; // 0: kept whole
    };
    for (const Case c : {Case{kLimit, 0}, Case{kLimit + 1, 1}, Case{3000000, 3000000 - kLimit}}) {
        SCOPED_TRACE(c.bytes);
        const ChildRun run = RunChild({L"flood", std::to_wstring(c.bytes)});
        EXPECT_EQ(run.result, 0);
        for (const auto& [text, letter] : {std::make_pair(run.out, L'o'), std::make_pair(run.err, L'e')}) {
            if (c.truncated == 0)
                EXPECT_EQ(text, std::wstring(c.bytes, letter));
            else
                EXPECT_EQ(text, std::wstring(kHalf, letter) + TruncationNote(c.truncated) + std::wstring(kHalf, letter));
        }
    }
}

TEST(QivRunProcess, TruncationCutsNoCharacterInTwo)
{
    // Three-byte characters do not fall on the halves' edges.
    const std::wstring character = L"\u65E5";
    const ChildRun run = RunChild({L"repeat", L"1000000", character});
    EXPECT_EQ(run.result, 0);
    ASSERT_NE(run.out.find(L"bytes truncated"), std::wstring::npos);
    EXPECT_EQ(run.out.find(L'\uFFFD'), std::wstring::npos) << "a character was cut";
    const std::size_t note = run.out.find(L'\n');
    EXPECT_EQ(run.out.find_first_not_of(character), note);
    EXPECT_EQ(run.out.find_last_not_of(character), run.out.rfind(L'\n'));
    const std::size_t kept = note + (run.out.size() - run.out.rfind(L'\n') - 1);
    EXPECT_EQ(run.out.substr(note, run.out.rfind(L'\n') + 1 - note), TruncationNote(3 * (1000000 - kept)));
}

TEST(QivRunProcess, AChildWritingWithoutEndCostsBoundedMemory)
{
    VtlTesting::PeakMemoryGrowth growth;
    const ChildRun run = RunChild({L"flood-forever"}, 4000);
    const std::uint64_t grown = growth.Stop();
    EXPECT_EQ(run.result, utility::kRunProcessEndedAtTimeout);
    EXPECT_EQ(run.exitCode, utility::kEndedAtTimeoutExitCode);
    for (const std::wstring* text : {&run.out, &run.err}) {
        EXPECT_LE(text->size(), utility::kRunProcessStreamLimitBytes + 64);
        EXPECT_NE(text->find(L"bytes truncated"), std::wstring::npos);
    }
    EXPECT_LT(grown, 64u << 20) << "private bytes grew by " << (grown >> 20) << " MiB";
}

TEST(QivRunProcess, EndsAChildStillRunningAtTheTimeOut)
{
    const auto start = std::chrono::steady_clock::now();
    const ChildRun run = RunChild({L"hang"}, 700);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.result, utility::kRunProcessEndedAtTimeout);
    EXPECT_GE(run.result, 0) << "the child did start";
    // A child that was still running would read STILL_ACTIVE.
    EXPECT_EQ(run.exitCode, utility::kEndedAtTimeoutExitCode);
    EXPECT_EQ(run.out, L"waiting") << "what it wrote before it was ended is kept";
    EXPECT_GE(elapsed, std::chrono::milliseconds(650));
    EXPECT_LT(elapsed, std::chrono::seconds(10));
}

TEST(QivRunProcess, ReturnsSoonAfterTheChildEvenWhenItsOwnChildHoldsThePipe)
{
    const auto start = std::chrono::steady_clock::now();
    const ChildRun run = RunChild({L"leave-behind"}, 60000);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.result, 0) << "the child itself exited";
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_LT(elapsed, std::chrono::seconds(15)) << "not held until the time-out by the grandchild";
    const std::size_t end = run.out.find(L';');
    ASSERT_NE(end, std::wstring::npos) << std::string(run.out.begin(), run.out.end());
    const DWORD grandchild = static_cast<DWORD>(std::stoul(run.out.substr(0, end)));
    if (const HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, grandchild)) {
        TerminateProcess(h, 0);
        WaitForSingleObject(h, 5000);
        CloseHandle(h);
    }
}

TEST(QivRunProcess, AnswersNegativeWhenNoChildCanStart)
{
    const std::wstring dir = ChildPath().substr(0, ChildPath().find_last_of(L'\\') + 1);
    const std::wstring paths[] = {
        dir + L"NoSuchProgram.exe",
        L"QivcoreTestChild.exe", // relative: nothing is searched
        L"\\QivcoreTestChild.exe",
        L"",
        dir + L"Qivcore\"TestChild.exe",
    };
    for (const std::wstring& path : paths) {
        const ChildRun run = RunChild({L"exit", L"7", L"x", L"y"}, 5000, path);
        EXPECT_LT(run.result, 0) << std::string(path.begin(), path.end());
        EXPECT_EQ(run.exitCode, 1234) << "left as it was";
        EXPECT_TRUE(run.out.empty());
    }
}

TEST(QivRunProcess, ChildInheritsNoHandleBeyondItsPipes)
{
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, &inheritable, PAGE_READWRITE, 0, 4096, nullptr);
    ASSERT_TRUE(mapping);
    void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 16);
    ASSERT_TRUE(view);
    std::memcpy(view, "qivcore-mark", 12);
    const std::wstring value = std::to_wstring(reinterpret_cast<std::uintptr_t>(mapping));

    // The child can tell an inherited mapping when it gets one.
    std::wstring commandLine = L"\"" + ChildPath() + L"\" handle " + value;
    STARTUPINFOW startup{sizeof(startup)};
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(ChildPath().c_str(), &commandLine[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                               nullptr, nullptr, &startup, &info));
    WaitForSingleObject(info.hProcess, 30000);
    DWORD inheritedExit = 1;
    GetExitCodeProcess(info.hProcess, &inheritedExit);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    ASSERT_EQ(inheritedExit, 3u) << "the check would see an inherited mapping";

    const ChildRun run = RunChild({L"handle", value});
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_EQ(run.out, L"absent");
    UnmapViewOfFile(view);
    CloseHandle(mapping);
}
