/*
 * Builds what one launch of the probe tool needs: its path, its argument list, the name of its
 * shared memory record and a line for the log. Arguments gather in one list in a fixed order, with
 * the caller's extra arguments first, because a switch given there blocks the library's own value
 * for it. A second list of flags, kept in step with the first, marks the values that the log text
 * replaces by a placeholder. The launch counter belongs to the caller and is both read and raised
 * here.
 */
#include "GravnikCommandLine.h"

#include "DebugFlag.h"

#include "qivappsupport/QRZAdvancedAnalyticsLibraryAPI.h"
#include "qivappsupport/UserRecord.h"
#include "qivcore/config.h"
#include "qivcore/debug.h"
#include "qivcore/filesupport.h"
#include "qivcore/string.h"
#include "qivcore/threads.h"
#include "qivcore/utility.h"

#include <cstdio>

#include <windows.h>

namespace VTL {
namespace {

constexpr const char* kWithheldValue = "(withheld)";

std::wstring Wide(const std::string& utf8) { return qivcore::string::StdToUTF16String(utf8); }

bool IsIdentitySwitch(const std::wstring& name)
{
    return name == L"-U" || name == L"-C" || name == L"-E" || name == L"-S" || name == L"-D";
}

HMODULE OwnModule()
{
    // Looks the module up by the address of this function, which gives the library that holds this
    // code even when another executable loaded it. The reference count is left unchanged, so the
    // handle must not be freed.
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&OwnModule), &module);
    return module;
}

} // namespace

// The start position is read from the member text, not the parameter, which has been moved from;
// this relies on text being declared before position.
ArgumentTokenizer::ArgumentTokenizer(std::wstring text_, std::wstring separators_, bool skipRuns_)
    : text(std::move(text_)), separators(std::move(separators_)),
      position(text.empty() ? std::wstring::npos : 0), skipRuns(skipRuns_)
{
}

std::wstring NextArgumentToken(ArgumentTokenizer& state)
{
    if (state.position == std::wstring::npos)
        return {};
    // With the default settings "-T 5  -X" gives "-T" and moves to 3, gives "5" and skips both
    // blanks to 6, then gives "-X" and sets npos. After trailing blanks the search for a
    // non-separator returns npos, which ends the text without an empty token.
    const std::size_t end = state.text.find_first_of(state.separators, state.position);
    std::wstring token = state.text.substr(state.position, end == std::wstring::npos ? std::wstring::npos
                                                                                      : end - state.position);
    if (end == std::wstring::npos) {
        state.position = std::wstring::npos;
        return token;
    }
    state.position = end + 1;
    if (state.skipRuns)
        state.position = state.text.find_first_not_of(state.separators, state.position);
    if (state.position >= state.text.size())
        state.position = std::wstring::npos;
    return token;
}

void GravnikArguments::AddExtraArguments(const std::wstring& extraArguments)
{
    ArgumentTokenizer tokens(extraArguments);
    while (tokens.position != std::wstring::npos) {
        // Pairing does not look at the dashes: "-x -y 1" gives the switch "-x" with the value
        // "-y", then "1" as a name without a value.
        const std::wstring name = NextArgumentToken(tokens);
        const std::wstring value = tokens.position != std::wstring::npos ? NextArgumentToken(tokens) : std::wstring();
        AddArgument(name, value, IsIdentitySwitch(name));
        // Recorded after the pair was added, since AddArgument would otherwise reject the pair
        // itself. Names without a leading dash are not recorded and may therefore repeat.
        if (!name.empty() && name[0] == L'-')
            given_.insert(name);
    }
}

void GravnikArguments::AddArgument(const std::wstring& name, const std::wstring& value, bool identifying)
{
    if (given_.count(name))
        return;
    list_.push_back(name);
    // Each entry pushed to list_ needs its flag here at the same index, because LogText reads both
    // lists side by side.
    withheld_.push_back(false);
    if (!value.empty()) {
        list_.push_back(value);
        withheld_.push_back(identifying);
    }
}

std::string GravnikArguments::LogText() const
{
    std::string text;
    for (std::size_t i = 0; i < list_.size(); ++i)
        text += (withheld_[i] ? std::string(kWithheldValue) : qivcore::string::UTF16toStdString(list_[i])) + " ";
    return text;
}

void AppendIdentitySwitches(const std::function<void(const std::wstring&, const std::wstring&, bool)>& add)
{
    const qivappsupport::user::UserRecord user = qivappsupport::user::GetUserRecord();
    if (!user.featureKey.empty())
        add(L"-E", std::to_wstring(qivappsupport::user::GetUserFeatureValue(user.featureKey)), true);
    if (!user.userID.empty())
        add(L"-U", Wide(user.userID), true);
    if (!user.clientID.empty())
        add(L"-C", Wide(user.clientID), true);
    // The argument is quoted when the command line is joined, so the name arrives whole and
    // without quote characters of its own.
    const std::string application = qivcore::config::GetApplicationName();
    if (!application.empty())
        add(L"-A", Wide(application), false);
    const std::string session = qivappsupport::analytics::QRZAdvancedAnalyticsLibraryAPI::GetSessionID();
    if (!session.empty())
        add(L"-S", Wide(session), true);
    if (const auto logger = qivcore::config::UsageLogger::Get()) {
        const std::string identifier = logger->GetIdentifier();
        if (!identifier.empty())
            add(L"-D", Wide(identifier), true);
    }
}

std::string MakeSharedMemoryName()
{
    // At most 20 digits for the 64-bit number, 10 for the process id and the terminator make 31
    // characters, so 48 are enough.
    char name[48];
    std::snprintf(name, sizeof(name), "%llu%u",
                  static_cast<unsigned long long>(qivcore::utility::HighPrecisionTime::GetCurrentTimeStamp()),
                  static_cast<unsigned>(qivcore::threads::GetCurrentProcessID()));
    return name;
}

std::wstring GravnikToolPath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // A buffer that is too small makes the call return the buffer's full size, so only a
        // smaller n means that the whole path arrived. Otherwise the buffer doubles, from 260 to
        // 520 and so on. n does not count the terminator, which resize(n) cuts off.
        const DWORD n = GetModuleFileNameW(OwnModule(), &path[0], static_cast<DWORD>(path.size()));
        if (n == 0)
            return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos)
        return {};
    return qivcore::utility::FileUtils::AddTrailingSlash(path.substr(0, slash)) + L"Gravnik.exe";
}

GravnikCommandLine BuildGravnikCommandLine(std::uint32_t mask, const std::wstring& extraArguments,
                                           std::uint32_t& launchCounter)
{
    // The extra arguments have to go in first: they fill the set of given switches that the later
    // AddArgument calls check.
    GravnikArguments arguments;
    if (!extraArguments.empty())
        arguments.AddExtraArguments(extraArguments);
    arguments.AddArgument(L"-T", std::to_wstring(mask));
    AppendIdentitySwitches([&arguments](const std::wstring& name, const std::wstring& value, bool identifying) {
        arguments.AddArgument(name, value, identifying);
    });
    // "-i" carries the count before this launch, while the test for "-s" uses the count after it.
    // The first launch thus gets "-i 0" and "-s 1", the second "-i 1" and, without the debug flag,
    // "-s 0".
    arguments.AddArgument(L"-i", std::to_wstring(static_cast<std::int32_t>(launchCounter)));
    ++launchCounter;
    const bool sentry =
        launchCounter == 1 || GetDebugFlag(qivcore::debug::DebugDatabase::Instance(), "VTL.GravnikAlwaysUseSentry", false);
    arguments.AddArgument(L"-s", sentry ? L"1" : L"0");

    GravnikCommandLine line;
    // The log text is taken before "-H" is added, which keeps the record's name out of the log
    // line.
    line.logLine = "Gravnik command line arguments: " + arguments.LogText() + "\n";
    line.toolPath = GravnikToolPath();
    line.sharedMemoryName = MakeSharedMemoryName();
    arguments.AddArgument(L"-H", Wide(line.sharedMemoryName));
    line.arguments = arguments.List();
    return line;
}

} // namespace VTL
