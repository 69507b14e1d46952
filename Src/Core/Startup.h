#pragma once
#include <string>

namespace VTL {

// True while the library is started and start-up did not end in a total GPU failure. The caller
// holds LibraryMutex.
bool HasStartupSucceeded();

// Reports a display framework that could not be started, to analytics and the crash reporter.
void ReportInitFrameworkFailure(const std::string& framework, const std::string& errorName,
                                const std::string& description);

// Whether the analytics library had finished its initialisation when first asked (asked once).
bool IsAnalyticsAvailable();
bool QueryAnalyticsAvailable();
// Lets the next IsAnalyticsAvailable ask again, as the first call of a process does.
void ResetAnalyticsAvailabilityForTesting();

} // namespace VTL
