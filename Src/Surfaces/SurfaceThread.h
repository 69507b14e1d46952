#pragma once
#include "Vistrel/ISurface.h"

#include <boost/function.hpp>

#include <functional>

namespace VTL {

// Runs task at once when the caller is on the surface's own thread, else posts it to the
// surface's executor and returns without waiting. A surface that does not answer ISurfacePrivate
// (or an empty reference) throws the core library's null-pointer exception.
void RunOnSurfaceThread(const qivcore::classref::InterfaceRef<ISurface>& surface, const boost::function<void()>& task);

// As above, but when the task is let go without having run (the executor has stopped and dropped
// it, or there is none), onDropped runs instead, on the thread that lets it go. Work whose loss
// would leave a waiter or a resource behind (gates, destruction, stored frames) is posted this way.
void RunOnSurfaceThread(const qivcore::classref::InterfaceRef<ISurface>& surface, const boost::function<void()>& task,
                        const std::function<void()>& onDropped);

} // namespace VTL
