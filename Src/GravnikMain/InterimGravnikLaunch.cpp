// Interim until the probe host's launch lands: no probe tool is launched. Delete this file then.
#include "Vistrel/Gravnik.h"

namespace VTL {

std::uint32_t GravnikLaunch(std::ostream&, std::uint32_t, const std::wstring&)
{
    return 0;
}

} // namespace VTL
