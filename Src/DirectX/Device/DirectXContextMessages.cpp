#include "DirectX/Device/DirectXContextMessages.h"

#include "DirectX/Device/DirectXContext.h"

#include "qivcore/appstatemanager.h"
#include "qivcore/config.h"
#include "qivcore/debug.h"
#include "qivcore/threads.h"

#include <chrono>
#include <functional>

namespace VTL {
namespace {

using StationHolder = qivcore::utility::detail::NonAutoPtr<qivcore::messaging::ManagedStation>;

std::shared_ptr<StationHolder> MakeStationHolder()
{
    auto holder = qivcore::allocator::MakeShared<StationHolder>();
    if (qivcore::appstatemanager::HasReachedAppStateAlready(qivcore::appstatemanager::kAppStateTerminated))
        return holder;
    holder->Emplace(qivcore::messaging::UniqueStationID());
    qivcore::messaging::RegisterStation(holder->Get()->GetID(), 0);
    qivcore::utility::detail::DestroyOnAppState(holder, qivcore::appstatemanager::kAppStateTerminated);
    return holder;
}

template <typename MessageType>
void Broadcast()
{
    const MessageType message;
    qivcore::messaging::BroadcastMessage(GetDirectXMessageStationID(), message);
}

// The main-thread half of a publication from another thread. The gate opens however the
// broadcast ends, so that a broadcast that throws does not hold its publisher until the limit.
template <typename MessageType>
void BroadcastAndOpen(const std::shared_ptr<qivcore::threads::OpenOnceGate>& gate)
{
    struct GateOpener {
        const std::shared_ptr<qivcore::threads::OpenOnceGate>& gate;
        ~GateOpener()
        {
            if (gate)
                gate->Open();
        }
    } opener{gate};
    Broadcast<MessageType>();
}

// Broadcasts on the main thread: at once when called there, else through a main-thread call that
// the caller waits for until the limit. A call that outlives the limit still broadcasts later.
template <typename MessageType>
void Publish(std::chrono::milliseconds limit)
{
    if (qivcore::threads::CurrentThreadIsMainThread()) {
        Broadcast<MessageType>();
        return;
    }
    auto gate = std::make_shared<qivcore::threads::OpenOnceGate>();
    const std::function<void()> call = std::bind(&BroadcastAndOpen<MessageType>, gate);
    // Without a main thread the call is dropped and nothing would ever open the gate.
    if (!qivcore::threads::AsyncCallFromMainThread(call, 0))
        return;
    gate->PassThroughUntil(std::chrono::steady_clock::now() + limit);
}

} // namespace

qivcore::utility::ImmutableString GetDirectXMessageStationID()
{
    static const std::shared_ptr<StationHolder> holder = MakeStationHolder();
    qivcore::messaging::ManagedStation* station = holder ? holder->Get() : nullptr;
    if (!station)
        qivcore::config::DoThrowNullPtrException(qivcore::debug::GetTypeName<StationHolder>().c_str());
    return station->GetID();
}

void DirectXContext::PublishDirectXContextChanged()
{
    Publish<DirectXContextChanged>(std::chrono::milliseconds(kContextChangedWaitLimitMs));
}

void DirectXContext::PublishSurfaceForceUpdateRequested()
{
    Publish<SurfaceForceUpdateRequested>(std::chrono::milliseconds(kForceUpdateWaitLimitMs));
}

void DirectXContext::RequestSurfaceForceUpdate()
{
    PublishSurfaceForceUpdateRequested();
}

} // namespace VTL
