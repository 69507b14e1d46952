#include "qivcore/logging.h"
#include "qivcore/utility.h"
#include "qivcore/debug.h"
#include "qivcore/TestControls.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace qivcore {
namespace {

struct MachineExceptionLog {
    std::mutex mutex;
    std::vector<testing::MachineExceptionRecord> records;
};

MachineExceptionLog& Log()
{
    static MachineExceptionLog* log = new MachineExceptionLog;
    return *log;
}

// The filter runs inside an exception handler: it keeps its record in fixed storage and takes
// no lock, so it allocates nothing. A sequence counter lets readers see a whole record.
struct FilterRecord {
    std::atomic<unsigned> sequence{0}; // odd while a write is under way
    std::atomic<unsigned> calls{0};
    std::uint32_t code = 0;
    bool handle = false;
    int line = 0;
    char path[260] = {};
    char function[256] = {};
    std::atomic<bool> continueSearch{false};
};

FilterRecord g_filter;

void CopyText(char* to, std::size_t size, const char* from)
{
    std::size_t i = 0;
    if (from)
        for (; i + 1 < size && from[i]; ++i)
            to[i] = from[i];
    to[i] = '\0';
}

} // namespace

namespace logging {

void LogMachineException(std::uint32_t code, const char* functionName, const char* outputText)
{
    testing::MachineExceptionRecord record;
    record.code = code;
    record.functionName = functionName ? functionName : "";
    record.hasOutputText = outputText != nullptr;
    record.outputText = outputText ? outputText : "";
    char hex[16];
    std::snprintf(hex, sizeof(hex), "0x%08X", code);
    debug::Trace(1, "qivcore",
                 std::string("Machine exception ") + hex + " in " + record.functionName +
                     (record.hasOutputText ? ": " + record.outputText : std::string()) + "\r\n");
    auto& log = Log();
    std::lock_guard<std::mutex> lock(log.mutex);
    log.records.push_back(std::move(record));
}

} // namespace logging

namespace utility {
namespace exceptions {

int InternalHiddenFilterWindowsSEHException(std::uint32_t code, bool handle, const char* sourcePath, int sourceLine,
                                            const char* functionName)
{
    FilterRecord& f = g_filter;
    f.sequence.fetch_add(1, std::memory_order_acq_rel);
    f.code = code;
    f.handle = handle;
    f.line = sourceLine;
    CopyText(f.path, sizeof(f.path), sourcePath);
    CopyText(f.function, sizeof(f.function), functionName);
    f.calls.fetch_add(1, std::memory_order_relaxed);
    f.sequence.fetch_add(1, std::memory_order_acq_rel);
    if (f.continueSearch.load())
        return 0; // EXCEPTION_CONTINUE_SEARCH
    return handle ? 1 : 0; // EXCEPTION_EXECUTE_HANDLER when the guard wants it
}

} // namespace exceptions
} // namespace utility

namespace testing {

std::vector<MachineExceptionRecord> GetMachineExceptions()
{
    auto& log = Log();
    std::lock_guard<std::mutex> lock(log.mutex);
    return log.records;
}

void ClearMachineExceptions()
{
    auto& log = Log();
    std::lock_guard<std::mutex> lock(log.mutex);
    log.records.clear();
}

SehFilterCall GetLastSehFilterCall()
{
    FilterRecord& f = g_filter;
    SehFilterCall call;
    for (;;) {
        const unsigned before = f.sequence.load(std::memory_order_acquire);
        if (before & 1u)
            continue;
        call.code = f.code;
        call.handle = f.handle;
        call.sourceLine = f.line;
        call.sourcePath = f.path;
        call.functionName = f.function;
        call.callCount = f.calls.load();
        if (f.sequence.load(std::memory_order_acquire) == before)
            return call;
    }
}

void ResetSehFilterCalls()
{
    FilterRecord& f = g_filter;
    f.sequence.fetch_add(1);
    f.code = 0;
    f.handle = false;
    f.line = 0;
    f.path[0] = '\0';
    f.function[0] = '\0';
    f.calls.store(0);
    f.sequence.fetch_add(1);
}

void SetSehFilterContinueSearch(bool continueSearch)
{
    g_filter.continueSearch.store(continueSearch);
}

} // namespace testing
} // namespace qivcore
