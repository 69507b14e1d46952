#pragma once
#include <cstdint>
#include <type_traits>

namespace VTL {

// Where a guarded call sits; the exception filter reports it.
struct GuardSite {
    const char* file;
    int line;
    const char* function; // full name, e.g. "VTL::DirectXCommandList::DrawIndexedGuarded"
};

#define VTL_GUARD_SITE(functionName) ::VTL::GuardSite{__FILE__, __LINE__, functionName}

using GuardedBody = void (*)(void* context);

// Runs body(context) inside a structured-exception guard. True when the body returned; false
// when it raised a structured exception that the core library's filter chose to handle, with the
// exception code in exceptionCode. longjmp leaves the guarded frame, so the body must be a plain
// call: no C++ object with a destructor may live inside it.
bool RunGuardedCall(const GuardSite& site, GuardedBody body, void* context, std::uint32_t& exceptionCode);

// The same for a callable (typically a lambda that makes one Direct3D call).
template <typename Call>
bool GuardedCall(const GuardSite& site, std::uint32_t& exceptionCode, Call&& call)
{
    using CallType = std::remove_reference_t<Call>;
    return RunGuardedCall(
        site, [](void* context) { (*static_cast<CallType*>(context))(); },
        const_cast<void*>(static_cast<const void*>(&call)), exceptionCode);
}

} // namespace VTL
