/*
 * Exercises the qivcore helpers on Windows, each test calling the library directly and comparing
 * its answer with a fixed value or a second call. The registry, console and exception filter tests
 * work on state that outlives a call, so they reset it, inject what they need and then read it
 * back through the testing_ functions. Anything they register or switch on has to be undone before
 * they end, because later tests see the same state.
 */
#include "qivcore/console.h"
#include "qivcore/filesupport.h"
#include "qivcore/logging.h"
#include "qivcore/string.h"
#include "qivcore/utility.h"
#include "qivcore/TestControls.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <sstream>
#include <thread>

using namespace std::chrono_literals;
namespace utility = qivcore::utility;
namespace testing_ = qivcore::testing;

TEST(QivErrorString, GivesTheSystemTextOfACode)
{
    // The last two entries are the same failure in both forms: the low 16 bits of 0x80070002 are
    // 2, the value of ERROR_FILE_NOT_FOUND. The casts are needed because the HRESULT values exceed
    // the positive range of a 32-bit long.
    const long known[] = {
        static_cast<long>(E_OUTOFMEMORY),
        ERROR_FILE_NOT_FOUND,
        static_cast<long>(0x80070002), // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
    };
    for (const long code : known) {
        const std::wstring text = utility::GetErrorString(code);
        // Must stop the test on failure, since back() on an empty string is undefined.
        ASSERT_FALSE(text.empty()) << std::hex << code;
        EXPECT_EQ(text.find(L"Unknown error"), std::wstring::npos) << std::hex << code;
        EXPECT_NE(text.back(), L'\n') << "no line end";
    }
    // A code without system text falls back to a fixed phrase with the code as upper-case
    // hexadecimal.
    EXPECT_EQ(utility::GetErrorString(static_cast<long>(0xA0B4FFFF)), L"Unknown error 0xA0B4FFFF");
    // The system text of both forms of the same Win32 failure agree.
    EXPECT_EQ(utility::GetErrorString(ERROR_FILE_NOT_FOUND), utility::GetErrorString(static_cast<long>(0x80070002)));
}

TEST(QivTimer, MeasuresBetweenStartAndStop)
{
    utility::Timer timer;
    EXPECT_FALSE(timer.IsRunning());
    // A timer that was never started reads 0, the same value that Reset restores at the end.
    EXPECT_EQ(timer.ElapsedNanoseconds(), 0);
    timer.Start();
    EXPECT_TRUE(timer.IsRunning());
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(timer.ElapsedNanoseconds(), 0) << "elapsed is 0 while running";
    // The live reading comes from NanosecondsSinceStart, while ElapsedNanoseconds is filled in
    // only by Stop. The bound of 15 ms for a 20 ms sleep leaves room for coarse timer steps.
    EXPECT_GE(timer.NanosecondsSinceStart(), 15000000);
    timer.Stop();
    const auto elapsed = timer.ElapsedNanoseconds();
    EXPECT_GE(elapsed, 15000000);
    // The generous limit of 5 s catches a wrong unit without failing on a busy machine.
    EXPECT_LT(elapsed, 5000000000LL);
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(timer.ElapsedNanoseconds(), elapsed) << "a stopped timer does not move";
    timer.Reset();
    EXPECT_EQ(timer.ElapsedNanoseconds(), 0);
    const auto a = utility::HighPrecisionTime::Now();
    const auto b = utility::HighPrecisionTime::Now();
    // Equal readings are allowed, because two calls may fall within one clock tick.
    EXPECT_LE(a.Nanoseconds(), b.Nanoseconds());
}

TEST(QivGuid, UniqueTextRoundTrips)
{
    const utility::Guid a = utility::Guid::CreateUnique();
    const utility::Guid b = utility::Guid::CreateUnique();
    EXPECT_NE(a, b);
    EXPECT_FALSE(a.IsNull());
    const std::wstring text = a.AsString();
    // 38 characters are 32 hexadecimal digits, 4 hyphens and 2 braces. The brace at index 0 and
    // eight digits at 1 to 8 put the first hyphen at index 9.
    ASSERT_EQ(text.size(), 38u);
    EXPECT_EQ(text.front(), L'{');
    EXPECT_EQ(text[9], L'-');
    EXPECT_EQ(text.back(), L'}');
    EXPECT_EQ(text.find_first_of(L"abcdef"), std::wstring::npos) << "upper-case hexadecimal";
    utility::Guid parsed;
    ASSERT_TRUE(utility::Guid::FromString(text, parsed));
    EXPECT_EQ(parsed, a);
    EXPECT_FALSE(utility::Guid::FromString(L"{nonsense}", parsed));
}

TEST(QivStrings, ConvertBetweenUtf8AndUtf16)
{
    struct Case {
        std::string utf8;
        std::wstring utf16;
    };
    // The fourth case needs a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper ten bits
    // 0x3D give 0xD83D and lower ten bits 0x200 give 0xDE00. The last case passes explicit
    // lengths, because construction from a bare literal would stop at the embedded zero.
    const Case cases[] = {
        {"", L""},
        {"NVIDIA GeForce GTX 470", L"NVIDIA GeForce GTX 470"},
        {"caf\xc3\xa9 \xe2\x82\xac", L"caf\u00e9 \u20ac"},
        {"\xf0\x9f\x98\x80", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}}, // outside the BMP
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qivcore::string::StdToUTF16String(c.utf8), c.utf16);
        EXPECT_EQ(qivcore::string::UTF16toStdString(c.utf16), c.utf8);
    }
    // The byte 0xFF never occurs in valid UTF-8; it becomes one replacement character instead of
    // an error or an empty result.
    EXPECT_EQ(qivcore::string::StdToUTF16String("\xff"), std::wstring(1, wchar_t(0xFFFD)));
    // The cast picks the pointer overload, for which null converts to empty text.
    EXPECT_EQ(qivcore::string::UTF16toStdString(static_cast<const wchar_t*>(nullptr)), "");
}

TEST(QivImmutableString, ComparesByText)
{
    const utility::ImmutableString a = utility::ImmutableString::Create("key");
    // Built by another route than the first string, so equality has to come from the text.
    const utility::ImmutableString b(std::string("key"));
    EXPECT_EQ(a, b);
    EXPECT_STREQ(a.c_str(), "key");
    EXPECT_TRUE(utility::ImmutableString().empty());
    // Null and empty text are the same value.
    EXPECT_EQ(utility::ImmutableString(static_cast<const char*>(nullptr)), utility::ImmutableString(""));
}

TEST(QivOSComponents, RegistryIsAbsentUntilMadeAndHoldsInjectedComponents)
{
    testing_::ResetOSComponentRegistry();
    // With false, Get only looks up and leaves the registry unmade; with true, further down, it
    // makes one.
    EXPECT_FALSE(utility::OSComponentRegistry::Get(false));
    testing_::SetOSComponentRegistry({{utility::kOSComponentDisplayDriver, "NVIDIA GeForce RTX 3060", {31, 0, 15, 4150}},
                                      {utility::kOSComponentDisplayDriver, "AMD Radeon", {30, 0, 1, 2}}});
    auto registry = utility::OSComponentRegistry::Get(false);
    ASSERT_TRUE(registry);
    ASSERT_EQ(registry->GetComponents().size(), 2u);
    EXPECT_EQ(registry->GetComponents()[0].version, utility::OSComponentVersion(31, 0, 15, 4150));
    // The first three parts tie, so the last decides: 4100 is below 5176.
    EXPECT_TRUE(utility::OSComponentVersion(0, 0, 4, 4100) < utility::OSComponentVersion(0, 0, 4, 5176));
    EXPECT_EQ(utility::OSComponentVersion::Parse("31.0.15.4150"), utility::OSComponentVersion(31, 0, 15, 4150));

    testing_::ResetOSComponentRegistry();
    auto machine = utility::OSComponentRegistry::Get(true);
    ASSERT_TRUE(machine);
    EXPECT_FALSE(machine->GetComponentsOfType(utility::kOSComponentOperatingSystem).empty());
    // Once made, the registry is also returned to callers that pass false.
    EXPECT_EQ(utility::OSComponentRegistry::Get(false), machine);
    testing_::ResetOSComponentRegistry();
}

TEST(QivConsole, CommandsRunByNameWithArgumentsAndOutput)
{
    using qivcore::console::CommandRegistry;
    std::wstring seenArgs;
    // The command captures the local seenArgs by reference, so it must be unregistered before this
    // test returns.
    ASSERT_TRUE(CommandRegistry::RegisterCommandFunction(
        L"Gravnik.launch", L"Gravnik.launch [additional launch args] - launch Gravnik app",
        [&](const std::wstring& args, qivcore::UTF16OutputStream& out) {
            seenArgs = args;
            out << L"launched\r\n";
            out.flush();
            return 3;
        }));
    // A taken name is refused and the first command stays, as the result 3 below confirms.
    EXPECT_FALSE(CommandRegistry::RegisterCommandFunction(L"Gravnik.launch", L"again",
                                                          [](const std::wstring&, qivcore::UTF16OutputStream&) { return 0; }));
    // Compares the whole list, so a command left registered by an earlier test would fail here.
    EXPECT_EQ(testing_::GetRegisteredCommandNames(), std::vector<std::wstring>{L"Gravnik.launch"});

    std::wostringstream out;
    bool found = false;
    // Leading spaces are skipped, the name ends at the next space and the rest, "-x 1", reaches
    // the command as its arguments.
    EXPECT_EQ(CommandRegistry::RunCommandLine(L"  Gravnik.launch -x 1", out, &found), 3);
    EXPECT_TRUE(found);
    EXPECT_EQ(seenArgs, L"-x 1");
    EXPECT_EQ(out.str(), L"launched\r\n");

    EXPECT_TRUE(CommandRegistry::UnregisterCommand(L"Gravnik.launch"));
    EXPECT_FALSE(CommandRegistry::UnregisterCommand(L"Gravnik.launch"));
    // An unknown name gives -1 and also clears found, which still holds true from the earlier run.
    EXPECT_EQ(CommandRegistry::RunCommand(L"Gravnik.launch", L"", out, &found), -1);
    EXPECT_FALSE(found);
}

TEST(QivConsole, ThrowingCommandReportsOnItsStream)
{
    using qivcore::console::CommandRegistry;
    // The return type must be written out, because a body that only throws would be deduced as
    // void.
    CommandRegistry::RegisterCommandFunction(L"Throws", L"", [](const std::wstring&, qivcore::UTF16OutputStream&) -> int {
        throw std::runtime_error("bad args");
    });
    std::wostringstream out;
    // The exception does not leave RunCommand. Since -1 is also the answer for an unknown name,
    // the text on the stream is what tells the two apart.
    EXPECT_EQ(CommandRegistry::RunCommand(L"Throws", L"", out), -1);
    EXPECT_NE(out.str().find(L"bad args"), std::wstring::npos);
    CommandRegistry::UnregisterCommand(L"Throws");
}

TEST(QivMachineExceptions, FilterRecordsTheGuardAndAnswersAsConfigured)
{
    using utility::exceptions::InternalHiddenFilterWindowsSEHException;
    // Sets the call count back, so that the counts 1 and 3 below cover this test alone.
    testing_::ResetSehFilterCalls();
    EXPECT_EQ(InternalHiddenFilterWindowsSEHException(0xC0000005, true, "Src/DirectX/CommandList.cpp", 120,
                                                      "VTL::DirectXCommandList::CopyTextureRegionGuarded"),
              EXCEPTION_EXECUTE_HANDLER);
    auto call = testing_::GetLastSehFilterCall();
    EXPECT_EQ(call.code, 0xC0000005u);
    EXPECT_TRUE(call.handle);
    EXPECT_EQ(call.sourcePath, "Src/DirectX/CommandList.cpp");
    EXPECT_EQ(call.sourceLine, 120);
    EXPECT_EQ(call.functionName, "VTL::DirectXCommandList::CopyTextureRegionGuarded");
    EXPECT_EQ(call.callCount, 1u);
    // With the handle argument false, the filter lets the search for a handler go on.
    EXPECT_EQ(InternalHiddenFilterWindowsSEHException(0xC0000005, false, "p", 1, "f"), EXCEPTION_CONTINUE_SEARCH);
    testing_::SetSehFilterContinueSearch(true);
    // The test switch overrides a true handle argument; it is turned off again right after, so
    // that later guards are handled as usual.
    EXPECT_EQ(InternalHiddenFilterWindowsSEHException(0xC0000005, true, "p", 1, "f"), EXCEPTION_CONTINUE_SEARCH);
    testing_::SetSehFilterContinueSearch(false);
    // Calls that decline the exception are counted as well: one handled and two passed on.
    EXPECT_EQ(testing_::GetLastSehFilterCall().callCount, 3u);

    testing_::ClearMachineExceptions();
    qivcore::logging::LogMachineException(0xC0000005, "VTL::DirectXCommandQueue::ClearStaledCommandListsGuarded", nullptr);
    const auto logged = testing_::GetMachineExceptions();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].code, 0xC0000005u);
    EXPECT_EQ(logged[0].functionName, "VTL::DirectXCommandQueue::ClearStaledCommandListsGuarded");
    // The null third argument is recorded as having no output text.
    EXPECT_FALSE(logged[0].hasOutputText);
}

TEST(QivFileSupport, FilesAreFoundBesideTheExecutable)
{
    const auto dir = qivcore::filesupport::commondirs::ExecutableDir();
    EXPECT_TRUE(dir.Exists());
    EXPECT_EQ(dir.GetFullPath().back(), L'\\');
    // Holds only while the test program is built under this name and runs from its own directory.
    EXPECT_TRUE(qivcore::filesupport::File(dir, std::wstring(L"QivcoreTests.exe")).Exists());
    const qivcore::filesupport::File missing(dir, std::string("PTX/DirectX/Vistrel/missing.cso"));
    EXPECT_FALSE(missing.Exists());
    // The forward slashes of the narrow path come back as backslashes in the full path.
    EXPECT_NE(missing.GetFullPath().find(L"PTX\\DirectX\\Vistrel\\missing.cso"), std::wstring::npos);
    EXPECT_EQ(qivcore::filesupport::Dir::AppDir().GetFullPath(), dir.GetFullPath());
    EXPECT_EQ(utility::FileUtils::AddTrailingSlash(L"C:\\a"), L"C:\\a\\");
    // A path that already ends in either kind of slash is left as it is.
    EXPECT_EQ(utility::FileUtils::AddTrailingSlash(L"C:\\a/"), L"C:\\a/");
}
