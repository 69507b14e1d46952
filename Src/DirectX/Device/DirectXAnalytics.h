#pragma once
#include "qivcore/allocator.h"

#include <cstdint>
#include <string>
#include <vector>

namespace VTL {

// One usable output of the adapter, for the probe's report.
struct DirectXOutputInfo {
    std::string name;
    // Desktop coordinates, scaled for a caller that is not DPI aware.
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t bitsPerColor = 0;
    float maxLuminance = 0.0f;
    float minLuminance = 0.0f;
    float maxFullFrameLuminance = 0.0f;
    bool advancedColor = false;
};

// What the shared DirectX context knows of its adapter and the adapter's monitors.
struct DirectXAdapterInfo {
    std::string description;
    std::string vendorName;
    std::uint64_t dedicatedVideoMemory = 0;
    std::uint64_t dedicatedSystemMemory = 0;
    std::uint64_t sharedSystemMemory = 0;
    double highestFeatureLevel = 0.0;
    double highestShaderModel = 0.0;
    std::uint32_t resourceBindingTier = 0;
    std::uint32_t tiledResourcesTier = 0;
    std::uint32_t resourceHeapTier = 0;
    bool tearingSupported = false;
    bool d3d11Interop = false;
    std::vector<DirectXOutputInfo> outputs;
};

// "Error <code>: " followed by the system's text for a Win32 or HRESULT code.
qivcore::allocator::RecycledWString Win32ErrorToString(std::uint32_t code);

// The report's names and numbers for the context's facts.
std::string DirectXVendorName(std::uint32_t vendorCode);
// 12_1 gives 12.01, 11_0 gives 11.
double FeatureLevelToDouble(std::uint32_t featureLevel);
// 5.1 gives 5.01, 6.5 gives 6.05.
double ShaderModelToDouble(std::uint32_t shaderModel);

} // namespace VTL
