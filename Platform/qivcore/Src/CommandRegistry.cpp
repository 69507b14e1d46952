#include "qivcore/console.h"
#include "qivcore/string.h"
#include "qivcore/TestControls.h"

#include <map>
#include <mutex>

namespace qivcore {
namespace console {
namespace {

struct Entry {
    std::wstring help;
    std::shared_ptr<CommandRegistry::CommandFunction> function;
};

struct Registry {
    std::mutex mutex;
    std::map<std::wstring, Entry> commands;
};

Registry& TheRegistry()
{
    static Registry* r = new Registry;
    return *r;
}

} // namespace

bool CommandRegistry::RegisterCommandFunction(const std::wstring& name, const std::wstring& help,
                                              CommandFunction function)
{
    if (name.empty() || !function)
        return false;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.commands.emplace(name, Entry{help, std::make_shared<CommandFunction>(std::move(function))}).second;
}

bool CommandRegistry::UnregisterCommand(const std::wstring& name)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.commands.erase(name) != 0;
}

bool CommandRegistry::IsCommandRegistered(const std::wstring& name)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.commands.count(name) != 0;
}

std::vector<std::pair<std::wstring, std::wstring>> CommandRegistry::GetCommands()
{
    std::vector<std::pair<std::wstring, std::wstring>> out;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto& c : r.commands)
        out.emplace_back(c.first, c.second.help);
    return out;
}

int CommandRegistry::RunCommand(const std::wstring& name, const std::wstring& arguments, UTF16OutputStream& out,
                                bool* found)
{
    std::shared_ptr<CommandFunction> function;
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.commands.find(name);
        if (it != r.commands.end())
            function = it->second.function;
    }
    if (found)
        *found = function != nullptr;
    if (!function) {
        out << L"Unknown command: " << name << L"\r\n";
        out.flush();
        return -1;
    }
    // The function runs outside the lock: a command may register or unregister commands.
    try {
        return (*function)(arguments, out);
    } catch (const std::exception& e) {
        out << L"Command " << name << L" failed: " << string::StdToUTF16String(e.what()) << L"\r\n";
    } catch (...) {
        out << L"Command " << name << L" failed with an unknown exception\r\n";
    }
    out.flush();
    return -1;
}

int CommandRegistry::RunCommandLine(const std::wstring& line, UTF16OutputStream& out, bool* found)
{
    const auto begin = line.find_first_not_of(L" \t");
    if (begin == std::wstring::npos) {
        if (found)
            *found = false;
        return -1;
    }
    const auto end = line.find_first_of(L" \t", begin);
    const std::wstring name = line.substr(begin, end == std::wstring::npos ? std::wstring::npos : end - begin);
    std::wstring arguments;
    if (end != std::wstring::npos) {
        const auto argsBegin = line.find_first_not_of(L" \t", end);
        if (argsBegin != std::wstring::npos)
            arguments = line.substr(argsBegin);
    }
    return RunCommand(name, arguments, out, found);
}

} // namespace console

namespace testing {

std::vector<std::wstring> GetRegisteredCommandNames()
{
    std::vector<std::wstring> names;
    for (const auto& c : console::CommandRegistry::GetCommands())
        names.push_back(c.first);
    return names;
}

} // namespace testing
} // namespace qivcore
