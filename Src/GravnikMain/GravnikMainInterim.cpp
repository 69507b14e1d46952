// Interim probe test body, to be replaced by the real one: it tests nothing and answers the paths
// that the host would ask for on this machine, so that the probe tool works end to end.
#include "Gravnik.h"
#include "GravnikRunData.h"

#include "Vistrel/Gravnik.h"

namespace VTL {

std::uint32_t GravnikMain(std::ostream& out, std::uint32_t mask, GravnikRunData* record)
{
    const std::uint32_t answer = (mask & GravnikRequestMask()) | (mask & kGravnikOpenGLWithoutShaders);
    out << "Interim probe: no test run; answering " << answer << " for test mask " << mask << "\n" << std::flush;
    record->StoreResult(answer);
    record->StorePhase(kGravnikPhaseFinished);
    return answer;
}

} // namespace VTL
