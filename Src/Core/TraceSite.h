#pragma once
#include <atomic>
#include <cstdint>
#include <sstream>
#include <string>

namespace VTL {

// One trace call site: remembers whether its category and level are enabled until the trace
// configuration changes, so that a closed gate costs two loads and no text is built.
class TraceSite {
public:
    constexpr TraceSite(const char* category, int level) : category_(category), level_(level) {}

    bool Enabled();
    // Emits text, which ends with "\r\n".
    void Emit(const std::string& text) const;
    // Emits text as one line (adds "\r\n").
    void WriteLine(const std::string& text) const { Emit(text + "\r\n"); }

private:
    const char* category_;
    int level_;
    // (change count + 1) << 1 | enabled; 0 until first asked.
    std::atomic<std::uint64_t> cached_{0};
};

} // namespace VTL

// Traces a message built with stream insertions, e.g.
//   VTL_TRACE("Vistrel", 5, "[DirectX] Error: CreateFence failed: " << text);
#define VTL_TRACE(category, level, message)                                                        \
    do {                                                                                           \
        static ::VTL::TraceSite vtlTraceSite_((category), (level));                                \
        if (vtlTraceSite_.Enabled()) {                                                             \
            std::ostringstream vtlTraceText_;                                                      \
            vtlTraceText_ << message << "\r\n";                                                    \
            vtlTraceSite_.Emit(vtlTraceText_.str());                                               \
        }                                                                                          \
    } while (false)

// The library's own traces go to the category "Vistrel".
#define VTL_DX_TRACE(level, message) VTL_TRACE("Vistrel", level, message)
