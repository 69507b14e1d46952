#pragma once
#include <functional>
#include <ostream>
#include <string>

namespace qivsystemcompatibilityreport {

// Writes one section of the compatibility report.
using SectionWriter = std::function<void(std::wostream&)>;

void RegisterReportSection(const std::wstring& title, SectionWriter writer);
// Titles of the registered sections, in registration order.
std::wstring ListReportSections();

} // namespace qivsystemcompatibilityreport
