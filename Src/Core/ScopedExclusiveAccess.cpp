#include "ScopedExclusiveAccess.h"

#include <cstddef>
#include <functional>
#include <type_traits>
#include <vector>

namespace VTL {

namespace {

struct CountedAcquisition {
    const KSM::Device* device;
    const char* label;
};

// The calling thread's counted acquisitions, oldest first. Thread-local storage holds nothing
// with a destructor: MinGW's emulated thread-local storage frees a thread's block before it runs
// the destructors of that thread's objects, so a thread_local container would free a pointer read
// from freed memory at every thread exit (heap corruption once another thread has reused the
// block). The first entries are kept in place; more go to a list on the heap that is freed as
// soon as it empties, so a thread that holds no device owns no memory.
class HeldList {
public:
    std::size_t Size() const { return count_; }
    const CountedAcquisition& At(std::size_t i) const { return i < kInline ? inline_[i] : (*overflow_)[i - kInline]; }

    void PushBack(const CountedAcquisition& entry)
    {
        if (count_ < kInline) {
            inline_[count_] = entry;
        } else {
            if (!overflow_)
                overflow_ = new std::vector<CountedAcquisition>;
            overflow_->push_back(entry);
        }
        ++count_;
    }

    // Removes the newest entry of device, if there is one.
    void EraseNewest(const KSM::Device* device)
    {
        std::size_t i = count_;
        while (i > 0 && At(i - 1).device != device)
            --i;
        if (i == 0)
            return;
        for (std::size_t j = i - 1; j + 1 < count_; ++j)
            Slot(j) = At(j + 1);
        if (--count_ >= kInline)
            overflow_->pop_back();
        if (overflow_ && overflow_->empty()) {
            delete overflow_;
            overflow_ = nullptr;
        }
    }

private:
    static constexpr std::size_t kInline = 8;

    CountedAcquisition& Slot(std::size_t i) { return i < kInline ? inline_[i] : (*overflow_)[i - kInline]; }

    // Zero-initialised with the thread's storage.
    CountedAcquisition inline_[kInline];
    std::vector<CountedAcquisition>* overflow_;
    std::size_t count_;
};
static_assert(std::is_trivially_default_constructible<HeldList>::value &&
                  std::is_trivially_destructible<HeldList>::value,
              "thread-local storage here must need neither construction nor destruction");

thread_local HeldList t_heldByThisThread;

} // namespace

void AcquireCountedExclusiveAccess(KSM::Device& device, const char* label)
{
    device.AcquireExclusiveAccess(label);
    t_heldByThisThread.PushBack({&device, label});
}

void ReleaseCountedExclusiveAccess(KSM::Device& device)
{
    t_heldByThisThread.EraseNewest(&device);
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
    for (std::size_t i = 0; i < t_heldByThisThread.Size(); ++i)
        if (t_heldByThisThread.At(i).device == held.get())
            labels.push_back(t_heldByThisThread.At(i).label);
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
