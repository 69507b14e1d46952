#pragma once
// The newest-frame rule of the asynchronous export, measured: frames are posted faster than the
// surface presents, and every present that shows a frame older than the newest one posted before
// that present began is counted (there should be none).
#include "LibraryLoop.h"

#include <memory>
#include <string>
#include <vector>

namespace VTLBench {

void AddNewestFrameCase(const std::string& prefix, Backend backend, std::vector<std::shared_ptr<void>>& fixtures);

} // namespace VTLBench
