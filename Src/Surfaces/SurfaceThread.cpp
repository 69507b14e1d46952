#include "SurfaceThread.h"

#include "Vistrel/ISurfacePrivate.h"

#include "qivcore/config.h"
#include "qivcore/debug.h"

namespace VTL {

void RunOnSurfaceThread(const qivcore::classref::InterfaceRef<ISurface>& surface, const boost::function<void()>& task)
{
    const qivcore::classref::InterfaceRef<ISurfacePrivate> privateFace(surface);
    if (privateFace->IsOnOwnerThread()) {
        task();
        return;
    }
    const auto executor = surface->GetExecutor();
    if (!executor)
        qivcore::config::DoThrowNullPtrException(qivcore::debug::GetTypeName<qivcore::threads::IAsyncExecutor>().c_str());
    executor->Post(task, 0);
}

} // namespace VTL
