#include "PostedWork.h"

#include "qivcore/config.h"

#include <atomic>
#include <utility>

namespace VTL {
namespace {

// Shared by every copy of a posted task; runs the fallback when the last copy goes unrun.
class DropAction {
public:
    explicit DropAction(std::function<void()> onDropped) : onDropped_(std::move(onDropped)) {}
    ~DropAction()
    {
        if (!ran_ && onDropped_)
            qivcore::config::ExecuteTopLevelFunction(onDropped_, "VTL: work dropped by a stopped executor");
    }
    DropAction(const DropAction&) = delete;
    DropAction& operator=(const DropAction&) = delete;

    void MarkRun() { ran_ = true; }

private:
    std::function<void()> onDropped_;
    std::atomic<bool> ran_{false};
};

} // namespace

void PostOrElse(const std::shared_ptr<qivcore::threads::IAsyncExecutor>& executor, std::function<void()> task,
                std::function<void()> onDropped)
{
    auto drop = std::make_shared<DropAction>(std::move(onDropped));
    if (!executor)
        return; // drop goes here, unrun: onDropped runs now
    executor->Post(
        [drop, task = std::move(task)] {
            drop->MarkRun();
            task();
        },
        0);
}

} // namespace VTL
