#include "qivcore/messaging.h"
#include "qivcore/allocator.h"
#include "qivcore/debug.h"
#include "qivcore/TestControls.h"

#include <windows.h>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace qivcore {
namespace messaging {
namespace {

struct Station {
    std::vector<classref::InterfaceRef<ISafeListener>> listeners;
};

struct Registry {
    std::mutex mutex;
    std::map<std::string, Station> stations;
    std::atomic<std::uint64_t> nextID{1};
};

Registry& TheRegistry()
{
    static Registry* r = new Registry; // stations end in other libraries' static destructors
    return *r;
}

} // namespace

MessageID HashMessageTypeNameToMessageID(const char* typeName)
{
    // FNV-1a, 32 bits.
    std::uint32_t h = 2166136261u;
    for (const char* p = typeName ? typeName : ""; *p; ++p) {
        h ^= static_cast<unsigned char>(*p);
        h *= 16777619u;
    }
    return h == 0 ? 1 : h;
}

utility::ImmutableString UniqueStationID()
{
    const std::uint64_t n = TheRegistry().nextID.fetch_add(1);
    return utility::ImmutableString("qivcore.station." + std::to_string(::GetCurrentProcessId()) + "." +
                                    std::to_string(n));
}

bool RegisterStation(const utility::ImmutableString& id, int)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.stations.emplace(id.str(), Station()).second;
}

void UnregisterStation(const utility::ImmutableString& id)
{
    Station removed; // listeners are released outside the lock
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.stations.find(id.str());
    if (it == r.stations.end())
        return;
    removed = std::move(it->second);
    r.stations.erase(it);
}

bool IsStationRegistered(const utility::ImmutableString& id)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.stations.count(id.str()) != 0;
}

bool AddListener(const utility::ImmutableString& station, const classref::InterfaceRef<ISafeListener>& listener)
{
    if (!listener)
        return false;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.stations.find(station.str());
    if (it == r.stations.end())
        return false;
    for (const auto& l : it->second.listeners)
        if (l == listener)
            return true;
    it->second.listeners.push_back(listener);
    return true;
}

bool RemoveListener(const utility::ImmutableString& station, const classref::InterfaceRef<ISafeListener>& listener)
{
    classref::InterfaceRef<ISafeListener> removed;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.stations.find(station.str());
    if (it == r.stations.end())
        return false;
    auto& ls = it->second.listeners;
    for (auto l = ls.begin(); l != ls.end(); ++l)
        if (*l == listener) {
            removed = *l;
            ls.erase(l);
            return true;
        }
    return false;
}

bool BroadcastMessage(const utility::ImmutableString& station, const Message& message)
{
    std::vector<classref::InterfaceRef<ISafeListener>> listeners;
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.stations.find(station.str());
        if (it == r.stations.end()) {
            debug::Trace(2, "qivcore", "BroadcastMessage: no station " + station.str() + "\r\n");
            return false;
        }
        listeners = it->second.listeners;
    }
    for (const auto& listener : listeners) {
        try {
            listener->Dispatch(message);
        } catch (const std::exception& e) {
            debug::Trace(1, "qivcore", std::string("BroadcastMessage: listener threw: ") + e.what() + "\r\n");
        } catch (...) {
            debug::Trace(1, "qivcore", "BroadcastMessage: listener threw an unknown exception\r\n");
        }
    }
    return true;
}

} // namespace messaging

namespace testing {

std::size_t GetStationListenerCount(const utility::ImmutableString& station)
{
    auto& r = messaging::TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.stations.find(station.str());
    return it == r.stations.end() ? 0 : it->second.listeners.size();
}

} // namespace testing
} // namespace qivcore

namespace qivcore {
namespace messaging {
namespace {

class FunctionListener final : public ISafeListener {
public:
    explicit FunctionListener(std::function<void(const Message&)> handler) : handler_(std::move(handler)) {}
    void Dispatch(const Message& message) override { handler_(message); }
    void* QueryInterface(const classref::ClassID& id) override
    {
        return id == ISafeListener::kInterfaceID ? static_cast<ISafeListener*>(this) : nullptr;
    }

private:
    std::function<void(const Message&)> handler_;
};

struct FunctionListeners {
    std::mutex mutex;
    std::map<ListenerID, std::pair<utility::ImmutableString, classref::InterfaceRef<ISafeListener>>> byID;
    ListenerID next = 1;
};

FunctionListeners& TheFunctionListeners()
{
    static FunctionListeners* f = new FunctionListeners;
    return *f;
}

} // namespace

ListenerID AddListener(const utility::ImmutableString& station, std::function<void(const Message&)> handler)
{
    if (!handler)
        return 0;
    classref::InterfaceRef<ISafeListener> listener(allocator::MakeShared<FunctionListener>(std::move(handler)));
    if (!AddListener(station, listener))
        return 0;
    FunctionListeners& f = TheFunctionListeners();
    std::lock_guard<std::mutex> lock(f.mutex);
    const ListenerID id = f.next++;
    f.byID.emplace(id, std::make_pair(station, listener));
    return id;
}

bool RemoveListener(ListenerID listener)
{
    std::pair<utility::ImmutableString, classref::InterfaceRef<ISafeListener>> entry;
    {
        FunctionListeners& f = TheFunctionListeners();
        std::lock_guard<std::mutex> lock(f.mutex);
        auto it = f.byID.find(listener);
        if (it == f.byID.end())
            return false;
        entry = std::move(it->second);
        f.byID.erase(it);
    }
    return RemoveListener(entry.first, entry.second);
}

} // namespace messaging
} // namespace qivcore
