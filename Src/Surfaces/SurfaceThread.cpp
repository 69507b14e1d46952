#include "SurfaceThread.h"

#include "PostedWork.h"

#include "Vistrel/ISurfacePrivate.h"

#include "qivcore/config.h"
#include "qivcore/debug.h"

namespace VTL {
namespace {

void ThrowNoExecutor()
{
    qivcore::config::DoThrowNullPtrException(qivcore::debug::GetTypeName<qivcore::threads::IAsyncExecutor>().c_str());
}

} // namespace

void RunOnSurfaceThread(const qivcore::classref::InterfaceRef<ISurface>& surface, const boost::function<void()>& task)
{
    const qivcore::classref::InterfaceRef<ISurfacePrivate> privateFace(surface);
    if (privateFace->IsOnOwnerThread()) {
        task();
        return;
    }
    const auto executor = surface->GetExecutor();
    if (!executor)
        ThrowNoExecutor();
    executor->Post(task, 0);
}

void RunOnSurfaceThread(const qivcore::classref::InterfaceRef<ISurface>& surface, const boost::function<void()>& task,
                        const std::function<void()>& onDropped)
{
    const qivcore::classref::InterfaceRef<ISurfacePrivate> privateFace(surface);
    if (privateFace->IsOnOwnerThread()) {
        task();
        return;
    }
    PostOrElse(surface->GetExecutor(), task, onDropped);
}

} // namespace VTL
