#pragma once
#include <string>

// Controls of the compatibility-report library that only tests use.
namespace qivsystemcompatibilityreport {
namespace testing {

// The report as it would be written now: each registered section's title on its own line, then
// what its writer writes, in registration order.
std::wstring WriteReport();

} // namespace testing
} // namespace qivsystemcompatibilityreport
