#pragma once
#include <cstdint>

namespace VTL {

// Which rows of a frame are drawn. Field display 2 draws frames as stored; 0 and 1 choose one
// field of an interlaced frame (field type 1 or 2, the two field orders).

// Whether only one field of the frame is drawn.
constexpr bool ShowsSingleField(std::int32_t fieldType, std::uint32_t fieldDisplay)
{
    return (fieldType == 1 || fieldType == 2) && fieldDisplay != 2;
}

// Whether the field drawn is the one whose first row is the picture's second (rows 1, 3, ...,
// counted from the picture's top whatever the sign of the pitch).
constexpr bool ShowsSecondField(std::int32_t fieldType, std::uint32_t fieldDisplay)
{
    return (fieldType == 1 && fieldDisplay == 1) || (fieldType == 2 && fieldDisplay == 0);
}

} // namespace VTL
