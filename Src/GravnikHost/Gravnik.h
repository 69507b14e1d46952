#pragma once
#include "Vistrel/Gravnik.h"

#include "qivcore/string.h"
#include "qivcore/threads.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace VTL {

// The capability mask: 0 is total GPU failure; see the bit constants below.
using GravnikTestMask = std::uint32_t;

constexpr GravnikTestMask kGravnikOpenGLWithoutShaders = 0x1;
constexpr GravnikTestMask kGravnikShader444 = 0x2;
constexpr GravnikTestMask kGravnikShader422 = 0x4;
constexpr GravnikTestMask kGravnikShader420 = 0x8;
constexpr GravnikTestMask kGravnikShaderTests = 0xE;
constexpr GravnikTestMask kGravnikCUDA = 0x10;
constexpr GravnikTestMask kGravnikOpenCL = 0x20;
constexpr GravnikTestMask kGravnikMetal = 0x40;
constexpr GravnikTestMask kGravnikVulkan = 0x80;
constexpr GravnikTestMask kGravnikDirectXCompute = 0x100;
constexpr GravnikTestMask kGravnikDirectXDisplay = 0x200;

// The cached capability mask (the first full run caches it; the forcing switches do not).
GravnikTestMask Gravnik();
bool IsGravnikEnabled();

// What a probe asks its tool to test on this machine: the compute frameworks the GPU foundation
// library supports (DirectX compute only with its beta feature), the three shader tests, and
// DirectX display when its status check passes.
GravnikTestMask GravnikRequestMask();

// Holds the probe mutex for its scope. A run holds it for minutes, so a caller waits for it as
// long as it takes: an expired lock time-out is traced by the core library and the wait goes on,
// never on without the lock.
class ProbeLock {
public:
    explicit ProbeLock(const char* where);
    ~ProbeLock();
    ProbeLock(const ProbeLock&) = delete;
    ProbeLock& operator=(const ProbeLock&) = delete;
};

// True when GPU acceleration is available and the GPU foundation library supports the framework
// (0 CUDA, 1 OpenCL, 2 Metal, 3 Vulkan, 4 DirectX).
bool IsComputeFrameworkSupported(std::uint32_t framework);

// The executor of an early run started by ExecuteGravnikAsync; taking it empties the reference.
std::shared_ptr<qivcore::threads::IAsyncExecutor> TakeEarlyProbeExecutor();

// The COM initialisations that VTL::ExecuteGravnikAsync made on the thread of its first call and
// nobody has balanced yet; start-up takes them over so that shut-down balances them.
struct EarlyProbeCom {
    unsigned long thread = 0;
    int initializations = 0;
};
EarlyProbeCom TakeEarlyProbeCom();

// Tests replace what a full probe run answers (nullopt restores it) and forget a cached answer.
void SetGravnikRunResultForTesting(std::optional<GravnikTestMask> mask);
// Back to the state at load: enabled, nothing cached, no early run pending.
void ResetGravnikForTesting();

} // namespace VTL
