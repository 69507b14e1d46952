#pragma once
// The library's exported interface.
#include "Vistrel/Export.h"
#include "Vistrel/ResultCodes.h"
#include "Vistrel/ViewGeometry.h"
