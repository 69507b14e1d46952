#pragma once
#include "Vistrel/ResultCodes.h"

#include <functional>

namespace VTL {

// What start-up learns from making the shared DirectX context.
struct DirectXContextStartupResult {
    ResultCode status = SUCCESS; // negative: no context
    bool tearingSupported = false;
    bool vsyncForced = false;
};

// Makes (or finds) the shared DirectX context for start-up.
DirectXContextStartupResult CreateDirectXContextForStartup();
// Drops the shared DirectX context at shut-down.
void ReleaseDirectXContextForShutdown();

// Tests replace the context's creation; an empty function restores the real one.
void SetDirectXContextStartupForTesting(std::function<DirectXContextStartupResult()> create);

} // namespace VTL
