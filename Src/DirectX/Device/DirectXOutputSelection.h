#pragma once
#include "qivcore/geom.h"

#include <windows.h>

#include <cstdint>
#include <vector>

namespace VTL {

// The overlap of an output's desktop rectangle with a window, computed in 64 bits so that far-off
// or huge rectangles cannot overflow; 0 when they do not meet.
std::uint64_t OutputOverlapArea(const RECT& output, const qivcore::geom::RectT<int>& window);

// The index of the output that overlaps the window most. The first of equal overlaps wins, so a
// window that meets no output gets output 0; -1 when there is no output.
int FindMostOverlappingIndex(const std::vector<RECT>& outputs, const qivcore::geom::RectT<int>& window);

} // namespace VTL
