/*
 * Records debug trails and named markers in memory, and builds the dictionary that describes a
 * source location. Recording functions and test accessors share one state behind one mutex. The
 * accessors return copies, so a result stays valid while other threads go on recording. Trails and
 * marker history each keep their newest 1000 entries; the map of last marker values is not
 * trimmed.
 */
#include "qivcore/debug.h"
#include "qivcore/TestControls.h"

#include <map>
#include <mutex>

namespace qivcore {
namespace debug {
namespace {

constexpr std::size_t kKeptTrails = 1000;

struct TrailState {
    std::mutex mutex;
    std::vector<testing::TrailRecord> trails;
    std::map<std::string, std::string> markers;
    std::vector<std::pair<std::string, std::string>> markerHistory;
};

TrailState& State()
{
    // Allocated once and never freed, so trails can still be left while static objects are being
    // destroyed.
    static TrailState* state = new TrailState;
    return *state;
}

} // namespace

namespace murlo {

void LeaveTrail(const utility::Dictionary& trail, const std::vector<utility::ImmutableString>& tags)
{
    TrailState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.trails.push_back(testing::TrailRecord{trail, tags});
    // The 1001st entry pushes out the oldest. Erasing at the front of a vector moves the other
    // 1000, a cost paid on each call once the list is full.
    if (s.trails.size() > kKeptTrails)
        s.trails.erase(s.trails.begin());
}

void TrailMarker(const std::string& name, const std::string& value)
{
    TrailState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Setting a marker to 1 and then to 2 leaves one entry here but two in the history.
    s.markers[name] = value;
    s.markerHistory.emplace_back(name, value);
    if (s.markerHistory.size() > kKeptTrails)
        s.markerHistory.erase(s.markerHistory.begin());
}

} // namespace murlo

utility::Dictionary CreateDebugDictionary(const char* function, int line, const char* file)
{
    utility::Dictionary d;
    d.Set("function", function ? function : "");
    d.Set("line", static_cast<std::int64_t>(line));
    d.Set("file", file ? file : "");
    return d;
}

} // namespace debug

namespace testing {

std::vector<TrailRecord> GetTrails()
{
    auto& s = debug::State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.trails;
}

std::map<std::string, std::string> GetTrailMarkers()
{
    auto& s = debug::State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.markers;
}

std::vector<std::pair<std::string, std::string>> GetTrailMarkerHistory()
{
    auto& s = debug::State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.markerHistory;
}

void ClearTrails()
{
    auto& s = debug::State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.trails.clear();
    s.markers.clear();
    s.markerHistory.clear();
}

} // namespace testing
} // namespace qivcore
