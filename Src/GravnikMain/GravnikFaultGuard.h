#pragma once
#include "DirectX/Commands/DirectXGuard.h"

#include <cstdint>

namespace VTL {

// A structured exception in a guarded call of the probe's test body. It is thrown once the guard
// has returned, so the body's owners (device access, frames, contexts, the libraries it started)
// unwind as usual; VTL::GravnikMain catches it and answers 0.
struct GravnikFault {
    std::uint32_t code;
};

// Runs call inside the test body's structured-exception guard and throws GravnikFault when it
// faulted. A fault leaves call by longjmp, so call is one plain call into a driver or a platform
// library that writes its answers to variables owned outside: it makes no C++ object itself.
template <typename Call>
void GuardProbeCall(int line, Call&& call)
{
    std::uint32_t code = 0;
    if (!GuardedCall(GuardSite{"Src/GravnikMain", line, "VTL::GravnikMain"}, code, call))
        throw GravnikFault{code};
}

} // namespace VTL
