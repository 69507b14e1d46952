#pragma once
#include <string>

namespace qivcrashreporter {

// The process's crash reporter. Annotations are key/value texts that go into every crash report
// made after they were set.
class CrashReporter {
public:
    static CrashReporter& GetInstance();

    // Sets the annotation for key; a later call with the same key replaces the text.
    void AddAnnotation(const std::string& key, const std::string& text);

    CrashReporter(const CrashReporter&) = delete;
    CrashReporter& operator=(const CrashReporter&) = delete;

private:
    CrashReporter() = default;
};

} // namespace qivcrashreporter
