#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace VTL {

// Splits a text at separators; runs of separators count as one when skipRuns is set.
struct ArgumentTokenizer {
    explicit ArgumentTokenizer(std::wstring text, std::wstring separators = L" ", bool skipRuns = true);

    std::wstring text;
    std::wstring separators;
    std::size_t position; // of the next token; npos once the text is used up
    bool skipRuns;
};

// The next token, empty once the position is npos. A text that starts with a separator yields an
// empty first token; trailing separators yield no empty last token.
std::wstring NextArgumentToken(ArgumentTokenizer& state);

// The argument list of one probe-tool launch: a switch and its value are two entries. Switches
// that the caller's extra arguments gave are never added again by the library.
class GravnikArguments {
public:
    // The caller's blank-separated tokens, paired strictly two by two (switch, value); the first
    // occurrence of a switch wins.
    void AddExtraArguments(const std::wstring& extraArguments);
    // Unless the switch was given in the extra arguments: the switch, then the value when it is
    // not empty. A value that identifies the user is marked so that it never reaches a log.
    void AddArgument(const std::wstring& name, const std::wstring& value, bool identifying = false);

    const std::vector<std::wstring>& List() const { return list_; }
    // The list as UTF-8, each entry followed by a blank, identifying values withheld.
    std::string LogText() const;

private:
    std::vector<std::wstring> list_;
    std::vector<bool> withheld_;
    std::unordered_set<std::wstring> given_;
};

// Adds the user's identity switches (-E, -U, -C, -A, -S, -D) whose values are known, each through
// add (switch, value, identifying).
void AppendIdentitySwitches(const std::function<void(const std::wstring&, const std::wstring&, bool)>& add);

// The timestamp's decimal digits directly followed by the process id's.
std::string MakeSharedMemoryName();

// The probe tool beside this library: the full path of Gravnik.exe in the library's own folder,
// empty when that folder cannot be found.
std::wstring GravnikToolPath();

struct GravnikCommandLine {
    std::wstring toolPath;
    std::vector<std::wstring> arguments;
    std::string sharedMemoryName; // the record's name; "-H" names it unless the extra arguments did
    std::string logLine;          // "Gravnik command line arguments: ..." without "-H"
};

// The whole command line of one launch for mask. Counts the launch: launchCounter (the process's
// launches so far) goes up by one. The caller holds the probe mutex.
GravnikCommandLine BuildGravnikCommandLine(std::uint32_t mask, const std::wstring& extraArguments,
                                           std::uint32_t& launchCounter);

} // namespace VTL
