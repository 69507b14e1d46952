#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Controls of the compatibility-report library that only tests use.
namespace qivsystemcompatibilityreport {
namespace testing {

// The report as it would be written now: each registered section's title on its own line, then
// what its writer writes, in registration order; then what each log section's writer writes (in
// UTF-8, shown here as UTF-16), in registration order.
std::wstring WriteReport();

// The flags of the log sections registered so far, in registration order.
std::vector<std::uint32_t> GetLogSectionFlags();

} // namespace testing
} // namespace qivsystemcompatibilityreport
