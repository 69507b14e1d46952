#pragma once
#include "TraceSite.h"

// The DirectX layer's traces go to the category "Vistrel".
#define VTL_DX_TRACE(level, message) VTL_TRACE("Vistrel", level, message)
