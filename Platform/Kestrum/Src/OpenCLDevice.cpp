// OpenCL devices: one context and one in-order queue per device of the first platform that
// OpenCL.dll reports.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <windows.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "DeviceBase.h"
#include "Kernels.h"
#include "qivcore/debug.h"

namespace KSM {
namespace {

// Runs kernels on OpenCL devices and keeps their contexts, queues, programs and kernels.
// CreateOpenCLDevices lists the devices; each one reads its facts, then makes a context, a queue
// and a stream. LoadOpenCLKernel builds and caches programs and hands out raw kernel handles,
// which LaunchKernel checks against the device's current identity before it sets arguments and
// enqueues. One mutex per device guards the context and both caches, and the private helpers
// expect it to be held once the device is shared. A rebuild drops the native objects and takes a
// new identity, so earlier handles are refused.
class OpenCLEvent final : public ComputeEvent {
public:
    explicit OpenCLEvent(cl_event event) : event_(event) {}
    ~OpenCLEvent() override { clReleaseEvent(event_); }

    void HostWait() override { clWaitForEvents(1, &event_); }
    _cl_event* GetOpenCLEvent() const override { return event_; }

private:
    cl_event event_;
};

class OpenCLStream final : public ComputeStream {
public:
    // Holds its own reference to the queue, so it outlives a rebuilt context.
    explicit OpenCLStream(cl_command_queue queue) : queue_(queue) { clRetainCommandQueue(queue_); }
    ~OpenCLStream() override { clReleaseCommandQueue(queue_); }

    void* GetNativeHandle() const override { return queue_; }
    // A marker with an empty wait list completes once the commands queued before it are done, so
    // its event stands for the stream's present end. The flush submits it, so that a waiter
    // elsewhere does not wait for a command still held back in the queue. An empty pointer means
    // that no marker could be made.
    std::shared_ptr<ComputeEvent> GetCurrentEvent() override
    {
        cl_event marker = nullptr;
        if (clEnqueueMarkerWithWaitList(queue_, 0, nullptr, &marker) != CL_SUCCESS || !marker)
            return {};
        clFlush(queue_);
        return std::make_shared<OpenCLEvent>(marker);
    }

private:
    cl_command_queue queue_;
};

// A text answer of clGetDeviceInfo or clGetPlatformInfo, given as query(size, value, sizeOut).
template <typename Query>
std::string InfoString(Query query)
{
    // The first call asks only for the size, the second fills the text.
    size_t size = 0;
    if (query(0, nullptr, &size) != CL_SUCCESS || size == 0)
        return {};
    std::string text(size, '\0');
    if (query(size, &text[0], nullptr) != CL_SUCCESS)
        return {};
    // The reported size includes the terminating zero. Going through c_str() cuts the text there,
    // so comparisons and joins do not carry the zero along.
    return text.c_str();
}

std::string DeviceString(cl_device_id device, cl_device_info what)
{
    return InfoString(
        [&](size_t size, void* value, size_t* sizeOut) { return clGetDeviceInfo(device, what, size, value, sizeOut); });
}

// Searches for a part of the name, case-sensitively, and takes the first entry that matches:
// "Advanced Micro Devices, Inc." gives AMD. An empty or unknown name gives Other.
DeviceVendor VendorOfName(const std::string& vendor)
{
    const std::pair<const char*, DeviceVendor> names[] = {
        {"NVIDIA", DeviceVendor::NVIDIA}, {"Advanced Micro Devices", DeviceVendor::AMD}, {"AMD", DeviceVendor::AMD},
        {"Intel", DeviceVendor::Intel},   {"Apple", DeviceVendor::Apple},  {"Qualcomm", DeviceVendor::Adreno},
        {"ARM", DeviceVendor::Mali},
    };
    for (const auto& name : names)
        if (vendor.find(name.first) != std::string::npos)
            return name.second;
    return DeviceVendor::Other;
}

// The first "major.minor" number in the text ("OpenCL 3.0 PoCL" gives 3.0); 0 when there is none.
double FirstVersion(const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        // strtod stops at the first character that cannot continue the number, so a driver version
        // such as "535.104.05" gives 535.104.
        if (text[i] >= '0' && text[i] <= '9')
            return std::strtod(text.c_str() + i, nullptr);
    }
    return 0.0;
}

std::set<std::string> ExtensionSet(const std::string& list)
{
    std::set<std::string> names;
    std::istringstream words(list);
    std::string name;
    while (words >> name)
        names.insert(name);
    return names;
}

// The value starts zeroed and the result code is not looked at, so a property the driver does not
// answer reads as 0 or false. T must have the exact type OpenCL defines for the property, since
// its size is passed along.
template <typename T>
T DeviceValue(cl_device_id device, cl_device_info what)
{
    T value{};
    clGetDeviceInfo(device, what, sizeof(value), &value, nullptr);
    return value;
}

// Prefers the numeric id and turns to the vendor's name only for an id not listed here. A failed
// query leaves the id at 0, which also ends up at the name.
DeviceVendor VendorOf(cl_device_id device)
{
    cl_uint id = 0;
    clGetDeviceInfo(device, CL_DEVICE_VENDOR_ID, sizeof(id), &id, nullptr);
    switch (id) {
        case 0x106B: return DeviceVendor::Apple;
        case 0x1002:
        case 0x1022: return DeviceVendor::AMD;
        case 0x8086: return DeviceVendor::Intel;
        case 0x10DE: return DeviceVendor::NVIDIA;
        case 0x1414: return DeviceVendor::Microsoft;
        case 0x5143: return DeviceVendor::Adreno;
        case 0x13B5: return DeviceVendor::Mali;
        default: break;
    }
    return VendorOfName(DeviceString(device, CL_DEVICE_VENDOR));
}

std::string PlatformString(cl_platform_id platform, cl_platform_info what)
{
    return InfoString([&](size_t size, void* value, size_t* sizeOut) {
        return clGetPlatformInfo(platform, what, size, value, sizeOut);
    });
}

class OpenCLDevice final : public DeviceBase {
public:
    // A context that cannot be made does not throw: the device then exists with a null context,
    // and CreateOpenCLDevices drops it. No lock is taken, as nobody else can hold the object yet.
    OpenCLDevice(cl_platform_id platform, cl_device_id device, int index)
        : DeviceBase(DeviceFramework::OpenCL, index), platform_(platform), device_(device)
    {
        SetVendor(VendorOf(device));
        cl_ulong memory = 0;
        clGetDeviceInfo(device, CL_DEVICE_GLOBAL_MEM_SIZE, sizeof(memory), &memory, nullptr);
        SetTotalVideoMemory(memory);
        Facts facts;
        facts.name = DeviceString(device, CL_DEVICE_NAME);
        facts.cpuDevice = (DeviceValue<cl_device_type>(device, CL_DEVICE_TYPE) & CL_DEVICE_TYPE_CPU) != 0;
        facts.integrated = DeviceValue<cl_bool>(device, CL_DEVICE_HOST_UNIFIED_MEMORY) != CL_FALSE;
        facts.platformVendor = VendorOfName(PlatformString(platform, CL_PLATFORM_VENDOR));
        facts.computeCapability = FirstVersion(DeviceString(device, CL_DEVICE_VERSION));
        facts.driverVersion = FirstVersion(DeviceString(device, CL_DRIVER_VERSION));
        facts.computeUnitCount = DeviceValue<cl_uint>(device, CL_DEVICE_MAX_COMPUTE_UNITS);
        // Without image support the size limits keep the defaults of Facts.
        if (DeviceValue<cl_bool>(device, CL_DEVICE_IMAGE_SUPPORT)) {
            facts.maxImageWidth = DeviceValue<size_t>(device, CL_DEVICE_IMAGE2D_MAX_WIDTH);
            facts.maxImageHeight = DeviceValue<size_t>(device, CL_DEVICE_IMAGE2D_MAX_HEIGHT);
        }
        facts.openCLExtensions = ExtensionSet(DeviceString(device, CL_DEVICE_EXTENSIONS));
        // Must be read before the facts are moved away on the next line.
        halfFloat_ = facts.openCLExtensions.count("cl_khr_fp16") != 0;
        SetFacts(std::move(facts));
        MakeContext();
    }

    ~OpenCLDevice() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ReleaseContext();
    }

    bool IsInitialized() const override
    {
        // The mutex is not recursive, so code that already holds it tests context_ directly
        // instead of calling this method.
        std::lock_guard<std::mutex> lock(mutex_);
        return context_ != nullptr;
    }
    void* GetNativeHandle() const override { return device_; }
    _cl_platform_id* GetOpenCLPlatform() const override { return platform_; }
    _cl_context* GetOpenCLContext() const override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return context_;
    }
    bool NativePrefersHalfFloatFrames() const override { return halfFloat_; }

    // The returned pointer shares ownership, so a caller can go on using its stream while another
    // thread rebuilds the context. Without a context the base class supplies the stream.
    std::shared_ptr<ComputeStream> GetComputeStream() const override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return stream_ ? stream_ : DeviceBase::GetComputeStream();
    }

    std::unique_ptr<KernelArguments> CreateKernelArguments(KernelHandle kernel) override
    {
        // Checks only the owner. Whether the handle belongs to the current context is settled at
        // launch.
        if (!kernel || kernel->owner != this)
            return nullptr;
        return std::make_unique<ArgumentList>(kernel);
    }

    KernelHandle LoadOpenCLKernel(const std::string& program, const std::string& source,
                                  const std::string& kernelName) override;
    int LaunchKernel(KernelHandle kernel, const KernelArguments& arguments, Dim3 groups, Dim3 localSize) override;
    bool RebuildNativeContext() override;

    bool HasContext() const { return IsInitialized(); }

private:
    // Keeps the source text beside the program, so that a later load under the same name can tell
    // whether it has to be built again.
    struct BuiltProgram {
        std::string source;
        cl_program program = nullptr;
    };

    void MakeContext();
    void ReleaseContext();
    cl_program BuildProgram(const std::string& name, const std::string& source);

    const cl_platform_id platform_;
    const cl_device_id device_;
    bool halfFloat_ = false;

    mutable std::mutex mutex_;
    cl_context context_ = nullptr;
    cl_command_queue queue_ = nullptr;
    std::shared_ptr<OpenCLStream> stream_;
    std::map<std::string, BuiltProgram> programs_;
    // Keyed by program name, a line break and kernel name. Handles given out point at these
    // objects, whose addresses stay the same when the owning pointer moves to deadKernels_.
    std::map<std::string, std::unique_ptr<Kernel>> kernels_;
    // Kernels of an earlier context stay allocated, so stale handles are refused, not followed.
    std::vector<std::unique_ptr<Kernel>> deadKernels_;
};

// Sets the members only after both the context and the queue exist, so a non-null context_ implies
// a queue and a stream. On failure the members stay null, as the constructor or ReleaseContext
// left them.
void OpenCLDevice::MakeContext()
{
    const cl_context_properties properties[] = {CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(platform_),
                                                0};
    cl_int error = CL_SUCCESS;
    cl_context context = clCreateContext(properties, 1, &device_, nullptr, nullptr, &error);
    if (!context || error != CL_SUCCESS)
        return;
    cl_command_queue queue = clCreateCommandQueue(context, device_, 0, &error);
    if (!queue || error != CL_SUCCESS) {
        clReleaseContext(context);
        return;
    }
    context_ = context;
    queue_ = queue;
    // The stream adds its own reference to the queue; the one from creation stays with queue_ and
    // is given back in ReleaseContext.
    stream_ = std::make_shared<OpenCLStream>(queue);
}

// Leaves the device as if no context had ever been made, and also copes with one that never was.
// The caller holds the mutex, so no launch is under way on this device.
void OpenCLDevice::ReleaseContext()
{
    // Waits for the queued work before the objects it uses are given up.
    if (queue_)
        clFinish(queue_);
    for (auto& entry : kernels_) {
        clReleaseKernel(static_cast<cl_kernel>(entry.second->nativeKernel));
        // A null native kernel is one of the signs by which LaunchKernel refuses a stale handle.
        entry.second->nativeKernel = nullptr;
        deadKernels_.push_back(std::move(entry.second));
    }
    kernels_.clear();
    for (auto& entry : programs_)
        clReleaseProgram(entry.second.program);
    programs_.clear();
    stream_.reset();
    if (queue_)
        clReleaseCommandQueue(queue_);
    if (context_)
        clReleaseContext(context_);
    queue_ = nullptr;
    context_ = nullptr;
}

// The identity changes even if the new context cannot be made. Kernels carry the identity they
// were loaded under, so handles from before no longer match and have to be loaded again.
bool OpenCLDevice::RebuildNativeContext()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ReleaseContext();
    MakeContext();
    TakeNewIdentity();
    return context_ != nullptr;
}

// Needs the mutex and a context. The returned program belongs to programs_, so the caller must not
// release it.
cl_program OpenCLDevice::BuildProgram(const std::string& name, const std::string& source)
{
    auto found = programs_.find(name);
    if (found != programs_.end()) {
        if (found->second.source == source)
            return found->second.program;
        // The old program goes before the new text is built, so after a failed build nothing is
        // stored under this name. Kernels made from it hold their own reference to it, as OpenCL
        // defines.
        clReleaseProgram(found->second.program);
        programs_.erase(found);
    }
    const char* text = source.c_str();
    const size_t length = source.size();
    cl_int error = CL_SUCCESS;
    cl_program program = clCreateProgramWithSource(context_, 1, &text, &length, &error);
    if (!program || error != CL_SUCCESS)
        return nullptr;
    error = clBuildProgram(program, 1, &device_, "", nullptr, nullptr);
    if (error != CL_SUCCESS) {
        // The build log is fetched before the program is released, since it can only be asked of
        // the program. The size is queried first, as the log has no fixed limit.
        size_t logSize = 0;
        clGetProgramBuildInfo(program, device_, CL_PROGRAM_BUILD_LOG, 0, nullptr, &logSize);
        std::string log(logSize, '\0');
        if (logSize)
            clGetProgramBuildInfo(program, device_, CL_PROGRAM_BUILD_LOG, logSize, &log[0], nullptr);
        qivcore::debug::Trace(5, "Kestrum",
                              "OpenCL program '" + name + "' failed to build (" + std::to_string(error) + "): " +
                                  log.c_str() + "\r\n");
        clReleaseProgram(program);
        return nullptr;
    }
    programs_[name] = BuiltProgram{source, program};
    return program;
}

KernelHandle OpenCLDevice::LoadOpenCLKernel(const std::string& programName, const std::string& source,
                                            const std::string& kernelName)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!context_)
        return nullptr;
    // The line break keeps pairs apart that would otherwise join to the same text, such as "ab"
    // with "c" and "a" with "bc".
    const std::string key = programName + '\n' + kernelName;
    auto found = kernels_.find(key);
    if (found != kernels_.end()) {
        auto built = programs_.find(programName);
        if (built != programs_.end() && built->second.source == source)
            return found->second.get();
        clReleaseKernel(static_cast<cl_kernel>(found->second->nativeKernel));
        // The object itself is kept, so that a caller still holding this handle gets an error from
        // LaunchKernel and does not read freed memory.
        found->second->nativeKernel = nullptr;
        deadKernels_.push_back(std::move(found->second));
        kernels_.erase(found);
    }
    cl_program program = BuildProgram(programName, source);
    if (!program)
        return nullptr;
    cl_int error = CL_SUCCESS;
    cl_kernel clKernel = clCreateKernel(program, kernelName.c_str(), &error);
    // The program stays cached when the kernel name is not found, so asking for another kernel of
    // the same source needs no new build.
    if (!clKernel || error != CL_SUCCESS)
        return nullptr;
    cl_uint argumentCount = 0;
    clGetKernelInfo(clKernel, CL_KERNEL_NUM_ARGS, sizeof(argumentCount), &argumentCount, nullptr);

    auto kernel = std::make_unique<Kernel>();
    kernel->owner = this;
    // Ties the handle to the present context; LaunchKernel compares this value with the device's
    // identity.
    kernel->identity = GetIdentity();
    kernel->program = programName;
    kernel->name = kernelName;
    kernel->argumentCount = argumentCount;
    kernel->nativeKernel = clKernel;
    kernel->nativeProgram = program;
    KernelHandle handle = kernel.get();
    kernels_[key] = std::move(kernel);
    return handle;
}

// Returns 0 once the work is submitted, not when it is finished. Negative OpenCL codes are passed
// on as they are. The mutex is held throughout, so the context cannot be rebuilt between the
// checks and the enqueue.
int OpenCLDevice::LaunchKernel(KernelHandle kernel, const KernelArguments& arguments, Dim3 groups, Dim3 localSize)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!kernel || kernel->owner != this || kernel->identity != GetIdentity() || !kernel->nativeKernel)
        return kKernelErrorInvalidKernel;
    if (!AllowLaunch())
        return CL_OUT_OF_RESOURCES;
    // The arguments must be this library's own list, made for this very kernel and already
    // finished.
    const auto* list = dynamic_cast<const ArgumentList*>(&arguments);
    if (!list || list->GetKernel() != kernel || !list->IsReady())
        return kKernelErrorInvalidArguments;

    // clSetKernelArg stores values in the kernel object itself, so setting them and enqueuing must
    // form one step, or two launches could mix their arguments. This lock is taken after the
    // device's mutex.
    std::lock_guard<std::mutex> launchLock(kernel->launchMutex);
    cl_kernel clKernel = static_cast<cl_kernel>(kernel->nativeKernel);
    const auto& values = list->GetArguments();
    for (size_t i = 0; i < values.size(); ++i) {
        const cl_int error = clSetKernelArg(clKernel, static_cast<cl_uint>(i), values[i].bytes.size(),
                                            values[i].bytes.data());
        if (error != CL_SUCCESS)
            return error;
    }
    const size_t local[3] = {localSize.x, localSize.y, localSize.z};
    // OpenCL wants the total number of items, not groups: 240 x 135 groups of 8 x 8 give 1920 x
    // 1080. Widening to size_t first keeps the product from wrapping at 32 bits.
    const size_t global[3] = {size_t(groups.x) * localSize.x, size_t(groups.y) * localSize.y,
                              size_t(groups.z) * localSize.z};
    // With two dimensions OpenCL ignores the third entry of both arrays.
    const cl_uint dimensions = (groups.z > 1 || localSize.z > 1) ? 3 : 2;
    cl_int error = clEnqueueNDRangeKernel(queue_, clKernel, dimensions, nullptr, global, local, 0, nullptr, nullptr);
    if (error != CL_SUCCESS)
        return error;
    // Nothing waits here, so the flush is what gets the kernel started without a later call.
    error = clFlush(queue_);
    return error == CL_SUCCESS ? 0 : error;
}

cl_platform_id FirstPlatform()
{
    cl_uint count = 0;
    if (clGetPlatformIDs(0, nullptr, &count) != CL_SUCCESS || count == 0)
        return nullptr;
    std::vector<cl_platform_id> platforms(count);
    if (clGetPlatformIDs(count, platforms.data(), nullptr) != CL_SUCCESS)
        return nullptr;
    return platforms[0];
}

} // namespace

// Takes over the caller's reference, which must not be released separately. Null gives an empty
// pointer, so the result of a failed enqueue can be passed in as it is.
std::shared_ptr<Event> WrapOpenCLEvent(_cl_event* event)
{
    if (!event)
        return {};
    return std::make_shared<OpenCLEvent>(event);
}

// The answer is found once and kept for the life of the process, so a driver installed later goes
// unnoticed until a restart.
bool IsOpenCLAvailable()
{
    // OpenCL.dll is bound on first call: look for it before the first call can fail.
    static const bool available = LoadLibraryW(L"OpenCL.dll") != nullptr && FirstPlatform() != nullptr;
    return available;
}

std::vector<std::shared_ptr<DeviceBase>> CreateOpenCLDevices()
{
    std::vector<std::shared_ptr<DeviceBase>> devices;
    if (!IsOpenCLAvailable())
        return devices;
    cl_platform_id platform = FirstPlatform();
    cl_uint count = 0;
    if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &count) != CL_SUCCESS || count == 0)
        return devices;
    std::vector<cl_device_id> ids(count);
    if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, count, ids.data(), nullptr) != CL_SUCCESS)
        return devices;
    for (cl_device_id id : ids) {
        // The index counts the devices kept so far, so a skipped one leaves no gap: if the second
        // of three gets no context, the third receives index 1.
        auto device = std::make_shared<OpenCLDevice>(platform, id, static_cast<int>(devices.size()));
        if (device->HasContext())
            devices.push_back(std::move(device));
    }
    return devices;
}

} // namespace KSM
