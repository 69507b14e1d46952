/*
 * Runs the probe tool once for a given test mask and turns what happened into a result mask, a
 * status and log text. LaunchGravnik creates a shared memory record, starts the child from a task
 * on another executor, and then polls the record and a gate that the task opens when the child has
 * ended. The result comes from the record when the tool reports that it finished, and from the
 * exit code when the child ends first. Launches are serialised by a recursive mutex, and each
 * time-out raises a count that the caller passes on to lengthen later deadlines.
 */
#include "GravnikLaunch.h"

#include "DebugFlag.h"
#include "Gravnik.h"
#include "GravnikCommandLine.h"
#include "GravnikLog.h"
#include "GravnikRunData.h"
#include "TracedLock.h"

#include "Vistrel/Gravnik.h"

#include "Tallyon/Tallyon.h"
#include "qivcore/appstatemanager.h"
#include "qivcore/debug.h"
#include "qivcore/memorymappedfile.h"
#include "qivcore/runprocess.h"
#include "qivcore/string.h"
#include "qivcore/threads.h"
#include "qivcore/utility.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <sstream>

namespace VTL {
namespace {

constexpr std::chrono::milliseconds kPollInterval(100);
// After the tool reported Finished, how long beyond its own deadline the run waits for the
// tool's output: the runner's time to end a child and drain its pipes.
constexpr std::uint32_t kOutputGraceMs = 7000;

// Serialises the launches: the launch counter and each launch's text in the probe log. The console
// launch holds this, not the probe mutex, so that no caller of the cached answer (a surface's
// creator under the library mutex, the display thread, shut-down) waits for its child.
qivcore::threads::RecursiveMutex g_launchMutex;
std::uint32_t g_launchCounter = 0; // under the launch mutex

// Launches are bounded by their own deadlines, so a lock time-out only means waiting on.
class LaunchLock {
public:
    explicit LaunchLock(const char* where)
    {
        while (!g_launchMutex.Lock(where, qivcore::threads::RecursiveMutex::kDefaultTimeoutMs)) {
        }
    }
    ~LaunchLock() { g_launchMutex.Unlock(); }
    LaunchLock(const LaunchLock&) = delete;
    LaunchLock& operator=(const LaunchLock&) = delete;
};

// Guards the three test overrides below. It is held just for the copy, not for a launch, so a test
// can set them while a launch is running.
std::mutex g_toolOverrideMutex;
std::wstring g_toolPathForTesting;
std::vector<std::wstring> g_toolArgumentsForTesting;
std::string g_recordNameForTesting;

void TraceProbe(const std::string& text)
{
    if (!qivcore::debug::TraceEnabled("VTL", 6))
        return;
    // Adds a line end only where the text has none, since some callers pass a finished line and
    // others do not.
    const bool ended = !text.empty() && text.back() == '\n';
    qivcore::debug::Trace(6, "VTL", ended ? text : text + "\r\n");
}

template <typename... Parts>
std::string Text(const Parts&... parts)
{
    std::ostringstream out;
    (out << ... << parts);
    return out.str();
}

// What one run shares with its child-run task; the run holds the only strong reference.
class RunProcessData {
public:
    RunProcessData() = default;
    RunProcessData(const RunProcessData&) = delete;
    RunProcessData& operator=(const RunProcessData&) = delete;
    // Nobody waits on a dead run.
    ~RunProcessData() { finished.Open(); }

    qivcore::threads::OpenOnceGate finished;
    std::int32_t exitCode = 0; // stored before the gate opens
};

// Runs the child and hands its outcome to the run. The output always reaches the probe log, also
// when the run has already returned.
void RunGravnikProcess(const std::wstring& path, const std::vector<std::wstring>& arguments, std::uint32_t launchMs,
                       std::uint32_t executionMs, const std::weak_ptr<RunProcessData>& weakData)
{
    std::wstring output, errors;
    std::int32_t exitCode = 0;
    // The child gets a single limit for both stages, 30000 + 10000 ms with the defaults and no
    // earlier time-out.
    const long ran =
        qivcore::utility::RunProcessSynchronously(path, arguments, output, errors, exitCode, launchMs + executionMs);
    // Null once the run has returned, for example after a time-out; the output is then still
    // logged but no result is delivered. Otherwise this reference keeps the shared data alive
    // until the gate has been opened.
    const std::shared_ptr<RunProcessData> data = weakData.lock();
    if (!data)
        TraceProbe("Gravnik finished before RunProcessSynchronously returns.\n");
    {
        TracedLock lock(GravnikLogMutex(), "RunGravnikProcess");
        if (ran < 0) {
            const std::string failed = Text("Gravnik Process launch failed. Error: ", static_cast<std::int32_t>(ran));
            TraceProbe(failed);
            AppendGravnikLog(failed + "\n");
        }
        if (data)
            data->exitCode = exitCode;
        const std::string out = qivcore::string::UTF16toStdString(output);
        TraceProbe("Gravnik Output:\n" + out);
        AppendGravnikLog("Gravnik Output: \n" + out + "\n");
        if (!errors.empty()) {
            const std::string err = qivcore::string::UTF16toStdString(errors);
            TraceProbe("Gravnik Error Output: \n" + err);
            AppendGravnikLog("Gravnik Error Output: \n" + err + "\n");
        }
    }
    // Opened last, after the exit code is stored and the output is in the log. A run that passes
    // the gate can then read both; opening it earlier would let the run return before its text is
    // complete.
    if (data)
        data->finished.Open();
}

void LeaveCheckpoint(int line, const char* name, const char* key, std::uint64_t value, const std::string& phase)
{
    namespace murlo = qivcore::debug::murlo;
    using qivcore::utility::ImmutableString;
    qivcore::utility::Dictionary trail = qivcore::debug::CreateDebugDictionary("LaunchGravnik", line, "Src/GravnikHost");
    trail.Set(ImmutableString::Create(murlo::kCheckpointLevel), murlo::kCheckpointLevel_Debug);
    trail.Set(ImmutableString::Create(murlo::kCheckpointName), name);
    trail.Set(ImmutableString::Create(key), value);
    trail.Set(ImmutableString::Create("Phase"), phase);
    murlo::LeaveTrail(trail, {});
}

std::uint32_t ScaledDeadline(int configured, std::uint32_t timeouts)
{
    // Each earlier time-out adds half of the configured value: 30000 becomes 45000 after one
    // time-out and 60000 after two.
    const std::uint32_t base = static_cast<std::uint32_t>(configured);
    return base + ((timeouts * base) >> 1);
}

double Milliseconds(const qivcore::utility::Timer& timer)
{
    return static_cast<double>(timer.NanosecondsSinceStart()) / 1e6;
}

} // namespace

std::uint32_t GravnikLaunchCount()
{
    // Takes the launch mutex, so a call from another thread waits until a launch in progress has
    // ended.
    LaunchLock lock("GravnikLaunchCount");
    return g_launchCounter;
}

void SetGravnikToolForTesting(const std::wstring& path, const std::vector<std::wstring>& leadingArguments)
{
    std::lock_guard<std::mutex> lock(g_toolOverrideMutex);
    g_toolPathForTesting = path;
    g_toolArgumentsForTesting = leadingArguments;
}

void SetGravnikRecordNameForTesting(const std::string& name)
{
    std::lock_guard<std::mutex> lock(g_toolOverrideMutex);
    g_recordNameForTesting = name;
}

std::uint32_t LaunchGravnik(std::uint32_t mask, std::uint32_t& timeouts, std::int32_t& status,
                            const std::wstring& extraArguments)
{
    // GravnikLaunch already holds this mutex when it calls here, so the mutex has to be recursive.
    // Gravnik() arrives with the probe mutex held, which sets the lock order: probe mutex first,
    // then launch mutex.
    LaunchLock lock("LaunchGravnik");
    status = kGravnikNotStarted;
    // Returns a mask other than 0, so the probe takes it as an answer and does not go on to its
    // fallback launches. No child is started and the launch counter stays as it is.
    if (qivcore::appstatemanager::WillTerminate()) {
        TraceProbe("Abandoning Gravnik run due to app shutdown");
        return kGravnikShaderTests;
    }
    auto& database = qivcore::debug::DebugDatabase::Instance();
    // 0 means that no override is set, so a total failure cannot be forced here;
    // "VTL.ForceTotalFailure" does that in Gravnik(). A forced mask returns before the launch is
    // counted.
    if (const int forced = GetDebugInteger(database, "VTL.GravnikOverride", 0))
        return static_cast<std::uint32_t>(forced);

    qivcore::utility::Timer runTimer;
    runTimer.Start();
    const std::uint32_t launchMs = ScaledDeadline(GetDebugInteger(database, "VTL.GravnikLaunchTimeout", 30000), timeouts);
    const std::uint32_t executionMs =
        ScaledDeadline(GetDebugInteger(database, "VTL.GravnikExecutionTimeout", 10000), timeouts);

    const std::string launching = Text("Gravnik launching with test mask ", mask);
    TraceProbe(launching);
    AppendGravnikLog(launching + "\n");

    // Raises g_launchCounter, so the failure reports further down carry a number that already
    // includes this launch.
    GravnikCommandLine line = BuildGravnikCommandLine(mask, extraArguments, g_launchCounter);
    AppendGravnikLog(line.logLine);
    {
        std::lock_guard<std::mutex> lock(g_toolOverrideMutex);
        if (!g_toolPathForTesting.empty()) {
            line.toolPath = g_toolPathForTesting;
            line.arguments.insert(line.arguments.begin(), g_toolArgumentsForTesting.begin(),
                                  g_toolArgumentsForTesting.end());
        }
        if (!g_recordNameForTesting.empty()) {
            const std::size_t n = line.arguments.size();
            // "-H" and its value are the last two entries when the library added them. The
            // comparison with the generated name leaves a "-H" from the extra arguments untouched,
            // even if it happens to stand last.
            if (n >= 2 && line.arguments[n - 2] == L"-H" &&
                line.arguments[n - 1] == qivcore::string::StdToUTF16String(line.sharedMemoryName))
                line.arguments[n - 1] = qivcore::string::StdToUTF16String(g_recordNameForTesting);
            line.sharedMemoryName = g_recordNameForTesting;
        }
    }

    // Opened under the final name, after the test override, so that the record and the "-H"
    // argument agree. record points into this mapping, so mapping has to stay alive as long as the
    // record is read, which is until the function returns.
    const std::shared_ptr<qivcore::MemoryMappedFile> mapping = qivcore::MemoryMappedFile::Open(
        line.sharedMemoryName, kGravnikRunDataSize,
        qivcore::MemoryMappedFile::kCreateNew | qivcore::MemoryMappedFile::kReadWrite);
    auto* record = mapping ? static_cast<GravnikRunData*>(mapping->GetAddress()) : nullptr;
    if (!record) {
        status = kGravnikHostSharedMemoryError;
        Tallyon::LogGravnikFailure(GravnikStatusName(status), GravnikPhaseName(kGravnikPhaseNotStarted),
                                   g_launchCounter);
        return 0;
    }
    // Has to be written before the task below starts the child, which could otherwise find a
    // record without its header.
    WriteGravnikRunHeader(*record);

    const auto data = std::make_shared<RunProcessData>();
    std::weak_ptr<RunProcessData> weakData = data;
    // The task can outlive this call after a time-out, so it owns copies of the path and the
    // arguments and holds just a weak reference to the run's data. With a strong one the data
    // would survive the run, and the task could not tell that nobody is waiting any more.
    qivcore::threads::CallAsync(qivcore::threads::CreatePreTerminationExecutor(),
                                [path = line.toolPath, arguments = line.arguments, launchMs, executionMs, weakData] {
                                    RunGravnikProcess(path, arguments, launchMs, executionMs, weakData);
                                });

    qivcore::utility::Timer pollTimer;
    pollTimer.Start();
    std::uint32_t deadline = launchMs;
    bool timedOut = true;
    bool started = false;
    bool sawFinished = false;
    std::uint32_t currentPhase = kGravnikPhaseNotStarted;
    float phaseMs = 0;
    float launchDelayMs = 0;
    std::uint32_t result = 0;
    auto pollMs = [&pollTimer] { return static_cast<std::uint32_t>(pollTimer.NanosecondsSinceStart() / 1000000); };
    // A record the child has scribbled over is not trusted for any value.
    bool sound = true;
    // The unsigned difference is read as a signed number, so a missed deadline ends the loop:
    // 30000 - 30050 wraps around and reads as -50. Without the cast it would look like a very long
    // time left.
    while (static_cast<std::int32_t>(deadline - pollMs()) >= 1) {
        // Once false, sound stays false for the rest of the launch, even if the record looks right
        // again later.
        sound = sound && IsGravnikRunRecordSound(*record);
        if (sound && record->LoadPhase() == kGravnikPhaseFinished) {
            result = record->LoadResult();
            timedOut = false;
            sawFinished = true;
            break;
        }
        // This wait is also the pause between two polls, and it ends early when the child does.
        // The exit code then serves as the result mask.
        if (data->finished.PassThroughUntil(std::chrono::steady_clock::now() + kPollInterval)) {
            result = static_cast<std::uint32_t>(data->exitCode);
            timedOut = false;
            break;
        }
        sound = sound && IsGravnikRunRecordSound(*record);
        // The loop still waits for the child or the deadline, but no longer reads phase or status
        // from the record.
        if (!sound)
            continue;
        const std::uint32_t phase = record->LoadPhase();
        if (phase == currentPhase) {
            // Counts polls of 100 ms rather than measuring, so the logged phase times are
            // approximate: three further polls in the same phase give 300 ms.
            phaseMs += 100;
        } else {
            TraceProbe(Text("Gravnik test phase ", GravnikPhaseName(currentPhase), " took ", phaseMs, " ms\n"));
            AppendGravnikLog(Text("GPU test phase ", GravnikPhaseName(currentPhase), " took ", phaseMs, " ms\n"));
            phaseMs = 0;
            currentPhase = phase;
        }
        // The first status other than kGravnikNotStarted ends the launch stage. The clock restarts
        // with the execution deadline, so a slow start does not use up the time for the tests: a
        // tool that reports after 25 s still has the full 10 s by default.
        if (!started && record->LoadStatus() != kGravnikNotStarted) {
            started = true;
            launchDelayMs = static_cast<float>(pollTimer.NanosecondsSinceStart()) / 1e6f;
            TraceProbe(Text("Gravnik launch time delay: ", launchDelayMs, " ms\n"));
            deadline = executionMs;
            pollTimer.Restart();
        }
    }
    // The tool's report belongs to this launch's log: a tool that said Finished is about to exit.
    if (sawFinished)
        data->finished.PassThroughUntil(std::chrono::steady_clock::now() +
                                        std::chrono::milliseconds(launchMs + executionMs + kOutputGraceMs));

    sound = sound && IsGravnikRunRecordSound(*record);
    // An unsound record counts as never started, so its status cannot match the mismatch or crash
    // tests below and the case reaches the shared memory error.
    const std::int32_t recordStatus = sound ? record->LoadStatus() : kGravnikNotStarted;
    const std::string phase = GravnikPhaseName(sound ? record->LoadPhase() : 0xFFFFFFFFu);
    const double totalMs = Milliseconds(runTimer);
    // Returns the 0 that each failure hands to the caller. The line number is a parameter because
    // __LINE__ written inside the lambda would give the same line for every failure.
    auto fail = [&](int at, const char* checkpoint, std::int32_t failure, const std::string& trace) {
        LeaveCheckpoint(at, checkpoint, "Test", mask, phase);
        TraceProbe(trace);
        Tallyon::LogGravnikFailure(GravnikStatusName(failure), phase, g_launchCounter);
        return 0u;
    };
    // Time-outs are tested before the record's status, so a run past its deadline is reported as a
    // time-out whatever the record says. This status makes the probe repeat the full mask, while
    // the hang below sends it on to the fallbacks.
    if (timedOut && !started) {
        ++timeouts;
        status = kGravnikLaunchTimeout;
        return fail(__LINE__, "gravnik.launchTimeout", status, Text("Gravnik launch timed out after ", totalMs, " ms\n"));
    }
    if (timedOut) {
        ++timeouts;
        status = kGravnikExecTimeout;
        return fail(__LINE__, "gravnik.execHang", status,
                    Text("Gravnik hung during execution after ", totalMs, " ms. Launch time was: ", launchDelayMs,
                         " ms\n"));
    }
    if (recordStatus == kGravnikVersionMismatch)
        return fail(__LINE__, "gravnik.versMismatch", kGravnikVersionMismatch,
                    "GravnikRunData version mismatch detected");
    if (recordStatus == kGravnikCrash)
        return fail(__LINE__, "gravnik.crashed", kGravnikCrash, "GravnikRunData crashed detected");
    // The second case is a child that ended with exit code 0 without ever setting a status in the
    // record. A result of 0 with any other status goes on to the validity check.
    if (!sound || (result == 0 && recordStatus == kGravnikNotStarted)) {
        status = kGravnikSharedMemoryError;
        return fail(__LINE__, "gravnik.sharedMemoryError", status, "GravnikRunData crashed detected");
    }

    LeaveCheckpoint(__LINE__, "gravnik.execComplete", "Test", mask, phase);
    TraceProbe(Text("Gravnik Finished in ", totalMs, " ms. Launch time was ", launchDelayMs, " ms.\n"));
    TraceProbe(Text("Gravnik result: ", result));
    AppendGravnikLog(Text("Gravnik result: ", result, "\n\n"));
    // The checkpoint for a completed run has been left by now, so an invalid answer leaves two:
    // one for the run and one with the rejected value.
    if (!IsValidGravnikAnswer(result)) {
        LeaveCheckpoint(__LINE__, "gravnik.invalidResult", "Result", result, phase);
        status = kGravnikInvalidResult;
        Tallyon::LogGravnikFailure(GravnikStatusName(status), phase, g_launchCounter);
        return 0;
    }
    return result;
}

std::uint32_t GravnikLaunch(std::ostream& out, std::uint32_t mask, const std::wstring& extraArguments)
{
    // Held for the launch, so that the log's new text and the launch counter are this launch's.
    LaunchLock lock("VTL::GravnikLaunch");
    // Marks the end of the log so far, so that just the text added from here on goes to the
    // caller's stream.
    const std::size_t before = GetGravnikLog().size();
    // Starts at 0 on each call, so a launch from here gets the configured deadlines without any
    // extension. The count and the status are dropped at the end; the caller sees the mask and the
    // log text.
    std::uint32_t timeouts = 0;
    std::int32_t status = kGravnikNotStarted;
    const std::uint32_t result = LaunchGravnik(mask, timeouts, status, extraArguments);
    out << GetGravnikLog().substr(before) << std::flush;
    return result;
}

} // namespace VTL
