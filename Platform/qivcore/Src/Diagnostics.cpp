#include "qivcore/debug.h"
#include "qivcore/nullptrexception.h"
#include "qivcore/typename.h"
#include "qivcore/TestControls.h"

#include <windows.h>
#include <cxxabi.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace qivcore {
namespace debug {
namespace {

struct AssertState {
    std::mutex mutex;
    std::vector<testing::AssertionRecord> records;
    std::atomic<bool> answer{false};
};

AssertState& Asserts()
{
    static AssertState* state = new AssertState;
    return *state;
}

} // namespace

std::string GetTypeName(const std::type_info& type)
{
    const char* mangled = type.name();
    if (*mangled == '*') // the compiler marks some local types this way
        ++mangled;
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    if (status != 0 || !demangled)
        return mangled;
    std::string name(demangled);
    std::free(demangled);
    return name;
}

bool DoSimpleAssert(const char* file, int line, const char* function, const char* condition,
                    const std::string& message)
{
    testing::AssertionRecord record{file ? file : "", line, function ? function : "", condition ? condition : "",
                                    message};
    Trace(1, "qivcore.Assert",
          "Assertion failed: " + record.condition + " in " + record.function + " (" + record.file + ":" +
              std::to_string(line) + "): " + message + "\r\n");
    utility::Dictionary trail = CreateDebugDictionary(record.function.c_str(), line, record.file.c_str());
    trail.Set(murlo::kCheckpointLevel, murlo::kCheckpointLevel_Warning);
    trail.Set(murlo::kCheckpointName, "Assertion failed");
    trail.Set("condition", record.condition);
    trail.Set("message", message);
    murlo::LeaveTrail(trail);
    AssertState& s = Asserts();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.records.push_back(std::move(record));
    }
    return s.answer.load();
}

bool IsDebuggerAttached()
{
    return ::IsDebuggerPresent() != FALSE;
}

} // namespace debug

namespace config {

void DoThrowNullPtrException(const char* typeName)
{
    throw NullPtrException(typeName ? typeName : "");
}

void DoThrowNullPtrException(const std::string& typeName)
{
    throw NullPtrException(typeName);
}

} // namespace config

namespace testing {

std::vector<AssertionRecord> GetAssertions()
{
    auto& s = debug::Asserts();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.records;
}

void ClearAssertions()
{
    auto& s = debug::Asserts();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.records.clear();
}

void SetAssertAnswer(bool breakIntoDebugger)
{
    debug::Asserts().answer.store(breakIntoDebugger);
}

} // namespace testing
} // namespace qivcore
