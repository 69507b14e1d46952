/*
 * Implements the part of a device that needs no native context, together with the checked argument
 * list for kernels. A framework class derives from it, supplies the facts and overrides the calls
 * that need a context; without an override those return null, an error code or an empty stream.
 * Facts, test-made failures, executor, exclusive access and purge callbacks each have their own
 * mutex, and the methods here hold one of these at a time. Purge callbacks run on a copied list
 * with the registry unlocked.
 */
#include "DeviceBase.h"

#include <cstring>

#include "BufferManager.h"
#include "Kernels.h"

namespace KSM {
namespace {

// Shared by the devices of all frameworks, so identities do not repeat between them. The first one
// handed out is 1.
std::atomic<std::uint64_t> g_lastIdentity{0};

// The stream of a device without a native context: nothing can be queued on it.
class EmptyComputeStream final : public ComputeStream {
public:
    void* GetNativeHandle() const override { return nullptr; }
    std::shared_ptr<ComputeEvent> GetCurrentEvent() override { return {}; }
};

class UninitializedDevice final : public DeviceBase {
public:
    UninitializedDevice(DeviceFramework framework, int index) : DeviceBase(framework, index) {}
};

} // namespace

// Returns the argument's position, counted from 0. A failure sticks: after one bad call, later
// ones and Finish fail too, so a caller may test only Finish's result. Adding after Finish also
// spoils the list.
int ArgumentList::Add(Argument argument)
{
    if (finished_ || failed_) {
        failed_ = true;
        return kKernelErrorInvalidArguments;
    }
    arguments_.push_back(std::move(argument));
    return static_cast<int>(arguments_.size() - 1);
}

int ArgumentList::AddBuffer(void* buffer)
{
    Argument argument;
    argument.isBuffer = true;
    argument.bytes.resize(sizeof(buffer));
    // Stores the pointer's own bytes, not what it points to.
    std::memcpy(argument.bytes.data(), &buffer, sizeof(buffer));
    return Add(std::move(argument));
}

int ArgumentList::AddValue(const void* data, std::size_t size, std::size_t alignment)
{
    // A power of two has one bit set, so 16 & 15 is 0, while 24 & 23 is 16 and is refused. The
    // alignment is only checked, not stored with the argument.
    const bool alignmentValid = alignment != 0 && (alignment & (alignment - 1)) == 0 && alignment <= 128;
    if (!data || size == 0 || !alignmentValid) {
        failed_ = true;
        return kKernelErrorInvalidArguments;
    }
    Argument argument;
    argument.bytes.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size);
    return Add(std::move(argument));
}

// Succeeds once, and only with exactly the kernel's argument count. A second call fails and marks
// the list as failed.
int ArgumentList::Finish()
{
    if (failed_ || finished_ || arguments_.size() != kernel_->argumentCount) {
        failed_ = true;
        return kKernelErrorInvalidArguments;
    }
    finished_ = true;
    return 0;
}

constexpr std::size_t kAccessHistoryLength = 256;

// The helpers get *this while the device is still being built. Virtual calls made from their
// constructors reach DeviceBase's versions, not the framework class's, and the executor, access
// and purge members, declared after them, do not exist yet.
DeviceBase::DeviceBase(DeviceFramework framework, int index)
    : framework_(framework), index_(index), launcher_(CreateLauncher(*this)),
      deviceMemory_(std::make_unique<BufferManager>(*this, false)),
      hostMemory_(std::make_unique<BufferManager>(*this, true)), mapping_(CreateMappingService(*this))
{
    TakeNewIdentity();
}

DeviceBase::~DeviceBase() = default;

MemoryManager* DeviceBase::GetDeviceMemoryManager()
{
    return deviceMemory_.get();
}

MemoryManager* DeviceBase::GetHostMemoryManager()
{
    return hostMemory_.get();
}

void DeviceBase::SetFacts(Facts facts)
{
    std::lock_guard<std::mutex> lock(factsMutex_);
    facts_ = std::move(facts);
}

// Replaces the whole set of overrides: a field left empty in the new set goes back to the device's
// own value.
void DeviceBase::OverrideFacts(const testing::DeviceFactsOverride& facts)
{
    std::lock_guard<std::mutex> lock(factsMutex_);
    overrides_ = facts;
}

namespace {

// Takes references so that both values are read under the lock. Presence decides, not value: an
// override of 0 wins over an own value of 8.
template <typename T, typename U>
T Pick(std::mutex& mutex, const std::optional<T>& override, const U& own)
{
    std::lock_guard<std::mutex> lock(mutex);
    return override ? *override : static_cast<T>(own);
}

} // namespace

std::uint64_t DeviceBase::GetTotalVideoMemory() const
{
    return Pick(factsMutex_, overrides_.totalVideoMemory, totalVideoMemory_);
}
bool DeviceBase::PrefersHalfFloatFrames() const
{
    // NativePrefersHalfFloatFrames is evaluated before Pick takes the mutex, so an override of it
    // may itself use the getters that lock factsMutex_.
    return Pick(factsMutex_, overrides_.prefersHalfFloatFrames, NativePrefersHalfFloatFrames());
}
std::set<std::string> DeviceBase::GetOpenCLExtensions() const
{
    return Pick(factsMutex_, overrides_.openCLExtensions, facts_.openCLExtensions);
}
std::uint64_t DeviceBase::GetMaxImageWidth() const
{
    return Pick(factsMutex_, overrides_.maxImageWidth, facts_.maxImageWidth);
}
std::uint64_t DeviceBase::GetMaxImageHeight() const
{
    return Pick(factsMutex_, overrides_.maxImageHeight, facts_.maxImageHeight);
}
std::string DeviceBase::GetName() const
{
    return Pick(factsMutex_, overrides_.name, facts_.name);
}
bool DeviceBase::IsCPUDevice() const
{
    return Pick(factsMutex_, overrides_.cpuDevice, facts_.cpuDevice);
}
bool DeviceBase::IsIntegrated() const
{
    return Pick(factsMutex_, overrides_.integrated, facts_.integrated);
}
DeviceVendor DeviceBase::GetPlatformVendor() const
{
    std::lock_guard<std::mutex> lock(factsMutex_);
    if (overrides_.platformVendor)
        return *overrides_.platformVendor;
    return facts_.platformVendor ? *facts_.platformVendor : vendor_;
}
double DeviceBase::GetComputeCapability() const
{
    return Pick(factsMutex_, overrides_.computeCapability, facts_.computeCapability);
}
double DeviceBase::GetDriverVersion() const
{
    return Pick(factsMutex_, overrides_.driverVersion, facts_.driverVersion);
}
std::uint32_t DeviceBase::GetComputeUnitCount() const
{
    return Pick(factsMutex_, overrides_.computeUnitCount, facts_.computeUnitCount);
}

bool DeviceBase::HasOpenGLSharing() const
{
    std::lock_guard<std::mutex> lock(factsMutex_);
    return glSharing_;
}
void* DeviceBase::GetOffscreenOpenGLDeviceHandle() const
{
    std::lock_guard<std::mutex> lock(factsMutex_);
    return glDeviceContext_;
}
void* DeviceBase::GetOffscreenOpenGLContextHandle() const
{
    std::lock_guard<std::mutex> lock(factsMutex_);
    return glRenderingContext_;
}
void DeviceBase::SetOpenGLSharing(bool sharing, void* deviceContext, void* renderingContext)
{
    std::lock_guard<std::mutex> lock(factsMutex_);
    glSharing_ = sharing;
    glDeviceContext_ = deviceContext;
    glRenderingContext_ = renderingContext;
}

namespace {

// An empty counter means no limit. With 2, the next two calls succeed and later ones fail until
// the counter is set anew; it stops at 0.
bool TakeOne(std::mutex& mutex, std::optional<int>& left)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!left)
        return true;
    if (*left <= 0)
        return false;
    --*left;
    return true;
}

} // namespace

bool DeviceBase::AllowAllocation()
{
    return TakeOne(failureMutex_, allocationsLeft_);
}
bool DeviceBase::AllowLaunch()
{
    return TakeOne(failureMutex_, launchesLeft_);
}
void DeviceBase::SetAllocationFailure(std::optional<int> successes)
{
    std::lock_guard<std::mutex> lock(failureMutex_);
    allocationsLeft_ = successes;
}
void DeviceBase::SetLaunchFailure(std::optional<int> successes)
{
    std::lock_guard<std::mutex> lock(failureMutex_);
    launchesLeft_ = successes;
}

void DeviceBase::TakeNewIdentity()
{
    identity_.store(++g_lastIdentity);
}

std::shared_ptr<ComputeStream> DeviceBase::GetComputeStream() const
{
    static const std::shared_ptr<ComputeStream> empty = std::make_shared<EmptyComputeStream>();
    return empty;
}

std::unique_ptr<KernelArguments> DeviceBase::CreateKernelArguments(KernelHandle)
{
    return nullptr;
}

int DeviceBase::LaunchKernel(KernelHandle, const KernelArguments&, Dim3, Dim3)
{
    return kKernelErrorNoContext;
}

KernelHandle DeviceBase::LoadOpenCLKernel(const std::string&, const std::string&, const std::string&)
{
    return nullptr;
}

void DeviceBase::SetExecutor(std::shared_ptr<qivcore::threads::IAsyncExecutor> executor)
{
    std::lock_guard<std::mutex> lock(executorMutex_);
    executor_ = std::move(executor);
}

std::shared_ptr<qivcore::threads::IAsyncExecutor> DeviceBase::GetExecutor() const
{
    std::lock_guard<std::mutex> lock(executorMutex_);
    return executor_;
}

// Waits until the device is free, except that the holding thread may enter again. If a thread
// acquires with "copy" and then "fill", the depth is 2, the label stays "copy" and two releases
// are needed. The history records both labels.
void DeviceBase::AcquireExclusiveAccess(const char* label)
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(accessMutex_);
    if (!(accessDepth_ > 0 && accessOwner_ == self)) {
        // Waiting gives up accessMutex_, which the holder needs in order to release. The predicate
        // is checked again on wake-up, since another thread may have got in first.
        accessReleased_.wait(lock, [this] { return accessDepth_ == 0; });
        accessOwner_ = self;
        accessLabel_ = label ? label : "";
    }
    ++accessDepth_;
    if (accessHistory_.size() == kAccessHistoryLength)
        accessHistory_.pop_front();
    accessHistory_.emplace_back(label ? label : "");
}

void DeviceBase::ReleaseExclusiveAccess()
{
    std::lock_guard<std::mutex> lock(accessMutex_);
    // Only the holder can release; a stray release must not free another thread's access.
    if (accessDepth_ == 0 || accessOwner_ != std::this_thread::get_id())
        return;
    if (--accessDepth_ == 0) {
        accessOwner_ = std::thread::id();
        accessLabel_.clear();
        accessReleased_.notify_one();
    }
}

// Empty when nobody holds the access, but also when the holder gave no label;
// GetExclusiveAccessDepth tells the two apart.
std::string DeviceBase::GetExclusiveAccessLabel() const
{
    std::lock_guard<std::mutex> lock(accessMutex_);
    return accessLabel_;
}

int DeviceBase::GetExclusiveAccessDepth() const
{
    std::lock_guard<std::mutex> lock(accessMutex_);
    return accessDepth_;
}

std::vector<std::string> DeviceBase::GetExclusiveAccessLabelHistory() const
{
    std::lock_guard<std::mutex> lock(accessMutex_);
    return {accessHistory_.begin(), accessHistory_.end()};
}

void DeviceBase::ClearExclusiveAccessLabelHistory()
{
    std::lock_guard<std::mutex> lock(accessMutex_);
    accessHistory_.clear();
}

std::uint32_t DeviceBase::RegisterMemoryPurgeCallback(MemoryPurgeCallback callback)
{
    std::lock_guard<std::mutex> lock(purgeMutex_);
    const std::uint32_t id = nextPurgeId_++;
    if (nextPurgeId_ == 0)
        nextPurgeId_ = 1; // 0 is never an id
    purgeCallbacks_.emplace_back(id, std::make_shared<MemoryPurgeCallback>(std::move(callback)));
    return id;
}

// An unknown id is ignored. A purge already under way works on its own copy of the list, so it may
// still call the callback after this returns.
void DeviceBase::UnregisterMemoryPurgeCallback(std::uint32_t id, int)
{
    std::lock_guard<std::mutex> lock(purgeMutex_);
    for (auto it = purgeCallbacks_.begin(); it != purgeCallbacks_.end(); ++it) {
        if (it->first == id) {
            purgeCallbacks_.erase(it);
            return;
        }
    }
}

namespace {

// The callbacks run outside the registry lock: a callback may unregister itself or another.
std::vector<std::shared_ptr<MemoryPurgeCallback>> CopyCallbacks(
    std::mutex& mutex, const std::vector<std::pair<std::uint32_t, std::shared_ptr<MemoryPurgeCallback>>>& callbacks)
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::shared_ptr<MemoryPurgeCallback>> copy;
    copy.reserve(callbacks.size());
    // Copying the shared pointers keeps each callback alive while it runs, even if it unregisters
    // itself.
    for (const auto& entry : callbacks)
        copy.push_back(entry.second);
    return copy;
}

} // namespace

// Asks in order of registration and only for what is still missing. For 100 bytes, if the first
// callback frees 60, the second is asked for 40; if that frees 50, the loop stops and 110 is
// returned. For 0 bytes no callback runs.
std::uint64_t DeviceBase::PurgeMemory(std::uint64_t bytes)
{
    std::uint64_t freed = 0;
    for (const auto& callback : CopyCallbacks(purgeMutex_, purgeCallbacks_)) {
        if (freed >= bytes)
            break;
        if (*callback)
            freed += (*callback)(bytes - freed);
    }
    return freed;
}

// Unlike PurgeMemory, this asks each callback for the full amount and does not stop early, so the
// sum may go well past bytes.
std::uint64_t DeviceBase::CallAllMemoryPurgeCallbacks(std::uint64_t bytes)
{
    std::uint64_t freed = 0;
    for (const auto& callback : CopyCallbacks(purgeMutex_, purgeCallbacks_))
        if (*callback)
            freed += (*callback)(bytes);
    return freed;
}

std::size_t DeviceBase::GetMemoryPurgeCallbackCount() const
{
    std::lock_guard<std::mutex> lock(purgeMutex_);
    return purgeCallbacks_.size();
}

std::shared_ptr<DeviceBase> CreateUninitializedDevice(DeviceFramework framework, int index)
{
    return std::make_shared<UninitializedDevice>(framework, index);
}

} // namespace KSM
