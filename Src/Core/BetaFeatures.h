#pragma once

namespace VTL {

// Names of the beta features registered at load.
constexpr const char kSurfaceManagerTrackingFeature[] = "VTLSurfaceManagerTracking";
constexpr const char kEnableDirectXComputeFeature[] = "VTLEnableDirectXCompute";
constexpr const char kEnableDirectXHDRFeature[] = "VTLEnableDirectXHDR";
constexpr const char kForcePreDownComputeScaleAMDFeature[] = "VTLForcePreDownComputeScaleAMD";
constexpr const char kPresentSyncModeFeature[] = "VTLPresentSyncMode";

} // namespace VTL
