#pragma once
#include "Vistrel/ISurface.h"

#include <boost/function.hpp>

namespace VTL {

// Runs task at once when the caller is on the surface's own thread, else posts it to the
// surface's executor and returns without waiting. A surface that does not answer ISurfacePrivate
// (or an empty reference) throws the core library's null-pointer exception.
void RunOnSurfaceThread(const qivcore::classref::InterfaceRef<ISurface>& surface, const boost::function<void()>& task);

} // namespace VTL
