#pragma once
#include <string>

namespace qivappsupport {
namespace analytics {

// The application's analytics session.
class QRZAdvancedAnalyticsLibraryAPI {
public:
    // The identifier of the running analytics session (UTF-8); empty when there is none.
    static std::string GetSessionID();
};

} // namespace analytics
} // namespace qivappsupport
