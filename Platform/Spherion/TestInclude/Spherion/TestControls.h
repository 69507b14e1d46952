#pragma once

// Controls of the immersive-video library that only tests use.
namespace SPX {
namespace testing {

bool IsInitialized();

} // namespace testing
} // namespace SPX
