#pragma once
#include <string>

namespace qivcore {
namespace debug {
class DebugDatabase;
}
} // namespace qivcore

namespace VTL {

// True exactly when the key's entry reads "true" (case-sensitive, unpadded); an absent key reads
// as the default.
bool GetDebugFlag(const qivcore::debug::DebugDatabase& database, const std::string& key, bool defaultValue);

// The key's entry read as a decimal number (strtol); an absent key reads as the default, text
// that is not a number as 0.
int GetDebugInteger(const qivcore::debug::DebugDatabase& database, const std::string& key, int defaultValue);

} // namespace VTL
