#pragma once
#include "qivcore/debug.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace VTL {

// One trace call site of the window utilities: its enabled answer is kept until the trace
// configuration changes, so a disabled site costs one comparison.
class TraceSite {
public:
    TraceSite(const char* category, int level) : category_(category), level_(level) {}

    bool Enabled()
    {
        const std::uint32_t change = qivcore::debug::TraceChangeCount();
        if (seenChange_.load(std::memory_order_acquire) != change + 1) {
            enabled_.store(qivcore::debug::TraceEnabled(category_, level_), std::memory_order_relaxed);
            seenChange_.store(change + 1, std::memory_order_release);
        }
        return enabled_.load(std::memory_order_relaxed);
    }

    // Emits text as one line.
    void Write(const std::string& text) { qivcore::debug::Trace(level_, category_, text + "\r\n"); }

private:
    const char* category_;
    int level_;
    std::atomic<std::uint32_t> seenChange_{0}; // change count + 1; 0 before the first answer
    std::atomic<bool> enabled_{false};
};

} // namespace VTL
