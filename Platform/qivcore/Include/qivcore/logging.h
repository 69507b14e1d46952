#pragma once
#include <cstdint>

namespace qivcore {
namespace logging {

// Logs a machine (structured) exception that a guard handled: its code, the guarded function's
// name and an optional text (may be null). Traced (category "qivcore", level 1) and kept for
// the usage report.
void LogMachineException(std::uint32_t code, const char* functionName, const char* outputText);

} // namespace logging
} // namespace qivcore
