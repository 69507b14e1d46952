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

// A surface's end: what it gathered of frame times and of its interop routes is sent now.
void FlushTimeBucketLogging();
void FlushInteropLogging(const std::string& displayFramework, const std::string& computeFramework);

// The monitor set-up a surface shows on, after the display configuration changed.
void LogDisplayProfile(bool hdrEnabled, bool atStartup);

// How a drawn frame reached the surface's texture.
enum class SurfaceRendererInteropResult : int {
    Shared = 0,                     // CUDA or OpenCL sharing, or the GPU pixel-buffer route
    HostFrame = 1,                  // a frame in host memory, uploaded
    HostRouteAdapterMismatch = 2,   // a GPU frame through host memory (OpenGL: the staging route)
    HostRouteAfterFailure = 3,      // a GPU frame through host memory after the sharing route failed
    HostRouteValidationFailed = 4,  // a GPU frame through host memory after a failed validation
    UploadFailed = 5,               // no route, or the upload failed
};
void LogSurfaceInterop(SurfaceRendererInteropResult result);

// A finished capability probe: its cached mask, child runs, runs that timed out, total time and
// a second duration, both in milliseconds.
void LogGravnik(std::uint32_t result, std::uint32_t runs, std::uint32_t timeouts, float totalMs, float otherMs);
// One failed probe launch: its status text, the phase it reached and the process's launch count.
void LogGravnikFailure(const std::string& status, const std::string& phase, std::uint32_t launchCounter);

} // namespace Tallyon
