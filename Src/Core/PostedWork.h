#pragma once
#include "qivcore/threads.h"

#include <functional>
#include <memory>

namespace VTL {

// Posts task to executor; onDropped runs in its place when the task is let go without running
// (a stopped executor drops what is posted to it; an empty executor runs onDropped at once).
// An exception from onDropped is traced and contained.
void PostOrElse(const std::shared_ptr<qivcore::threads::IAsyncExecutor>& executor, std::function<void()> task,
                std::function<void()> onDropped);

} // namespace VTL
