#pragma once
#include "qivsystemcompatibilityreport/LogSectionRegistry.h"

#include <cstdint>
#include <vector>

namespace qivsystemcompatibilityreport {
namespace detail {

struct LogSection {
    LogSectionWriter writer;
    std::uint32_t flags = 0;
};

// A copy of the registered log sections, in registration order (the report calls them outside
// any lock of ours).
std::vector<LogSection> GetLogSections();

} // namespace detail
} // namespace qivsystemcompatibilityreport
