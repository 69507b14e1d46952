#include "qivcore/debug.h"
#include "qivcore/TestControls.h"

#include <map>
#include <mutex>

namespace qivcore {
namespace debug {
namespace {

struct Store {
    std::mutex mutex;
    std::map<std::string, std::string> entries;
};

Store& TheStore()
{
    static Store* store = new Store; // read by static destructors of other libraries
    return *store;
}

} // namespace

DebugDatabase& DebugDatabase::Instance()
{
    static DebugDatabase instance;
    return instance;
}

std::string DebugDatabase::GetEntry(const std::string& key, const std::string& defaultText) const
{
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    auto it = store.entries.find(key);
    return it == store.entries.end() ? defaultText : it->second;
}

bool DebugDatabase::HasEntry(const std::string& key) const
{
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    return store.entries.count(key) != 0;
}

void DebugDatabase::SetEntry(const std::string& key, const std::string& value)
{
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    store.entries[key] = value;
}

} // namespace debug

namespace testing {

void SetDebugEntry(const std::string& key, const std::string& value)
{
    debug::DebugDatabase::Instance().SetEntry(key, value);
}

void ClearDebugEntry(const std::string& key)
{
    auto& store = debug::TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    store.entries.erase(key);
}

void ClearDebugDatabase()
{
    auto& store = debug::TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    store.entries.clear();
}

} // namespace testing
} // namespace qivcore
