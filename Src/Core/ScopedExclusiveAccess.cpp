#include "ScopedExclusiveAccess.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace VTL {

namespace {

struct CountedAcquisition {
    const KSM::Device* device;
    const char* label;
};

// The calling thread's counted acquisitions, oldest first.
std::vector<CountedAcquisition>& HeldByThisThread()
{
    thread_local std::vector<CountedAcquisition> held;
    return held;
}

} // namespace

void AcquireCountedExclusiveAccess(KSM::Device& device, const char* label)
{
    device.AcquireExclusiveAccess(label);
    HeldByThisThread().push_back({&device, label});
}

void ReleaseCountedExclusiveAccess(KSM::Device& device)
{
    std::vector<CountedAcquisition>& held = HeldByThisThread();
    const auto last = std::find_if(held.rbegin(), held.rend(),
                                   [&](const CountedAcquisition& entry) { return entry.device == &device; });
    if (last != held.rend())
        held.erase(std::next(last).base());
    device.ReleaseExclusiveAccess();
}

ScopedSecondExclusiveAccess::ScopedSecondExclusiveAccess(const std::shared_ptr<KSM::Device>& held,
                                                         std::shared_ptr<KSM::Device> other, const char* label)
    : other_(std::move(other))
{
    if (!other_)
        return;
    const bool otherFirst = held && held != other_ && std::less<KSM::Device*>()(other_.get(), held.get());
    if (!otherFirst) {
        AcquireCountedExclusiveAccess(*other_, label);
        return;
    }
    // Give held up for the wait (the entries stay: they are taken back with their labels).
    std::vector<const char*> labels;
    for (const CountedAcquisition& entry : HeldByThisThread())
        if (entry.device == held.get())
            labels.push_back(entry.label);
    for (std::size_t i = 0; i < labels.size(); ++i)
        held->ReleaseExclusiveAccess();
    AcquireCountedExclusiveAccess(*other_, label);
    for (const char* heldLabel : labels)
        held->AcquireExclusiveAccess(heldLabel);
}

ScopedSecondExclusiveAccess::~ScopedSecondExclusiveAccess()
{
    if (other_)
        ReleaseCountedExclusiveAccess(*other_);
}

} // namespace VTL
