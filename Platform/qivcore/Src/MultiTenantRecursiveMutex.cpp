#include "qivcore/threads.h"

namespace qivcore {
namespace threads {

bool MultiTenantRecursiveMutex::OwnsExclusive() const
{
    const std::uint32_t self = GetCurrentThreadID();
    return writer_ == self || upgrader_ == self;
}

bool MultiTenantRecursiveMutex::LockRead(unsigned timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (OwnsExclusive()) {
        ++ownReadersOfExclusive_;
        return true;
    }
    if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return writer_ == 0; }))
        return false;
    ++readers_;
    return true;
}

void MultiTenantRecursiveMutex::UnlockRead()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (OwnsExclusive() && ownReadersOfExclusive_ > 0)
        --ownReadersOfExclusive_;
    else if (readers_ > 0)
        --readers_;
    changed_.notify_all();
}

bool MultiTenantRecursiveMutex::LockUpgrade(unsigned timeoutMs)
{
    const std::uint32_t self = GetCurrentThreadID();
    std::unique_lock<std::mutex> lock(mutex_);
    if (upgrader_ == self || writer_ == self) {
        if (upgrader_ != self) {
            upgrader_ = self;
            upgradeDepth_ = 0;
        }
        ++upgradeDepth_;
        return true;
    }
    if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return writer_ == 0 && upgrader_ == 0; }))
        return false;
    upgrader_ = self;
    upgradeDepth_ = 1;
    return true;
}

void MultiTenantRecursiveMutex::UnlockUpgrade()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (upgrader_ == GetCurrentThreadID() && --upgradeDepth_ == 0)
        upgrader_ = 0;
    changed_.notify_all();
}

bool MultiTenantRecursiveMutex::LockWrite(unsigned timeoutMs)
{
    const std::uint32_t self = GetCurrentThreadID();
    std::unique_lock<std::mutex> lock(mutex_);
    if (writer_ == self) {
        ++writeDepth_;
        return true;
    }
    // The upgrade holder waits only for the readers; anyone else also for the upgrade holder.
    auto free = [this, self] { return writer_ == 0 && readers_ == 0 && (upgrader_ == 0 || upgrader_ == self); };
    if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), free))
        return false;
    writer_ = self;
    writeDepth_ = 1;
    return true;
}

void MultiTenantRecursiveMutex::UnlockWrite()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (writer_ == GetCurrentThreadID() && --writeDepth_ == 0)
        writer_ = 0;
    changed_.notify_all();
}

} // namespace threads
} // namespace qivcore
