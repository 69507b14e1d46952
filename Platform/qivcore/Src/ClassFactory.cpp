#include "qivcore/classref.h"
#include "qivcore/debug.h"

#include <map>
#include <mutex>

namespace qivcore {
namespace classref {
namespace {

struct Factory {
    std::mutex mutex;
    std::map<ClassID, ClassFactory::Creator> creators;
};

Factory& TheFactory()
{
    static Factory* f = new Factory;
    return *f;
}

constexpr long kClassNotRegistered = static_cast<long>(0x80040154);
constexpr long kFail = static_cast<long>(0x80004005);

} // namespace

void ClassFactory::RegisterClassCreator(const ClassID& id, Creator creator)
{
    Factory& f = TheFactory();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.creators[id] = std::move(creator);
}

void ClassFactory::UnregisterClassCreator(const ClassID& id)
{
    Factory& f = TheFactory();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.creators.erase(id);
}

long ClassFactory::CreateInstanceRef(const ClassID& id, InterfaceRef<UnknownBase>& out)
{
    out.reset();
    Creator creator;
    {
        Factory& f = TheFactory();
        std::lock_guard<std::mutex> lock(f.mutex);
        auto it = f.creators.find(id);
        if (it == f.creators.end())
            return kClassNotRegistered;
        creator = it->second;
    }
    try {
        out = creator ? creator() : InterfaceRef<UnknownBase>();
    } catch (const std::exception& e) {
        debug::Trace(1, "qivcore", std::string("ClassFactory: creator threw: ") + e.what() + "\r\n");
        out.reset();
    } catch (...) {
        out.reset();
    }
    return out ? 0 : kFail;
}

} // namespace classref
} // namespace qivcore
