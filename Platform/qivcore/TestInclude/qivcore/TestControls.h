#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "qivcore/dictionary.h"
#include "qivcore/immutablestring.h"
#include "qivcore/oscomponents.h"

// Controls of the core library that only tests use.
namespace qivcore {
namespace testing {

// ---- Debug database
void SetDebugEntry(const std::string& key, const std::string& value);
void ClearDebugEntry(const std::string& key);
void ClearDebugDatabase();

// ---- Initialiser registrar
struct RegisteredInitializer {
    std::string name;
    unsigned contextFlags = 0;
    std::vector<std::string> dependencies;
};
std::vector<RegisteredInitializer> GetRegisteredInitializers();
// Marks an initialiser as completed (or failed) as if the registrar had run it; waiters of
// ExecuteOnInitializationCompleted run now.
void CompleteInitializer(const std::string& name, bool succeeded = true);
// Forgets an initialiser's outcome, so that it reads as not completed yet.
void ResetInitializerOutcome(const std::string& name);

// ---- Locks
// Called (beside the trace) whenever a RecursiveMutex lock times out; empty removes it.
using LockTimeoutHook = std::function<void(const char* name, unsigned timeoutMs)>;
void SetLockTimeoutHook(LockTimeoutHook hook);
// When on, a lock time-out writes to stderr and aborts the process: a test that should never
// wait for a lock that long fails loudly instead of running on with a missing lock.
void SetLockTimeoutsFatal(bool fatal);
// Makes every lock asked for with RecursiveMutex::kDefaultTimeoutMs use timeoutMs instead
// (0 restores the default).
void SetDefaultLockTimeoutOverride(unsigned timeoutMs);
unsigned GetLockTimeoutCount();

// ---- Trace sink
struct TraceRecord {
    int level = 0;
    std::string category;
    std::string text;
};
// Every message emitted with Trace since the last clear (the newest 10000), oldest first.
std::vector<TraceRecord> GetTraces();
void ClearTraces();
// Enables a category up to maxLevel (moves TraceChangeCount).
void SetTraceLevel(const std::string& category, int maxLevel);
// Switches every category off (moves TraceChangeCount).
void ResetTraceLevels();
// Also writes each message to stderr.
void SetTraceEcho(bool echo);

// ---- Trails
struct TrailRecord {
    utility::Dictionary trail;
    std::vector<utility::ImmutableString> tags;
};
std::vector<TrailRecord> GetTrails();
// The markers' last values by name.
std::map<std::string, std::string> GetTrailMarkers();
// Every marker setting in order (name, value).
std::vector<std::pair<std::string, std::string>> GetTrailMarkerHistory();
void ClearTrails();

// ---- Main thread
// Runs a message pump on the calling thread until done answers true (checked after each
// message and at least every 10 ms) or timeout passes; true when done answered true.
bool PumpMessagesUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
// Runs a message pump on the calling thread for the given time.
void PumpMessagesFor(std::chrono::milliseconds duration);

// ---- Application state
// Drives the application to state (runs what was registered for the states reached).
void DriveAppStateTo(int state);
// Back to state 0 with nothing registered (for the next test).
void ResetAppState();
inline void SetAppState(int state) { DriveAppStateTo(state); }

// ---- Executors
struct ExecutorInfo {
    std::string name;
    unsigned threadCount = 0;
    int priority = 0;
    std::vector<std::uint32_t> threadIDs;
};
// The threaded executors that exist now, oldest first.
std::vector<ExecutorInfo> GetLiveExecutors();
// The OS thread's description (GetThreadDescription), empty when it has none.
std::string GetThreadName(std::uint32_t threadID);
// The OS thread's priority (GetThreadPriority), or INT32_MIN when it cannot be read.
int GetThreadOSPriority(std::uint32_t threadID);

// ---- Configuration
void SetBetaPrime(bool betaPrime);
struct UsageGroupRecord {
    std::string name;
    std::string key;
    std::vector<std::pair<std::string, std::string>> values;
};
std::vector<UsageGroupRecord> GetUsageGroups();
void ClearUsageGroups();
// With false, UsageLogger::Get answers empty.
void SetUsageLoggerEnabled(bool enabled);

// ---- Machine exceptions and the structured-exception filter
struct MachineExceptionRecord {
    std::uint32_t code = 0;
    std::string functionName;
    std::string outputText;
    bool hasOutputText = false;
};
std::vector<MachineExceptionRecord> GetMachineExceptions();
void ClearMachineExceptions();

struct SehFilterCall {
    std::uint32_t code = 0;
    bool handle = false;
    std::string sourcePath;
    int sourceLine = 0;
    std::string functionName;
    unsigned callCount = 0; // calls since the last reset
};
SehFilterCall GetLastSehFilterCall();
void ResetSehFilterCalls();
// With true the filter answers EXCEPTION_CONTINUE_SEARCH (0) whatever it is asked.
void SetSehFilterContinueSearch(bool continueSearch);

// ---- Assertions
struct AssertionRecord {
    std::string file;
    int line = 0;
    std::string function;
    std::string condition;
    std::string message;
};
std::vector<AssertionRecord> GetAssertions();
void ClearAssertions();
// What DoSimpleAssert answers (default false).
void SetAssertAnswer(bool breakIntoDebugger);

// ---- OS components
// Makes the process-wide registry hold exactly these components (Get(false) then finds it).
void SetOSComponentRegistry(const std::vector<utility::OSComponent>& components);
// Drops the registry: Get(false) answers empty until one is made again.
void ResetOSComponentRegistry();

// ---- Console
std::vector<std::wstring> GetRegisteredCommandNames();

// ---- Messaging
std::size_t GetStationListenerCount(const utility::ImmutableString& station);

// ---- Lifecycle call log shared by the stand-ins: each records the calls that start and stop
// it ("KSM::Initialize", ...), so tests can check their order.
void RecordLifecycleCall(const std::string& call);
std::vector<std::string> GetLifecycleCalls();
void ClearLifecycleCalls();

} // namespace testing
} // namespace qivcore
