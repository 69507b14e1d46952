#pragma once
#include "qivcore/allocator.h"
#include "qivcore/immutablestring.h"
#include "qivcore/messaging.h"

#include <memory>

namespace VTL {

// The shared DirectX context was rebuilt after a device removal: drop what was built on the old
// device. Broadcast on the main thread.
class DirectXContextChanged : public qivcore::messaging::MessageImpl<DirectXContextChanged> {
public:
    std::shared_ptr<qivcore::messaging::Message> Clone() const override
    {
        return qivcore::allocator::MakeShared<DirectXContextChanged>(*this);
    }
};

// Every DirectX surface should force its next frame update. Broadcast on the main thread.
class SurfaceForceUpdateRequested : public qivcore::messaging::MessageImpl<SurfaceForceUpdateRequested> {
public:
    std::shared_ptr<qivcore::messaging::Message> Clone() const override
    {
        return qivcore::allocator::MakeShared<SurfaceForceUpdateRequested>(*this);
    }
};

// The station that carries both messages, made on first use; throws the core library's
// null-pointer exception once the application has ended (state 9) and the station is gone.
qivcore::utility::ImmutableString GetDirectXMessageStationID();

} // namespace VTL
