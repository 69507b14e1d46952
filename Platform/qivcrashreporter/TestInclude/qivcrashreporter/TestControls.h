#pragma once
#include <map>
#include <string>

// Controls of the crash reporter that only tests use.
namespace qivcrashreporter {
namespace testing {

// The annotations a crash report would carry now.
std::map<std::string, std::string> GetAnnotations();
void ClearAnnotations();

} // namespace testing
} // namespace qivcrashreporter
