#pragma once

// Controls of the application-information library that only tests use.
namespace Hoxa {
namespace testing {

void SetApplicationType(int type);
void SetIsHeadless(bool headless);
// Back to what the process itself gives: type 0 and the desktop's own headless answer.
void ResetApplicationInfo();

} // namespace testing
} // namespace Hoxa
