#pragma once
#include "ScaleKind.h"

#include "Pictrel/Pictrel.h"
#include "qivmediatypes/PixelFormat.h"
#include "qivmediatypes/RenderQuality.h"

#include <cstdint>
#include <utility>

namespace VTL {

// What frame preparation decides before it touches a frame.

// Whether a host frame of width x height is uploaded to a compute device of that memory and
// image limits: the upload counts 80 bytes a pixel and leaves 128 MiB of the device free.
bool FitsComputeDeviceForUpload(std::uint64_t deviceMemory, std::uint64_t maxImageWidth,
                                std::uint64_t maxImageHeight, std::uint64_t width, std::uint64_t height);
// The GPU format a host frame is uploaded in: float from quality 3, else half float when the
// device prefers it.
qivmediatypes::PixelFormat ChooseComputeUploadFormat(qivmediatypes::RenderQuality quality, bool prefersHalfFloat);
// The quality a GPU frame is scaled with: 1 at its own size and where the smoothing preference
// for that direction is off, else at least 2.
qivmediatypes::RenderQuality ChooseWorkingQuality(ScaleKind kind, qivmediatypes::RenderQuality quality,
                                                  std::uint32_t upScaleSmoothing, std::uint32_t downScaleSmoothing);
// The field a deinterlace keeps for a frame of fieldType shown with fieldDisplay.
PKR_DeinterlaceField ChooseDeinterlaceField(std::int32_t fieldType, std::uint32_t fieldDisplay);
// The size a host frame is shrunk to so that neither side exceeds the largest texture edge.
std::pair<int, int> FitWithinTextureSize(int width, int height, std::uint32_t maxTextureSize);

} // namespace VTL
