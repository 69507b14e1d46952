/*
 * Keeps trace messages in memory and holds the levels that say which categories are enabled. Trace
 * stores a message whatever its category's level; only TraceEnabled compares with the levels, so
 * filtering is up to callers that ask it first. One mutex guards levels and records, while the
 * change counter and the echo switch are atomics read without it.
 */
#include "qivcore/debug.h"
#include "qivcore/TestControls.h"

#include <atomic>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

namespace qivcore {
namespace debug {
namespace {

constexpr std::size_t kKeptRecords = 10000;

struct TraceState {
    std::mutex mutex;
    std::map<std::string, int> levels;
    // Starts at 1, so a caller whose remembered count begins at 0 sees a change at its first
    // comparison.
    std::atomic<std::uint32_t> changeCount{1};
    std::deque<testing::TraceRecord> records;
    std::atomic<bool> echo{false};
};

TraceState& State()
{
    static TraceState* state = new TraceState; // traces may come from static destructors
    return *state;
}

} // namespace

std::uint32_t TraceChangeCount()
{
    return State().changeCount.load();
}

bool TraceEnabled(const char* category, int level)
{
    TraceState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A category without an entry is off at every level. With an entry of 2, level 2 passes and
    // level 3 does not.
    auto it = s.levels.find(category ? category : "");
    return it != s.levels.end() && level <= it->second;
}

void Trace(int level, const char* category, const std::string& utf8Text)
{
    TraceState& s = State();
    const char* cat = category ? category : "";
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.records.push_back(testing::TraceRecord{level, cat, utf8Text});
        if (s.records.size() > kKeptRecords)
            s.records.pop_front();
    }
    // No OutputDebugString: under Wine it raises an exception per message, which the vectored
    // handlers of structured-exception guards would see.
    if (s.echo.load()) {
        // Written after the lock is released, so slow output does not hold up other threads;
        // echoed lines may therefore come in another order than the records.
        const std::string line = std::string("[") + cat + ":" + std::to_string(level) + "] " + utf8Text;
        std::fputs(line.c_str(), stderr);
        if (line.empty() || line.back() != '\n')
            std::fputc('\n', stderr);
    }
}

void SetTraceLevel(const std::string& category, int maxLevel)
{
    TraceState& s = State();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (maxLevel < 0)
            s.levels.erase(category);
        else
            s.levels[category] = maxLevel;
    }
    // Counted only once the new level is in place. The other way round, a caller could store the
    // old answer under the new count and keep it.
    s.changeCount.fetch_add(1);
}

} // namespace debug

namespace testing {

std::vector<TraceRecord> GetTraces()
{
    auto& s = debug::State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return std::vector<TraceRecord>(s.records.begin(), s.records.end());
}

void ClearTraces()
{
    auto& s = debug::State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.records.clear();
}

void SetTraceLevel(const std::string& category, int maxLevel)
{
    debug::SetTraceLevel(category, maxLevel);
}

void ResetTraceLevels()
{
    auto& s = debug::State();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.levels.clear();
    }
    s.changeCount.fetch_add(1);
}

void SetTraceEcho(bool echo)
{
    debug::State().echo.store(echo);
}

} // namespace testing
} // namespace qivcore
