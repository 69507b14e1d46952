#include "BetaFeatures.h"

#include "qivappsupport/BetaFeature.h"

namespace VTL {
namespace {

using qivappsupport::feature::BetaFeature;
using qivappsupport::feature::DefaultEnablement;
using qivappsupport::feature::EnablementChanges;
using qivappsupport::feature::FeatureStage;
using qivappsupport::feature::VisibilityInAllClientApps;

const BetaFeature g_surfaceManagerTracking(
    kSurfaceManagerTrackingFeature, FeatureStage(0),
    "$$$/private/Stravon/Vistrel/BetaFeature/VTLSurfaceManagerTracking/Title=Use new surface tracking system",
    "$$$/private/Stravon/Vistrel/BetaFeature/VTLSurfaceManagerTracking/Desc=Improved surface tracking system to "
    "track surface from creation to destroy, assure surface creation and destroy happens in the expected order.",
    "QIVAP-1939", VisibilityInAllClientApps(1), EnablementChanges(1), DefaultEnablement(0));

const BetaFeature g_enableDirectXCompute(
    kEnableDirectXComputeFeature, FeatureStage(0),
    "$$$/private/Stravon/Vistrel/BetaFeature/EnableDirectXCompute/Title=DirectX Compute",
    "$$$/private/Stravon/Vistrel/BetaFeature/EnableDirectXCompute/Desc=Enable DirectX as Renderer", "QIVAP-15",
    VisibilityInAllClientApps(0), EnablementChanges(1), DefaultEnablement(0));

const BetaFeature g_enableDirectXHDR(
    kEnableDirectXHDRFeature, FeatureStage(2),
    "$$$/Stravon/Vistrel/BetaFeature/EnableDirectXHDR/Title2=Enable DirectX HDR for display on Windows",
    "$$$/Stravon/Vistrel/BetaFeature/EnableDirectXHDR/Desc2=Windows native HDR is now supported with DirectX 12 "
    "display, it allows viewing HDR content directly inside App under Windows HDR mode. You may toggle in-app "
    "Display Color Management option to enable and disable DirectX HDR. To enable Windows native HDR mode, go to "
    "system display settings and switch on \"Play HDR games and apps\". A DirectX 12 compatible GPU and an HDR "
    "capable display are required for enabling system HDR mode.",
    "QIVAP-704", VisibilityInAllClientApps(1), EnablementChanges(1), DefaultEnablement(0));

const BetaFeature g_forcePreDownComputeScaleAMD(
    kForcePreDownComputeScaleAMDFeature, FeatureStage(0),
    "$$$/private/Stravon/Vistrel/BetaFeature/ForcePreDownComputeScaleAMD/Title=Force PreDown compute scale on AMD",
    "$$$/private/Stravon/Vistrel/BetaFeature/ForcePreDownComputeScaleAMD/Desc=Forcing frame buffer scaling to be "
    "done in compute before Interop",
    "QIVAP-1746", VisibilityInAllClientApps(1), EnablementChanges(1), DefaultEnablement(0));

const BetaFeature g_presentSyncMode(
    kPresentSyncModeFeature, FeatureStage(3),
    "$$$/private/Stravon/Vistrel/BetaFeature/PresentSyncMode/Title=Add support for different present sync modes",
    "$$$/private/Stravon/Vistrel/BetaFeature/PresentSyncMode/Desc=Add support for different present sync modes. "
    "This will help avoid screen tearing when certain conditions are met.",
    "QIVAP-1487", VisibilityInAllClientApps(1), EnablementChanges(1), DefaultEnablement(0));

} // namespace
} // namespace VTL
