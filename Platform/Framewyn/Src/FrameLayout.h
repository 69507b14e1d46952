#pragma once
// Where the planes of a frame lie in its memory block.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qivmediatypes/PixelFormat.h"

namespace FWY {

struct PlaneLayout {
    int width = 0;  // samples per row
    int height = 0; // rows
    std::size_t rowBytes = 0;
    std::size_t start = 0; // of the plane's block, whatever the row order
};

struct FrameLayout {
    std::vector<PlaneLayout> planes;
    std::size_t size = 0;
};

// The layout of a width x height frame with every row padded to alignment bytes; false for a
// format whose memory layout is not known.
bool ComputeFrameLayout(qivmediatypes::PixelFormat format, int width, int height, std::size_t alignment,
                        FrameLayout& layout);

} // namespace FWY
