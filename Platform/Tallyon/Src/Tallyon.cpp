/*
 * Records analytics calls in memory. The logging functions turn their arguments into a list of
 * AnalyticsValue and hand it to Record, which appends it to one bounded queue under a mutex. The
 * testing functions copy or clear that queue, or install a hook that LogDisplayProfile runs.
 * Recording does not depend on the initialise count, so calls made before Initialize are kept too.
 * A static registrar object registers the availability initialiser.
 */
#include "Tallyon/Tallyon.h"
#include "Tallyon/TestControls.h"

#include "qivcore/config.h"
#include "qivcore/TestControls.h"

#include <deque>
#include <mutex>
#include <utility>

namespace Tallyon {
namespace {

using testing::AnalyticsCall;
using testing::AnalyticsValue;

// Drawing sessions report every frame, so only the newest calls are kept.
constexpr std::size_t kMaxRecordedCalls = 10000;

// The one mutex guards all the other members. It is not recursive, so code holding it must not
// call a function that locks it again.
struct Recorder {
    std::mutex mutex;
    std::deque<AnalyticsCall> calls;
    int initializeCount = 0;
    testing::DisplayProfileHook displayProfileHook;
};

// The recorder is built on first use, which lets other static initialisers log before this file's
// own statics are ready.
Recorder& TheRecorder()
{
    static Recorder recorder;
    return recorder;
}

// The function text is stored as the name that GetAnalyticsCalls later compares, so it must match
// the public function's name exactly.
void Record(const char* function, std::vector<AnalyticsValue> values)
{
    Recorder& r = TheRecorder();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.calls.push_back({function, std::move(values)});
    // Trimming after the append keeps the newest calls: with 10000 held, the next one pushes out
    // the oldest.
    if (r.calls.size() > kMaxRecordedCalls)
        r.calls.pop_front();
}

// Every 32-bit argument, signed or unsigned, fits in 64 bits, so 4294967295 stays positive instead
// of turning into -1.
AnalyticsValue Int(std::int64_t v) { return AnalyticsValue(v); }

void AppendRect(std::vector<AnalyticsValue>& values, const qivcore::geom::RectT<int>& r)
{
    // The order left, top, width, height is what readers of the recorded values rely on. The
    // alternative is named outright, so the choice is not left to the variant's converting
    // constructor.
    for (int v : {r.left, r.top, r.width, r.height})
        values.emplace_back(std::in_place_type<std::int64_t>, v);
}

// Completes once the host runs the registered initialisers: analytics is then available.
bool InitializeAvailability() { return true; }

const qivcore::config::InitializerDependency kNoDependencies[qivcore::config::kInitializerDependencyCount] = {};
// Constructing this object does the registering, during static initialisation; nothing else in
// this file refers to it.
qivcore::config::InitializerRegistrar g_available("Tallyon::Available", 4, &InitializeAvailability, nullptr, nullptr,
                                                  kNoDependencies);

} // namespace

bool Initialize()
{
    qivcore::testing::RecordLifecycleCall("Tallyon::Initialize");
    Recorder& r = TheRecorder();
    std::lock_guard<std::mutex> lock(r.mutex);
    ++r.initializeCount;
    return true;
}

void Terminate()
{
    qivcore::testing::RecordLifecycleCall("Tallyon::Terminate");
    Recorder& r = TheRecorder();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The count stops at 0, so an unmatched Terminate cannot cancel a later Initialize.
    if (r.initializeCount > 0)
        --r.initializeCount;
}

void LogInitializeDisplayFrameworkSuccess(const std::string& framework, bool vsyncForced, bool tearingSupported)
{
    Record("LogInitializeDisplayFrameworkSuccess", {framework, vsyncForced, tearingSupported});
}

void LogInitializeDisplayFrameworkFailure(const std::string& framework, const std::string& errorName,
                                          const std::string& description)
{
    Record("LogInitializeDisplayFrameworkFailure", {framework, errorName, description});
}

void LogMonitorDetected(const std::string& resolutionCategory, const qivcore::geom::RectT<int>& bounds,
                        int refreshRate, bool advancedColorEnabled, bool advancedColorSupported, int index)
{
    std::vector<AnalyticsValue> values{resolutionCategory};
    AppendRect(values, bounds);
    // The record ends up with nine values: the category at index 0, the rectangle at 1 to 4, then
    // refresh rate, the two colour flags and the monitor index at 8.
    values.insert(values.end(), {Int(refreshRate), advancedColorEnabled, advancedColorSupported, Int(index)});
    Record("LogMonitorDetected", std::move(values));
}

void LogSurface(const std::string& framework, const qivcore::geom::RectT<int>& viewBounds, float scaleFactor)
{
    std::vector<AnalyticsValue> values{framework};
    AppendRect(values, viewBounds);
    // Widening keeps the float's exact value, so 1.5 stays 1.5 but 1.1f reads back as about
    // 1.10000002; compare with a float constant or a tolerance.
    values.emplace_back(std::in_place_type<double>, scaleFactor);
    Record("LogSurface", std::move(values));
}

void LeaveTrailForCurrentSurface(const std::string& framework, const std::string& gpuVendor, bool isOnSameAdapter)
{
    Record("LeaveTrailForCurrentSurface", {framework, gpuVendor, isOnSameAdapter});
}

void LogTimeInBucket(double milliseconds) { Record("LogTimeInBucket", {milliseconds}); }

void LogSessionValue(SessionLogKey key, double value)
{
    Record("LogSessionValue", {Int(static_cast<int>(key)), value});
}

void LogTDREvent(std::int32_t reason, const std::string& reasonText)
{
    Record("LogTDREvent", {Int(reason), reasonText});
}

void LogTDRRecovery(std::int32_t result, const std::string& resultName)
{
    Record("LogTDRRecovery", {Int(result), resultName});
}

// Only the call itself is recorded, with an empty value list; the queue is not emptied.
void FlushTimeBucketLogging() { Record("FlushTimeBucketLogging", {}); }

void FlushInteropLogging(const std::string& displayFramework, const std::string& computeFramework)
{
    Record("FlushInteropLogging", {displayFramework, computeFramework});
}

void LogDisplayProfile(bool hdrEnabled, bool atStartup)
{
    Record("LogDisplayProfile", {hdrEnabled, atStartup});
    testing::DisplayProfileHook hook;
    {
        Recorder& r = TheRecorder();
        std::lock_guard<std::mutex> lock(r.mutex);
        // The hook is copied under the lock and the copy is called. Replacing the hook meanwhile
        // is therefore possible, but a call that has already taken its copy still runs the old
        // one. The hook may also log or read calls itself without deadlocking.
        hook = r.displayProfileHook;
    }
    // Outside the lock: the hook may block, and other threads keep reporting meanwhile.
    if (hook)
        hook(hdrEnabled, atStartup);
}

void LogSurfaceInterop(SurfaceRendererInteropResult result)
{
    // Enumerations are stored by number, so Shared is recorded as 0 and UploadFailed as 5;
    // renumbering them changes what readers see.
    Record("LogSurfaceInterop", {Int(static_cast<int>(result))});
}

void LogGravnik(std::uint32_t result, std::uint32_t runs, std::uint32_t timeouts, float totalMs, float otherMs)
{
    Record("LogGravnik", {Int(result), Int(runs), Int(timeouts), AnalyticsValue(std::in_place_type<double>, totalMs),
                          AnalyticsValue(std::in_place_type<double>, otherMs)});
}

void LogGravnikFailure(const std::string& status, const std::string& phase, std::uint32_t launchCounter)
{
    Record("LogGravnikFailure", {status, phase, Int(launchCounter)});
}

namespace testing {

void SetDisplayProfileHook(DisplayProfileHook hook)
{
    Recorder& r = TheRecorder();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.displayProfileHook = std::move(hook);
}

std::vector<AnalyticsCall> GetAnalyticsCalls()
{
    Recorder& r = TheRecorder();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The result is a copy taken under the lock, so later logging neither changes nor invalidates
    // it.
    return {r.calls.begin(), r.calls.end()};
}

std::vector<AnalyticsCall> GetAnalyticsCalls(const std::string& function)
{
    Recorder& r = TheRecorder();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<AnalyticsCall> out;
    // Names are compared exactly, case included; an unknown name gives an empty list.
    for (const auto& call : r.calls)
        if (call.function == function)
            out.push_back(call);
    return out;
}

// Empties the queue only; the hook and the initialise count stay, so a test that set a hook must
// remove it separately.
void ClearAnalyticsCalls()
{
    Recorder& r = TheRecorder();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.calls.clear();
}

int GetInitializeCount()
{
    Recorder& r = TheRecorder();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.initializeCount;
}

} // namespace testing
} // namespace Tallyon
