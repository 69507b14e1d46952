#pragma once

// Controls of the image renderer that only tests use.
namespace Pictrel {
namespace testing {

bool IsInitialized();

} // namespace testing
} // namespace Pictrel
