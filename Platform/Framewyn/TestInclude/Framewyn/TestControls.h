#pragma once
// Test-only controls of the video-frame library.
#include <cstddef>
#include <cstdint>

namespace FWY {
namespace testing {

// While on, frame creation (host and GPU) answers kResult_Failed without making a frame.
void SetFrameCreationFails(bool fails);
// While on, every manipulator that moves pixels between frames (the copies, uploads and read
// backs) fails without copying: kResult_Failed, or an empty frame.
void SetFrameCopyFails(bool fails);
// Copies that succeeded (CopyFrame, CopyFrameWithFields, CopyFrameRect), host and GPU together.
std::size_t GetSuccessfulCopyCount();
// While on, the GPU frames' self-test kernels do not build, so both tests answer kResult_Failed.
void SetTestKernelsBroken(bool broken);
// While on, the GPU frames' write test faults (an access violation) as a failing driver would.
void SetTestKernelsFault(bool fault);
// Bytes of host-frame memory kept for later frames of the same size.
std::size_t GetKeptHostFrameBytes();
// Frames (host and GPU) made and not yet destroyed.
std::int64_t GetLiveFrameCount();
// Whether Initialize has run without its matching Shutdown.
bool IsLibraryInitialized();

} // namespace testing
} // namespace FWY
