/*
 * Holds the current user's record and the per-user feature values in one mutex-guarded object. The
 * user functions return copies from it, and the testing functions fill or reset it.
 */
#include "qivappsupport/UserRecord.h"
#include "qivappsupport/TestControls.h"

#include <map>
#include <mutex>

namespace qivappsupport {
namespace {

struct Identity {
    std::mutex mutex;
    user::UserRecord record;
    std::map<std::string, std::int32_t> featureValues;
};

Identity& TheIdentity()
{
    // Never deleted, so calls during static destruction still find a live object.
    static Identity* identity = new Identity;
    return *identity;
}

} // namespace

namespace user {

UserRecord GetUserRecord()
{
    Identity& i = TheIdentity();
    std::lock_guard<std::mutex> lock(i.mutex);
    return i.record;
}

std::int32_t GetUserFeatureValue(const std::string& key)
{
    Identity& i = TheIdentity();
    std::lock_guard<std::mutex> lock(i.mutex);
    auto it = i.featureValues.find(key);
    // A stored 0 and a missing key look the same to the caller.
    return it == i.featureValues.end() ? 0 : it->second;
}

} // namespace user

namespace testing {

void SetUserRecord(const user::UserRecord& record)
{
    Identity& i = TheIdentity();
    std::lock_guard<std::mutex> lock(i.mutex);
    i.record = record;
}

void SetUserFeatureValue(const std::string& key, std::int32_t value)
{
    Identity& i = TheIdentity();
    std::lock_guard<std::mutex> lock(i.mutex);
    i.featureValues[key] = value;
}

void ResetIdentity()
{
    {
        // The inner scope releases this mutex before SetSessionID takes the session's, so the two
        // are never held together and no lock order arises between them.
        Identity& i = TheIdentity();
        std::lock_guard<std::mutex> lock(i.mutex);
        i.record = user::UserRecord();
        i.featureValues.clear();
    }
    SetSessionID(std::string());
}

} // namespace testing
} // namespace qivappsupport
