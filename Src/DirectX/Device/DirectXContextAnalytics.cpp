// What the shared DirectX context reports about itself: device-removal events and trails, error
// texts, and the adapter report of the capability probe.
#include "DirectX/Device/DirectXAnalytics.h"

#include "DirectX/Device/DirectXContext.h"

#include "ResultCodeNames.h"
#include "Startup.h"

#include "Kestrum/Kestrum.h"
#include "Tallyon/Tallyon.h"

#include "qivcore/debug.h"
#include "qivcore/dictionary.h"
#include "qivcore/string.h"

#include <sstream>

namespace VTL {

using Microsoft::WRL::ComPtr;

namespace {

using qivcore::utility::ImmutableString;

// The factor by which a DPI-unaware caller sees desktop coordinates scaled.
float CallerScaleFactor()
{
    // An invalid awareness falls through to the DPI query below just as an unaware one does; a
    // caller that is system or per-monitor aware gets 1.0.
    const DPI_AWARENESS awareness = GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext());
    if (awareness != DPI_AWARENESS_INVALID && awareness != DPI_AWARENESS_UNAWARE)
        return 1.0f;
    // Not every system exports the process query; the system DPI is the same value there.
    using DpiForProcess = UINT(WINAPI*)(HANDLE);
    using DpiForSystem = UINT(WINAPI*)();
    // The statics look the exports up once and keep the answer. GetModuleHandleW takes no
    // reference on the module, so there is nothing to free.
    static const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    static const auto forProcess = reinterpret_cast<DpiForProcess>(
        user32 ? reinterpret_cast<void*>(GetProcAddress(user32, "GetSystemDpiForProcess")) : nullptr);
    static const auto forSystem = reinterpret_cast<DpiForSystem>(
        user32 ? reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForSystem")) : nullptr);
    // 96 DPI is 100 percent scaling, so a returned 144 gives 1.5. With neither export present the
    // initial 96 stays and the factor is 1.0.
    UINT dpi = 96;
    if (forProcess)
        dpi = forProcess(nullptr);
    else if (forSystem)
        dpi = forSystem();
    return static_cast<float>(dpi) / 96.0f;
}

} // namespace

// Gives "Error <decimal code>: <system text>" in US English. The lookup also takes an HRESULT cast
// to unsigned, as LogTDREvent does with the removal reason. A code without a system text still
// yields a usable string: 0x887A0005 would read "Error 2289696773: " followed by the fallback
// sentence with 887a0005 in it.
qivcore::allocator::RecycledWString Win32ErrorToString(std::uint32_t code)
{
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call writes a pointer to its own allocation here,
    // which is why the address of this variable is cast to LPWSTR.
    wchar_t* buffer = nullptr;
    // Inserts are ignored: system texts with %1 placeholders must not read arguments we never pass.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    // The text was allocated by the system and must go back through LocalFree. The destructor does
    // so even when building the string throws.
    struct BufferRelease {
        wchar_t* buffer;
        ~BufferRelease()
        {
            if (buffer)
                LocalFree(buffer);
        }
    } release{buffer};

    std::wostringstream text;
    text << L"Error " << code << L": ";
    if (length != 0 && buffer)
        text.write(buffer, length);
    else
        text << L"There was an error converting this Win32 error: " << std::hex << code << L" to a message!";
    const std::wstring built = text.str();
    return qivcore::allocator::RecycledWString(built.begin(), built.end());
}

// The code is an index into this table, not a PCI vendor id, so the order of the names must follow
// the numbering of the codes. Code 7 gives "Unknown", while 8 and above give an empty string.
std::string DirectXVendorName(std::uint32_t vendorCode)
{
    static const char* const names[] = {"Apple", "AMD", "Intel", "NVIDIA", "Microsoft", "Adreno", "Mali", "Unknown"};
    return vendorCode < sizeof(names) / sizeof(names[0]) ? names[vendorCode] : "";
}

// Packs a feature level into a number that still sorts correctly: the major version is the whole
// part and the minor is counted in hundredths. 0xC100 (12_1) gives 12 + 1/100 = 12.01, not 12.1.
// The low byte adds at most 0.00255, so it cannot reach the next minor version.
double FeatureLevelToDouble(std::uint32_t featureLevel)
{
    return static_cast<double>(featureLevel >> 12) + static_cast<double>((featureLevel >> 8) & 0xF) / 100.0 +
           static_cast<double>(featureLevel & 0xFF) / 100000.0;
}

// Uses the same hundredths scheme for one-nibble minors: 0x66 gives 6.06, and a minor of 15 gives
// .15 without carrying into the major version.
double ShaderModelToDouble(std::uint32_t shaderModel)
{
    return static_cast<double>(shaderModel >> 4) + static_cast<double>(shaderModel & 0xF) / 100.0;
}

// RunRecovery calls this before it resets the context. The reason is E_FAIL when there was no
// device left to ask.
void DirectXContext::LogTDREvent(HRESULT reason)
{
    namespace murlo = qivcore::debug::murlo;
    // Only the analytics event depends on availability; the debug trail and the marker below are
    // left either way.
    if (IsAnalyticsAvailable())
        Tallyon::LogTDREvent(reason, qivcore::string::UTF16toStdString(std::wstring(
                                         Win32ErrorToString(static_cast<std::uint32_t>(reason)).c_str())));
    qivcore::utility::Dictionary trail =
        qivcore::debug::CreateDebugDictionary("VTL::DirectXContext::LogTDREvent", __LINE__, __FILE__);
    trail.Set(ImmutableString::Create(murlo::kCheckpointLevel), murlo::kCheckpointLevel_Debug);
    trail.Set(ImmutableString::Create(murlo::kCheckpointName), "GPU Timeout");
    trail.Set(ImmutableString::Create("reason"), KSM::GetDirectXErrorString(reason));
    trail.Set(ImmutableString::Create("device"), GetAdapterDescription());
    murlo::LeaveTrail(trail, {});
    murlo::TrailMarker("gpu-tdr", "detected");
}

// Counterpart of LogTDREvent, called once the rebuild has been tried, whether it worked or not.
void DirectXContext::LogTDRRecoveryEvent(ResultCode result)
{
    namespace murlo = qivcore::debug::murlo;
    const std::string resultName = ErrorCodeToString(result);
    if (IsAnalyticsAvailable())
        Tallyon::LogTDRRecovery(result, resultName);
    qivcore::utility::Dictionary trail =
        qivcore::debug::CreateDebugDictionary("VTL::DirectXContext::LogTDRRecoveryEvent", __LINE__, __FILE__);
    trail.Set(ImmutableString::Create(murlo::kCheckpointLevel), murlo::kCheckpointLevel_Debug);
    trail.Set(ImmutableString::Create(murlo::kCheckpointName), "GPU Timeout Recovery");
    trail.Set(ImmutableString::Create("result:"), resultName);
    trail.Set(ImmutableString::Create("device"), GetAdapterDescription());
    murlo::LeaveTrail(trail, {});
    // Only negative results are failures, so zero and positive codes both count as recovered.
    murlo::TrailMarker("gpu-tdr", result < 0 ? "rec-failed" : "recovered");
}

// Returns false and leaves info untouched when there is no adapter or the factory is stale.
// Otherwise it copies the cached capabilities and then asks DXGI for the outputs, so an adapter
// without outputs still succeeds with an empty list.
bool DirectXContext::GetAdapterInfo(DirectXAdapterInfo& info)
{
    // These local references keep the adapter alive during the enumeration below, which runs
    // without the lock while a recovery may replace the members.
    ComPtr<IDXGIAdapter4> adapter;
    ComPtr<IDXGIFactory4> factory;
    if (!GetCurrentAdapterAndFactory(adapter, factory))
        return false;
    {
        // GetCurrentAdapterAndFactory has already released this mutex, which is not recursive. It
        // is held here only for the copying.
        std::lock_guard<std::mutex> lock(membersMutex_);
        info.description =
            qivcore::string::UTF16toStdString(std::wstring(adapterDescription_.begin(), adapterDescription_.end()));
        info.vendorName = DirectXVendorName(vendor_);
        info.dedicatedVideoMemory = dedicatedVideoMemory_;
        info.dedicatedSystemMemory = dedicatedSystemMemory_;
        info.sharedSystemMemory = sharedSystemMemory_;
        info.highestFeatureLevel = FeatureLevelToDouble(highestFeatureLevel_);
        info.highestShaderModel = ShaderModelToDouble(highestShaderModel_);
        info.resourceBindingTier = resourceBindingTier_;
        info.tiledResourcesTier = tiledResourcesTier_;
        info.resourceHeapTier = resourceHeapTier_;
        info.tearingSupported = tearingSupported_;
        info.d3d11Interop = d3d11Device_ && d3d11Context_;
    }
    // The caller may pass the same info again, so outputs from an earlier call must not remain.
    info.outputs.clear();
    for (UINT index = 0;; ++index) {
        ComPtr<IDXGIOutput> output;
        if (FAILED(adapter->EnumOutputs(index, &output)))
            break;
        DirectXOutputInfo outputInfo;
        // An output that cannot be described is left out, so a position in this list need not
        // equal the DXGI output index.
        if (FillOutputInfo(output, outputInfo))
            info.outputs.push_back(outputInfo);
    }
    return true;
}

// On failure info is set back to its defaults, so the caller never sees values of a previous
// output.
bool DirectXContext::FillOutputInfo(const ComPtr<IDXGIOutput>& output, DirectXOutputInfo& info)
{
    ComPtr<IDXGIOutput6> output6;
    DXGI_OUTPUT_DESC1 description{};
    // The order matters: each test relies on the pointer or description that the one before it has
    // established. An output without a monitor handle counts as a failure too.
    if (!output || FAILED(output.As(&output6)) || FAILED(output6->GetDesc1(&description)) || !description.Monitor) {
        info = DirectXOutputInfo();
        return false;
    }
    info.name = qivcore::string::UTF16toStdString(description.DeviceName);
    const float scale = CallerScaleFactor();
    const RECT& desktop = description.DesktopCoordinates;
    // Position and size are scaled separately and cut towards zero. At a factor of 1.25, a left
    // edge of 1281 gives 1601 and a width of 1280 gives 1600.
    info.left = static_cast<std::int32_t>(static_cast<float>(desktop.left) * scale);
    info.top = static_cast<std::int32_t>(static_cast<float>(desktop.top) * scale);
    info.width = static_cast<std::int32_t>(static_cast<float>(desktop.right - desktop.left) * scale);
    info.height = static_cast<std::int32_t>(static_cast<float>(desktop.bottom - desktop.top) * scale);
    info.bitsPerColor = description.BitsPerColor;
    info.maxLuminance = description.MaxLuminance;
    info.minLuminance = description.MinLuminance;
    info.maxFullFrameLuminance = description.MaxFullFrameLuminance;
    // Set only for the HDR10 colour space (PQ curve with BT.2020 primaries); every other colour
    // space reports false.
    info.advancedColor = description.ColorSpace == DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020;
    return true;
}

} // namespace VTL
