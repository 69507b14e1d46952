#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "qivcore/dictionary.h"
#include "qivcore/immutablestring.h"
#include "qivcore/oscomponents.h"

namespace qivcore {
namespace utility {

// UTF-16 text of an HRESULT or Win32 code (FormatMessageW from the system, inserts ignored);
// "Unknown error 0x........" when the system has no text for it.
std::wstring GetErrorString(long code);

// A steady-clock stopwatch in nanoseconds: start and stop times and a stopped flag.
class Timer {
public:
    Timer() = default;

    // Stopped, both times 0.
    void Reset()
    {
        start_ = 0;
        stop_ = 0;
        stopped_ = true;
    }
    void Start()
    {
        start_ = NowNanoseconds();
        stopped_ = false;
    }
    void Stop()
    {
        stop_ = NowNanoseconds();
        stopped_ = true;
    }
    void Restart()
    {
        Reset();
        Start();
    }
    bool IsRunning() const { return !stopped_; }
    // stop - start when stopped, else 0.
    std::int64_t ElapsedNanoseconds() const { return stopped_ ? stop_ - start_ : 0; }
    // now - start (also while running).
    std::int64_t NanosecondsSinceStart() const { return NowNanoseconds() - start_; }

    // The steady clock (performance counter) in nanoseconds.
    static std::int64_t NowNanoseconds();

private:
    std::int64_t start_ = 0;
    std::int64_t stop_ = 0;
    bool stopped_ = true;
};

// A point in time of the performance counter, in nanoseconds.
class HighPrecisionTime {
public:
    HighPrecisionTime() = default;
    explicit HighPrecisionTime(std::int64_t nanoseconds) : ns_(nanoseconds) {}

    static HighPrecisionTime Now() { return HighPrecisionTime(Timer::NowNanoseconds()); }
    // The current time as a number, unique enough to name a shared object with.
    static std::uint64_t GetCurrentTimeStamp() { return static_cast<std::uint64_t>(Timer::NowNanoseconds()); }

    std::int64_t Nanoseconds() const { return ns_; }
    friend bool operator<(HighPrecisionTime a, HighPrecisionTime b) { return a.ns_ < b.ns_; }
    friend bool operator==(HighPrecisionTime a, HighPrecisionTime b) { return a.ns_ == b.ns_; }
    friend std::int64_t operator-(HighPrecisionTime a, HighPrecisionTime b) { return a.ns_ - b.ns_; }

private:
    std::int64_t ns_ = 0;
};

// A 128-bit globally unique identifier.
struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::uint8_t data4[8] = {};

    static Guid CreateUnique();
    // Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional); false when malformed.
    static bool FromString(const std::wstring& text, Guid& out);
    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal, 38 characters.
    std::wstring AsString() const;
    bool IsNull() const;

    friend bool operator==(const Guid& a, const Guid& b);
    friend bool operator!=(const Guid& a, const Guid& b) { return !(a == b); }
    friend bool operator<(const Guid& a, const Guid& b);
};

namespace exceptions {

// Filter of a structured-exception guard: called from inside an exception handler with the
// exception code, whether the guard wants to handle it, and where the guarded call is. Answers
// EXCEPTION_EXECUTE_HANDLER (1) or EXCEPTION_CONTINUE_SEARCH (0). It neither throws nor allocates.
int InternalHiddenFilterWindowsSEHException(std::uint32_t code, bool handle, const char* sourcePath,
                                            int sourceLine, const char* functionName);

} // namespace exceptions

} // namespace utility
} // namespace qivcore
