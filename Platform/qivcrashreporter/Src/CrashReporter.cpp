/*
 * Keeps the crash annotations in a map behind a mutex, shared by the reporter and the test
 * accessors. The reporter object has no state of its own; AddAnnotation works on the file-local
 * store, which is created at first use.
 */
#include "qivcrashreporter/CrashReporter.h"
#include "qivcrashreporter/TestControls.h"

#include <mutex>

namespace qivcrashreporter {
namespace {

struct Annotations {
    std::mutex mutex;
    std::map<std::string, std::string> entries;
};

Annotations& TheAnnotations()
{
    static Annotations annotations;
    return annotations;
}

} // namespace

CrashReporter& CrashReporter::GetInstance()
{
    static CrashReporter instance;
    return instance;
}

void CrashReporter::AddAnnotation(const std::string& key, const std::string& text)
{
    Annotations& a = TheAnnotations();
    std::lock_guard<std::mutex> lock(a.mutex);
    a.entries[key] = text;
}

namespace testing {

std::map<std::string, std::string> GetAnnotations()
{
    Annotations& a = TheAnnotations();
    std::lock_guard<std::mutex> lock(a.mutex);
    // The copy is made before the lock is released, so later annotations do not change it.
    return a.entries;
}

void ClearAnnotations()
{
    Annotations& a = TheAnnotations();
    std::lock_guard<std::mutex> lock(a.mutex);
    a.entries.clear();
}

} // namespace testing
} // namespace qivcrashreporter
