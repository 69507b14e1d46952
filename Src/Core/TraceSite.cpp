/*
 * Caches a trace site's enabled state in one atomic word, tagged with the trace change count.
 */
#include "TraceSite.h"

#include "qivcore/debug.h"

namespace VTL {

bool TraceSite::Enabled()
{
    // Change count 3 gives key 8, stored as 9 when enabled. Adding 1 keeps count 0 distinct from
    // the unasked state.
    const std::uint64_t key = (static_cast<std::uint64_t>(qivcore::debug::TraceChangeCount()) + 1) << 1;
    const std::uint64_t cached = cached_.load(std::memory_order_acquire);
    if ((cached & ~std::uint64_t(1)) == key)
        return (cached & 1) != 0;
    const bool enabled = qivcore::debug::TraceEnabled(category_, level_);
    cached_.store(key | (enabled ? 1 : 0), std::memory_order_release);
    return enabled;
}

void TraceSite::Emit(const std::string& text) const
{
    qivcore::debug::Trace(level_, category_, text);
}

} // namespace VTL
