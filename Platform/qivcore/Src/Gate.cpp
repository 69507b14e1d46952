#include "qivcore/threads.h"

#include <algorithm>

namespace qivcore {
namespace threads {

void Gate::Open()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
    }
    opened_.notify_all();
}

void Gate::Close()
{
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = false;
}

bool Gate::IsOpen() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

void Gate::PassThrough()
{
    std::unique_lock<std::mutex> lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
}

bool Gate::PassThroughUntil(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Wait in slices: a far deadline (24 hours) must not overflow the platform's wait.
    while (!open_) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        const auto slice = std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::hours(1));
        opened_.wait_for(lock, slice);
    }
    return true;
}

} // namespace threads
} // namespace qivcore
