#pragma once
// The library's exported interface.
#include "Vistrel/AsyncDrawing.h"
#include "Vistrel/DrawingSession.h"
#include "Vistrel/Export.h"
#include "Vistrel/FrameBackgrounds.h"
#include "Vistrel/FullScreenDisplays.h"
#include "Vistrel/Gravnik.h"
#include "Vistrel/Lifecycle.h"
#include "Vistrel/MonitorsAndWindows.h"
#include "Vistrel/ResultCodes.h"
#include "Vistrel/SurfaceCreation.h"
#include "Vistrel/ViewGeometry.h"
