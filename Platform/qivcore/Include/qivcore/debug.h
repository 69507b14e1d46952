#pragma once
#include <string>

namespace qivcore {
namespace debug {

// Process-wide key/value store of debug switches.
class DebugDatabase {
public:
    static DebugDatabase& Instance();
    // The entry's text, or defaultText when the key is absent.
    std::string GetEntry(const std::string& key, const std::string& defaultText) const;

private:
    DebugDatabase() = default;
};

} // namespace debug
} // namespace qivcore
