#include "SurfaceTrackingManager.h"

#include "TraceSite.h"
#include "DisplayThread.h"
#include "PostedWork.h"
#include "SurfaceFactory.h"

#include "qivcore/appstatemanager.h"
#include "qivcore/config.h"
#include "qivcore/debug.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace VTL {
namespace {

using qivcore::classref::InterfaceRef;
using qivcore::classref::UnknownBase;
using qivcore::classref::WeakReference;

// Whether two weak references name one object, without making either strong.
bool SameObject(const WeakReference& a, const WeakReference& b)
{
    return !a.AsWeak().owner_before(b.AsWeak()) && !b.AsWeak().owner_before(a.AsWeak());
}

// Never calls into a proxy while its mutex is held (a proxy's lock comes first in the lock
// order), and drops no proxy reference under it (the last one would run the proxy's destructor,
// which comes back here).
class SurfaceManagerImpl {
public:
    InterfaceRef<ISurface> GetOrCreateSurface(HWND window, int monitorIndex, const std::shared_ptr<KSM::Device>& device,
                                              bool synchronous);
    void DestroySurface(const InterfaceRef<ISurfacePrivate>& realSurface);
    void RemoveFromPendingDestroy(HWND window);
    void DestroyParkedSurfaces(HWND window);
    std::uint64_t GetCount();

private:
    std::mutex mutex_;
    std::map<HWND, WeakReference> live_;
    std::multimap<HWND, InterfaceRef<ISurfacePrivate>> pendingDestroy_;
};

// Holds the manager for the core library's application-state action. Callers get a shared
// reference for the length of their call, so the end at state 9 on another thread never frees the
// manager under a call that is still using it.
class ManagerHolder {
public:
    void Emplace()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        manager_ = std::make_shared<SurfaceManagerImpl>();
    }
    // Called at application state 9.
    void Reset()
    {
        std::shared_ptr<SurfaceManagerImpl> last;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            last.swap(manager_);
        }
        // The maps' references go with the last user, outside this lock.
    }
    std::shared_ptr<SurfaceManagerImpl> Get() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return manager_;
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<SurfaceManagerImpl> manager_;
};

// Built at load; the manager itself is made on first use and ends at application state 9.
const std::shared_ptr<ManagerHolder> g_storage = std::make_shared<ManagerHolder>();
std::mutex g_constructionMutex;
bool g_constructionTried = false;

std::shared_ptr<SurfaceManagerImpl> Manager()
{
    {
        std::lock_guard<std::mutex> lock(g_constructionMutex);
        if (!g_constructionTried) {
            g_constructionTried = true;
            if (!qivcore::appstatemanager::HasReachedAppStateAlready(9)) {
                g_storage->Emplace();
                qivcore::utility::detail::DestroyOnAppState(g_storage, 9);
            }
        }
    }
    std::shared_ptr<SurfaceManagerImpl> manager = g_storage->Get();
    if (!manager)
        qivcore::config::DoThrowNullPtrException(qivcore::debug::GetTypeName<SurfaceManagerImpl>().c_str());
    return manager;
}

InterfaceRef<ISurface> SurfaceManagerImpl::GetOrCreateSurface(HWND window, int monitorIndex,
                                                              const std::shared_ptr<KSM::Device>& device,
                                                              bool synchronous)
{
    std::shared_ptr<UnknownBase> object;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto entry = live_.find(window);
        if (entry != live_.end())
            object = entry->second.lock();
    }
    InterfaceRef<ISurface> existing = InterfaceRef<ISurface>::Query(object.get());
    if (existing && existing->GetComputeDevice().get() != device.get()) {
        // Destroyed before the new surface is made; outside the mutex, as the lock order asks.
        InterfaceRef<ISurfacePrivate>(existing)->DestroySurface();
        const WeakReference replaced = existing.GetWeakReference();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto entry = live_.find(window);
            if (entry != live_.end() && SameObject(entry->second, replaced))
                live_.erase(entry);
        }
        existing.reset();
    }
    object.reset();

    if (existing) {
        existing->UpdateMonitor();
        return existing;
    }

    InterfaceRef<ISurface> result = CreateProxySurface(window, monitorIndex, device, synchronous);
    if (!result)
        return result;
    std::lock_guard<std::mutex> lock(mutex_);
    live_[window] = result.GetWeakReference();
    return result;
}

void SurfaceManagerImpl::DestroySurface(const InterfaceRef<ISurfacePrivate>& realSurface)
{
    if (!realSurface)
        return;
    const HWND key = realSurface->GetView();
    const bool onOwnerThread = realSurface->IsOnOwnerThread();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto entry = live_.find(key);
        if (entry != live_.end() && entry->second.expired())
            live_.erase(entry);
        if (!onOwnerThread) {
            pendingDestroy_.emplace(key, realSurface);
            VTL_TRACE("Vistrel", 9,
                      "<Info> vtl_surface_mgr added to pending destroy map, after_size " << pendingDestroy_.size());
        }
    }
    // Torn down without the mutex: a real surface's teardown may take its own locks and call back.
    if (onOwnerThread) {
        realSurface->DestroySurface();
        return;
    }
    // Without a running display thread the parked surface is destroyed here rather than never.
    PostOrElse(InterfaceRef<ISurface>(realSurface)->GetExecutor(),
               [key] { SurfaceManager::RemoveFromPendingDestroy(key); },
               [key] { SurfaceManager::DestroyParkedSurfacesNow(key); });
}

void SurfaceManagerImpl::RemoveFromPendingDestroy(HWND window)
{
    const auto executor = GetDisplayExecutor();
    if (!executor || !executor->IsCurrentThread())
        return;
    DestroyParkedSurfaces(window);
}

void SurfaceManagerImpl::DestroyParkedSurfaces(HWND window)
{
    std::vector<InterfaceRef<ISurfacePrivate>> parked;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto range = pendingDestroy_.equal_range(window);
        for (auto entry = range.first; entry != range.second; ++entry)
            parked.push_back(std::move(entry->second));
        pendingDestroy_.erase(range.first, range.second);
        VTL_TRACE("Vistrel", 9,
                  "<Info> vtl_surface_mgr removed from pending destroy map, after_size " << pendingDestroy_.size());
    }
    // In map order, after unlocking and before returning: a new real surface of the window is made
    // only once these are gone.
    for (const auto& surface : parked)
        surface->DestroySurface();
}

std::uint64_t SurfaceManagerImpl::GetCount()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return live_.size();
}

} // namespace

namespace SurfaceManager {

InterfaceRef<ISurface> GetOrCreateSurface(HWND window, int monitorIndex, const std::shared_ptr<KSM::Device>& device,
                                          bool synchronous)
{
    return Manager()->GetOrCreateSurface(window, monitorIndex, device, synchronous);
}

void DestroySurface(const InterfaceRef<ISurfacePrivate>& realSurface)
{
    Manager()->DestroySurface(realSurface);
}

void RemoveFromPendingDestroy(HWND window)
{
    Manager()->RemoveFromPendingDestroy(window);
}

void DestroyParkedSurfacesNow(HWND window)
{
    Manager()->DestroyParkedSurfaces(window);
}

void ResetForTesting()
{
    g_storage->Reset();
    std::lock_guard<std::mutex> lock(g_constructionMutex);
    g_constructionTried = false;
}

std::uint64_t GetCount()
{
    const std::shared_ptr<SurfaceManagerImpl> manager = g_storage->Get();
    return manager ? manager->GetCount() : 0;
}

} // namespace SurfaceManager
} // namespace VTL
