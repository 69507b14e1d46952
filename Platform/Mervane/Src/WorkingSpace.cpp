/*
 * Builds each working space once, on the first call that asks for it, and returns a reference to
 * that same static object from then on, so callers need not copy it.
 */
#include "Mervane/WorkingSpace.h"

#include "StandardPrimaries.h"

namespace MVN {

using qivmediatypes::color::ColorSpace;
using qivmediatypes::color::TransferFunction;

const ColorSpace& WorkingSpace::OR709()
{
    using namespace primaries;
    static const ColorSpace space("OR709", k709Red, k709Green, k709Blue, kD65, TransferFunction::Linear);
    return space;
}

const ColorSpace& WorkingSpace::OR2100PQ()
{
    using namespace primaries;
    static const ColorSpace space("OR2100PQ", k2020Red, k2020Green, k2020Blue, kD65, TransferFunction::PQ);
    return space;
}

} // namespace MVN
