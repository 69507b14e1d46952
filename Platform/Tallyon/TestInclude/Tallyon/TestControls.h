#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

// Controls of the analytics library that only tests use.
namespace Tallyon {
namespace testing {

using AnalyticsValue = std::variant<bool, std::int64_t, double, std::string>;

// One analytics call with its arguments in order; a rectangle gives four integers (left, top,
// width, height), an enumeration its integer value, a float its double value.
struct AnalyticsCall {
    std::string function; // unqualified, e.g. "LogMonitorDetected"
    std::vector<AnalyticsValue> values;
};

// The analytics calls since the last clear (the newest 10000), in call order, from all threads.
std::vector<AnalyticsCall> GetAnalyticsCalls();
// The calls of one function, in call order.
std::vector<AnalyticsCall> GetAnalyticsCalls(const std::string& function);
void ClearAnalyticsCalls();

// Runs inside every LogDisplayProfile, after the call is recorded and on the caller's thread, so
// a test can hold a reporting thread there; empty removes it.
using DisplayProfileHook = std::function<void(bool hdrEnabled, bool atStartup)>;
void SetDisplayProfileHook(DisplayProfileHook hook);

// Initialize calls not yet matched by Terminate.
int GetInitializeCount();

} // namespace testing
} // namespace Tallyon
