#pragma once
#include "Vistrel/ResultCodes.h"

#include <string>

namespace VTL {

// The upper-case name of a code, or "Unrecognized error (<signed decimal>)".
std::string ErrorCodeToString(ResultCode code);

} // namespace VTL
