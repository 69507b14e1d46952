#include "qivcore/TestControls.h"
#include "qivcore/debug.h"

#include <mutex>

namespace qivcore {
namespace testing {
namespace {

struct LifecycleLog {
    std::mutex mutex;
    std::vector<std::string> calls;
};

LifecycleLog& Log()
{
    static LifecycleLog* log = new LifecycleLog;
    return *log;
}

} // namespace

void RecordLifecycleCall(const std::string& call)
{
    try {
        std::lock_guard<std::mutex> lock(Log().mutex);
        Log().calls.push_back(call);
    } catch (...) {
    }
}

std::vector<std::string> GetLifecycleCalls()
{
    std::lock_guard<std::mutex> lock(Log().mutex);
    return Log().calls;
}

void ClearLifecycleCalls()
{
    std::lock_guard<std::mutex> lock(Log().mutex);
    Log().calls.clear();
}

} // namespace testing
} // namespace qivcore

namespace qivcore {
namespace debug {

void RecordLifecycleCall(const char* name)
{
    testing::RecordLifecycleCall(name ? name : "");
}

} // namespace debug
} // namespace qivcore
