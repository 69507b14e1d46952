/*
 * Runs the probe's tests in the calling process, writes a text report and narrows the mask of
 * requested capabilities to what is left after failures. GravnikMain catches faults around
 * RunGravnikTests, which starts the compute frameworks, runs kernels on the devices, tests DirectX
 * and then OpenGL display, and ends what it started. The tests share the mask by reference, so a
 * bit cleared early changes what later tests do. The run record receives a phase before each step
 * and the result only after shutdown, which shows its reader how far a run got.
 */
#include "GravnikMain.h"

#include "CudaDriverApi.h"
#include "DisplayThread.h"
#include "GravnikFaultGuard.h"
#include "GravnikOpenGLTests.h"
#include "GravnikRunData.h"
#include "ResultCodeNames.h"
#include "WindowUtils.h"
#include "DirectX/Device/DirectXAnalytics.h"
#include "DirectX/Device/DirectXContext.h"

#include "Vistrel/Gravnik.h"
#include "Framewyn/Framewyn.h"
#include "Framewyn/VideoFrameInterfaces.h"
#include "Hoxa/Hoxa.h"
#include "Mervane/Mervane.h"
#include "Mervane/VideoFrame.h"
#include "Mervane/WorkingSpace.h"
#include "qivcore/debug.h"
#include "qivcore/utility.h"
#include "qivmediatypes/PixelAspectRatio.h"
#include "qivmediatypes/PixelFormat.h"

namespace VTL {
namespace {

// Takes the stream after the text has gone into it, so one statement writes and ends a line. The
// flush pushes each finished line out of the stream's buffer before the next driver call can bring
// the process down.
std::ostream& EndLine(std::ostream& out)
{
    return out << "\n" << std::flush;
}

// Holds a device's exclusive access for one scope, also when an exception passes.
class ScopedDeviceAccess {
public:
    ScopedDeviceAccess(KSM::Device& device, const char* label) : device_(device) { device_.AcquireExclusiveAccess(label); }
    ~ScopedDeviceAccess() { device_.ReleaseExclusiveAccess(); }
    ScopedDeviceAccess(const ScopedDeviceAccess&) = delete;
    ScopedDeviceAccess& operator=(const ScopedDeviceAccess&) = delete;

private:
    // A reference only: the caller's shared pointer has to keep the device alive until the access
    // is released.
    KSM::Device& device_;
};

const char* FrameworkName(KSM::DeviceFramework framework)
{
    // There is no default case, so a compiler can warn when a framework is added without a name. A
    // value outside the list gives an empty text.
    switch (framework) {
    case KSM::DeviceFramework::CUDA: return "CUDA";
    case KSM::DeviceFramework::OpenCL: return "OpenCL";
    case KSM::DeviceFramework::Metal: return "Metal";
    case KSM::DeviceFramework::Vulkan: return "Vulkan";
    case KSM::DeviceFramework::DirectX: return "DirectX";
    }
    return "";
}

// The mask bit that a device of the framework stands for; Metal and Vulkan devices decide none.
std::uint32_t FrameworkBit(KSM::DeviceFramework framework)
{
    switch (framework) {
    case KSM::DeviceFramework::CUDA: return kGravnikCUDA;
    case KSM::DeviceFramework::OpenCL: return kGravnikOpenCL;
    case KSM::DeviceFramework::DirectX: return kGravnikDirectXCompute;
    default: return 0;
    }
}

// A 16 x 16 frame on the device through both of its test kernels; false after the line saying why.
// The calls into the frame library are guarded one by one, with the access and the frame held
// here, so that a fault releases both on its way out.
bool RunDeviceKernels(std::ostream& out, const std::shared_ptr<KSM::Device>& device)
{
    // Declared before the frame, so the frame is released first and the exclusive access is given
    // up last, on a normal return as well as on a fault.
    ScopedDeviceAccess access(*device, "Test");
    const qivmediatypes::PixelFormat format =
        device->PrefersHalfFloatFrames() ? qivmediatypes::kPixelFormat_4444_16f : qivmediatypes::kPixelFormat_4444_32f;
    // The argument objects from here on are built outside the guard. A fault jumps out of the
    // guarded call without running destructors, so a temporary made inside it would never be
    // destroyed.
    const qivcore::geom::PointT<int> origin(0, 0);
    const auto& colorSpace = MVN::WorkingSpace::OR709();
    const std::shared_ptr<void> noRecycledMemory;
    const qivcore::classref::InterfaceRef<MVN::IVideoFrame> noSource;
    qivcore::classref::InterfaceRef<MVN::IVideoFrame> frame;
    std::int32_t created = -1;
    GuardProbeCall(__LINE__, [&] {
        created = FWY::CreateGPUVideoFrame(device, format, 16, 16, qivmediatypes::kPixelAspectRatio_Square,
                                           MVN::kFieldType_Progressive, origin, colorSpace, 0, 0, 0, noRecycledMemory,
                                           noSource, false, frame);
    });
    if (created < 0) {
        EndLine(out << "   * Not chosen because of allocation failure.");
        return false;
    }
    const qivcore::classref::InterfaceRef<FWY::IGPUTestKernelVideoFrame> kernels(frame);
    // Stays negative when the frame does not offer the test kernel interface, which is then
    // reported as a kernel failure. The reduce test runs only after the write test has succeeded,
    // and its result replaces the earlier one.
    std::int32_t result = -1;
    if (kernels)
        GuardProbeCall(__LINE__, [&] { result = kernels->RunWriteTest(); });
    if (result >= 0)
        GuardProbeCall(__LINE__, [&] { result = kernels->RunReduceTest(); });
    if (result < 0) {
        EndLine(out << "   * Not chosen because of kernel failure.");
        return false;
    }
    return true;
}

// Ends what the body started, also when a fault unwinds it, so that a host running the body in
// its own process keeps its start counts.
class BodyStarts {
public:
    BodyStarts() = default;
    BodyStarts(const BodyStarts&) = delete;
    BodyStarts& operator=(const BodyStarts&) = delete;
    ~BodyStarts()
    {
        if (windowUtils)
            TerminateWindowUtils();
        // Unwinding already: a second fault here is only contained.
        std::uint32_t code = 0;
        // The plain GuardedCall is used because GuardProbeCall would throw on a fault, and an
        // exception leaving a destructor ends the process.
        if (foundationLibrary)
            GuardedCall(GuardSite{"Src/GravnikMain", __LINE__, "VTL::GravnikMain"}, code, [] { KSM::Terminate(); });
    }

    // In this order, as the body's last phase wants.
    void End()
    {
        if (windowUtils) {
            // Each flag is cleared before its call. If KSM::Terminate faults below, the exception
            // runs the destructor, which then finds nothing left to end and does not terminate a
            // second time.
            windowUtils = false;
            TerminateWindowUtils();
        }
        if (foundationLibrary) {
            foundationLibrary = false;
            GuardProbeCall(__LINE__, [] { KSM::Terminate(); });
        }
    }

    bool windowUtils = false;       // started here, headless
    bool foundationLibrary = false; // one start of the counted foundation library
};

} // namespace

std::string GPUVendorName(std::uint32_t vendor)
{
    // Indexed by the vendor's number, so the order must match the foundation library's vendor
    // values; 6 and above give Unknown.
    static const char* const kNames[] = {"Apple", "AMD", "Intel", "NVIDIA", "Microsoft", "Adreno"};
    return vendor < sizeof(kNames) / sizeof(kNames[0]) ? kNames[vendor] : "Unknown";
}

void SetTestPhase(GravnikRunData* record, std::uint32_t phase)
{
    // The record may be another process's memory.
    GuardProbeCall(__LINE__, [&] { record->StorePhase(phase); });
    // Reached only when the store did not fault, so the trail names no phase whose store into the
    // record failed.
    qivcore::debug::murlo::TrailMarker("Gravnik.Test.Phase", GravnikPhaseName(phase));
}

namespace {

// Starts the foundation library for the mask's compute frameworks and clears the bits of those
// without a primary device.
void InitializeTestFrameworks(std::ostream& out, std::uint32_t& mask, BodyStarts& starts)
{
    // Read once, so that the start and the primary device check below follow the same answer.
    // Without acceleration neither happens and the mask is left as it came.
    const bool accelerated = MVN::IsGPUAccelerationAvailable();
    if (accelerated) {
        // Counted as started before the call: a start that faults half-way is ended too.
        starts.foundationLibrary = true;
        GuardProbeCall(__LINE__, [&] {
            KSM::Initialize((mask & kGravnikCUDA) != 0, (mask & kGravnikOpenCL) != 0, (mask & kGravnikMetal) != 0,
                            (mask & kGravnikVulkan) != 0, (mask & kGravnikDirectXCompute) != 0,
                            static_cast<KSM::KernelLoadAction>(0), nullptr, nullptr, nullptr);
        });
        out << KSM::GetInitializationLog() << std::flush;
        EndLine(out);
    }
    // The window utilities of a host that already runs them stay.
    if (Hoxa::GetIsHeadless() && !CurrentWindowManager()) {
        InitializeWindowUtils();
        // Set after the call, unlike the foundation library's flag: if the initialization throws,
        // the window utilities are not terminated.
        starts.windowUtils = true;
    }
    if (accelerated) {
        // Metal and Vulkan can be started above but are not checked here, so their bits stay. If
        // CUDA and OpenCL are requested and only OpenCL has a primary device, the CUDA bit goes
        // and the OpenCL bit remains.
        const std::pair<KSM::DeviceFramework, std::uint32_t> frameworks[] = {
            {KSM::DeviceFramework::CUDA, kGravnikCUDA},
            {KSM::DeviceFramework::OpenCL, kGravnikOpenCL},
            {KSM::DeviceFramework::DirectX, kGravnikDirectXCompute}};
        for (const auto& [framework, bit] : frameworks)
            if (!GetPrimaryComputeDevice(framework))
                mask &= ~bit;
    }
}

} // namespace

// Prints the device's properties, then goes through the requirements and stops at the first one
// missed, so the report gives a single reason. True lets the device go on to the kernel tests. The
// mask is not touched here: a refusal only makes TestGPUComputation skip the device.
bool PrintComputeDevice(std::ostream& out, const std::shared_ptr<KSM::Device>& device)
{
    if (!MVN::IsGPUAccelerationAvailable()) {
        EndLine(out << "   No support for GPU acceleration. ");
        return false;
    }
    if (!device || !device->IsInitialized()) {
        EndLine(out << "   * Not chosen because it isn't initialized.");
        return false;
    }
    EndLine(out << FrameworkName(device->GetFramework()) << " Device " << device->GetIndex());
    EndLine(out << "   Name: " << device->GetName());
    if (device->IsCPUDevice())
        EndLine(out << "   Type: " << "CPU");
    const auto vendor = static_cast<std::uint32_t>(device->GetVendor());
    const auto platformVendor = static_cast<std::uint32_t>(device->GetPlatformVendor());
    out << "   Vendor: " << GPUVendorName(vendor);
    // The platform is named only when it differs from the device's vendor: an Intel device on an
    // AMD platform reads "Intel (AMD platform)".
    if (platformVendor != vendor)
        out << " (" << GPUVendorName(platformVendor) << " platform)";
    EndLine(out);
    EndLine(out << "\tIntegrated: " << (device->IsIntegrated() ? 1 : 0));
    EndLine(out << "   Capability: " << device->GetComputeCapability());
    EndLine(out << "   Driver: " << device->GetDriverVersion());
    // The shift divides by 1048576 and rounds down, so 8589934592 is shown as 8192MB.
    EndLine(out << "   Total Video Memory: " << (device->GetTotalVideoMemory() >> 20) << "MB");

    // One check and the line printed when it fails. A plain function pointer is enough because the
    // lambda in the last row captures nothing.
    struct Requirement {
        bool (*meets)(const std::shared_ptr<KSM::Device>&);
        const char* line;
    };
    // The order decides which reason is shown for a device that misses several requirements. The
    // combined check has to stay last, or its vague line would hide the specific ones.
    static const Requirement kRequirements[] = {
        {&KSM::MeetsMinimumDriverRequirements, "   * Not chosen because of old driver."},
        {&KSM::MeetsMinimumComputeCapability, "   * Not chosen because of unsupported device capability."},
        {&KSM::MeetsMinimumMemoryRequirements, "   * Not chosen because of insufficient video memory."},
        {&KSM::MeetsMinimumComputeUnitRequirements, "   * Not chosen because of insufficient compute unit count."},
        {&KSM::MeetsDeviceCount, "   * Not chosen because it exceeds the maximum device count."},
        {[](const std::shared_ptr<KSM::Device>& d) { return KSM::MeetsAllRequirements(d, true); },
         "   * Not chosen for other reason?"},
    };
    for (const Requirement& requirement : kRequirements) {
        if (!requirement.meets(device)) {
            EndLine(out << requirement.line);
            return false;
        }
    }
    return true;
}

void TestGPUComputation(std::ostream& out, std::uint32_t& mask)
{
    EndLine(out << "--- GPU Computation Info ---");
    if (!MVN::IsGPUAccelerationAvailable()) {
        EndLine(out << "   Support not enabled.");
        return;
    }
    const int count = KSM::Detail::GetDeviceCount();
    if (count == 0) {
        EndLine(out << "Did not find any devices that support GPU computation.");
        return;
    }
    EndLine(out << "Found " << count << " devices supporting GPU computation.");
    for (int index = 0; index < count; ++index) {
        const std::shared_ptr<KSM::Device> device = KSM::Detail::GetDevice(index);
        if (!PrintComputeDevice(out, device))
            continue;
        // Nothing sets a cleared bit again, so one failing device decides for its framework: with
        // two CUDA devices, a kernel failure on either one removes the CUDA bit even if the other
        // passes.
        if (!RunDeviceKernels(out, device))
            mask &= ~FrameworkBit(device->GetFramework());
    }
}

void TestDirectXDisplay(std::ostream& out, std::uint32_t& mask)
{
    EndLine(out << "--- DirectX Info ---");
    if (!(mask & kGravnikDirectXDisplay)) {
        EndLine(out << "   DirectX Graphics Test not enabled.");
        return;
    }
    // The computation test has run by now and may have cleared bits. If CUDA was the only compute
    // bit and its kernels failed, none is left here, and the display bit is cleared as well.
    if (!(mask & (kGravnikCUDA | kGravnikOpenCL | kGravnikDirectXCompute))) {
        EndLine(out << "   DirectX Graphics Test skipped: no compatible compute device.");
        mask &= ~kGravnikDirectXDisplay;
        return;
    }
    // The CUDA driver interface is set up only when a primary CUDA device exists. A failure costs
    // the display bit but leaves the CUDA bit as it is.
    if (GetPrimaryComputeDevice(KSM::DeviceFramework::CUDA) && InitCudaDriverApi(0, 10010) != 0) {
        mask &= ~kGravnikDirectXDisplay;
        EndLine(out << "Error: Failed to init cuda context!");
        return;
    }

    qivcore::utility::Timer timer;
    timer.Start();
    // A context the host already uses stays; one made here goes again at the end.
    const bool contextExisted = static_cast<bool>(DirectXContext::GetInstance(false));
    // Has to come after the lookup above: once this call has made a context, the host's own could
    // no longer be told from it.
    const auto context = DirectXContext::GetInstance(true);
    if (!context) {
        EndLine(out << "Unable to create context: " << ErrorCodeToString(DirectXContext::GetLastInitializeResult()));
        mask &= ~kGravnikDirectXDisplay;
        return;
    }
    DirectXAdapterInfo info;
    // Missing adapter details are only a warning. The context exists, so the display bit stays and
    // the test goes on to its end.
    if (!context->GetAdapterInfo(info)) {
        EndLine(out << "Warning: Failed to get adapter info!");
    } else {
        const auto yesNo = [](bool value) { return value ? "YES" : "NO"; };
        EndLine(out << "Renderer: " << info.description);
        EndLine(out << "Vendor: " << info.vendorName);
        EndLine(out << "Dedicated Device Memory: " << (info.dedicatedVideoMemory >> 20) << " MB");
        EndLine(out << "Dedicated System Memory: " << (info.dedicatedSystemMemory >> 20) << " MB");
        EndLine(out << "Shared System Memory: " << (info.sharedSystemMemory >> 20) << " MB");
        EndLine(out << "Max Feature Level: " << info.highestFeatureLevel);
        EndLine(out << "Max Shader Model: " << info.highestShaderModel);
        EndLine(out << "Resource Binding Tier: " << info.resourceBindingTier);
        EndLine(out << "Resource Heap Tier: " << info.resourceHeapTier);
        EndLine(out << "Tiled Resource Tier: " << info.tiledResourcesTier);
        EndLine(out << "Tearing Supported: " << yesNo(info.tearingSupported));
        EndLine(out << "D3D11 Interop Supported: " << yesNo(info.d3d11Interop));
        EndLine(out);
        EndLine(out << "Attached Monitors: ");
        for (std::size_t i = 0; i < info.outputs.size(); ++i) {
            const DirectXOutputInfo& output = info.outputs[i];
            EndLine(out << "   Monitor " << i << " properties: ");
            EndLine(out << "      Name: " << output.name);
            // The record holds a position and a size, while the line shows edges: left 1920 with
            // width 2560 prints 4480 as the right edge.
            EndLine(out << "      Desktop Coordinates: (" << output.left << ", " << output.top << ", "
                        << output.left + output.width << ", " << output.top + output.height << ")");
            EndLine(out << "      BitsPerColor: " << output.bitsPerColor);
            EndLine(out << "      Max Luminance: " << output.maxLuminance << " nits");
            EndLine(out << "      Min Luminance: " << output.minLuminance << " nits");
            EndLine(out << "      Max FullFrame Luminance: " << output.maxFullFrameLuminance << " nits");
            EndLine(out << "      Advanced Color Capabilities: " << (output.advancedColor ? "ON" : "OFF"));
        }
    }
    // The early returns above all come before a context is in hand, so they have nothing to
    // release.
    if (!contextExisted)
        DirectXContext::ReleaseInstance();
    timer.Stop();
    // Nanoseconds to milliseconds with the fraction kept: 2500000 prints as 2.5.
    EndLine(out << "Finished DirectX Display test in " << static_cast<double>(timer.ElapsedNanoseconds()) / 1e6
                << " ms");
    EndLine(out);
}

std::uint32_t RunGravnikTests(std::ostream& out, std::uint32_t mask, GravnikRunData* record)
{
    // A phase is stored before its work begins, so that after a crash the record names the step
    // that was running.
    SetTestPhase(record, kGravnikPhaseKSMInitialize);
    // Start-up calls of the foundation library are counted: the body ends its own start only.
    BodyStarts starts;
    InitializeTestFrameworks(out, mask, starts);
    // With no bit left the kernel tests and their phase are skipped. The display tests are still
    // called, so their phases are recorded in either case.
    if (mask != 0) {
        // The computation phase is stored before the two display phases, although the name table
        // lists it after them. A larger phase value therefore does not mean that a run got
        // further.
        SetTestPhase(record, kGravnikPhaseTestGPUComputation);
        TestGPUComputation(out, mask);
    }
    SetTestPhase(record, kGravnikPhaseTestDXDisplay);
    TestDirectXDisplay(out, mask);
    SetTestPhase(record, kGravnikPhaseTestGLDisplay);
    TestOpenGLDisplay(out, mask);

    SetTestPhase(record, kGravnikPhaseKSMTerminate);
    // Ended here and not left to the destructor, so that a fault during shutdown still counts: it
    // throws before the result is stored, and GravnikMain answers 0.
    starts.End();
    // The result goes in before the Finished phase, so that Finished is not stored for a run whose
    // mask has yet to be written.
    GuardProbeCall(__LINE__, [&] { record->StoreResult(mask); });
    SetTestPhase(record, kGravnikPhaseFinished);
    return mask;
}

std::uint32_t GravnikMain(std::ostream& out, std::uint32_t mask, GravnikRunData* record)
{
    // The guards sit on the body's driver calls, never around the body: a long jump out of it
    // would skip the destructors that give back the device access and the libraries it started.
    // A fault leaves the record at the phase reached, with result 0.
    try {
        return RunGravnikTests(out, mask, record);
    } catch (const GravnikFault&) {
        // The body's local owners are already destroyed at this point. Other exception types are
        // not caught here and pass on to the caller.
        out << "Caught structured exception!" << std::flush;
        return 0;
    }
}

} // namespace VTL
