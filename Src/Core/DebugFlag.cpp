#include "DebugFlag.h"

#include "qivcore/debug.h"

#include <cstdlib>
#include <string>

namespace VTL {

bool GetDebugFlag(const qivcore::debug::DebugDatabase& database, const std::string& key, bool defaultValue)
{
    return database.GetEntry(key, defaultValue ? "true" : "false") == "true";
}

int GetDebugInteger(const qivcore::debug::DebugDatabase& database, const std::string& key, int defaultValue)
{
    const std::string text = database.GetEntry(key, std::to_string(defaultValue));
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

} // namespace VTL
