#include "DebugFlag.h"

#include "qivcore/debug.h"

namespace VTL {

bool GetDebugFlag(const qivcore::debug::DebugDatabase& database, const std::string& key, bool defaultValue)
{
    return database.GetEntry(key, defaultValue ? "true" : "false") == "true";
}

} // namespace VTL
