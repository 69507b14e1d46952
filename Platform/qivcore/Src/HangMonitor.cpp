#include "qivcore/debug.h"
#include "qivcore/threads.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace qivcore {
namespace debug {
namespace {

// Posts a probe to the executor and waits for it to run; a probe that waits longer than the
// expected latency is a hang (reported once per probe).
class HangMonitor final : public IHangMonitor {
public:
    HangMonitor(const std::shared_ptr<threads::IAsyncExecutor>& executor, std::chrono::milliseconds latency,
                unsigned depth)
        : shared_(std::make_shared<Shared>()), executor_(executor), latency_(latency), depth_(depth)
    {
        name_ = executor ? executor->GetName() : std::string();
        watcher_ = std::thread([this] { Watch(); });
    }

    ~HangMonitor() override
    {
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            stop_ = true;
        }
        shared_->changed.notify_all();
        watcher_.join();
    }

    bool IsHung() const override { return hung_.load(); }
    unsigned GetHangCount() const override { return hangCount_.load(); }
    std::chrono::milliseconds GetExpectedLatency() const override { return latency_; }
    unsigned GetCallstackDepth() const override { return depth_; }

private:
    // What a posted probe touches: it may run after the monitor is gone.
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::uint64_t probesRun = 0;
    };

    void Watch()
    {
        const auto pollInterval = std::max(std::chrono::milliseconds(5), latency_ / 4);
        std::uint64_t posted = 0;
        std::chrono::steady_clock::time_point postedAt;
        bool reported = false;
        std::unique_lock<std::mutex> lock(shared_->mutex);
        while (!stop_) {
            const bool outstanding = shared_->probesRun < posted;
            if (!outstanding) {
                hung_ = false;
                std::shared_ptr<threads::IAsyncExecutor> executor = executor_.lock();
                if (!executor || executor->IsStopped())
                    break;
                ++posted;
                postedAt = std::chrono::steady_clock::now();
                reported = false;
                std::shared_ptr<Shared> shared = shared_;
                lock.unlock();
                executor->Post([shared] {
                    {
                        std::lock_guard<std::mutex> l(shared->mutex);
                        ++shared->probesRun;
                    }
                    shared->changed.notify_all();
                }, 0);
                executor.reset();
                lock.lock();
            } else if (!reported && std::chrono::steady_clock::now() - postedAt > latency_) {
                reported = true;
                hung_ = true;
                ++hangCount_;
                lock.unlock();
                Report();
                lock.lock();
            }
            shared_->changed.wait_for(lock, pollInterval);
        }
    }

    void Report()
    {
        const std::string text = "Hang detected: executor \"" + name_ + "\" has not run a task for more than " +
                                 std::to_string(latency_.count()) + " ms\r\n";
        Trace(1, "qivcore.HangMonitor", text);
        utility::Dictionary trail = CreateDebugDictionary("qivcore::debug::HangMonitor", __LINE__, __FILE__);
        trail.Set(murlo::kCheckpointLevel, murlo::kCheckpointLevel_Warning);
        trail.Set(murlo::kCheckpointName, "Hang detected");
        trail.Set("executor", name_);
        trail.Set("expectedLatencyMs", static_cast<std::int64_t>(latency_.count()));
        murlo::LeaveTrail(trail);
    }

    std::shared_ptr<Shared> shared_;
    std::weak_ptr<threads::IAsyncExecutor> executor_;
    std::string name_;
    std::chrono::milliseconds latency_;
    unsigned depth_;
    bool stop_ = false; // guarded by shared_->mutex
    std::atomic<bool> hung_{false};
    std::atomic<unsigned> hangCount_{0};
    std::thread watcher_;
};

} // namespace

std::shared_ptr<IHangMonitor> CreateHangMonitor(const std::shared_ptr<threads::IAsyncExecutor>& executor,
                                                std::chrono::milliseconds expectedLatency, unsigned callstackDepth)
{
    if (!executor)
        return nullptr;
    return std::make_shared<HangMonitor>(executor, expectedLatency, callstackDepth);
}

std::chrono::milliseconds GetDefaultExpectedLatency()
{
    return std::chrono::milliseconds(5000);
}

unsigned GetDefaultCallstackDepth()
{
    return 32;
}

} // namespace debug
} // namespace qivcore
