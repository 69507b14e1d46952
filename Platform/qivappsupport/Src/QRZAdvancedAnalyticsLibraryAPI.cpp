/*
 * Holds the analytics session identifier behind a mutex; SetSessionID replaces it and GetSessionID
 * returns a copy, empty until one is set.
 */
#include "qivappsupport/QRZAdvancedAnalyticsLibraryAPI.h"
#include "qivappsupport/TestControls.h"

#include <mutex>

namespace qivappsupport {
namespace {

struct Session {
    std::mutex mutex;
    std::string id;
};

Session& TheSession()
{
    // The object is never deleted, so it stays usable for code that runs during static
    // destruction.
    static Session* session = new Session;
    return *session;
}

} // namespace

namespace analytics {

std::string QRZAdvancedAnalyticsLibraryAPI::GetSessionID()
{
    Session& s = TheSession();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.id;
}

} // namespace analytics

namespace testing {

void SetSessionID(const std::string& sessionID)
{
    Session& s = TheSession();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.id = sessionID;
}

} // namespace testing
} // namespace qivappsupport
