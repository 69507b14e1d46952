#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "qivcore/string.h"

namespace qivcore {
namespace console {

// A console command object: runs with the argument text and writes to the console stream.
class Command {
public:
    virtual ~Command() = default;
    virtual void Execute(const std::wstring& arguments, UTF16OutputStream& out) = 0;
};

// The process-wide registry of console commands, by name.
class CommandRegistry {
public:
    // Runs a command: argument text and the console output stream; answers the command's result.
    using CommandFunction = std::function<int(const std::wstring& arguments, UTF16OutputStream& out)>;

    // False (and nothing changes) when the name is empty, the function is empty or the name is
    // taken.
    static bool RegisterCommandFunction(const std::wstring& name, const std::wstring& help, CommandFunction function);
    // False when no command of that name exists.
    static bool UnregisterCommand(const std::wstring& name);
    static bool IsCommandRegistered(const std::wstring& name);
    // The registered commands (name, help) in name order.
    static std::vector<std::pair<std::wstring, std::wstring>> GetCommands();
    // Runs the named command with arguments, writing to out; found tells whether it exists
    // (result -1 when not). A command that throws has the exception's text written and gives -1.
    static int RunCommand(const std::wstring& name, const std::wstring& arguments, UTF16OutputStream& out,
                          bool* found = nullptr);
    // Runs a command line: the first blank-separated word is the name, the rest the arguments.
    static int RunCommandLine(const std::wstring& line, UTF16OutputStream& out, bool* found = nullptr);
};

} // namespace console
} // namespace qivcore
