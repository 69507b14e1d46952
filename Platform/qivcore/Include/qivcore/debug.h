#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qivcore/dictionary.h"
#include "qivcore/immutablestring.h"
#include "qivcore/typename.h"

namespace qivcore {
namespace threads {
class IAsyncExecutor;
}

namespace debug {

// Process-wide key/value store of debug switches.
class DebugDatabase {
public:
    static DebugDatabase& Instance();
    // The entry's text, or defaultText when the key is absent.
    std::string GetEntry(const std::string& key, const std::string& defaultText) const;
    bool HasEntry(const std::string& key) const;
    // Sets an entry, as the application does with the user's debug settings at start-up.
    void SetEntry(const std::string& key, const std::string& value);

private:
    DebugDatabase() = default;
};

// ---------------------------------------------------------------------------------------------
// Trace. A category is enabled up to a level (higher levels are more detailed). A call site asks
// TraceEnabled, may keep the answer until TraceChangeCount moves, builds its text and emits it
// with Trace. Every category is off until SetTraceLevel enables it.

// Moves every time the trace configuration changes.
std::uint32_t TraceChangeCount();
// Whether messages of this category and level are wanted.
bool TraceEnabled(const char* category, int level);
// Emits one message (UTF-8) to the trace sink.
void Trace(int level, const char* category, const std::string& utf8Text);
// Enables a category up to maxLevel (a negative level switches it off).
void SetTraceLevel(const std::string& category, int maxLevel);

// ---------------------------------------------------------------------------------------------
// Trails: dictionaries of what happened, kept for crash reports.

namespace murlo {

inline constexpr const char kCheckpointLevel[] = "checkpoint_level";
inline constexpr const char kCheckpointName[] = "checkpoint_name";
inline constexpr const char kCheckpointCategory[] = "checkpoint_category";
inline constexpr const char kCheckpointLevel_Debug[] = "debug";
inline constexpr const char kCheckpointLevel_Warning[] = "warning";
inline constexpr const char kCheckpointLevel_Error[] = "error";

// Records a trail. tags are extra labels (may be empty).
void LeaveTrail(const utility::Dictionary& trail, const std::vector<utility::ImmutableString>& tags = {});
// Sets a marker: the last state of a long-running condition (a later value replaces it).
void TrailMarker(const std::string& name, const std::string& value);

} // namespace murlo

// A dictionary that already holds where it was made: "function", "line" and "file".
utility::Dictionary CreateDebugDictionary(const char* function, int line, const char* file);

// ---------------------------------------------------------------------------------------------
// Hang monitor: watches an executor and reports when it takes longer than the expected latency
// to run a probe posted to it.

class IHangMonitor {
public:
    virtual ~IHangMonitor() = default;
    // Whether the executor is hung now (a probe has waited longer than the expected latency).
    virtual bool IsHung() const = 0;
    // How many hangs were reported so far.
    virtual unsigned GetHangCount() const = 0;
    virtual std::chrono::milliseconds GetExpectedLatency() const = 0;
    virtual unsigned GetCallstackDepth() const = 0;
};

// Starts watching executor (held weakly; the monitor stops when it goes or is destroyed).
// A hang is traced (category "qivcore.HangMonitor", level 1) and left as a trail.
std::shared_ptr<IHangMonitor> CreateHangMonitor(const std::shared_ptr<threads::IAsyncExecutor>& executor,
                                                std::chrono::milliseconds expectedLatency,
                                                unsigned callstackDepth);
std::chrono::milliseconds GetDefaultExpectedLatency();
unsigned GetDefaultCallstackDepth();

// ---------------------------------------------------------------------------------------------
// Assertions

// Reports a failed assertion (traced at level 1 under "qivcore.Assert" and left as a trail);
// true when the caller should break into the debugger.
bool DoSimpleAssert(const char* file, int line, const char* function, const char* condition,
                    const std::string& message);
bool IsDebuggerAttached();

// ---------------------------------------------------------------------------------------------
// Lifecycle call log: the stand-in libraries record the calls that start and stop them (for
// example "Tallyon::Initialize"), so that their order can be checked. Thread-safe, never throws.
void RecordLifecycleCall(const char* name);

} // namespace debug
} // namespace qivcore
