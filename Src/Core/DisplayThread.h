#pragma once
#include "Kestrum/Kestrum.h"

#include "qivcore/threads.h"

#include <memory>

namespace VTL {

// The one "Display Thread" executor that surfaces and GPU devices share; empty before the first
// acquire and after the last release.
std::shared_ptr<qivcore::threads::IAsyncExecutor> GetDisplayExecutor();

// The framework's primary device when GPU acceleration is available, else empty.
std::shared_ptr<KSM::Device> GetPrimaryComputeDevice(KSM::DeviceFramework framework);

// Counted: the first acquire creates the executor (running GLEW start-up on it unless skipGLEW,
// waited for up to 60 s) and makes it the executor of every primary GPU device; the last release
// stops it after its posted work.
void AcquireDisplayThread(bool skipGLEW);
void ReleaseDisplayThread();

} // namespace VTL
