#pragma once
#include "qivcore/geom.h"

#include <cstdint>
#include <string>

// GPU analytics. Hosts load this library late (bound on first call), so this header offers only
// functions. The library registers the initialiser "Tallyon::Available" with the core library's
// registrar; clients test that it completed before they report.
namespace Tallyon {

bool Initialize();
void Terminate();

// Start-up of a display framework.
void LogInitializeDisplayFrameworkSuccess(const std::string& framework, bool vsyncForced, bool tearingSupported);
void LogInitializeDisplayFrameworkFailure(const std::string& framework, const std::string& errorName,
                                          const std::string& description);

// One monitor found at start-up; refreshRate in whole hertz, 0 when the monitor gives none.
void LogMonitorDetected(const std::string& resolutionCategory, const qivcore::geom::RectT<int>& bounds,
                        int refreshRate, bool advancedColorEnabled, bool advancedColorSupported, int index);

// A surface that was made, and the trail that names where it draws.
void LogSurface(const std::string& framework, const qivcore::geom::RectT<int>& viewBounds, float scaleFactor);
void LeaveTrailForCurrentSurface(const std::string& framework, const std::string& gpuVendor, bool isOnSameAdapter);

// Durations of drawing sessions.
enum class SessionLogKey : int {
    DrawingSessionTime = 0,
};
void LogTimeInBucket(double milliseconds);
void LogSessionValue(SessionLogKey key, double value);

// GPU device removal and the end of its recovery.
void LogTDREvent(std::int32_t reason, const std::string& reasonText);
void LogTDRRecovery(std::int32_t result, const std::string& resultName);

} // namespace Tallyon
