#pragma once
#include <cstdint>
#include <string>

namespace qivappsupport {
namespace user {

// Who uses the application, as the application-support library knows it: three identity texts
// (UTF-8), each empty when unknown.
struct UserRecord {
    std::string userID;      // first: the user
    std::string featureKey;  // second: the key of the user's per-user feature value
    std::string clientID;    // third: the client installation
};

// The current user's record; all empty before anybody signed in.
UserRecord GetUserRecord();

// The value the library holds for this user under key (the record's featureKey); 0 when none.
std::int32_t GetUserFeatureValue(const std::string& key);

} // namespace user
} // namespace qivappsupport
