#include "DirectX/Commands/DirectXGuard.h"

#include "qivcore/utility.h"

#include <windows.h>

#include <atomic>
#include <setjmp.h>

namespace VTL {
namespace {

// One per active guard, on the guarded caller's stack; guards nest through previous.
struct GuardRecord {
    jmp_buf jump;
    const GuardSite* site;
    GuardRecord* previous;
    DWORD code;
};

constexpr DWORD kMsvcCppExceptionCode = 0xE06D7363;

// A vectored handler sees every exception before any frame handler does. C++ throws (GCC's
// codes have success severity), debug output and thread naming (informational), and stack
// growth are handled further in or are not faults, so they stay with their own handlers.
bool IsGuardable(DWORD code)
{
    if ((code & 0x80000000u) == 0)
        return false;
    return code != kMsvcCppExceptionCode && code != STATUS_GUARD_PAGE_VIOLATION;
}

// The thread slot that holds each thread's innermost guard record.
std::atomic<DWORD> g_slot{TLS_OUT_OF_INDEXES};

LONG CALLBACK OnGuardedException(EXCEPTION_POINTERS* info);

// The process's one vectored handler, installed on first use and removed when the library
// unloads, so that no handler is left pointing into unmapped code.
class GuardHandler {
public:
    static GuardHandler& Instance()
    {
        static GuardHandler handler;
        return handler;
    }

    bool IsInstalled() const { return handle_ != nullptr; }
    DWORD Slot() const { return slot_; }

    ~GuardHandler()
    {
        if (handle_)
            RemoveVectoredExceptionHandler(handle_);
        g_slot.store(TLS_OUT_OF_INDEXES, std::memory_order_release);
        if (slot_ != TLS_OUT_OF_INDEXES)
            TlsFree(slot_);
    }

private:
    GuardHandler() : slot_(TlsAlloc())
    {
        if (slot_ == TLS_OUT_OF_INDEXES)
            return;
        g_slot.store(slot_, std::memory_order_release);
        handle_ = AddVectoredExceptionHandler(1, &OnGuardedException);
    }

    DWORD slot_;
    void* handle_ = nullptr;
};

GuardRecord* CurrentRecord(DWORD slot)
{
    // TlsGetValue clears the thread's last error, which the faulting code may still want.
    const DWORD lastError = GetLastError();
    auto* record = static_cast<GuardRecord*>(TlsGetValue(slot));
    SetLastError(lastError);
    return record;
}

LONG CALLBACK OnGuardedException(EXCEPTION_POINTERS* info)
{
    const DWORD slot = g_slot.load(std::memory_order_acquire);
    if (slot == TLS_OUT_OF_INDEXES)
        return EXCEPTION_CONTINUE_SEARCH;
    GuardRecord* record = CurrentRecord(slot);
    if (!record)
        return EXCEPTION_CONTINUE_SEARCH;
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    if (!IsGuardable(code))
        return EXCEPTION_CONTINUE_SEARCH;

    const int verdict = qivcore::utility::exceptions::InternalHiddenFilterWindowsSEHException(
        code, true, record->site->file, record->site->line, record->site->function);
    if (verdict == EXCEPTION_CONTINUE_EXECUTION)
        return EXCEPTION_CONTINUE_EXECUTION;
    if (verdict != EXCEPTION_EXECUTE_HANDLER)
        return EXCEPTION_CONTINUE_SEARCH;

    record->code = code;
    TlsSetValue(slot, record->previous);
    longjmp(record->jump, 1);
}

// Kept out of line and fenced, so that the compiler cannot move the body's memory accesses
// outside the window in which the record is registered.
__attribute__((noinline)) bool RunGuardedFrame(DWORD slot, GuardRecord* previous, const GuardSite& site,
                                               GuardedBody body, void* context, std::uint32_t& exceptionCode)
{
    GuardRecord record;
    record.site = &site;
    record.previous = previous;
    record.code = 0;
    if (setjmp(record.jump) == 0) {
        TlsSetValue(slot, &record);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        body(context);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        TlsSetValue(slot, previous);
        return true;
    }
    // Back from the handler, which has already restored the enclosing record.
    exceptionCode = record.code;
    return false;
}

} // namespace

bool RunGuardedCall(const GuardSite& site, GuardedBody body, void* context, std::uint32_t& exceptionCode)
{
    GuardHandler& handler = GuardHandler::Instance();
    if (!handler.IsInstalled()) {
        body(context);
        return true;
    }
    const DWORD slot = handler.Slot();
    auto* previous = static_cast<GuardRecord*>(TlsGetValue(slot));
    try {
        return RunGuardedFrame(slot, previous, site, body, context, exceptionCode);
    } catch (...) {
        // A C++ exception passed through the guard: the guard is over.
        TlsSetValue(slot, previous);
        throw;
    }
}

} // namespace VTL
